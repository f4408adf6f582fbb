// The listener's admission decisions; see admission_policy.h.
#include "shell/headless/admission_policy.h"

#include <algorithm>

namespace karvelo::shell {
namespace {

bool makes_room_for_head(const HeldConnection& held) {
  return held.proof == PageProof::kNone && held.head_pending && (held.on_trial || held.of_peer);
}

}  // namespace

Admission admit(const HeadSoFar& head, const Occupancy& occupancy) {
  if (head.extent == HeadExtent::kPeerClosed) return Admission::kDrop;
  if (head.proof == PageProof::kToken || !occupancy.past_caps) return Admission::kPlace;
  if (head.extent == HeadExtent::kWhole) return Admission::kRefuse;
  return occupancy.trial_full ? Admission::kRoomForHead : Admission::kTrial;
}

Admission judge_trial(const HeadSoFar& head) {
  if (head.extent == HeadExtent::kPeerClosed) return Admission::kDrop;
  if (head.proof == PageProof::kToken) return Admission::kPlace;
  // On trial a head must show the page: a whole one that does not never will.
  return head.extent == HeadExtent::kWhole ? Admission::kRefuse : Admission::kTrial;
}

std::vector<std::size_t> room_order(std::span<const HeldConnection> held) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (makes_room_for_head(held[i])) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&held](std::size_t a, std::size_t b) { return held[a].order < held[b].order; });
  return order;
}

}  // namespace karvelo::shell
