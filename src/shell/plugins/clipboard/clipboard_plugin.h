// The clipboard-manager plugin: "write_text" and "read_text" on the display's clipboard through
// GTK. A front end without a display refuses both with a clear text. Main thread only.
#pragma once

#include "shell/ipc/router.h"

namespace karvelo::shell {

// "the clipboard is not available: no display"
inline constexpr std::string_view kNoClipboardText = "the clipboard is not available: no display";

// Adds "plugin:clipboard-manager|write_text" ({"text", optional "label"}; resolves null) and
// "plugin:clipboard-manager|read_text" (resolves the clipboard's text; rejects with "the
// clipboard holds no text" when it holds none). With `has_display` false (GTK not
// initialised on a display) both reject with kNoClipboardText.
void add_clipboard_plugin(Router& router, bool has_display);

}  // namespace karvelo::shell
