// The page script of a desktop test: the prelude that every such script shares
// (page_prelude.js), then the test's own text, in the file that --test-page-script names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/test_files.h"

namespace karvelo::testing {

inline void write_page_script(const std::filesystem::path& file, std::string_view script) {
  write_file(file, read_file(KARVELO_PAGE_PRELUDE).append(script));
}

}  // namespace karvelo::testing
