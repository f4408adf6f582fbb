// The GTK native file chooser as a dialog provider; see dialog_plugin.h. Main thread only: the
// chooser runs modeless and answers from its "response" signal.
#include <gtk/gtk.h>

#include "shell/ipc/callback_guard.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/ipc/gobject_ref.h"
#include "shell/plugins/dialog/dialog_plugin.h"
#include "text/ascii_case.h"

namespace karvelo::shell {
namespace {

// Shows GTK's native chooser for a DialogRequest and hands the chosen paths to the request's
// DialogDone. run() sets the chooser up, ties it to its callback in a heap-allocated
// PendingChooser, shows it and returns; on_response later takes that object back, collects the
// paths and calls the callback. The PendingChooser holds the reference that keeps the chooser
// alive in between, because GTK does not keep a native dialog alive by itself.
struct PendingChooser {
  GObjectRef<GtkFileChooserNative> chooser;
  DialogDone done;
};

// Takes over the PendingChooser that run() released into the signal. Every response other than
// accept leaves paths empty, which the callback reads as a cancel.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
  std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
  // The reply is settled by its own destructor when the answer cannot be written.
  guard_callback("karvelo::dialog", [dialog, response, &pending] {
    std::vector<std::filesystem::path> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* name = names; name; name = name->next) {
        paths.emplace_back(static_cast<const char*>(name->data));
      }
      // The caller owns both the list and its strings; each name was copied into a path above.
      g_slist_free_full(names, g_free);
    }
    // Moved out first, because the reset destroys the PendingChooser and the callback in it. From
    // the reset on, dialog must not be used.
    DialogDone done = std::move(pending->done);
    pending.reset();  // the chooser goes before the answer is written
    done(std::move(paths));
  });
}

// "*.[gG][gG][uU][fF]": GTK 3 compares patterns with case, file names come in both. The
// extension "*" stands for every file.
std::string any_case_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = text::ascii_lower(c);
    const char upper = text::ascii_upper(c);
    // Digits and other characters without case stay as they are: "mp3" becomes "*.[mM][pP]3".
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += std::string("[") + lower + upper + "]";
    }
  }
  return pattern;
}

// Adds one entry to the chooser's filter list per filter; a file passes a filter when one of its
// patterns matches.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

class NativeDialogs final : public DialogProvider {
 public:
  void run(const DialogRequest& request, DialogDone done) override {
    const bool save = request.kind == DialogRequest::Kind::kSave;
    // title may point into request, which outlives its use in this call.
    const char* title = !request.title.empty() ? request.title.c_str() : save ? "Save" : "Open";
    // Saving wins over directory, so a save request never becomes a folder choice.
    const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title, nullptr, action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(files, request.multiple);
    // The patterns describe file names, so they are left out when a folder is chosen.
    if (!request.directory) add_filters(files, request.filters);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    if (!request.default_path.empty()) {
      const std::filesystem::path proposed(request.default_path);
      // A folder that exists is opened as the starting place, for open and save alike.
      if (std::filesystem::is_directory(proposed)) {
        gtk_file_chooser_set_current_folder(files, proposed.c_str());
      } else if (save) {
        // For a save to "/home/u/notes.md" the chooser starts in "/home/u" and proposes
        // "notes.md". A bare "notes.md" has no parent, so only the name is set.
        if (proposed.has_parent_path()) {
          gtk_file_chooser_set_current_folder(files, proposed.parent_path().c_str());
        }
        // Proposes a name for a file that need not exist yet, whereas
        // gtk_file_chooser_set_filename below is meant for one that does.
        gtk_file_chooser_set_current_name(files, proposed.filename().c_str());
      } else {
        gtk_file_chooser_set_filename(files, proposed.c_str());
      }
    }
    // adopt takes over the reference that gtk_file_chooser_native_new returned. From here the
    // response handler is what frees pending.
    auto* pending =
        new PendingChooser{GObjectRef<GtkFileChooserNative>::adopt(chooser), std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }
};

}  // namespace

std::unique_ptr<DialogProvider> make_native_dialog_provider() {
  return std::make_unique<NativeDialogs>();
}

}  // namespace karvelo::shell
