// Parts of a model split into several GGUF files, as llama.cpp's gguf-split writes them and the
// hubs store every model larger than one file may be: "NAME-00001-of-00003.gguf" and so on,
// each part's metadata holding "split.no" (counted from 0) and "split.count". Only a model
// stored as one file can be installed; these tell a part apart, by its name or by its
// metadata, and give the reason it is refused. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "models/error.h"
#include "models/gguf_reader.h"

namespace karvelo::models {

// One part of a split model: `part` of `parts`, counted from 1; parts is at least 2.
struct SplitPart {
  std::uint32_t part = 0;
  std::uint32_t parts = 0;
  bool operator==(const SplitPart&) const = default;
};

// The part that the file name `name` (no folders) names: "<prefix>-PPPPP-of-NNNNN.gguf" (or
// ".GGUF") with five digits each, a non-empty prefix, 1 <= P <= N and N >= 2; else nothing.
std::optional<SplitPart> split_part_named(std::string_view name);

// The prefix that names the whole split model of a part's name ("M-00002-of-00003.gguf" gives
// "M"); `name` must be one split_part_named accepts.
std::string_view split_model_prefix(std::string_view name);

// "NAME is part P of N of a model split into several files; only models stored as one file can
// be installed".
std::string split_part_refusal(std::string_view name, SplitPart part);

// The metadata keys that tell a part: "split.no" and "split.count".
inline constexpr std::string_view kSplitKeys[] = {"split.no", "split.count"};

// The part that GGUF contents read with kSplitKeys say the file is: "split.count" above 1 (its
// number from "split.no", counted from 0, else the first); else nothing.
std::optional<SplitPart> split_part_in(const GgufContents& contents);

// Refuses (Error::rejection, with split_part_refusal) the file open at `descriptor` (read
// through it; it stays open), named `name`, when its name or its GGUF metadata makes it one
// part of a split model; a file that does not read as GGUF passes on its metadata (the
// caller's own checks refuse it).
Result<void> refuse_split_part(int descriptor, std::string_view name);

// The refusal of a part that `contents` (read with kSplitKeys) or `name` says the file is.
std::optional<Error> split_part_refused(std::string_view name, const GgufContents* contents);

}  // namespace karvelo::models
