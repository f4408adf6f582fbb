// The desktop window's binary invoke: a header object whose "body" is the Base64 text of the
// raw bytes, and the refusal of a body that is not such text; the bound on the tree a frame's
// arguments make.
#include "shell/ipc/ipc_frames.h"

#include <gtest/gtest.h>

#include <string>

namespace karvelo::shell {
namespace {

std::string window_frame(std::string_view body_json) {
  return R"({"kind":"invoke","id":7,"cmd":"plugin:fs|write_file","headers":{"path":"a%20b"},)"
         R"("body":)" +
         std::string(body_json) + "}";
}

TEST(WindowInvokeFrame, DecodesTheBase64BodyIntoTheRawBytes) {
  const struct {
    std::string_view body;
    std::string bytes;
  } cases[] = {
      {R"("")", ""},
      {R"("YQ==")", "a"},
      {R"("YWI=")", "ab"},
      {R"("AP8KAA==")", std::string("\0\xff\n\0", 4)},
  };
  for (const auto& c : cases) {
    const auto frame = read_window_invoke_frame(window_frame(c.body));
    ASSERT_TRUE(frame) << c.body << ": " << frame.error().message();
    EXPECT_EQ(frame->id, 7u);
    EXPECT_EQ(frame->cmd, "plugin:fs|write_file");
    const auto* raw = std::get_if<commands::RawBody>(&frame->payload);
    ASSERT_NE(raw, nullptr) << c.body;
    EXPECT_EQ(raw->bytes, c.bytes) << c.body;
    ASSERT_NE(raw->header("path"), nullptr);
    EXPECT_EQ(*raw->header("path"), "a%20b");
  }
}

TEST(WindowInvokeFrame, RefusesABodyThatIsNotBase64Text) {
  // no padding, a character outside the alphabet, a line break, data after the padding, and
  // a list of byte values
  for (const std::string_view body :
       {R"("YQ")", R"("Y!==")", R"("YQ==\n")", R"("YQ==YQ==")", "[97]"}) {
    const auto frame = read_window_invoke_frame(window_frame(body));
    EXPECT_FALSE(frame) << body;
  }
  const auto frame = read_window_invoke_frame(window_frame(R"("Y!==")"));
  ASSERT_FALSE(frame);
  EXPECT_NE(frame.error().message().find("\"body\" must be Base64 text"), std::string::npos)
      << frame.error().message();
}

TEST(WindowInvokeFrame, ReadsAFrameWithoutABodyAsAJsonInvoke) {
  const auto frame = read_window_invoke_frame(R"({"kind":"invoke","id":3,"cmd":"x","args":[1]})");
  ASSERT_TRUE(frame) << frame.error().message();
  const auto* args = std::get_if<json::JsonValue>(&frame->payload);
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->kind(), json::JsonValue::Kind::kArray);
}

// The arguments' tree is bounded as it is read: a frame of a million small values and more is
// refused at the value past the bound, before the rest of it is read (here: text that is not
// JSON at all), in every form of frame; one within the bound reads.
TEST(InvokeFrames, RefuseATreeOfTooManyValuesAsItIsRead) {
  auto values = [](std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "[]" : ",[]";
    return text;
  };
  const std::size_t bound = std::size_t{1} << 20;
  // The args array itself, and the frame object, are values too.
  const std::string within = values(bound - 2) + "]";
  const std::string beyond = values(bound) + ", not JSON at all";
  auto text_frame = [](const std::string& args) {
    return R"({"kind":"invoke","id":7,"cmd":"c","args":)" + args + "}";
  };
  EXPECT_TRUE(read_invoke_frame(text_frame(within)));
  const json::Result<InvokeFrame> refused[] = {
      read_invoke_frame(text_frame(beyond)),
      read_binary_invoke_frame(R"({"kind":"invoke","id":7,"cmd":"c","headers":)" + beyond +
                               "\nbody"),
      read_window_invoke_frame(text_frame(beyond)),
  };
  for (const auto& frame : refused) {
    ASSERT_FALSE(frame);
    EXPECT_TRUE(frame.error().message().starts_with("too many values")) << frame.error().message();
  }
}

}  // namespace
}  // namespace karvelo::shell
