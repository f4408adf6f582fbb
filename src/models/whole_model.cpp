// The whole-model check over our GGUF reader; see whole_model.h.
#include "models/whole_model.h"

#include <string>

#include "models/gguf_reader.h"
#include "models/split_part.h"
#include "text/decimal.h"

namespace karvelo::models {

// Reads the GGUF contents once and judges them in a fixed order: split part, read error, layout
// fault, then data end against file size.
Result<void> check_whole_model(int descriptor, std::string_view name) {
  const Result<GgufContents> contents = read_gguf(descriptor, kSplitKeys);
  // Tested before the read error, so an unreadable part is still refused by its name.
  if (auto refused = split_part_refused(name, contents ? &contents.value() : nullptr)) {
    return *refused;
  }
  if (!contents) return contents.error();
  if (contents->layout_fault) return Error(*contents->layout_fault);
  // Data ending exactly at the file size passes.
  if (contents->data_end > contents->file_size) {
    return Error("tensor '" + contents->last_tensor + "' ends at byte " +
                 text::decimal(contents->data_end) + " of a file of " +
                 text::decimal(contents->file_size) + " bytes");
  }
  return {};
}

}  // namespace karvelo::models
