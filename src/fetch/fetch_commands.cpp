// The fetch command bodies; see fetch_commands.h.
#include "fetch/fetch_commands.h"

#include "app/lifecycle.h"
#include "fetch/crawl.h"
#include "fetch/fetch_stream.h"
#include "runtime/stop_relay.h"

namespace karvelo::fetch {
namespace {

using commands::Arguments;
using commands::Outcome;

Outcome crawl_url_command(const Arguments& args) {
  const std::string url = args.text("url", "a borrowed string");
  const runtime::StopRelay ended{app::shutdown_token(args.app()), args.page_closed()};
  return Outcome::resolve(crawl_url(url, ended.token(), net::http_test_seams(args.app().state())));
}

Outcome fetch_stream_command(const Arguments& args) {
  const std::string id = args.text("id");
  const std::string url = args.text("url");
  const std::string options = args.text("optionsStr");
  auto result = fetch_stream(args.app(), id, url, options, {args.abort(), args.page_closed()});
  if (!result) return Outcome::reject_text(result.error().message());
  return Outcome::resolve(std::string());
}

}  // namespace

void register_fetch_commands(commands::CommandTable& table) {
  // Both hold a thread of their own for as long as their server takes: a page may run
  // kPageLongTasks of them at once. fetch_stream hears its abort from the moment it is asked.
  table.add("crawl_url", commands::CommandMode::kLongTask, crawl_url_command, {.bounded = true});
  table.add("fetch_stream", commands::CommandMode::kLongTask, fetch_stream_command,
            {.bounded = true, .early_abort = true});
}

}  // namespace karvelo::fetch
