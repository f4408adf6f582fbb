// Loading of a ".env" file into the process environment, and the record of which variables it
// set. Loading must run before any other thread starts, since it changes the environment; the
// record may be read from any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace karvelo::app {

// Parses the text of a .env file: KEY=VALUE lines, an optional "export " prefix, blank lines
// and "#" comments, values bare (a " #" starts a comment), in single quotes (literal) or in
// double quotes (\n, \t, \r, \", \\ and \$ escapes; may span lines). Answers nothing for a
// malformed text (a line without "=", an invalid key, an unterminated quote).
std::optional<std::map<std::string, std::string>> parse_dotenv(std::string_view text);

// Looks for ".env" in `start` and then in each parent up to the root, and sets from the first
// file found each variable that configures this program's peers and languages (the hubs'
// addresses and token, the proxies, the interface languages, the model runtime's own and its
// drivers' device selection; the list is in dotenv.cpp and in the README) and that the
// environment does not hold yet. Each other variable of the file is skipped and named on
// standard error. A missing, unreadable or malformed file changes nothing and reports nothing.
// A file that someone else could have written is passed over with a line on standard error,
// and the search goes on upwards: one that belongs to another user than this one or root, that
// its group or everyone may write, or that lies in (or, through a symbolic link, names a file
// in) such a folder, a sticky one like /tmp included. Answers the file loaded, if any.
std::optional<std::filesystem::path> load_dotenv(const std::filesystem::path& start);

// The .env file that set the variable `name` (by load_dotenv), or nothing when the variable
// is not one a .env set: it came from the environment the process was started with, or is
// unset.
std::optional<std::filesystem::path> dotenv_file_of(std::string_view name);

}  // namespace karvelo::app
