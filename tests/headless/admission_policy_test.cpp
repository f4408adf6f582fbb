// The listener's admission decisions: who gets in past the caps, who stays on trial, and whose
// place goes to make room for a head still to come.
#include "shell/headless/admission_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace karvelo::shell {
namespace {

constexpr auto kNothing = HeadExtent::kNothing;
constexpr auto kPart = HeadExtent::kPart;
constexpr auto kWhole = HeadExtent::kWhole;
constexpr auto kClosed = HeadExtent::kPeerClosed;
constexpr auto kNone = PageProof::kNone;
constexpr auto kToken = PageProof::kToken;

TEST(AdmissionPolicyTest, ANewConnectionIsPlacedTriedRefusedOrDropped) {
  const struct {
    HeadExtent extent;
    PageProof proof;
    bool past_caps;
    bool trial_full;
    Admission expected;
  } cases[] = {
      {kNothing, kNone, false, false, Admission::kPlace},
      {kWhole, kNone, false, false, Admission::kPlace},
      {kClosed, kNone, false, false, Admission::kDrop},
      {kClosed, kNone, true, true, Admission::kDrop},
      {kWhole, kToken, true, true, Admission::kPlace},
      {kPart, kToken, true, true, Admission::kPlace},
      {kNothing, kToken, true, true, Admission::kPlace},  // a head that has ended
      // Anything but the token, whatever cookie it sent, is a stranger's: refused once whole.
      {kWhole, kNone, true, false, Admission::kRefuse},
      {kWhole, kNone, true, true, Admission::kRefuse},
      // A head still to come waits on trial, or takes a place once one has waited long enough.
      {kNothing, kNone, true, false, Admission::kTrial},
      {kPart, kNone, true, false, Admission::kTrial},
      {kNothing, kNone, true, true, Admission::kRoomForHead},
      {kPart, kNone, true, true, Admission::kRoomForHead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "extent " << static_cast<int>(c.extent) << ", proof "
                                      << static_cast<int>(c.proof) << ", past caps " << c.past_caps
                                      << ", trial full " << c.trial_full);
    EXPECT_EQ(admit({c.extent, c.proof}, {c.past_caps, c.trial_full}), c.expected);
  }
}

TEST(AdmissionPolicyTest, AConnectionOnTrialIsJudgedOnceItsHeadHasCome) {
  const struct {
    HeadExtent extent;
    PageProof proof;
    Admission expected;
  } cases[] = {
      {kNothing, kNone, Admission::kTrial},
      {kPart, kNone, Admission::kTrial},  // a head in pieces: the token may follow
      {kPart, kToken, Admission::kPlace},
      {kWhole, kToken, Admission::kPlace},
      {kWhole, kNone, Admission::kRefuse},
      {kClosed, kNone, Admission::kDrop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "extent " << static_cast<int>(c.extent) << ", proof "
                                      << static_cast<int>(c.proof));
    EXPECT_EQ(judge_trial({c.extent, c.proof}), c.expected);
  }
}

// A snapshot: a connection accepted as the `order`th.
HeldConnection held(uint64_t order) {
  HeldConnection connection;
  connection.order = order;
  return connection;
}

TEST(AdmissionPolicyTest, RoomForAHeadStillToComeGoesFromSilentStrangersTheOldestFirst) {
  std::vector<HeldConnection> snapshot;
  auto add = [&](uint64_t order, auto&& shape) {
    HeldConnection connection = held(order);
    connection.head_pending = true;
    shape(connection);
    snapshot.push_back(connection);
  };
  add(1, [](auto& c) { c.proof = kToken; });        // the page's, its head still coming
  add(2, [](auto& c) { c.on_trial = true; });       // on trial
  add(3, [](auto&) {});                             // placed
  add(4, [](auto& c) { c.head_pending = false; });  // has sent its head
  add(5, [](auto& c) { c.on_trial = true; });       // on trial
  add(6, [](auto&) {});                             // placed
  add(7, [](auto& c) { c.of_peer = false; });       // another peer's place
  add(8, [](auto& c) { c.on_trial = true, c.of_peer = false; });  // a trial place is anyone's
  add(0, [](auto&) {});  // accepted before them all, listed last
  // The oldest first (orders 0, 2, 3, 5, 6, 8): a flood that opens faster than a browser sends
  // closes its own oldest connection, never the one a browser opened a moment before.
  const std::vector<std::size_t> expected = {8, 1, 2, 4, 5, 7};
  EXPECT_EQ(room_order(snapshot), expected);
}

}  // namespace
}  // namespace karvelo::shell
