// The dialog plugin: "open" and "save" show a file chooser with the page's filters and answer
// the chosen path (for "open", also several files or a folder), or null when the user cancels. Who
// shows the chooser is a DialogProvider: GTK's native chooser, a script of answers (chosen only by
// a test option of the command line, never by the page), or, without a display, none at all. Main
// thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/access/chosen_paths.h"
#include "shell/ipc/router.h"

namespace karvelo::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "gguf"
};

struct DialogRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;  // a proposed file or folder; empty: none
  bool directory = false;    // open: a folder is chosen, not a file
  bool multiple = false;     // open: several may be chosen
};

// The answer of a dialog: the chosen files or folders, none when it was cancelled or not shown.
using DialogDone = std::function<void(std::vector<std::filesystem::path>)>;

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // Shows the dialog and calls `done` exactly once, on the main thread, later or at once.
  virtual void run(const DialogRequest& request, DialogDone done) = 0;
};

// GTK's native file chooser; needs GTK initialised on a display.
std::unique_ptr<DialogProvider> make_native_dialog_provider();
// Without a display: every dialog prints why nothing is shown and answers nothing.
std::unique_ptr<DialogProvider> make_no_display_dialog_provider();
// Answers from `script`, one line per dialog in turn: an absolute path is the chosen file (or
// folder; several are separated by tabs), an empty line a cancel, the end of the script a cancel.
// Prints each request on standard output
// ("dialog save: Markdown (md)", "dialog open folder: no filters") so that a test can see what the
// page asked for. Throws std::runtime_error when the script cannot be read.
std::unique_ptr<DialogProvider> make_scripted_dialog_provider(const std::filesystem::path& script);

// Adds "plugin:dialog|open" and "plugin:dialog|save" with the arguments
// {"options": {"filters": [{"name", "extensions"}], "title", "defaultPath"}}, and for "open"
// also "directory", "multiple" and "recursive" (booleans), every key optional. Each answers the
// chosen path, a list of them when "multiple" is set, or null. What is chosen is added to
// `chosen`: a file to save, a file to open, or a folder (with all below it when "recursive").
// `provider` and `chosen` must outlive the router.
void add_dialog_plugin(Router& router, DialogProvider& provider, ChosenPaths& chosen);

// "Markdown (md)", "GGUF (gguf), All (*)": how a request's filters read in a line of text.
std::string describe_filters(const std::vector<FileFilter>& filters);

}  // namespace karvelo::shell
