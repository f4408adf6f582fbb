// init_database; see init_database.h. Touches nothing shared but the managed state, which is
// thread-safe.
#include "store/init_database.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/console.h"
#include "app/lifecycle.h"
#include "app/logger.h"
#include "store/database_state.h"
#include "store/migration.h"
#include "store/pool.h"
#include "store/record.h"

namespace karvelo::store {
namespace {

// The connection's address as the diagnostics name it. The file itself is opened by its path,
// so nothing in the folder name can act as URL syntax.
std::string database_url(const std::filesystem::path& data_dir) {
  return "sqlite://" + data_dir.string() + "/db.sqlite?mode=rwc";
}

}  // namespace

std::filesystem::path database_file(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "data" / "db.sqlite";
}

void init_database(app::AppHandle& handle) {
  const std::filesystem::path& app_data_dir = handle.paths().app_data_dir;
  if (app_data_dir.empty()) {
    app::eprint_line("failed to get app_data_dir");
    return;
  }
  std::string line = "app_data_dir: ";
  append_display(line, app_data_dir.string());
  app::print_line(line);

  const std::filesystem::path data_dir = database_file(app_data_dir).parent_path();
  std::error_code error;
  if (!app::ensure_folder(data_dir, error)) {
    app::eprint_line("Could not create data directory: " + error.message());
    return;
  }

  auto opened = Pool::open(database_file(app_data_dir));
  if (!opened) {
    app::eprint_line("Database connection failed: " + database_url(data_dir) + ": " +
                     opened.error().text());
    return;
  }
  std::shared_ptr<Pool> pool = std::move(opened).value();
  auto migrated = apply_pending_migrations(*pool, [](std::string_view message) {
    app::log(app::LogLevel::kInfo, "store::migration", message);
  });
  if (!migrated) {
    app::eprint_line(migrated.error().text());
    return;
  }

  if (handle.state().manage(std::make_shared<DatabaseState>(DatabaseState{pool}))) {
    handle.state().on_shutdown([pool] { pool->close(); });
  }
}

}  // namespace karvelo::store
