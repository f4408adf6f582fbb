// The dialog providers without a window of their own: the scripted one for tests and the one
// for a front end without a display; see dialog_plugin.h. Main thread only.
#include <fstream>
#include <stdexcept>

#include "app/console.h"
#include "shell/plugins/dialog/dialog_plugin.h"

namespace karvelo::shell {
namespace {

const char* kind_name(DialogRequest::Kind kind) {
  return kind == DialogRequest::Kind::kSave ? "save" : "open";
}

class NoDisplayDialogs final : public DialogProvider {
 public:
  void run(const DialogRequest& request, DialogDone done) override {
    app::print_line(std::string("dialog ") + kind_name(request.kind) +
                    ": no display to show the file chooser on; answering none");
    done(std::nullopt);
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
    app::print_line(std::string("dialog ") + kind_name(request.kind) + ": " +
                    describe_filters(request.filters));
    std::string answer = next_ < answers_.size() ? answers_[next_++] : "";
    if (answer.empty()) {
      done(std::nullopt);
    } else {
      done(std::filesystem::path(answer));
    }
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
