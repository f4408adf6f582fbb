// The listener's admission decisions; see admission_policy.h.
#include "shell/headless/admission_policy.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace karvelo::shell {
namespace {

// Where a stranger stands among those to close for the page: the first rank first.
enum class PageRoomRank { kIdle, kBeingAnswered, kJustOpened };

std::optional<PageRoomRank> page_room_rank(const HeldConnection& held,
                                           std::chrono::steady_clock::time_point young) {
  if (held.on_trial || !held.of_peer) return std::nullopt;
  if (!held.awaiting_request) return PageRoomRank::kBeingAnswered;
  return held.accepted <= young ? PageRoomRank::kIdle : PageRoomRank::kJustOpened;
}

bool makes_room_for_head(const HeldConnection& held, std::chrono::steady_clock::time_point young) {
  return held.head_pending && held.accepted <= young && (held.on_trial || held.of_peer);
}

}  // namespace

Admission admit(const HeadSoFar& head, const Occupancy& occupancy) {
  if (head.extent == HeadExtent::kPeerClosed) return Admission::kDrop;
  if (head.proof == PageProof::kToken || !occupancy.past_caps) return Admission::kPlace;
  if (head.proof == PageProof::kCookie) return Admission::kRoomForPage;
  if (head.extent == HeadExtent::kWhole) return Admission::kRefuse;
  return occupancy.trial_full ? Admission::kRoomForHead : Admission::kTrial;
}

Admission judge_trial(const HeadSoFar& head, bool past_caps) {
  if (head.extent == HeadExtent::kPeerClosed) return Admission::kDrop;
  if (head.proof == PageProof::kToken) return Admission::kPlace;
  if (head.proof == PageProof::kCookie)
    return past_caps ? Admission::kRoomForPage : Admission::kPlace;
  // On trial a head must show the page: a whole one that does not never will.
  return head.extent == HeadExtent::kWhole ? Admission::kRefuse : Admission::kTrial;
}

std::vector<std::size_t> room_order(std::span<const HeldConnection> held, RoomFor room_for,
                                    std::chrono::steady_clock::time_point young) {
  // (rank, order, index): the rank is 0 for every connection that makes room for a head.
  std::vector<std::tuple<int, uint64_t, std::size_t>> ranked;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const HeldConnection& connection = held[i];
    if (connection.proof != PageProof::kNone) continue;
    if (room_for == RoomFor::kPage) {
      if (const auto rank = page_room_rank(connection, young))
        ranked.emplace_back(static_cast<int>(*rank), connection.order, i);
    } else if (makes_room_for_head(connection, young)) {
      ranked.emplace_back(0, connection.order, i);
    }
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::size_t> order;
  order.reserve(ranked.size());
  for (const auto& [rank, accepted, index] : ranked) order.push_back(index);
  return order;
}

}  // namespace karvelo::shell
