// The folders the dynamic loader looks in for a shared library of this process: those of
// LD_LIBRARY_PATH, the RUNPATH (or RPATH) of the executable and of every library loaded by
// now (each library's own is searched for what it needs), the system's default folders, and
// the folders the loader's cache is built from (/etc/ld.so.conf and the files it includes).
// A file written into one of them could be loaded at the next start. Reads the loader's state
// and a few files; safe from any thread.
#pragma once

#include <filesystem>
#include <vector>

namespace karvelo::shell {

// The libraries of this process loaded by now, by the absolute names the loader's list gives
// them (the executable and the virtual objects, which have none there, left out).
std::vector<std::filesystem::path> loaded_libraries();

// Every folder as the loader names it (absolute), in no particular order, possibly repeated.
std::vector<std::filesystem::path> loader_search_folders();

// The folders the ld.so.conf file `file` names: one absolute folder per line ("#" starts a
// comment, a "=TYPE" suffix is dropped, "hwcap" lines name none), and for each "include
// PATTERN" line (PATTERN relative to the file's folder unless absolute) the folders of every
// file it matches. Includes nest at most 8 deep; a file that cannot be read names none.
std::vector<std::filesystem::path> ld_so_conf_folders(const std::filesystem::path& file);

}  // namespace karvelo::shell
