// The envelope in which ModelScope wraps both of its answers that the hub client reads: a status
// code, the payload, an optional message and request id, and a success flag. One declaration
// for both answers; each payload names its envelope through kEnvelopeName (RepoRoot around a
// search answer's RepoData, FilesRoot around a file listing's FilesData). Neither the code nor
// the success flag is consulted once the answer has been read. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/declared_form.h"
#include "json/read.h"

namespace karvelo::hub::modelscope {

template <class Data>
inline constexpr std::string_view kEnvelopeName = {};

template <class Data>
struct Envelope {
  std::int32_t code = 0;
  Data data;
  std::optional<std::string> message;
  std::optional<std::string> request_id;
  bool success = false;
};

template <class Data>
constexpr auto json_record(json::For<Envelope<Data>>) {
  static_assert(!kEnvelopeName<Data>.empty(), "the payload names its envelope");
  return json::record(kEnvelopeName<Data>,                                       //
                      json::required("Code", &Envelope<Data>::code),             //
                      json::required("Data", &Envelope<Data>::data),             //
                      json::optional("Message", &Envelope<Data>::message),       //
                      json::optional("RequestId", &Envelope<Data>::request_id),  //
                      json::required("Success", &Envelope<Data>::success));
}

}  // namespace karvelo::hub::modelscope
