// Every file of the page's build folder comes back byte for byte from the headless front end,
// with a 200 and the index as the fallback for a path that names no file; a copy that fails
// answers the requests that wait for it and leaves the next one to try again.
#include "shell/headless/page_files.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "shell/assets/asset_fixture.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/ipc/shell_app.h"
#include "support/eventually.h"
#include "support/karvelo_process.h"

namespace karvelo::testing {
namespace {

// Checks page files at two levels. The first test walks the build folder and fetches each file
// over HTTP from a running process, comparing bytes with the disk. The second uses the file store
// in this process with a copy function that fails once, and turns the main context by hand so that
// the answers arrive.
struct Fetched {
  unsigned status = 0;
  std::string body;
};

Fetched fetch(SoupSession* session, const std::string& url) {
  Fetched out;
  SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read(session, message, nullptr, &error);
  // If the exchange fails, `body` is null and the caller sees an empty body; the error text is
  // dropped.
  out.status = soup_message_get_status(message);
  if (body) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    // GLib may return null data for an empty body, and a string must not be assigned from null.
    out.body.assign(data ? data : "", size);
    g_bytes_unref(body);
  }
  g_clear_error(&error);
  g_object_unref(message);
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PageFilesTest, EveryFileIsServedByteIdentical) {
  KarveloProcess process;
  SoupSession* session = soup_session_new();
  const std::string origin = "http://127.0.0.1:" + std::to_string(process.port());
  const std::filesystem::path page = KARVELO_PAGE_DIR;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(page)) {
    if (!entry.is_regular_file()) continue;
    // A file at assets/x.js under the folder becomes "/assets/x.js".
    const std::string key = "/" + entry.path().lexically_relative(page).generic_string();
    SCOPED_TRACE(key);
    const Fetched served = fetch(session, origin + key);
    EXPECT_EQ(served.status, 200u);
    EXPECT_TRUE(served.body == read_file(entry.path())) << "bytes differ";
    ++files;
  }
  // Without this, an empty folder would pass with nothing compared.
  EXPECT_GT(files, 3u);
  const Fetched fallback = fetch(session, origin + "/no/such/route");
  EXPECT_EQ(fallback.status, 200u);
  EXPECT_EQ(fallback.body, read_file(page / "index.html"));
  g_object_unref(session);
}

TEST(PageFilesTest, ACopyThatFailsAnswersItsRequestsAndTheNextOneTriesAgain) {
  const shell::AssetResolver resolver{shell::AssetStore(shell::fixture::fixture_asset_table())};
  const shell::GlibPtr<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(nullptr, FALSE));
  shell::ShellApp app({}, loop.get(), 2);
  std::atomic<int> copies{0};
  const auto files =
      std::make_shared<shell::PageFiles>(resolver, app, [&copies](const shell::AssetEntry& entry) {
        // `copies++` yields the old count, so only the first call throws. The counter is atomic
        // because copies may run on a pool thread.
        if (copies++ == 0) throw std::bad_alloc();
        return shell::PageFileBytes::of(entry);
      });
  std::vector<int> statuses;
  const auto ask = [&] {
    files->get("/index.html", [&statuses](const shell::PageFiles::File& file) {
      statuses.push_back(file.status);
    });
  };
  const auto answered = [&](std::size_t count) {
    return eventually([&] {
      // No main loop runs here, so pending work is dispatched without blocking until enough
      // answers are in.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return statuses.size() >= count;
    });
  };
  // Both requests wait for the one copy, which throws.
  ask();
  ask();
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(statuses, (std::vector<int>{500, 500}));
  ask();
  ASSERT_TRUE(answered(3));
  EXPECT_EQ(statuses.back(), 200);
  // Three requests took two copies: the failed one shared by the first two, and the retry.
  EXPECT_EQ(copies.load(), 2);
  // Stops the workers while the counter and resolver they use still exist.
  app.pool().shutdown();
}

}  // namespace
}  // namespace karvelo::testing
