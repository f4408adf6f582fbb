// The clipboard-manager plugin on GTK's clipboard; see clipboard_plugin.h.
#include "shell/plugins/clipboard/clipboard_plugin.h"

#include <gtk/gtk.h>

#include <memory>

#include "commands/arguments.h"
#include "json/writer.h"
#include "shell/ipc/callback_guard.h"

namespace karvelo::shell {
namespace {

// Serves the page's clipboard reads and writes through GTK. A write is settled within its command,
// while a read only starts there: its Reply moves to the heap, travels through GTK as the
// callback's data and is settled in on_text. Both commands test has_display before they reach
// clipboard(), since GTK has no clipboard to give without a display.
GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// Owns the Reply that read_text allocated, so it is freed on every path. GTK passes null for text
// when the clipboard is empty or its content cannot be turned into text.
void on_text(GtkClipboard*, const gchar* text, gpointer data) noexcept {
  std::unique_ptr<commands::Reply> reply(static_cast<commands::Reply*>(data));
  // An unsettled reply rejects itself as it is destroyed.
  guard_callback("karvelo::clipboard", [text, &reply] {
    if (text) {
      reply->resolve(json::to_json(std::string_view(text)));
    } else {
      reply->reject_text("the clipboard holds no text");
    }
  });
}

}  // namespace

void add_clipboard_plugin(Router& router, bool has_display) {
  router.add_plugin_command(
      "plugin:clipboard-manager|write_text",
      [has_display](const PageContext&, commands::CommandRequest& request) {
        const commands::ArgumentReader args(request.name, request.payload);
        const std::string text = args.text("text");
        if (!has_display) return request.reply.reject_text(kNoClipboardText);
        // GTK takes the length as a gint; a larger size would turn negative in the cast below, and
        // -1 means "up to the NUL".
        if (text.size() > static_cast<std::size_t>(G_MAXINT)) {
          return request.reply.reject_text("the text is too long for the clipboard");
        }
        gtk_clipboard_set_text(clipboard(), text.data(), static_cast<gint>(text.size()));
        // Asks the desktop's clipboard manager to keep the text after this program ends.
        gtk_clipboard_store(clipboard());
        request.reply.resolve("null");
      });
  router.add_plugin_command("plugin:clipboard-manager|read_text",
                            [has_display](const PageContext&, commands::CommandRequest& request) {
                              if (!has_display) return request.reply.reject_text(kNoClipboardText);
                              gtk_clipboard_request_text(
                                  clipboard(), &on_text,
                                  new commands::Reply(std::move(request.reply)));
                            });
}

}  // namespace karvelo::shell
