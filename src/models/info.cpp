// The MODEL.json writer; see info.h.
#include "models/info.h"

#include "json/writer.h"

namespace karvelo::models {

std::string write_info_json(const Info& info) { return json::to_json(info); }

}  // namespace karvelo::models
