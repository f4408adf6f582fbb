// The start-up task that brings the database up: the "data" folder, "db.sqlite" in it, the
// migrations, then DatabaseState. Runs once, on a task-pool thread, while commands may already
// arrive (the store commands are refused until DatabaseState is registered).
#pragma once

#include <filesystem>

#include "app/app_handle.h"

namespace karvelo::store {

// The database file of the application-data folder `app_data_dir`: "data/db.sqlite".
std::filesystem::path database_file(const std::filesystem::path& app_data_dir);

// Prints "app_data_dir: " + the application-data folder in quoted form, creates its "data"
// folder when nothing exists there, opens "data/db.sqlite" (created when missing), applies the
// pending migrations, registers DatabaseState and a shutdown action that closes the pool. On
// failure it writes one line to standard error and registers nothing: "failed to get
// app_data_dir", "Could not create data directory: " + the cause, "Database connection
// failed: " + the cause, or the migration error's text.
void init_database(app::AppHandle& handle);

}  // namespace karvelo::store
