// The sizes of a Hugging Face repository's files, which an answer asked for with its blobs
// gives beside each path ("siblings": [{"rfilename": ..., "size": ..., ...}]). Read apart from
// Root, whose Sibling holds the path alone, so that Root reads as it always has; the file
// listing takes the sizes from here when the two agree. Plain values: safe to copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/declared_form.h"

namespace karvelo::hub::huggingface {

struct SizedSibling {
  std::string rfilename;
  std::optional<std::uint64_t> size;  // bytes; absent from an answer asked for without blobs
};

constexpr auto json_record(json::For<SizedSibling>) {
  return json::record("SizedSibling",                                         //
                      json::required("rfilename", &SizedSibling::rfilename),  //
                      json::optional("size", &SizedSibling::size))
      .object_only();
}

struct FileSizes {
  std::vector<SizedSibling> siblings;
};

constexpr auto json_record(json::For<FileSizes>) {
  return json::record("FileSizes", json::required("siblings", &FileSizes::siblings));
}

}  // namespace karvelo::hub::huggingface
