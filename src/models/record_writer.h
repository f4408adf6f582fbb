// The one writer of a model folder's records, for the download, the import and the catalogue
// refresh alike: a record is written into a new file beside its name and renamed over it in one
// step, so a file or a symbolic link already at that name is replaced, never emptied, written
// into or followed, and a reader meets the old record or the new one whole. A download or an
// import writes the record in progress, "MODEL.json.temp", and puts it in the place of
// "MODEL.json" in one rename at its end, holding the folder's claim (folder_claim.h) meanwhile.
// Safe from any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace karvelo::models {

// Writes `record_text` as the record `name` (kRecordFile or kRecordTempFile) of `folder`.
// Answers the system's reason on failure ("Is a directory" for a folder at that name), leaving
// what was there unchanged.
std::error_code write_record(const std::filesystem::path& folder, std::string_view name,
                             std::string_view record_text);

// Renames `folder`'s "MODEL.json.temp" over its "MODEL.json". Answers the system's reason on
// failure.
std::error_code install_record(const std::filesystem::path& folder);

}  // namespace karvelo::models
