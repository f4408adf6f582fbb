// ModelArgs and ModelMessage: the argument "args" of the model commands (which installed model,
// the chat so far, optional tuning of a generation) and one message of that chat. Declared as
// JSON records: read from an object (keys in any order, undeclared keys skipped) or from an
// array of all the values in declaration order. Plain values; safe to hand between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/declared_form.h"
#include "json/read.h"

namespace karvelo::models {

struct ModelMessage {
  // Any text: the chat template gives it its meaning (the prompt's renderer reads the page's
  // "system", "user" and "assistant" as the template's own text, any other as a content).
  std::string role;
  std::string content;
};

constexpr auto json_record(json::For<ModelMessage>) {
  return json::record("ModelMessage",                               //
                      json::required("role", &ModelMessage::role),  //
                      json::required("content", &ModelMessage::content));
}

// An absent optional field leaves the generation's default in force.
struct ModelArgs {
  std::string model;  // the model name: the first level under the models folder
  std::string tag;    // the tag: the second level
  std::vector<ModelMessage> messages;
  std::optional<std::uint32_t> seed;
  std::optional<std::int32_t> threads;
  std::optional<std::int32_t> threads_batch;
  std::optional<std::uint32_t> ctx_size;  // never 0: the reader refuses it
  std::optional<std::int32_t> top_k;
  std::optional<float> top_p;
  std::optional<float> temperature;
};

constexpr auto json_record(json::For<ModelArgs>) {
  return json::record(
      "ModelArgs",                                                 //
      json::required("model", &ModelArgs::model),                  //
      json::required("tag", &ModelArgs::tag),                      //
      json::required("messages", &ModelArgs::messages),            //
      json::optional("seed", &ModelArgs::seed),                    //
      json::optional("threads", &ModelArgs::threads),              //
      json::optional("threads_batch", &ModelArgs::threads_batch),  //
      json::optional("ctx_size", &ModelArgs::ctx_size, json::read_nonzero<std::uint32_t>),
      json::optional("top_k", &ModelArgs::top_k),  //
      json::optional("top_p", &ModelArgs::top_p),  //
      json::optional("temperature", &ModelArgs::temperature));
}

}  // namespace karvelo::models
