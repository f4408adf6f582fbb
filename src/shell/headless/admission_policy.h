// Who the headless listener lets in past its connection caps, and whose place goes to make room:
// pure decisions over what the listener knows of a connection (what its request head shows so
// far, whether the caps are full, whether it comes from the page's own address, how many are on
// trial) and over a snapshot of the connections it holds. No sockets, no clock of its own: safe
// from any thread.
//
// Past the caps only the page gets in: a connection whose head shows its token. A connection from
// the page's own address (the browser's) that has not sent its whole head yet (a browser opens
// its connections a moment before it sends on them) is taken on trial and judged once its head
// has come; with the trial places taken, it takes the place of the oldest stranger that has not
// sent its head either: every connection that has sent nothing keeps its place until as many
// others have come after it as there are places, so a flood that opens faster than any browser
// sends gives way with its own connections, never with the newcomer nor with the browser's
// connection opened a moment before it (which taking the newest stranger's place would close at
// the flood's next connect). A stranger from another address has no trial: past the caps it is
// refused once its head is whole and dropped before. A connection whose peer has closed before
// sending anything is dropped at once, wherever it stands, and such connections are the first to
// give way when room is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "shell/headless/page_proof.h"

namespace karvelo::shell {

// How far a connection's request head has come, as the kernel holds it.
enum class HeadExtent {
  kNothing,     // no byte yet
  kPart,        // some bytes, not the head's end, below the head limit
  kWhole,       // the head's end, or as much as is ever looked at
  kPeerClosed,  // the peer closed (or reset) before sending anything
};

// What the request head of a connection shows so far.
struct HeadSoFar {
  HeadExtent extent = HeadExtent::kNothing;
  PageProof proof = PageProof::kNone;
};

// What becomes of a connection.
enum class Admission {
  kPlace,        // takes a place
  kTrial,        // is taken (or stays) on trial, judged when more of its head has come
  kRoomForHead,  // takes the place (or trial place) of a stranger room_to_make chooses;
                 // dropped when there is none (every place is the page's)
  kRefuse,       // answered 503, then reset
  kDrop,         // reset without an answer
};

// Whether the caps are full for the connection's peer and the trial places all taken.
struct Occupancy {
  bool past_caps = false;
  bool trial_full = false;
  bool page_address = true;  // it comes from the address the page's browser connects from
};

// A connection that has just been accepted.
Admission admit(const HeadSoFar& head, const Occupancy& occupancy);
// A connection on trial whose head has come further (or whose peer has closed): it stays on
// trial until its head shows the token or has all come, full caps or not.
Admission judge_trial(const HeadSoFar& head);

// One held connection, as make_room sees it.
struct HeldConnection {
  uint64_t order = 0;                  // the how-manieth accepted
  PageProof proof = PageProof::kNone;  // the most a request of it showed
  bool on_trial = false;
  bool head_pending = false;  // its first head has not all come (it has not been served yet)
  bool of_peer = true;        // its place counts for the peer room is made for (see room_to_make)
  HeadExtent head = HeadExtent::kNothing;  // what the last look at its first head found
};

// The connections of `held` to close to make room for a head still to come (indices into
// `held`). Only strangers whose head is still to come may go, on trial or holding a place of the
// peer; a connection that has shown the page, or has sent its whole head, never does. Those
// whose peer has closed go first, all of them at once: they are gone already, and the places they
// free spare the live ones, a browser's among them, until those have sent their bytes. With none
// of them, the one oldest stranger goes. Empty when there is no one to close.
std::vector<std::size_t> room_to_make(std::span<const HeldConnection> held);

}  // namespace karvelo::shell
