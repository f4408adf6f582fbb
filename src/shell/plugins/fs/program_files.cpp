// The program's own files; see program_files.h.
#include "shell/plugins/fs/program_files.h"

#include <link.h>

#include <algorithm>

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

}  // namespace

ProgramFiles ProgramFiles::of_this_process(const fs::path& install_dir,
                                           const fs::path& executable) {
  ProgramFiles files;
  if (!install_dir.empty()) files.add_folder(install_dir);
  if (!executable.empty()) files.add_file(executable);
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const fs::path library = info->dlpi_name ? info->dlpi_name : "";
        if (library.is_absolute()) {
          auto* self = static_cast<ProgramFiles*>(data);
          self->add_file(library);
          self->add_folder(resolved(library).parent_path());
        }
        return 0;
      },
      &files);
  return files;
}

void ProgramFiles::add_folder(const fs::path& folder) { folders_.push_back(resolved(folder)); }

void ProgramFiles::add_file(const fs::path& file) { files_.push_back(resolved(file)); }

bool ProgramFiles::holds(const fs::path& canonical) const {
  return std::ranges::find(files_, canonical) != files_.end() ||
         std::ranges::any_of(folders_,
                             [&](const fs::path& folder) { return is_within(canonical, folder); });
}

}  // namespace karvelo::shell
