// The chat templates that ship with llama.cpp (models/templates/*.jinja), rendered by our
// renderer and by Python's Jinja2 under the same whitespace options and the same four
// variables. The two agree when both render the same text or both refuse; every template
// where they differ is listed below with the reason, so a change on either side shows.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "llama/chat_prompt.h"
#include "llama/failure.h"

namespace karvelo::llama {
namespace {

namespace fs = std::filesystem;

// A chat with every role, template syntax and non-ASCII text in its messages.
const std::vector<models::ModelMessage> kMessages = {
    {"system", "Be brief."},
    {"user", "Hi {{ there }} {% if x %}"},
    {"assistant", "Hello."},
    {"user",
     "\xC3\x9Cn\xC3\xAF"
     "code \xF0\x9F\x98\x80\n  and lines"},
};

// Templates whose renderings differ, and why.
const std::map<std::string, std::string> kKnownDifferences = {
    // The engine provides strftime_now (as Hugging Face's environment does); plain Jinja2 has no
    // such global, so these either fail there or take their fallback date.
    {"Mistral-Small-3.2-24B-Instruct-2506.jinja", "strftime_now: Jinja2 fails, undefined"},
    {"openai-gpt-oss-120b.jinja", "strftime_now: Jinja2 fails, undefined"},
    {"upstage-Solar-Open-100B.jinja", "strftime_now: Jinja2 fails, undefined"},
    {"meta-llama-Llama-3.2-3B-Instruct.jinja", "strftime_now: today's date against 26 Jul 2024"},
    // Hugging Face's {% generation %} tag is part of the engine, not of Jinja2.
    {"LFM2.5-8B-A1B.jinja", "{% generation %}: unknown tag in Jinja2"},
    {"poolside-Laguna-S-2.1.jinja", "{% generation %}: unknown tag in Jinja2"},
    {"poolside-Laguna-XS-2.1.jinja", "{% generation %}: unknown tag in Jinja2"},
    {"poolside-Laguna-XS.2.jinja", "{% generation %}: unknown tag in Jinja2"},
    // An undefined variable used as a value: Jinja2's Undefined refuses, the engine's is
    // lenient.
    {"fireworks-ai-llama-3-firefunction-v2.jinja", "undefined `functions`: Jinja2 fails"},
};

// The rendered prompt's text.
std::optional<std::string> render_text(const std::string& chat_template,
                                       const std::vector<models::ModelMessage>& messages,
                                       const std::string& eos_token, const std::string& bos_token) {
  const std::optional<PromptText> prompt =
      render_chat_prompt("t", chat_template, messages, eos_token, bos_token);
  if (!prompt) return std::nullopt;
  return prompt->text;
}

// Where `content` is written in the prompt outside the spans that the messages wrote.
std::vector<std::size_t> unmarked_places(const PromptText& prompt, const std::string& content) {
  std::vector<std::size_t> places;
  for (std::size_t at = prompt.text.find(content); at != std::string::npos;
       at = prompt.text.find(content, at + 1)) {
    const bool marked = std::any_of(
        prompt.from_messages.begin(), prompt.from_messages.end(),
        [&](const TextSpan& span) { return span.start <= at && at + content.size() <= span.end; });
    if (!marked) places.push_back(at);
  }
  return places;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Jinja2's renderings, by template file name.
nlohmann::json render_with_jinja2(const std::vector<fs::path>& templates) {
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& m : kMessages) messages.push_back({{"role", m.role}, {"content", m.content}});
  std::string command =
      std::string(KARVELO_PYTHON) + " '" + KARVELO_RENDER_SCRIPT + "' '" + messages.dump() + "'";
  for (const auto& t : templates) command += " '" + t.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return nullptr;
  std::string output;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  if (::pclose(pipe) != 0) return nullptr;
  return nlohmann::json::parse(output, nullptr, false);
}

TEST(TemplateTableTest, RendersLikeJinja2ButForTheKnownDifferences) {
  std::vector<fs::path> templates;
  for (const auto& entry : fs::directory_iterator(KARVELO_TEMPLATE_DIR)) {
    if (entry.path().extension() == ".jinja") templates.push_back(entry.path());
  }
  std::sort(templates.begin(), templates.end());
  ASSERT_GE(templates.size(), 40u);
  const nlohmann::json oracle = render_with_jinja2(templates);
  ASSERT_TRUE(oracle.is_object()) << "python3 with jinja2 did not answer";

  std::map<std::string, std::string> differences;
  int rendered_alike = 0;
  for (const auto& path : templates) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    std::optional<PromptText> ours;
    std::string our_error;
    try {
      ours = render_chat_prompt(name, read_file(path), kMessages, "</s>", "<s>");
    } catch (const Failure& failure) {
      our_error = failure.what();
    }
    const nlohmann::json& theirs = oracle.at(name);
    const bool they_render = theirs.contains("text");
    // Each template writes the messages' texts only as marked spans, whatever filters it
    // passes them through.
    for (const auto& message : kMessages) {
      if (ours) {
        EXPECT_EQ(unmarked_places(*ours, message.content), std::vector<std::size_t>{});
      }
    }
    if (ours && they_render && ours->text == theirs.at("text").get<std::string>()) {
      ++rendered_alike;
    } else if (ours || they_render) {
      differences[name] =
          ours ? (they_render ? "texts differ" : theirs.at("error").get<std::string>()) : our_error;
    }
  }
  std::set<std::string> found, known;
  for (const auto& [name, detail] : differences) found.insert(name);
  for (const auto& [name, reason] : kKnownDifferences) known.insert(name);
  for (const auto& [name, detail] : differences) {
    if (!known.count(name)) ADD_FAILURE() << name << " differs: " << detail;
    std::printf("differs: %s: %s\n", name.c_str(), detail.substr(0, 160).c_str());
  }
  for (const auto& name : known) {
    if (!found.count(name)) ADD_FAILURE() << name << " no longer differs";
  }
  EXPECT_GE(rendered_alike, 50);
}

// The variables are exactly the four, and message text is never evaluated.
TEST(TemplateTableTest, RendersExactlyTheFourVariables) {
  const std::string chat_template =
      "{{ bos_token }}{% for m in messages %}[{{ m.role }}|{{ m['content'] }}]{% endfor %}"
      "{{ add_generation_prompt }}{{ eos_token }}{% if tools is defined %}tools{% endif %}"
      "{{ messages | length }}\n";
  EXPECT_EQ(render_text(chat_template, kMessages, "", "<s>"),
            "<s>[system|Be brief.][user|Hi {{ there }} {% if x %}][assistant|Hello.]"
            "[user|\xC3\x9Cn\xC3\xAF"
            "code \xF0\x9F\x98\x80\n  and lines]True4");
  EXPECT_EQ(render_text("{{ messages | length }}", {}, "", ""), "0");
  EXPECT_THROW(render_chat_prompt("t", "{% if %}", kMessages, "", ""), Failure);
  EXPECT_THROW(render_chat_prompt("t", "{{ raise_exception('no') }}", kMessages, "", ""), Failure);
  EXPECT_THROW(render_chat_prompt("t", "{{ nothing_like_this() }}", kMessages, "", ""), Failure);
}

// What the contents wrote is marked, also through the filters; the template's own text is not.
TEST(TemplateTableTest, MarksWhatTheMessagesWrote) {
  const std::optional<PromptText> prompt = render_chat_prompt(
      "t",
      "{% for m in messages %}<{{ m.role }}>{{ m.content.split('</think>')[0] | trim }}|"
      "{{ ('[' ~ m.content).rsplit('</think>')[0] }}|{{ m.content.split('</think>')[-1] }}"
      "{% endfor %}",
      {{"user", " a</think>b"}}, "", "");
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->text, "<user>a|[ a|b");
  // The role, one the page sends, is the template's own.
  EXPECT_EQ(prompt->from_messages, (std::vector<TextSpan>{{6, 7}, {9, 11}, {12, 13}}));
}

// Deep but finite nesting renders; only what nests far beyond any chat template hits the
// render stack's limit (see the generation's tests).
TEST(TemplateTableTest, DeepButFiniteNestingRenders) {
  std::string opens, closes, ifs, endifs;
  for (int i = 0; i < 5000; ++i) {
    opens += "(";
    closes += ")";
    ifs += "{% if true %}";
    endifs += "{% endif %}";
  }
  const std::string parens = opens + "1" + closes;
  const std::string blocks = ifs + "x" + endifs;
  EXPECT_EQ(render_text("{{ " + parens + " }}", {}, "", ""), "1");
  EXPECT_EQ(render_text(blocks, {}, "", ""), "x");
  EXPECT_EQ(render_text("{% macro f(n) %}{% if n > 0 %}{{ f(n - 1) }}{% else %}end"
                        "{% endif %}{% endmacro %}{{ f(300) }}",
                        {}, "", ""),
            "end");
}

}  // namespace
}  // namespace karvelo::llama
