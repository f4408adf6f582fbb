// GgufDetails: what the model pages show of a GGUF file (size, architecture family, parameter
// count, quantization), read from its header, metadata and tensor table. Pure functions of
// the file and their arguments; safe to call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/declared_form.h"
#include "models/error.h"

namespace karvelo::models {

// The JSON form is an object with the keys in this order.
struct GgufDetails {
  std::uint64_t size = 0;          // "size": the file's length in bytes
  std::string family;              // "family": "general.architecture", else "unknown"
  std::string format = "gguf";     // "format": always "gguf"
  std::string parameter_size;      // "parameter_size": format_parameter_size of the count
  std::string quantization_level;  // "quantization_level": quantization_name of the file type
  bool operator==(const GgufDetails&) const = default;
};

constexpr auto json_record(json::For<GgufDetails>) {
  return json::record("GgufDetails",                                   //
                      json::required("size", &GgufDetails::size),      //
                      json::required("family", &GgufDetails::family),  //
                      json::required("format", &GgufDetails::format),  //
                      json::required("parameter_size", &GgufDetails::parameter_size),
                      json::required("quantization_level", &GgufDetails::quantization_level));
}

// The details of the GGUF file at `path`.
// Fails with kGgufFileNotFound when the file is absent, unreadable or not a GGUF file this
// reader accepts (see read_gguf) or one llama.cpp's loader would end the process on (see
// check_loader_limits), and rejects (Error::rejects_command) with kInvalidFileType
// when "general.file_type" is present but not a non-negative integer. A "general.architecture"
// that is not a text, or not valid UTF-8, gives the family "unknown".
Result<GgufDetails> read_gguf_file_details(const std::filesystem::path& path);

// A parameter count in short form: "unknown" for 0, the digits up to 1000, then the count in
// thousands ("K", up to 10^6), millions ("M", up to 10^9) or billions ("B") rounded to the
// nearest whole number, an exact half to the even one: 7241732096 -> "7B", 10^9 -> "1000M".
std::string format_parameter_size(std::uint64_t count);

// The name of a "general.file_type" value: 0 -> "F32", 15 -> "Q4_K_M", 18 -> "Q6_K"; a value
// above 18 gives "unknown".
std::string_view quantization_name(std::uint64_t file_type);

}  // namespace karvelo::models
