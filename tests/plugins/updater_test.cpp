// The updater against a loopback HTTPS server (its certificate made here and trusted through the
// updater's CA setting) with a minisign key pair made here: versions compared with 1.0.13, the
// notes of a newer one, progress events while the package downloads, refusals of a bad
// signature, a truncated package and plain-http addresses, and the install by folder swap.
// Also the signature check and the unpacking alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "app/files.h"
#include "json/parse.h"
#include "json/writer.h"
#include "net/http/http_test_seams.h"
#include "net/updater_fetch/updater_fetch.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/update_files.h"
#include "shell/plugins/updater/update_install.h"
#include "shell/plugins/updater/updater_plugin.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/thread_supply.h"
#include "text/base64.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

// Encodes raw bytes as padded standard Base64 through libsodium. The length macro counts a
// terminating NUL and sodium_bin2base64 writes one, so the last character is dropped: 3 bytes give
// a buffer of 5 and a text of 4, and no bytes give an empty text.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A minisign key pair and signatures made as the minisign tool makes them.
struct SigningKey {
  // Makes a fresh key pair and id each time, so two SigningKeys differ in both, which the "another
  // key" refusal needs. sodium_init() comes before the first random bytes; it answers 1 when the
  // library is already set up, hence the test for "not negative".
  SigningKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key, secret_key);
    randombytes_buf(key_id, sizeof key_id);
  }
  // The Base64 text of the public-key file, as the updater's setting holds it.
  std::string pubkey_setting() const {
    // The binary part is 2 bytes of algorithm, 8 of id and 32 of key: 42 bytes, so 56 Base64
    // characters.
    const std::string line = base64(std::string("Ed") + id() +
                                    std::string(reinterpret_cast<const char*>(public_key), 32));
    // The whole two-line file text is encoded once more, so a reader decodes twice: first the
    // setting, then the key line inside it.
    return base64("untrusted comment: minisign public key " + std::string("test") + "\n" + line +
                  "\n");
  }
  // The signature file of `data`, pre-hashed ("ED") or plain ("Ed").
  std::string signature_file(std::string_view data, bool prehashed = true,
                             const std::string& comment = "timestamp:1 file:pkg.tar.gz") const {
    // The plain form signs the data itself. The pre-hashed form signs only its 64-byte unkeyed
    // BLAKE2b digest, which is what lets a verifier read a large package in pieces.
    if (!prehashed) return signature_file_of(data, false, comment);
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    return signature_file_of(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest),
                             true, comment);
  }
  // The signature file whose signed message is `message`: the data itself (plain) or its
  // BLAKE2b-512 digest (pre-hashed).
  std::string signature_file_of(std::string_view message, bool prehashed,
                                const std::string& comment = "timestamp:1 file:pkg.tar.gz") const {
    // The first of two signatures. It covers the message alone and says nothing about the comment.
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key);
    // The second signature covers the 64 bytes of the first followed by the comment text, without
    // its "trusted comment: " label. A changed comment therefore breaks only this one, the case
    // that the refusal test builds with "timestamp:2".
    std::string global_message(reinterpret_cast<const char*>(sig), sizeof sig);
    global_message += comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key);
    // Four lines: a free comment, the signature, the trusted comment and the global signature. The
    // signature line holds 2 + 8 + 64 = 74 bytes, so 100 Base64 characters; its first two letters
    // tell the verifier whether to hash the data first.
    return "untrusted comment: signature from minisign secret key\n" +
           base64(std::string(prehashed ? "ED" : "Ed") + id() +
                  std::string(reinterpret_cast<const char*>(sig), sizeof sig)) +
           "\ntrusted comment: " + comment + "\n" +
           base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
  }
  // The length is given explicitly because the random id may contain a zero byte, at which a
  // C-string constructor would stop.
  std::string id() const { return std::string(reinterpret_cast<const char*>(key_id), 8); }

  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  // The same 8 bytes go into the public key and into each signature file, so a verifier can tell a
  // foreign key from a damaged package.
  unsigned char key_id[8];
};

// A tar archive built entry by entry, then gzip-compressed.
class TarBuilder {
 public:
  // Adds a regular file. Like the other adding methods it returns the builder, and the entries
  // stand in the archive in call order, which matters for the packages whose later entries pass
  // through earlier links.
  TarBuilder& file(const std::string& name, const std::string& data, int mode = 0644) {
    return entry(name, '0', data, mode);
  }
  TarBuilder& folder(const std::string& name) { return entry(name, '5', "", 0755); }
  // The target is stored as given, unchecked, in the header's link field, and the entry has no
  // data. Tests use this to build links that point outside the folder.
  TarBuilder& symlink(const std::string& name, const std::string& target) {
    return entry(name, '2', "", 0777, target);
  }
  // Finishes a copy of the archive, so the builder itself stays unfinished and could take further
  // entries.
  std::string gzip() const {
    std::string tar = tar_;
    // Two zero blocks of 512 bytes mark the end of a tar archive.
    tar.append(1024, '\0');
    z_stream stream{};
    // Window bits of 15 + 16 ask zlib for a gzip header and trailer instead of its own format.
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives room for the worst case, so the one deflate() call with Z_FINISH below
    // can complete the stream without a loop.
    std::string out(deflateBound(&stream, tar.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(tar.data());
    stream.avail_in = static_cast<uInt>(tar.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the worst-case buffer to the bytes really written; left over, they would follow the
    // gzip trailer as garbage.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }

 private:
  TarBuilder& entry(const std::string& name, char type, const std::string& data, int mode,
                    const std::string& link = "") {
    tar_ += header(name, type, data.size(), mode, link);
    tar_ += data;
    // Data is padded with zeros to a whole 512-byte block. The 14 bytes of "new executable" get
    // 498; the outer modulo makes an empty file or one of exactly 512 bytes get none instead of a
    // full block.
    tar_.append((512 - data.size() % 512) % 512, '\0');
    return *this;
  }
  std::string tar_;

 public:
  // The 512-byte header of an entry of `size` bytes.
  static std::string header(const std::string& name, char type, uint64_t size, int mode,
                            const std::string& link = "") {
    // Starts all zero, so fields not written below read as empty. Numbers are octal text with a
    // NUL after them; a name longer than 99 characters would be cut by snprintf.
    char header[512] = {};
    std::snprintf(header, 100, "%s", name.c_str());
    std::snprintf(header + 100, 8, "%07o", mode);
    std::snprintf(header + 108, 8, "%07o", 0);
    std::snprintf(header + 116, 8, "%07o", 0);
    // Eleven octal digits hold sizes below 8 GiB; larger ones would be cut.
    std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(header + 136, 12, "%011o", 0);
    header[156] = type;
    std::snprintf(header + 157, 100, "%s", link.c_str());
    // The literal is split because "\000" would be read as one octal escape. Joined from two
    // pieces it is "ustar", a NUL and the version "00", 8 bytes in all.
    std::memcpy(header + 257,
                "ustar\0"
                "00",
                8);
    // The checksum is defined with its own field counted as eight spaces, so this must follow all
    // other fields and precede the sum.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    // The bytes are added as unsigned; as signed chars, a name byte above 127 would lower the sum.
    for (unsigned char c : header) sum += c;
    // The largest possible sum, 512 * 255 = 130560, fits in six octal digits. They and the NUL
    // fill seven bytes, and the eighth keeps its space, the customary layout.
    std::snprintf(header + 148, 8, "%06o", sum);
    return std::string(header, 512);
  }
};

// A package too large to hold whole: the executable and one file of `size` incompressible
// bytes, its gzip stream made piece by piece (the same pieces each time) and never kept.
class LargePackage {
 public:
  explicit LargePackage(uint64_t size) : size_(size) {}

  // Builds the archive and compresses it as it goes, handing out at most 64 KiB at a time. Each
  // call repeats the same stream from the start, so the digest that signature_file() takes in one
  // pass fits the bytes that a later pass delivers.
  void for_each_piece(const std::function<void(std::string_view)>& piece) const {
    z_stream stream{};
    // Level 0 stores the data instead of compressing it, so the package is about as large as its
    // content and costs little time to make.
    deflateInit2(&stream, Z_NO_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(1 << 16, '\0');
    // Passes one run of input through zlib. The view given to `piece` points into `out` and is
    // overwritten by the next round, so the callee must use or copy it at once; it may also be
    // empty when zlib has nothing to give yet.
    const auto feed = [&](std::string_view bytes, int flush) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      stream.avail_in = static_cast<uInt>(bytes.size());
      // A full output buffer means that zlib may hold more, so the loop goes on until a round
      // leaves room. With Z_FINISH that also carries the gzip trailer out.
      do {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        piece(std::string_view(out.data(), out.size() - stream.avail_out));
      } while (stream.avail_out == 0);
    };
    const std::string executable = "new executable";
    for (const char* name : {"./karvelo", "./karvelo-model-check"}) {
      feed(TarBuilder::header(name, '0', executable.size(), 0755), Z_NO_FLUSH);
      // Pads to one block by hand: 14 bytes of text and 498 zeros. It holds only for a text of
      // less than 512 bytes.
      feed(executable + std::string(512 - executable.size(), '\0'), Z_NO_FLUSH);
    }
    feed(TarBuilder::header("./big.bin", '0', size_, 0644), Z_NO_FLUSH);
    // The fixed seed makes every pass produce the same bytes; the standard fixes this generator's
    // sequence. A random seed would make the signature fail.
    std::mt19937_64 random(7);
    std::string block(1 << 16, '\0');
    for (uint64_t left = size_; left > 0;) {
      // A full 64 KiB block each time except perhaps the last: 96 MiB takes 1536 rounds.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
      for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t value = random();
        std::memcpy(block.data() + i, &value, 8);
      }
      feed(std::string_view(block.data(), n), Z_NO_FLUSH);
      left -= n;
    }
    // The padding of the big file and the two closing zero blocks in one go. For 96 MiB the
    // padding is 0, so 1024 bytes are fed.
    feed(std::string((512 - size_ % 512) % 512 + 1024, '\0'), Z_FINISH);
    deflateEnd(&stream);
  }

  // The pre-hashed signature file of the stream.
  std::string signature_file(const SigningKey& key) const {
    // Hashes piece by piece, giving the same digest as hashing the whole stream at once. The
    // digest is already the signed message, so it goes to signature_file_of() and not to
    // signature_file(), which would hash it again.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    for_each_piece([&](std::string_view piece) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                piece.size());
    });
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    return key.signature_file_of(
        std::string_view(reinterpret_cast<const char*>(digest), sizeof digest), true);
  }

 private:
  uint64_t size_;
};

// The peak of this process's resident memory since the last reset_peak_memory(), in bytes.
uint64_t peak_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives the value in kB after some blanks; stoull skips the blanks and stops at the
    // unit. Without such a line the answer is 0.
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
// On Linux, writing 5 here sets the peak back to the present resident size. False when the file
// cannot be opened.
bool reset_peak_memory() {
  return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
}

// A package of a new version; without `helper`, one that lacks the model-check helper.
std::string new_version_package(bool helper = true) {
  TarBuilder package;
  package.file("./karvelo", "new executable", 0755);
  // Leaving the helper out keeps the package otherwise valid, so with its own signature it gets
  // past the signature check and is refused for its content.
  if (helper) package.file("./karvelo-model-check", "new helper", 0755);
  return package.file("./libllama.so.0", "library")
      .symlink("./libllama.so", "libllama.so.0")
      .folder("./resources/models/tiny")
      .file("./resources/models/tiny/MODEL.json", "{}")
      .gzip();
}

// The update server: answers paths from a table over TLS, with a certificate of its own that
// the test's network setting trusts.
class UpdateServer {
 public:
  // The certificate files are made in `folder`, which must exist and outlast the server's use of
  // them.
  explicit UpdateServer(const fs::path& folder) : identity_(TlsIdentity::make(folder)) {}
  // Replaces an earlier body of the same path, so one running updater can be shown a new manifest
  // or package between calls.
  void serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
  }
  void redirect(const std::string& path, std::string target) {
    std::lock_guard lock(mutex_);
    redirects_[path] = std::move(target);
  }
  std::string url(const std::string& path) const { return server_.base_url() + path; }
  // The server's certificate doubles as the authority that trusting_fetch() names, which is why no
  // system certificate store needs changing.
  const fs::path& ca_file() const { return identity_.certificate; }

 private:
  // A redirect wins over a body of the same path, and a path in neither table gets 404, which the
  // missing-package case relies on. The lock is held until the answer is built, since a test may
  // change the tables while the server runs.
  ScriptedAnswer answer(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (auto to = redirects_.find(path); to != redirects_.end()) {
      return whole_answer(302, "", {"Location: " + to->second});
    }
    auto it = bodies_.find(path);
    if (it == bodies_.end()) return whole_answer(404, "");
    return whole_answer(200, it->second, {"Content-Type: application/octet-stream"});
  }

  TlsIdentity identity_;
  std::mutex mutex_;  // guards bodies_ and redirects_
  std::map<std::string, std::string> bodies_;
  std::map<std::string, std::string> redirects_;
  // Last, so that it stops before the tables go.
  HttpTestServer server_{[this](const RecordedRequest& request) { return answer(request.target); },
                         &identity_};
};

// The page: collects the events of its channel.
class RecordingPage final : public shell::PageSink {
 public:
  void deliver_event(uint64_t handler, std::string_view event, uint32_t,
                     const shell::SharedText& payload_json) override {
    std::lock_guard lock(mutex_);
    // Copies the name and the payload text, so the recorded events stay valid after the call.
    // Readers take `mutex_` as well.
    events.push_back({handler, std::string(event), *payload_json});
  }
  struct Event {
    uint64_t handler;
    std::string event;
    std::string payload;
  };
  std::mutex mutex_;
  std::vector<Event> events;
};

// The default value is a failure with no text, which call() returns when no reply comes in time.
// Otherwise `json` holds the result, or the error as a JSON string in quotes.
struct Answer {
  bool ok = false;
  std::string json;
};

// Drives the updater as a page would: a test fills the server's tables, starts the updater for an
// endpoint, then sends commands through the router and waits for each reply. `root_` holds the
// install folder "app", and the update's working files appear beside it under names starting with
// ".app.".
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    fs::create_directories(root_ / "app");
    std::ofstream(root_ / "app" / "karvelo") << "old executable";
    server_.emplace(root_);
    app_ = std::make_shared<shell::ShellApp>(app::AppPaths{}, loop_.get(), 1);
    page_ = std::make_shared<RecordingPage>();
  }
  // The pool is shut down first and the server goes last, so that the server is still there while
  // work on the pool may be fetching from it.
  ~UpdaterTest() override {
    app_->pool().shutdown();
    app_.reset();
    server_.reset();
  }

  // The network client's fetch, trusting the loopback server's own certificate.
  shell::UpdateFetch trusting_fetch() const {
    // The certificate path is copied into the function, so the fetch does not depend on the
    // fixture's server object when it runs.
    return [seams = net::HttpTestSeams{.ca_file = server_->ca_file().string()}](
               const shell::UpdateFetchRequest& request, const shell::UpdateFetchSink& sink) {
      return net::fetch_update_file(request, sink, seams);
    };
  }

  // A router with the updater of `endpoint`, trusting the test server.
  void start_updater(const std::string& endpoint, shell::UpdateFetch fetch = {}) {
    // An empty function stands for the usual fetch over the loopback server; a test may pass its
    // own and need no network.
    if (!fetch) fetch = trusting_fetch();
    shell::UpdaterConfig config{endpoint,      key_.pubkey_setting(),
                                {1, 0, 13},    "linux-x86_64",
                                root_ / "app", {"karvelo", "karvelo-model-check"}};
    // emplace() destroys an earlier router first, so a test can call this again with another
    // endpoint.
    router_.emplace(*app_, table_, shell::AccessGate::admitting_all());
    shell::add_updater_plugin(*router_, *app_, std::move(config), std::move(fetch));
  }

  void serve_manifest(const std::string& version, const std::string& package_url,
                      const std::string& signature_file) {
    server_->serve("/latest.json", manifest(version, package_url, signature_file));
  }
  // Static and apart from serve_manifest(), so the large-package test can build the text without
  // the server.
  static std::string manifest(const std::string& version, const std::string& package_url,
                              const std::string& signature_file) {
    json::Writer w;
    w.begin_object().key("version").string(version).key("notes").string("Faster *chat*");
    w.key("pub_date").string("2026-12-01T00:00:00Z").key("platforms").begin_object();
    w.key("linux-x86_64").begin_object().key("url").string(package_url);
    // The signature file is encoded as a whole, on top of the Base64 lines inside it, just as the
    // public key setting is.
    w.key("signature").string(base64(signature_file)).end_object().end_object().end_object();
    return std::move(w).take();
  }

  // Turns the asynchronous command into a plain call: the reply fills a promise and the test
  // thread waits on its future. `args_json` must be valid JSON, since its value is taken without a
  // check.
  Answer call(const std::string& command, const std::string& args_json) {
    std::promise<Answer> promise;
    auto answer = promise.get_future();
    commands::Reply reply([&promise](bool ok, std::string json) {
      promise.set_value({ok, std::move(json)});
    });
    auto args = json::parse_value(args_json);
    shell::PageContext page{page_, "main", {}};
    router_->handle(page,
                    commands::CommandRequest{command, std::move(args).value(), std::move(reply)});
    // A limit of 30 seconds turns a lost reply into a failed test instead of a hang.
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer to " << command;
      return {};
    }
    return answer.get();
  }

  // Checks for the update and answers its resource id (0 when none is offered).
  uint64_t check() {
    const Answer answer = call("plugin:updater|check", "{}");
    EXPECT_TRUE(answer.ok) << answer.json;
    // A check that finds nothing newer succeeds with a bare null, so "no update" and "check
    // failed" stay distinct; a failure is recorded by the expectation above.
    if (answer.json == "null") return 0;
    auto value = json::parse_value(answer.json);
    return std::stoull(value->find("rid")->number_text());
  }

  // The 7 is the handler number of the page's channel; the progress test expects to find it on the
  // recorded events.
  Answer install(uint64_t rid) {
    return call("plugin:updater|download_and_install",
                R"({"onEvent":7,"rid":)" + std::to_string(rid) + "}");
  }

  // Declared before `root_`, which refers to a path inside it, and before the other members, so
  // the folder is removed only after they are gone.
  TempFolder folder_{"karvelo-updater"};
  const fs::path& root_ = folder_.path();
  SigningKey key_;
  // Optional so that it can be built after the folders exist and dropped explicitly in the
  // destructor.
  std::optional<UpdateServer> server_;
  shell::GlibPtr<GMainLoop, g_main_loop_unref> loop_{g_main_loop_new(nullptr, FALSE)};
  std::shared_ptr<shell::ShellApp> app_;
  std::shared_ptr<RecordingPage> page_;
  commands::CommandTable table_;
  std::optional<shell::Router> router_;
};

TEST_F(UpdaterTest, OffersOnlyANewerVersionWithItsNotes) {
  start_updater(server_->url("/latest.json"));
  // The same version, a lower patch and a lower major: 0.9.99 loses to 1.0.13 although 9 and 99
  // are larger than 0 and 13, so the parts must be compared from the left.
  for (const char* version : {"1.0.13", "1.0.12", "0.9.99"}) {
    SCOPED_TRACE(version);
    // "x" is no signature, yet the check goes through: a bad signature is refused at the install,
    // not here.
    serve_manifest(version, server_->url("/pkg.tar.gz"), "x");
    EXPECT_EQ(check(), 0u);
  }
  serve_manifest("1.0.14", server_->url("/pkg.tar.gz"), "x");
  const Answer answer = call("plugin:updater|check", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_NE(answer.json.find(R"("version":"1.0.14")"), std::string::npos) << answer.json;
  EXPECT_NE(answer.json.find(R"("body":"Faster *chat*")"), std::string::npos) << answer.json;
  EXPECT_NE(answer.json.find(R"("currentVersion":"1.0.13")"), std::string::npos) << answer.json;
  EXPECT_NE(answer.json.find(R"("date":"2026-12-01T00:00:00Z")"), std::string::npos);

  // Two parts are not a semantic version. The check must fail with a reason and not answer null,
  // which would read as "up to date".
  serve_manifest("1.1", server_->url("/pkg.tar.gz"), "x");
  const Answer malformed = call("plugin:updater|check", "{}");
  EXPECT_FALSE(malformed.ok);
  EXPECT_NE(malformed.json.find("no semantic version"), std::string::npos) << malformed.json;
}

TEST_F(UpdaterTest, InstallsAGoodPackageByTheFolderSwapWithProgress) {
  start_updater(server_->url("/latest.json"));
  const std::string package = new_version_package();
  server_->serve("/pkg.tar.gz", package);
  serve_manifest("1.0.14", server_->url("/pkg.tar.gz"), key_.signature_file(package));
  const uint64_t rid = check();
  ASSERT_NE(rid, 0u);
  const Answer answer = install(rid);
  ASSERT_TRUE(answer.ok) << answer.json;

  EXPECT_EQ(read_file(root_ / "app" / "karvelo"), "new executable");
  // The link must arrive as a link with its relative target, not as a copy of the library.
  EXPECT_EQ(fs::read_symlink(root_ / "app" / "libllama.so"), "libllama.so.0");
  EXPECT_EQ(read_file(root_ / "app" / "resources/models/tiny/MODEL.json"), "{}");
  EXPECT_NE(fs::status(root_ / "app" / "karvelo").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  // Nothing of the swap is left beside the install folder.
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".app.")) << entry.path();
  }

  std::lock_guard lock(page_->mutex_);
  const auto& events = page_->events;
  // The least there can be: Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().payload, R"({"event":"Started","data":{"contentLength":)" +
                                        std::to_string(package.size()) + "}}");
  EXPECT_EQ(events.back().payload, R"({"event":"Finished"})");
  uint64_t sum = 0;
  // Skips the first and last events. Writing `i + 1 < size` avoids subtracting from an unsigned
  // size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].handler, 7u);
    EXPECT_EQ(events[i].event, shell::kUpdaterProgressEvent);
    auto value = json::parse_value(events[i].payload);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find("event")->as_string(), "Progress");
    // chunkLength is the size of one piece and not a running total, so the pieces must add up to
    // the package: 400 and 200 would make 600.
    sum += std::stoull(value->find("data")->find("chunkLength")->number_text());
  }
  EXPECT_EQ(sum, package.size());
}

// What a process killed or restarted during an update left beside the install folder (a
// downloaded package, a half-unpacked update) is removed when the updater starts; what a
// running process holds, and anything else there, stays.
TEST_F(UpdaterTest, StaleUpdateFilesAreRemovedAtStart) {
  // Six characters after the prefix mark a leftover of the updater; this one and the folder below
  // are the two that must go.
  write_file(root_ / ".app.package-a1B2c3", std::string(4096, 'p'));
  write_file(root_ / ".app.update-Zz9yX8" / "karvelo", "half");
  const fs::path held_path = root_ / ".app.package-held00";
  write_file(held_path, "downloading");
  // The lock outlives the descriptor it was taken through; a second holder gets the reason.
  const auto held =
      shell::hold_update_file(app::Descriptor(::open(held_path.c_str(), O_RDONLY)).get());
  ASSERT_TRUE(held) << held.error().message();
  // A second open of the same file in the same process is refused too, so the lock does not merely
  // keep other processes out.
  const app::Descriptor again(::open(held_path.c_str(), O_RDONLY));
  EXPECT_EQ(shell::hold_update_file(again.get()).error(),
            std::errc::resource_unavailable_try_again);
  EXPECT_EQ(shell::hold_update_file(-1).error(), std::errc::bad_file_descriptor);
  // Near misses: a file in use, a suffix of eight characters, an empty suffix, another folder's
  // prefix, no leading dot and an unrelated name. A looser match would delete one of them.
  const char* kept[] = {".app.package-held00",   ".app.package-toolong1", ".app.package-",
                        ".other.package-a1B2c3", "app.package-a1B2c3",    "notes.txt"};
  for (const char* name : kept) {
    // The held file exists already and is left as it is.
    if (!fs::exists(root_ / name)) write_file(root_ / name, "kept");
  }
  // The name fits the pattern but it is a link to the install folder. Following it while cleaning
  // would delete the installed program, hence the last two expectations.
  fs::create_directory_symlink(root_ / "app", root_ / ".app.update-link00");

  // The cleaning happens while the plugin is added; no command is sent in this test.
  start_updater(server_->url("/latest.json"));
  EXPECT_FALSE(fs::exists(root_ / ".app.package-a1B2c3"));
  EXPECT_FALSE(fs::exists(root_ / ".app.update-Zz9yX8"));
  for (const char* name : kept) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(root_ / name));
  }
  EXPECT_TRUE(fs::is_symlink(root_ / ".app.update-link00"));
  EXPECT_EQ(read_file(root_ / "app" / "karvelo"), "old executable");
}

TEST_F(UpdaterTest, RefusesBadPackagesAndLeavesTheInstallAlone) {
  const std::string package = new_version_package();
  // Signed correctly in its case below, so the refusal can come only from the missing helper.
  const std::string without_helper = new_version_package(false);
  SigningKey other;
  struct Case {
    const char* name;
    std::string served;     // the package bytes the server sends
    std::string signature;  // the signature file the manifest names
    std::string refusal;
  };
  const Case cases[] = {
      {"signed by another key", package, other.signature_file(package), "another key"},
      {"signature of other bytes", package, key_.signature_file(package + "x"),
       "the signature does not match the package"},
      {"truncated", package.substr(0, package.size() / 2), key_.signature_file(package),
       "the signature does not match the package"},
      {"trusted comment changed", package,
       [&] {
         std::string file = key_.signature_file(package);
         const auto at = file.find("timestamp:1");
         // Both texts are 11 characters long, so only one digit changes and the file keeps its
         // shape. The package signature still fits; the global one does not.
         return file.replace(at, 11, "timestamp:2");
       }(),
       "trusted comment does not match"},
      {"without the model-check helper", without_helper, key_.signature_file(without_helper),
       "the package holds no karvelo-model-check executable at its top"},
  };
  start_updater(server_->url("/latest.json"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->serve("/pkg.tar.gz", c.served);
    serve_manifest("1.0.14", server_->url("/pkg.tar.gz"), c.signature);
    const uint64_t rid = check();
    // The update is offered even though its package is bad, because the check reads only the
    // manifest. Each refusal below therefore comes from the install.
    ASSERT_NE(rid, 0u);
    const Answer answer = install(rid);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find(c.refusal), std::string::npos) << answer.json;
    EXPECT_EQ(read_file(root_ / "app" / "karvelo"), "old executable");
  }
  // The package of the manifest is missing on the server.
  serve_manifest("1.0.14", server_->url("/gone.tar.gz"), key_.signature_file(package));
  // The manifest is good and the address is https, so the offer stands and the 404 shows up only
  // at the download.
  const Answer gone = install(check());
  EXPECT_FALSE(gone.ok);
  EXPECT_NE(gone.json.find("HTTP 404"), std::string::npos) << gone.json;
  // A package address over plain http is refused at the check.
  serve_manifest("1.0.14", "http://127.0.0.1:1/pkg.tar.gz", key_.signature_file(package));
  const Answer plain = call("plugin:updater|check", "{}");
  EXPECT_FALSE(plain.ok);
  EXPECT_NE(plain.json.find("must be fetched over HTTPS"), std::string::npos) << plain.json;
  EXPECT_FALSE(call("plugin:updater|install", R"({"rid":999})").ok);
  EXPECT_EQ(read_file(root_ / "app" / "karvelo"), "old executable");
}

TEST_F(UpdaterTest, ASignedPackageCannotReachOutsideThroughAChainOfLinks) {
  start_updater(server_->url("/latest.json"));
  // x/y names the folder itself, z then names x/y/.. : the folder's parent, were z/file written.
  const std::string package = TarBuilder()
                                  .file("./karvelo", "new executable", 0755)
                                  .symlink("x/y", "..")
                                  .symlink("z", "x/y/..")
                                  .file("z/file", "outside")
                                  .gzip();
  server_->serve("/pkg.tar.gz", package);
  serve_manifest("1.0.14", server_->url("/pkg.tar.gz"), key_.signature_file(package));
  const Answer answer = install(check());
  EXPECT_FALSE(answer.ok);
  // The refusal names z, the link, and not z/file: the chain is stopped when the second link is
  // met, before anything is written through it.
  EXPECT_NE(answer.json.find("the package entry z leaves the install folder"), std::string::npos)
      << answer.json;
  // This is where z/file would land, one level above the install folder.
  EXPECT_FALSE(fs::exists(root_ / "file"));
  EXPECT_EQ(read_file(root_ / "app" / "karvelo"), "old executable");
}

// The package goes to a file as it arrives and is checked and unpacked from there: what the
// install holds in memory does not grow with the package.
TEST_F(UpdaterTest, ALargePackageIsInstalledWithoutHoldingItInMemory) {
  // 96 MiB, or 100663296 bytes: large enough that holding the package stands out from the ordinary
  // memory use of the process.
  constexpr uint64_t kSize = uint64_t{96} << 20;
  const LargePackage package(kSize);
  const std::string manifest_url = "https://updates.test/latest.json";
  const std::string package_url = "https://updates.test/pkg.tar.gz";
  const std::string manifest_text = manifest("1.0.14", package_url, package.signature_file(key_));
  start_updater(manifest_url,
                [&](const shell::UpdateFetchRequest& request, const shell::UpdateFetchSink& sink) {
                  // No length is announced, so the install must also cope with a download of
                  // unknown size.
                  sink.started(std::nullopt);
                  if (request.url == manifest_url) {
                    sink.piece(manifest_text);
                  } else {
                    package.for_each_piece([&](std::string_view piece) { sink.piece(piece); });
                  }
                  // An empty optional means success; a text would be the reason of a failure.
                  return std::optional<std::string>();
                });
  const uint64_t rid = check();
  ASSERT_NE(rid, 0u);
  // Reset only after the signature and the check are done, so that their memory does not count.
  // Where the kernel does not allow it the figure would mean nothing, so the test is skipped.
  if (!reset_peak_memory()) GTEST_SKIP() << "the peak memory cannot be reset here";
  const uint64_t before = peak_memory();
  const Answer answer = install(rid);
  // Cannot go below zero: after the reset the peak only rises.
  const uint64_t growth = peak_memory() - before;
  RecordProperty("peak_memory_growth_bytes", std::to_string(growth));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(fs::file_size(root_ / "app" / "big.bin"), kSize);
  // The limit is 48 MiB. Keeping the whole package even once would take at least 96.
  EXPECT_LT(growth, kSize / 2) << "peak memory grew by " << growth << " bytes";
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".app.")) << entry.path();
  }
}

TEST_F(UpdaterTest, APlainHttpManifestIsRefusedAlsoBehindARedirect) {
  start_updater("http://127.0.0.1:1/latest.json");
  const Answer answer = call("plugin:updater|check", "{}");
  EXPECT_FALSE(answer.ok);
  // The error is a JSON string, hence the quotes inside the raw literal. It names the manifest, as
  // the address is refused before any fetch.
  EXPECT_EQ(answer.json,
            R"("the update manifest must be fetched over HTTPS: http://127.0.0.1:1/latest.json")");

  // The scheme in any letter case is https.
  serve_manifest("1.0.14", server_->url("/pkg.tar.gz"), "x");
  for (const char* scheme : {"HTTPS", "Https"}) {
    SCOPED_TRACE(scheme);
    // substr(5) drops "https" and keeps "://" with the rest, so only the letter case of the scheme
    // differs.
    start_updater(scheme + server_->url("/latest.json").substr(5));
    EXPECT_NE(check(), 0u);
  }

  start_updater(server_->url("/moved.json"));
  server_->redirect("/moved.json", server_->url("/latest.json"));
  EXPECT_NE(check(), 0u);
  // The endpoint itself is https here, so the refusal must come from looking at the redirect's
  // target. The wording is that of the fetch, not of the check on the configured address.
  server_->redirect("/moved.json", "http://127.0.0.1:1/latest.json");
  const Answer plain = call("plugin:updater|check", "{}");
  EXPECT_FALSE(plain.ok);
  EXPECT_NE(plain.json.find("not an https address"), std::string::npos) << plain.json;
}

// No thread for the work (the pool's worker starts, nothing after it): the error is the reply.
TEST_F(UpdaterTest, ACheckWithoutAThreadIsRejectedWithTheError) {
  // The fixture's own app is replaced, so its pool is stopped first, as the destructor does.
  app_->pool().shutdown();
  app_ =
      std::make_shared<shell::ShellApp>(app::AppPaths{}, loop_.get(), 1, ThreadSupply(1).starter());
  start_updater(server_->url("/latest.json"));
  const Answer answer = call("plugin:updater|check", "{}");
  EXPECT_FALSE(answer.ok);
  // The reply is the system error's text as a JSON string, so a page gets an ordinary rejection
  // and not silence.
  EXPECT_EQ(answer.json, json::to_json(std::string_view(ThreadSupply::error().what())));
}

// A TLS answer that announces `announced` body bytes, sends `body` and closes: a download cut
// short.
HttpTestServer::Script short_body(size_t announced, std::string body) {
  // The script owns the body, so it can outlive the caller's string and answer more than one
  // request.
  return [announced, body = std::move(body)](const RecordedRequest&) {
    return ScriptedAnswer{
        {{.bytes = answer_head(200, {"Content-Length: " + std::to_string(announced)}) + body}}};
  };
}

TEST(UpdaterFetchTest, AShortBodyAnUntrustedServerAndAPlainAddressAreRefused) {
  const TempFolder folder("karvelo-short");
  const TlsIdentity identity = TlsIdentity::make(folder.path());
  std::string received;
  const shell::UpdateFetchSink sink{[](std::optional<uint64_t>) {},
                                    [&](std::string_view piece) {
                                      received += piece;
                                      return true;
                                    }};
  {
    // Only 10 of 1000 announced bytes arrive. The close must count as an error; taken as the end,
    // a cut download would pass for a whole one.
    HttpTestServer server(short_body(1000, "only ten b"), &identity);
    const auto failure = net::fetch_update_file({server.base_url() + "/pkg.tar.gz", 0}, sink,
                                                {.ca_file = identity.certificate.string()});
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("request or response body error"), std::string::npos) << *failure;
  }
  // Without the test's authority the loopback certificate is not trusted.
  {
    // The body is complete this time, 3 of 3 bytes, so the unknown certificate is the only thing
    // left to fail.
    HttpTestServer server(short_body(3, "abc"), &identity);
    EXPECT_TRUE(net::fetch_update_file({server.base_url() + "/pkg.tar.gz", 0}, sink));
  }
  const auto plain = net::fetch_update_file({"http://127.0.0.1:1/x", 0}, sink);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "not an https address: http://127.0.0.1:1/x");
}

TEST(MinisignTest, PlainAndPrehashedSignaturesVerify) {
  SigningKey key;
  // The setting carries the key file in Base64, so the outer layer is removed here and
  // read_minisign_key() gets the plain text.
  const auto public_key = shell::read_minisign_key(*text::decode_base64(key.pubkey_setting()));
  ASSERT_TRUE(public_key);
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    // No value means that the signature fits. One byte less, as on the next check, must give a
    // reason in both forms.
    EXPECT_EQ(shell::check_minisign(*public_key, key.signature_file("data", prehashed), "data"),
              std::nullopt);
    EXPECT_TRUE(shell::check_minisign(*public_key, key.signature_file("data", prehashed), "dat"));
  }
  // Two lines instead of four, and "AAAA" decodes to just 3 bytes.
  EXPECT_EQ(shell::check_minisign(*public_key, "untrusted comment: x\nAAAA\n", "data"),
            "the signature file is malformed");
  EXPECT_FALSE(shell::read_minisign_key("untrusted comment: x\nnot base64!\n"));
}

TEST(UnpackTest, EntriesThatLeaveTheFolderAreRefused) {
  const TempFolder temp("karvelo-unpack");
  // A level below the temporary folder, so that an entry such as ../evil would still land inside
  // `temp` and be removed with it.
  const fs::path folder = temp / "install";
  struct Case {
    const char* name;
    std::string package;
    const char* refusal;
  };
  // Each text names the rule that must catch the entry. In "up from a part still to come", b does
  // not exist when a is met, so b/.. leads nowhere yet; once b points to ".", a would name the
  // parent folder. Links are therefore judged by what later entries could make of them.
  const Case cases[] = {
      {"dot-dot", TarBuilder().file("../evil", "x").gzip(), "leaves the install folder"},
      {"absolute", TarBuilder().file("/tmp/evil", "x").gzip(), "leaves the install folder"},
      {"symlink out", TarBuilder().symlink("lib", "../../etc").gzip(), "leaves the install folder"},
      {"absolute symlink", TarBuilder().symlink("lib", "/etc").gzip(), "leaves the install folder"},
      {"write through a link",
       TarBuilder().folder("./d").symlink("./l", "d").file("./l/f", "x").gzip(),
       "the package entry ./l/f passes through the symbolic link l"},
      {"up from a part still to come", TarBuilder().symlink("a", "b/..").symlink("b", ".").gzip(),
       "the package entry a leaves"},
      {"not gzip", "plain bytes", "not a gzip-compressed tar file"},
      {"cut", new_version_package().substr(0, 40), "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so links or files of the one before cannot influence the
    // result.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto failure = shell::unpack_package(c.package, folder);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find(c.refusal), std::string::npos) << *failure;
  }
}

}  // namespace
}  // namespace karvelo::testing
