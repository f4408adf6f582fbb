// The dialog providers without a window of their own: the scripted one for tests and the one
// for a front end without a display; see dialog_plugin.h. Main thread only.
#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "app/console.h"
#include "shell/plugins/dialog/dialog_plugin.h"

namespace karvelo::shell {
namespace {

// Answers dialogs without showing a window: each provider prints a line naming the kind of
// request, then calls done before run() returns. NoDisplayDialogs gives an empty list every time,
// while ScriptedDialogs loads its whole script at construction and uses up one line per dialog, so
// the order of the dialogs decides which answer each one gets.
const char* kind_name(const DialogRequest& request) {
  if (request.kind == DialogRequest::Kind::kSave) return "save";
  if (request.directory) return request.multiple ? "open folders" : "open folder";
  return request.multiple ? "open files" : "open";
}

class NoDisplayDialogs final : public DialogProvider {
 public:
  void run(const DialogRequest& request, DialogDone done) override {
    app::print_line(std::string("dialog ") + kind_name(request) +
                    ": no display to show the file chooser on; answering none");
    done({});
  }
};

class ScriptedDialogs final : public DialogProvider {
 public:
  explicit ScriptedDialogs(const std::filesystem::path& script) {
    std::ifstream in(script);
    if (!in) throw std::runtime_error("cannot read the dialog script " + script.string());
    for (std::string line; std::getline(in, line);) answers_.push_back(line);
  }

  void run(const DialogRequest& request, DialogDone done) override {
    app::print_line(std::string("dialog ") + kind_name(request) + ": " +
                    describe_filters(request.filters));
    // next_ moves only while lines remain; after the last one every dialog gets the empty answer,
    // a cancel.
    const std::string answer = next_ < answers_.size() ? answers_[next_++] : "";
    std::vector<std::filesystem::path> paths;
    // Empty pieces are skipped: "/a", two tabs and "/b" give two paths, and an empty line gives
    // none.
    for (size_t start = 0; start < answer.size();) {
      // Without a further tab find returns npos, which min turns into the end of the line.
      const size_t tab = std::min(answer.find('\t', start), answer.size());
      if (tab > start) paths.emplace_back(answer.substr(start, tab - start));
      start = tab + 1;
    }
    done(std::move(paths));
  }

 private:
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<DialogProvider> make_no_display_dialog_provider() {
  return std::make_unique<NoDisplayDialogs>();
}

std::unique_ptr<DialogProvider> make_scripted_dialog_provider(const std::filesystem::path& script) {
  return std::make_unique<ScriptedDialogs>(script);
}

}  // namespace karvelo::shell
