// The listener's admission decisions; see admission_policy.h.
#include "shell/headless/admission_policy.h"

#include <optional>

namespace karvelo::shell {
namespace {

// A closed peer passes the head test too, as kPeerClosed is not kWhole; room_to_make then tells
// the two apart.
bool makes_room_for_head(const HeldConnection& held) {
  return held.proof == PageProof::kNone && held.head_pending && held.head != HeadExtent::kWhole &&
         (held.on_trial || held.of_peer);
}

}  // namespace

// The order of the checks matters: a closed peer goes even below the caps, and the token beats
// full caps. Only past the caps, without a token, do address and trial places count.
Admission admit(const HeadSoFar& head, const Occupancy& occupancy) {
  if (head.extent == HeadExtent::kPeerClosed) return Admission::kDrop;
  if (head.proof == PageProof::kToken || !occupancy.past_caps) return Admission::kPlace;
  if (head.extent == HeadExtent::kWhole) return Admission::kRefuse;
  if (!occupancy.page_address) return Admission::kDrop;
  return occupancy.trial_full ? Admission::kRoomForHead : Admission::kTrial;
}

Admission judge_trial(const HeadSoFar& head) {
  if (head.extent == HeadExtent::kPeerClosed) return Admission::kDrop;
  if (head.proof == PageProof::kToken) return Admission::kPlace;
  // On trial a head must show the page: a whole one that does not never will.
  return head.extent == HeadExtent::kWhole ? Admission::kRefuse : Admission::kTrial;
}

std::vector<std::size_t> room_to_make(std::span<const HeldConnection> held) {
  std::vector<std::size_t> gone;
  std::optional<std::size_t> oldest;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!makes_room_for_head(held[i])) continue;
    if (held[i].head == HeadExtent::kPeerClosed) {
      gone.push_back(i);
    } else if (!oldest || held[i].order < held[*oldest].order) {
      oldest = i;
    }
  }
  // Live strangers with orders 7, 4 and 9 give index 1. If the third has a closed peer instead,
  // only index 2 goes and the oldest is spared.
  if (gone.empty() && oldest) gone.push_back(*oldest);
  return gone;
}

}  // namespace karvelo::shell
