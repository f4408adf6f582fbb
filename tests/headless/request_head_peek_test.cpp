// The request head seen where the kernel holds it: as far as it has come, up to the head limit,
// so a token split across writes, or a head that ends after many kilobytes of cookies, is seen,
// a cookie stands for nothing, and a peer that closed without a word is told from one that has
// not sent yet.
#include "shell/headless/request_head_peek.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/files.h"

namespace karvelo::shell {
namespace {

const PageSecrets kSecrets{"t0k3n", "k3y"};

// A connected pair: what is written to `client` is looked at on `server`.
struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    server = app::Descriptor(fds[0]);
    client = app::Descriptor(fds[1]);
  }
  void write(const std::string& bytes) const {
    ASSERT_EQ(::write(client.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  app::Descriptor server{-1};
  app::Descriptor client{-1};
};

TEST(RequestHeadPeekTest, TheHeadIsSeenAsFarAsItHasComeUpToTheLimit) {
  const std::string line = "GET /?token=t0k3n HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string cookies = "Cookie: " + std::string(20u << 10, 'o') + "=1\r\n";
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    HeadExtent extent;
    PageProof proof;
  } cases[] = {
      {"nothing yet", {}, HeadExtent::kNothing, PageProof::kNone},
      {"a token split across writes",
       {"GET /?tok", "en=t0k3n HTTP/1.1\r\n"},
       HeadExtent::kPart,
       PageProof::kToken},
      {"a page file's path split across writes",
       {"GET /token=t0", "k3n/assets/index.js HTTP/1.1\r\n"},
       HeadExtent::kPart,
       PageProof::kToken},
      {"another token",
       {"GET /token=t0k3m/ HTTP/1.1\r\n\r\n"},
       HeadExtent::kWhole,
       PageProof::kNone},
      {"a line without its end",
       {"GET / HTTP/1.1\r\nHost: x\r\n"},
       HeadExtent::kPart,
       PageProof::kNone},
      {"a whole head", {line, "\r\n"}, HeadExtent::kWhole, PageProof::kToken},
      {"the token's path, then 20 KiB of cookies",
       {"GET /token=t0k3n/ HTTP/1.1\r\n", cookies, "\r\n"},
       HeadExtent::kWhole,
       PageProof::kToken},
      {"a made-up page cookie",
       {"GET / HTTP/1.1\r\nCookie: karvelo_page_8080=c00k1e\r\n\r\n"},
       HeadExtent::kWhole,
       PageProof::kNone},
      {"a token after the head's end",
       {"GET / HTTP/1.1\r\n\r\nGET /?token=t0k3n"},
       HeadExtent::kWhole,
       PageProof::kNone},
      {"a head past the limit",
       {"GET / HTTP/1.1\r\nX: " + std::string(kHeadLimit, 'x')},
       HeadExtent::kWhole,
       PageProof::kNone},
      {"a token past the limit",
       {"GET / HTTP/1.1\r\nX: " + std::string(kHeadLimit, 'x') + "token=t0k3n\r\n\r\n"},
       HeadExtent::kWhole,
       PageProof::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    for (const std::string& piece : c.pieces) pair.write(piece);
    RequestHeadPeek peek;
    HeadScan scan;
    const HeadSoFar head = peek.look(pair.server.get(), kSecrets, scan);
    EXPECT_EQ(head.extent, c.extent);
    EXPECT_EQ(head.proof, c.proof);
    // Nothing was taken from the socket.
    HeadScan again;
    EXPECT_EQ(peek.look(pair.server.get(), kSecrets, again).extent, c.extent);
    // Looked at after each piece, with what the looks before found, the head shows the same.
    Pair dribbled;
    HeadScan piecewise;
    HeadSoFar last;
    for (const std::string& piece : c.pieces) {
      dribbled.write(piece);
      last = peek.look(dribbled.server.get(), kSecrets, piecewise);
    }
    EXPECT_EQ(last.extent, c.extent);
    EXPECT_EQ(last.proof, c.proof);
  }
}

TEST(RequestHeadPeekTest, AHeadThatComesAByteAtATimeIsScannedOnceAndSeenWhole) {
  const std::string head = "GET /token=t0k3n/assets/index.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (const std::size_t step : {1u, 2u}) {
    SCOPED_TRACE(step);
    Pair pair;
    RequestHeadPeek peek;
    HeadScan scan;
    HeadSoFar seen;
    for (std::size_t at = 0; at < head.size(); at += step) {
      pair.write(head.substr(at, step));
      seen = peek.look(pair.server.get(), kSecrets, scan);
      // Each look goes on from the last: all that came has been looked at, once.
      EXPECT_EQ(scan.scanned(), std::min(head.size(), at + step));
      EXPECT_EQ(seen.proof,
                at + step >= head.find("/assets") ? PageProof::kToken : PageProof::kNone)
          << at;
    }
    EXPECT_EQ(seen.extent, HeadExtent::kWhole);
    // Still all there for the server to read.
    std::string kept(head.size() + 1, '\0');
    EXPECT_EQ(::recv(pair.server.get(), kept.data(), kept.size(), 0),
              static_cast<ssize_t>(head.size()));
  }
}

TEST(RequestHeadPeekTest, APeerThatClosedBeforeSendingIsToldFromOneThatHasNotSentYet) {
  Pair pair;
  RequestHeadPeek peek;
  HeadScan scan;
  EXPECT_EQ(peek.look(pair.server.get(), kSecrets, scan).extent, HeadExtent::kNothing);
  pair.client = app::Descriptor(-1);
  EXPECT_EQ(peek.look(pair.server.get(), kSecrets, scan).extent, HeadExtent::kPeerClosed);
  // One that sent its head, or part of it, and then closed is judged on what it sent.
  Pair sent;
  sent.write("GET /?token=t0k3n HTTP/1.1\r\n\r\n");
  sent.client = app::Descriptor(-1);
  HeadScan sent_scan;
  EXPECT_EQ(peek.look(sent.server.get(), kSecrets, sent_scan).proof, PageProof::kToken);
  Pair part;
  HeadScan part_scan;
  part.write("GET /?tok");
  EXPECT_EQ(peek.look(part.server.get(), kSecrets, part_scan).extent, HeadExtent::kPart);
  part.client = app::Descriptor(-1);
  EXPECT_EQ(peek.look(part.server.get(), kSecrets, part_scan).extent, HeadExtent::kPart);
}

}  // namespace
}  // namespace karvelo::shell
