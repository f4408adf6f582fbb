// The readers of the hubs' answers, instantiated once here for the hub client. Stateless.
#include "hub/records/answers.h"

#include "json/parse.h"

namespace karvelo::hub {

// The vector as the target type demands an array at the top level, so a lone object fails to read
// even if it would make a valid element.
json::Result<std::vector<huggingface::ModelData>> read_huggingface_search_answer(
    std::string_view body) {
  return json::parse<std::vector<huggingface::ModelData>>(body);
}

json::Result<huggingface::Root> read_huggingface_model_answer(std::string_view body) {
  return json::parse<huggingface::Root>(body);
}

// Kept apart from the Root reading of the same body so that a caller can do without sizes:
// list_gguf_files then reports 0.
json::Result<huggingface::FileSizes> read_huggingface_file_sizes(std::string_view body) {
  return json::parse<huggingface::FileSizes>(body);
}

json::Result<modelscope::RepoRoot> read_modelscope_search_answer(std::string_view body) {
  return json::parse<modelscope::RepoRoot>(body);
}

json::Result<modelscope::FilesRoot> read_modelscope_files_answer(std::string_view body) {
  return json::parse<modelscope::FilesRoot>(body);
}

}  // namespace karvelo::hub
