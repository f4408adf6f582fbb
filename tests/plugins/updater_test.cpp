// The updater against a loopback HTTPS server (its certificate made here and trusted through the
// updater's CA setting) with a minisign key pair made here: versions compared with 1.0.13, the
// notes of a newer one, progress events while the package downloads, refusals of a bad
// signature, a truncated package and plain-http addresses, and the install by folder swap.
// Also the signature check and the unpacking alone.
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sodium.h>
#include <sys/socket.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "json/parse.h"
#include "json/writer.h"
#include "net/http_test_seams.h"
#include "shell/glib_ptr.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/update_install.h"
#include "shell/plugins/updater/updater_plugin.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "updater_fetch.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A minisign key pair and signatures made as the minisign tool makes them.
struct SigningKey {
  SigningKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key, secret_key);
    randombytes_buf(key_id, sizeof key_id);
  }
  // The Base64 text of the public-key file, as the updater's setting holds it.
  std::string pubkey_setting() const {
    const std::string line = base64(std::string("Ed") + id() +
                                    std::string(reinterpret_cast<const char*>(public_key), 32));
    return base64("untrusted comment: minisign public key " + std::string("test") + "\n" + line +
                  "\n");
  }
  // The signature file of `data`, pre-hashed ("ED") or plain ("Ed").
  std::string signature_file(std::string_view data, bool prehashed = true,
                             const std::string& comment = "timestamp:1 file:pkg.tar.gz") const {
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
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key);
    std::string global_message(reinterpret_cast<const char*>(sig), sizeof sig);
    global_message += comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key);
    return "untrusted comment: signature from minisign secret key\n" +
           base64(std::string(prehashed ? "ED" : "Ed") + id() +
                  std::string(reinterpret_cast<const char*>(sig), sizeof sig)) +
           "\ntrusted comment: " + comment + "\n" +
           base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
  }
  std::string id() const { return std::string(reinterpret_cast<const char*>(key_id), 8); }

  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  unsigned char key_id[8];
};

// A tar archive built entry by entry, then gzip-compressed.
class TarBuilder {
 public:
  TarBuilder& file(const std::string& name, const std::string& data, int mode = 0644) {
    return entry(name, '0', data, mode);
  }
  TarBuilder& folder(const std::string& name) { return entry(name, '5', "", 0755); }
  TarBuilder& symlink(const std::string& name, const std::string& target) {
    return entry(name, '2', "", 0777, target);
  }
  std::string gzip() const {
    std::string tar = tar_;
    tar.append(1024, '\0');
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, tar.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(tar.data());
    stream.avail_in = static_cast<uInt>(tar.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }

 private:
  TarBuilder& entry(const std::string& name, char type, const std::string& data, int mode,
                    const std::string& link = "") {
    tar_ += header(name, type, data.size(), mode, link);
    tar_ += data;
    tar_.append((512 - data.size() % 512) % 512, '\0');
    return *this;
  }
  std::string tar_;

 public:
  // The 512-byte header of an entry of `size` bytes.
  static std::string header(const std::string& name, char type, uint64_t size, int mode,
                            const std::string& link = "") {
    char header[512] = {};
    std::snprintf(header, 100, "%s", name.c_str());
    std::snprintf(header + 100, 8, "%07o", mode);
    std::snprintf(header + 108, 8, "%07o", 0);
    std::snprintf(header + 116, 8, "%07o", 0);
    std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(header + 136, 12, "%011o", 0);
    header[156] = type;
    std::snprintf(header + 157, 100, "%s", link.c_str());
    std::memcpy(header + 257,
                "ustar\0"
                "00",
                8);
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header + 148, 8, "%06o", sum);
    return std::string(header, 512);
  }
};

// A package too large to hold whole: the executable and one file of `size` incompressible
// bytes, its gzip stream made piece by piece (the same pieces each time) and never kept.
class LargePackage {
 public:
  explicit LargePackage(uint64_t size) : size_(size) {}

  void for_each_piece(const std::function<void(std::string_view)>& piece) const {
    z_stream stream{};
    deflateInit2(&stream, Z_NO_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(1 << 16, '\0');
    const auto feed = [&](std::string_view bytes, int flush) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      stream.avail_in = static_cast<uInt>(bytes.size());
      do {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        piece(std::string_view(out.data(), out.size() - stream.avail_out));
      } while (stream.avail_out == 0);
    };
    const std::string executable = "new executable";
    feed(TarBuilder::header("./karvelo", '0', executable.size(), 0755), Z_NO_FLUSH);
    feed(executable + std::string(512 - executable.size(), '\0'), Z_NO_FLUSH);
    feed(TarBuilder::header("./big.bin", '0', size_, 0644), Z_NO_FLUSH);
    std::mt19937_64 random(7);
    std::string block(1 << 16, '\0');
    for (uint64_t left = size_; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
      for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t value = random();
        std::memcpy(block.data() + i, &value, 8);
      }
      feed(std::string_view(block.data(), n), Z_NO_FLUSH);
      left -= n;
    }
    feed(std::string((512 - size_ % 512) % 512 + 1024, '\0'), Z_FINISH);
    deflateEnd(&stream);
  }

  // The pre-hashed signature file of the stream.
  std::string signature_file(const SigningKey& key) const {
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
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
bool reset_peak_memory() {
  return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
}

std::string new_version_package() {
  return TarBuilder()
      .file("./karvelo", "new executable", 0755)
      .file("./libllama.so.0", "library")
      .symlink("./libllama.so", "libllama.so.0")
      .folder("./resources/models/tiny")
      .file("./resources/models/tiny/MODEL.json", "{}")
      .gzip();
}

// A self-signed certificate for 127.0.0.1 that is its own authority, written as PEM files.
void make_certificate(const fs::path& cert_file, const fs::path& key_file) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(cert, key, EVP_sha256());
  FILE* out = std::fopen(cert_file.c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
  out = std::fopen(key_file.c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
}

// A loopback HTTPS server on a thread of its own that answers paths from a table.
class HttpsServer {
 public:
  explicit HttpsServer(const fs::path& folder) {
    make_certificate(folder / "cert.pem", folder / "key.pem");
    ca_file = folder / "cert.pem";
    std::promise<uint16_t> ready;
    auto port = ready.get_future();
    thread_ = std::thread([this, folder, &ready] { run(folder, ready); });
    port_ = port.get();
  }
  ~HttpsServer() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  void serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
  }
  void redirect(const std::string& path, std::string target) {
    std::lock_guard lock(mutex_);
    redirects_[path] = std::move(target);
  }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  fs::path ca_file;

 private:
  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                         gpointer self) {
    auto* server = static_cast<HttpsServer*>(self);
    std::lock_guard lock(server->mutex_);
    if (auto to = server->redirects_.find(path); to != server->redirects_.end()) {
      soup_server_message_set_redirect(message, 302, to->second.c_str());
      return;
    }
    auto it = server->bodies_.find(path);
    if (it == server->bodies_.end()) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                     it->second.data(), it->second.size());
  }
  void run(const fs::path& folder, std::promise<uint16_t>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_files((folder / "cert.pem").c_str(),
                                                             (folder / "key.pem").c_str(), &error);
    EXPECT_NE(cert, nullptr) << (error ? error->message : "");
    SoupServer* server = soup_server_new("tls-certificate", cert, nullptr);
    soup_server_add_handler(server, nullptr, &on_request, this, nullptr);
    const bool listening = soup_server_listen_local(
        server, 0, SoupServerListenOptions(SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY),
        &error);
    EXPECT_TRUE(listening) << (error ? error->message : "");
    uint16_t port = 0;
    GSList* uris = soup_server_get_uris(server);
    if (uris) port = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    ready.set_value(port);
    g_main_loop_run(loop_);
    soup_server_disconnect(server);
    g_object_unref(server);
    if (cert) g_object_unref(cert);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  uint16_t port_ = 0;
  std::mutex mutex_;  // guards bodies_ and redirects_
  std::map<std::string, std::string> bodies_;
  std::map<std::string, std::string> redirects_;
};

// The page: collects the events of its channel.
class RecordingPage final : public shell::PageSink {
 public:
  void deliver_event(uint64_t handler, std::string_view event, uint32_t,
                     const shell::SharedText& payload_json) override {
    std::lock_guard lock(mutex_);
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

struct Answer {
  bool ok = false;
  std::string json;
};

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    fs::create_directories(root_ / "app");
    std::ofstream(root_ / "app" / "karvelo") << "old executable";
    server_.emplace(root_);
    // The network client's test setting: trust the loopback server's own certificate.
    net::set_http_test_seams({.ca_file = server_->ca_file.string()});
    app_ = std::make_shared<shell::ShellApp>(app::AppPaths{}, loop_.get(), 1);
    page_ = std::make_shared<RecordingPage>();
  }
  ~UpdaterTest() override {
    app_->pool().shutdown();
    app_.reset();
    server_.reset();
  }

  // A router with the updater of `endpoint`, trusting the test server.
  void start_updater(const std::string& endpoint, shell::UpdateFetch fetch = fetch_update_file) {
    shell::UpdaterConfig config{endpoint,       key_.pubkey_setting(), {1, 0, 13},
                                "linux-x86_64", root_ / "app",         "karvelo"};
    router_.emplace(*app_, table_);
    shell::add_updater_plugin(*router_, *app_, std::move(config), std::move(fetch));
  }

  void serve_manifest(const std::string& version, const std::string& package_url,
                      const std::string& signature_file) {
    server_->serve("/latest.json", manifest(version, package_url, signature_file));
  }
  static std::string manifest(const std::string& version, const std::string& package_url,
                              const std::string& signature_file) {
    json::Writer w;
    w.begin_object().key("version").string(version).key("notes").string("Faster *chat*");
    w.key("pub_date").string("2026-12-01T00:00:00Z").key("platforms").begin_object();
    w.key("linux-x86_64").begin_object().key("url").string(package_url);
    w.key("signature").string(base64(signature_file)).end_object().end_object().end_object();
    return std::move(w).take();
  }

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
    if (answer.json == "null") return 0;
    auto value = json::parse_value(answer.json);
    return std::stoull(value->find("rid")->number_text());
  }

  Answer install(uint64_t rid) {
    return call("plugin:updater|download_and_install",
                R"({"onEvent":7,"rid":)" + std::to_string(rid) + "}");
  }

  TempFolder folder_{"karvelo-updater"};
  const fs::path& root_ = folder_.path();
  SigningKey key_;
  std::optional<HttpsServer> server_;
  shell::GlibPtr<GMainLoop, g_main_loop_unref> loop_{g_main_loop_new(nullptr, FALSE)};
  std::shared_ptr<shell::ShellApp> app_;
  std::shared_ptr<RecordingPage> page_;
  commands::CommandTable table_;
  std::optional<shell::Router> router_;
};

TEST_F(UpdaterTest, OffersOnlyANewerVersionWithItsNotes) {
  start_updater(server_->url("/latest.json"));
  for (const char* version : {"1.0.13", "1.0.12", "0.9.99"}) {
    SCOPED_TRACE(version);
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
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().payload, R"({"event":"Started","data":{"contentLength":)" +
                                        std::to_string(package.size()) + "}}");
  EXPECT_EQ(events.back().payload, R"({"event":"Finished"})");
  uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].handler, 7u);
    EXPECT_EQ(events[i].event, shell::kUpdaterProgressEvent);
    auto value = json::parse_value(events[i].payload);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find("event")->as_string(), "Progress");
    sum += std::stoull(value->find("data")->find("chunkLength")->number_text());
  }
  EXPECT_EQ(sum, package.size());
}

TEST_F(UpdaterTest, RefusesBadPackagesAndLeavesTheInstallAlone) {
  const std::string package = new_version_package();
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
         return file.replace(at, 11, "timestamp:2");
       }(),
       "trusted comment does not match"},
  };
  start_updater(server_->url("/latest.json"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->serve("/pkg.tar.gz", c.served);
    serve_manifest("1.0.14", server_->url("/pkg.tar.gz"), c.signature);
    const uint64_t rid = check();
    ASSERT_NE(rid, 0u);
    const Answer answer = install(rid);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find(c.refusal), std::string::npos) << answer.json;
    EXPECT_EQ(read_file(root_ / "app" / "karvelo"), "old executable");
  }
  // The package of the manifest is missing on the server.
  serve_manifest("1.0.14", server_->url("/gone.tar.gz"), key_.signature_file(package));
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
  EXPECT_NE(answer.json.find("the package entry z leaves the install folder"), std::string::npos)
      << answer.json;
  EXPECT_FALSE(fs::exists(root_ / "file"));
  EXPECT_EQ(read_file(root_ / "app" / "karvelo"), "old executable");
}

// The package goes to a file as it arrives and is checked and unpacked from there: what the
// install holds in memory does not grow with the package.
TEST_F(UpdaterTest, ALargePackageIsInstalledWithoutHoldingItInMemory) {
  constexpr uint64_t kSize = uint64_t{96} << 20;
  const LargePackage package(kSize);
  const std::string manifest_url = "https://updates.test/latest.json";
  const std::string package_url = "https://updates.test/pkg.tar.gz";
  const std::string manifest_text = manifest("1.0.14", package_url, package.signature_file(key_));
  start_updater(manifest_url,
                [&](const shell::UpdateFetchRequest& request, const shell::UpdateFetchSink& sink) {
                  sink.started(std::nullopt);
                  if (request.url == manifest_url) {
                    sink.piece(manifest_text);
                  } else {
                    package.for_each_piece([&](std::string_view piece) { sink.piece(piece); });
                  }
                  return std::optional<std::string>();
                });
  const uint64_t rid = check();
  ASSERT_NE(rid, 0u);
  if (!reset_peak_memory()) GTEST_SKIP() << "the peak memory cannot be reset here";
  const uint64_t before = peak_memory();
  const Answer answer = install(rid);
  const uint64_t growth = peak_memory() - before;
  RecordProperty("peak_memory_growth_bytes", std::to_string(growth));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(fs::file_size(root_ / "app" / "big.bin"), kSize);
  EXPECT_LT(growth, kSize / 2) << "peak memory grew by " << growth << " bytes";
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".app.")) << entry.path();
  }
}

TEST_F(UpdaterTest, APlainHttpManifestIsRefusedAlsoBehindARedirect) {
  start_updater("http://127.0.0.1:1/latest.json");
  const Answer answer = call("plugin:updater|check", "{}");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json,
            R"("the update manifest must be fetched over HTTPS: http://127.0.0.1:1/latest.json")");

  start_updater(server_->url("/moved.json"));
  serve_manifest("1.0.14", server_->url("/pkg.tar.gz"), "x");
  server_->redirect("/moved.json", server_->url("/latest.json"));
  EXPECT_NE(check(), 0u);
  server_->redirect("/moved.json", "http://127.0.0.1:1/latest.json");
  const Answer plain = call("plugin:updater|check", "{}");
  EXPECT_FALSE(plain.ok);
  EXPECT_NE(plain.json.find("not an https address"), std::string::npos) << plain.json;
}

// One TLS connection on a loopback port that announces `announced` body bytes, sends `body`
// and closes: a download cut short.
class ShortBodyServer {
 public:
  ShortBodyServer(const fs::path& cert, const fs::path& key, size_t announced, std::string body) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, announced, body = std::move(body)] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        char request[4096];
        SSL_read(ssl, request, sizeof request);
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" + body;
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(fd);
    });
  }
  ~ShortBodyServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(ctx_);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/pkg.tar.gz"; }

 private:
  SSL_CTX* ctx_;
  int listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(UpdaterFetchTest, AShortBodyAnUntrustedServerAndAPlainAddressAreRefused) {
  const TempFolder folder("karvelo-short");
  make_certificate(folder / "cert.pem", folder / "key.pem");
  std::string received;
  const shell::UpdateFetchSink sink{[](std::optional<uint64_t>) {},
                                    [&](std::string_view piece) {
                                      received += piece;
                                      return true;
                                    }};
  {
    ShortBodyServer server(folder / "cert.pem", folder / "key.pem", 1000, "only ten b");
    net::set_http_test_seams({.ca_file = (folder / "cert.pem").string()});
    const auto failure = fetch_update_file({server.url(), 0}, sink);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("request or response body error"), std::string::npos) << *failure;
  }
  // Without the test's authority the loopback certificate is not trusted.
  {
    ShortBodyServer server(folder / "cert.pem", folder / "key.pem", 3, "abc");
    net::set_http_test_seams({});
    EXPECT_TRUE(fetch_update_file({server.url(), 0}, sink));
  }
  const auto plain = fetch_update_file({"http://127.0.0.1:1/x", 0}, sink);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "not an https address: http://127.0.0.1:1/x");
}

TEST(MinisignTest, PlainAndPrehashedSignaturesVerify) {
  SigningKey key;
  const auto public_key = shell::read_minisign_key(*shell::decode_base64(key.pubkey_setting()));
  ASSERT_TRUE(public_key);
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    EXPECT_EQ(shell::check_minisign(*public_key, key.signature_file("data", prehashed), "data"),
              std::nullopt);
    EXPECT_TRUE(shell::check_minisign(*public_key, key.signature_file("data", prehashed), "dat"));
  }
  EXPECT_EQ(shell::check_minisign(*public_key, "untrusted comment: x\nAAAA\n", "data"),
            "the signature file is malformed");
  EXPECT_FALSE(shell::read_minisign_key("untrusted comment: x\nnot base64!\n"));
}

TEST(UnpackTest, EntriesThatLeaveTheFolderAreRefused) {
  const TempFolder temp("karvelo-unpack");
  const fs::path folder = temp / "install";
  struct Case {
    const char* name;
    std::string package;
    const char* refusal;
  };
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
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto failure = shell::unpack_package(c.package, folder);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find(c.refusal), std::string::npos) << *failure;
  }
}

}  // namespace
}  // namespace karvelo::testing
