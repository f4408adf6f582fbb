// llama.cpp's log reaches the application's logger as whole lines, a continuation keeping the
// level of the line it continues.
#include "llama/backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/logger.h"

namespace karvelo::llama {
namespace {

// Sends log fragments through forward_llama_log while stdout is captured, then splits the output
// with lines_of and compares line endings, because the start of each line varies with the time.
// The filter and colour variables are set before install_logger, and capture starts before the
// first message. The fragments share one pending line, so their order decides the result.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LlamaLogTest, ForwardsWholeLinesAtTheirLevel) {
  ::setenv(app::kLogFilterVariable, "debug", 1);
  ::setenv("NO_COLOR", "1", 1);
  app::install_logger();
  ::testing::internal::CaptureStdout();
  forward_llama_log(GGML_LOG_LEVEL_INFO, "llama_model_loader: loaded meta data\n");
  forward_llama_log(GGML_LOG_LEVEL_WARN, "load: one piece, ");
  forward_llama_log(GGML_LOG_LEVEL_CONT, "then the rest\nand a second line\n");
  // A newline with no text before it gives no line: six calls, five expected lines.
  forward_llama_log(GGML_LOG_LEVEL_ERROR, "\n");
  // A new message that is not a continuation ends this pending line, which keeps its DEBUG level.
  forward_llama_log(GGML_LOG_LEVEL_DEBUG, "unfinished");
  forward_llama_log(GGML_LOG_LEVEL_INFO, "next\n");
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  const std::vector<std::string> expected = {
      "INFO llama.cpp: llama_model_loader: loaded meta data",
      "WARN llama.cpp: load: one piece, then the rest",
      "WARN llama.cpp: and a second line",
      "DEBUG llama.cpp: unfinished",
      "INFO llama.cpp: next",
  };
  // The loop indexes expected by the size of lines, so a mismatch must stop the test here.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line starts with its time stamp.
    EXPECT_TRUE(lines[i].ends_with(expected[i])) << lines[i];
  }
}

}  // namespace
}  // namespace karvelo::llama
