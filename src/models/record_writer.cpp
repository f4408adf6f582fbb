// The model record's writer; see record_writer.h.
#include "models/record_writer.h"

#include "app/files.h"
#include "models/models_tree.h"

namespace karvelo::models {

std::error_code write_record(const std::filesystem::path& folder, std::string_view name,
                             std::string_view record_text) {
  // A record is data: the mode of one already there is kept without its executable bits.
  return app::replace_file(folder / name, record_text, 0666);
}

std::error_code install_record(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::rename(folder / kRecordTempFile, folder / kRecordFile, error);
  return error;
}

}  // namespace karvelo::models
