// Every file of the page's build folder comes back byte for byte from the headless front end,
// with a 200 and the index as the fallback for a path that names no file.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/karvelo_process.h"

namespace karvelo::testing {
namespace {

struct Fetched {
  unsigned status = 0;
  std::string body;
};

Fetched fetch(SoupSession* session, const std::string& url) {
  Fetched out;
  SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read(session, message, nullptr, &error);
  out.status = soup_message_get_status(message);
  if (body) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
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
    const std::string key = "/" + entry.path().lexically_relative(page).generic_string();
    SCOPED_TRACE(key);
    const Fetched served = fetch(session, origin + key);
    EXPECT_EQ(served.status, 200u);
    EXPECT_TRUE(served.body == read_file(entry.path())) << "bytes differ";
    ++files;
  }
  EXPECT_GT(files, 3u);
  const Fetched fallback = fetch(session, origin + "/no/such/route");
  EXPECT_EQ(fallback.status, 200u);
  EXPECT_EQ(fallback.body, read_file(page / "index.html"));
  g_object_unref(session);
}

}  // namespace
}  // namespace karvelo::testing
