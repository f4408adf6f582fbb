// The desktop front end: the GTK window "main" with a WebKitGTK view that shows the embedded
// page through the custom URI scheme "karvelo" (a stable origin, so the page's local storage
// persists in a data folder under the application-data folder). Commands arrive through the
// script-message handler "ipc" and are answered through its reply; events are pushed by calling
// the page's receive function with the frame as an argument, never pasted into script text.
// Every frame stays on the page's origin (see page_navigation.h), and each message reaches the
// access gate with the origin of the page that the window shows.
// Every GTK and WebKit call happens on the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shell/assets/asset_resolver.h"
#include "shell/context/app_context.h"
#include "shell/desktop/page_navigation.h"
#include "shell/ipc/router.h"
#include "shell/ipc/shell_app.h"
#include "shell/plugins/window/window_plugin.h"

namespace karvelo::shell {

class DesktopPage;

// Lets the window's web process share memory between the page and its workers, which the
// code interpreter's stop needs (WebKitGTK offers shared memory only to cross-origin-isolated
// pages, and it isolates no page of a custom scheme). The page is alone in its process: it
// loads nothing from another origin and the window never leaves its origin. It sets the web
// process's environment, so it is called before any thread starts.
void allow_shared_memory_in_web_process();

class DesktopFrontEnd final : public WindowHost {
 public:
  DesktopFrontEnd(ShellApp& app, Router& router, const AssetResolver& assets,
                  const WindowConfig& config, const WindowIcon& icon,
                  std::filesystem::path web_data_dir);
  ~DesktopFrontEnd() override;

  // Creates the window (hidden, as configured) and loads the page.
  void open();

  // A script that runs in the page once it has loaded (before open(); a test option of the
  // command line, never the page, sets it).
  void set_test_script(std::string source) { test_script_ = std::move(source); }

  // The page's origin, as the access gate sees it.
  static constexpr std::string_view kOrigin = kDesktopOrigin;

  void show() override;
  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void start_dragging() override;

 private:
  // GTK's and WebKit's callbacks: none lets an exception out (see callback_guard.h).
  static void on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer self) noexcept;
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) noexcept;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) noexcept;
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  // GTK destroyed the window (and the view in it): neither is used again.
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  static gboolean on_configure_event(GtkWidget*, GdkEventConfigure* event, gpointer self) noexcept;

  // A command message of the page: handed to the router, answered through `reply`.
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);
  // Follows, opens outside or refuses a navigation; answers the signal's return value.
  static gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  ShellApp& app_;
  Router& router_;
  const AssetResolver& assets_;
  WindowConfig config_;
  WindowIcon icon_;
  std::filesystem::path web_data_dir_;
  GtkWidget* window_ = nullptr;    // owned by GTK's toplevel list; null once destroyed
  WebKitWebView* view_ = nullptr;  // inside window_; null with it
  std::shared_ptr<DesktopPage> page_;
  int last_width_ = 0;
  int last_height_ = 0;
  std::string test_script_;
};

}  // namespace karvelo::shell
