// Reading the hubs' answers: one function per kind of answer that the hub client fetches. Each
// takes the complete body of the response and reads it whole and strictly (one JSON value, then
// only whitespace; every record anywhere in it read to its declared keys and types), answering
// the record with everything nested in it, or the first reading failure in the order of the
// text. The failure's message is the JSON reader's text followed by " at line L column C".
// Nothing partial survives a failure. Thread-safe: the readings share nothing.
#pragma once

#include <string_view>
#include <vector>

#include "hub/records/huggingface_file_sizes.h"
#include "hub/records/huggingface_model.h"
#include "hub/records/huggingface_search.h"
#include "hub/records/modelscope_files.h"
#include "hub/records/modelscope_search.h"
#include "json/error.h"

namespace karvelo::hub {

// The answer of a Hugging Face model search: a JSON array of ModelData, in the order of the
// answer (an empty array gives an empty list).
json::Result<std::vector<huggingface::ModelData>> read_huggingface_search_answer(
    std::string_view body);

// The answer of a Hugging Face model detail request: one Root.
json::Result<huggingface::Root> read_huggingface_model_answer(std::string_view body);

// The file sizes in the same answer (huggingface_file_sizes.h); fails where Root would not read,
// and where a sibling is in the array form, which gives no size.
json::Result<huggingface::FileSizes> read_huggingface_file_sizes(std::string_view body);

// The answer of a ModelScope repository search: one RepoRoot.
json::Result<modelscope::RepoRoot> read_modelscope_search_answer(std::string_view body);

// The answer of a ModelScope repository file listing: one FilesRoot.
json::Result<modelscope::FilesRoot> read_modelscope_files_answer(std::string_view body);

}  // namespace karvelo::hub
