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
    bool page_address = true;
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
      // From another address, past the caps, a head still to come is dropped at once: the trial
      // places are the browser's; the token still gets in, a whole head is still answered.
      {kNothing, kNone, true, false, Admission::kDrop, false},
      {kPart, kNone, true, true, Admission::kDrop, false},
      {kWhole, kNone, true, false, Admission::kRefuse, false},
      {kNothing, kToken, true, true, Admission::kPlace, false},
      {kNothing, kNone, false, false, Admission::kPlace, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "extent " << static_cast<int>(c.extent) << ", proof "
                 << static_cast<int>(c.proof) << ", past caps " << c.past_caps << ", trial full "
                 << c.trial_full << ", page address " << c.page_address);
    EXPECT_EQ(admit({c.extent, c.proof}, {c.past_caps, c.trial_full, c.page_address}), c.expected);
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

// A snapshot of held connections, each given as `shape` changes a silent placed one.
class Snapshot {
 public:
  template <typename Shape>
  Snapshot& add(uint64_t order, Shape&& shape) {
    HeldConnection connection = held(order);
    connection.head_pending = true;
    shape(connection);
    held_.push_back(connection);
    return *this;
  }
  std::vector<std::size_t> room() const { return room_to_make(held_); }

 private:
  std::vector<HeldConnection> held_;
};

TEST(AdmissionPolicyTest, RoomForAHeadStillToComeGoesFromGoneStrangersFirstThenTheOldest) {
  const auto silent = [](auto&) {};
  const auto gone = [](auto& c) { c.head = kClosed; };
  Snapshot mixed;
  mixed
      .add(1, [](auto& c) { c.proof = kToken; })        // the page's, its head still coming
      .add(2, [](auto& c) { c.on_trial = true; })       // on trial
      .add(3, silent)                                   // placed
      .add(4, [](auto& c) { c.head_pending = false; })  // has sent its head
      .add(5, [](auto& c) { c.on_trial = true; })       // on trial
      .add(6, silent)                                   // placed
      .add(7, [](auto& c) { c.of_peer = false; })       // another peer's place
      .add(8, [](auto& c) { c.on_trial = true, c.of_peer = false; })  // a trial place is anyone's
      .add(0, [](auto& c) { c.head = kWhole; })  // its whole head came since it was served
      .add(9, [](auto& c) { c.proof = kToken, c.head = kClosed; });  // the page's, gone
  const struct {
    const char* name;
    Snapshot snapshot;
    std::vector<std::size_t> expected;
  } cases[] = {
      // The oldest first: a flood that opens faster than a browser sends closes its own oldest
      // connection, never the one a browser opened a moment before.
      {"silent strangers", mixed, {1}},
      {"one older than all, listed last", Snapshot(mixed).add(0, silent), {10}},
      // Those whose peer has gone give way before any live one, all at once, wherever they
      // stand: the browser's silent connection, older than the flood's, stays.
      {"a gone one newer than the live ones", Snapshot(mixed).add(20, gone), {10}},
      {"gone ones on trial and placed",
       Snapshot(mixed).add(20, gone).add(21, [](auto& c) { c.on_trial = true, c.head = kClosed; }),
       {10, 11}},
      // A gone one that may not go for this peer leaves the choice to the live ones.
      {"another peer's gone place",
       Snapshot(mixed).add(20, [](auto& c) { c.of_peer = false, c.head = kClosed; }),
       {1}},
      {"no one", Snapshot().add(1, [](auto& c) { c.proof = kToken; }), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.snapshot.room(), c.expected);
  }
}

}  // namespace
}  // namespace karvelo::shell
