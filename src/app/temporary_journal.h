// The journal of the temporary files this program makes, so that what a killed process left
// behind is told from everything else by what the program recorded, never by a name or an age.
//
// The journal is the folder "temporaries" in the application-data folder, one small file (an
// entry) per temporary. A writer writes its entry before it makes the temporary (under a staging
// name renamed into place whole, so a crash mid-write leaves no half entry), holds an flock on
// the entry and, once the file is made, one on the temporary, records the temporary's identity
// in the entry, and removes the entry after the temporary was renamed into place or removed.
// Both locks end with the process, however it ends. The sweep removes a temporary only when its
// entry is not locked (its writer is gone), the entry reads whole, the file at the journaled
// place is the journaled file (same device and inode) and not locked, its name has the form its
// kind of temporary has, and the caller's scope admits the file it was to become. Every process on
// the same folders shares the journal: a second one never sweeps what the first still writes. Safe
// from any thread; the entries of different temporaries share nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/descriptor.h"

namespace karvelo::app {

// What a temporary is, and so the name it must have.
enum class TemporaryForm : char {
  // ".NAME.write-XXXXXX" beside the file it replaces (ReplacementFile, files.h).
  kReplacement = 'r',
  // A download's "MODEL.json.temp" or "NAME.part" in a model folder (the application-data
  // folder / "models" / model / tag).
  kModelDownload = 'd',
};

// The record a download writes before its end, and the suffix of the file it receives into.
inline constexpr std::string_view kDownloadRecordTemporary = "MODEL.json.temp";
inline constexpr std::string_view kDownloadPartSuffix = ".part";

// The journal's folder in the application-data folder `data_dir`.
std::filesystem::path temporaries_journal(const std::filesystem::path& data_dir);

// Makes the process journal its temporaries under the application-data folder `data_dir`
// (creating the journal's folder when it is first needed). Until it is called, and for an empty
// `data_dir`, temporaries are made without entries, and are then never swept.
void journal_temporaries_under(const std::filesystem::path& data_dir);

// The entry of one temporary while it may exist. Move-only; ends the entry when destroyed.
class JournaledTemporary {
 public:
  // Journals nothing.
  JournaledTemporary() = default;
  // Writes the entry of the temporary `name` (of the form `form`) in the folder open at
  // `folder`, which is to become the file `target` of that folder (for a kReplacement; a
  // download's temporary is its own target), before the file is made. When no journal is set or
  // the entry cannot be written, answers one that journals nothing: the temporary is still made,
  // and if its process is killed it stays.
  static JournaledTemporary begin(int folder, std::string_view name, TemporaryForm form,
                                  std::string_view target);
  // The same for the download temporary at `path`, its folder opened by its name.
  static JournaledTemporary begin(const std::filesystem::path& path, TemporaryForm form);
  JournaledTemporary(JournaledTemporary&& other) noexcept
      : journal_(std::move(other.journal_)),
        entry_(std::exchange(other.entry_, {})),
        entry_file_(std::move(other.entry_file_)),
        temporary_(std::move(other.temporary_)) {}
  JournaledTemporary& operator=(JournaledTemporary&& other) noexcept;
  ~JournaledTemporary() { end(); }

  // The file open at `fd` is the temporary: it is locked until end(), and its identity goes
  // into the entry (only a temporary so recorded is ever swept).
  void made(int fd);
  // The same for the file at `path` (made by name, or renamed there), opened without following
  // a link; a file that does not open is not recorded.
  void made(const std::filesystem::path& path);
  // The temporary was renamed into place or removed: the entry goes, then the locks.
  void end();

 private:
  Descriptor journal_{-1};
  std::string entry_;  // the entry's name in the journal; empty when nothing is journaled
  Descriptor entry_file_{-1};
  Descriptor temporary_{-1};
};

// Whether the sweep may remove a temporary that was to become the file at `path` (absolute,
// normal, free of links when the sweep asks); the program's answer is whether the page could
// write that file.
using TemporaryScope = std::function<bool(const std::filesystem::path& path)>;

// Removes the temporaries that the journal under `data_dir` names and no process still writes,
// where `scope` admits them, and the entries of what is gone; answers how many temporaries it
// removed. An entry that does not read whole, or names a path of the wrong form, is removed
// without touching its path; a locked one, and what cannot be told for certain, stays.
std::size_t sweep_journaled_temporaries(const std::filesystem::path& data_dir,
                                        const TemporaryScope& scope);

}  // namespace karvelo::app
