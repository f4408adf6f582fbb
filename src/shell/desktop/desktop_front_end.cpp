// The GTK + WebKitGTK window; see desktop_front_end.h.
#include "shell/desktop/desktop_front_end.h"

#include <cstdlib>
#include <optional>

#include "app/lifecycle.h"
#include "app/logger.h"
#include "shell/assets/page_policy.h"
#include "shell/desktop/page_navigation.h"
#include "shell/ipc/callback_guard.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/ipc/gobject_ref.h"
#include "shell/ipc/ipc_frames.h"
#include "shell/plugins/shell/shell_open.h"

namespace karvelo::shell {
namespace {

constexpr std::string_view kLogTarget = "karvelo::window";
// The scheme part of kOrigin: open() registers its handler under this name and loads a URL that
// begins with kOrigin, so the two must change together.
constexpr const char* kScheme = "karvelo";
// open() writes this name out once more, as the detail after "::" in the signal it connects; with
// two different names no message would reach on_script_message.
constexpr const char* kMessageHandler = "ipc";
// The page defines this function; each event frame is handed to it as its one argument.
constexpr const char* kReceiveEvent =
    "if (window.__KARVELO_IPC__) window.__KARVELO_IPC__.receive(frame);";

// A script message's reply, answered later on the main thread in the script's context.
struct PendingAnswer {
  GlibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
  GObjectRef<JSCContext> js;
};

// The response to a request of the page's scheme, once WebKit has read it: the stream owns
// the body.
GObjectRef<WebKitURISchemeResponse> scheme_response(AssetResponse asset) {
  // The text moves to the heap so that its bytes can be served in place: the GBytes below points
  // into it and deletes it with its last reference, whenever WebKit is done reading.
  auto* body = new std::string(std::move(asset.body));
  const gint64 size = static_cast<gint64>(body->size());
  const GlibPtr<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer owner) noexcept { delete static_cast<std::string*>(owner); }, body));
  const auto stream =
      GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(asset.status), nullptr);
  const std::string content_type(asset.content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The page's policy, as the headless front end serves it; the window's own transport needs
  // no connection of the page's. The worker's script has its own.
  static const std::string page_policy = page_security_policy({});
  static const std::string worker_policy =
      worker_security_policy(std::string(DesktopFrontEnd::kOrigin) + "/pyodide/");
  const std::string& policy = asset.key == kWorkerScript ? worker_policy : page_policy;
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  // The headers given here are all that fetch() sees of the response: the type set above does
  // not reach them, and WebAssembly's streaming compile refuses a body without the header
  // "Content-Type: application/wasm".
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  return response;
}

}  // namespace

// The web process is a child that inherits this environment when it starts, so a later call would
// not reach it. An existing value is replaced.
void allow_shared_memory_in_web_process() {
  // An option of the web process's script engine, which reads it from its environment.
  setenv("JSC_useSharedArrayBuffer", "1", 1);
}

// The page of the web view as a receiver of events.
class DesktopPage final : public PageSink, public std::enable_shared_from_this<DesktopPage> {
 public:
  // The object must be owned by a shared_ptr: deliver_event relies on weak_from_this(), which
  // yields an empty pointer otherwise, and every event would then be dropped.
  DesktopPage(MainThread& main, WebKitWebView* view) : main_(main), view_(view) {}

  // The frame's text is built here, on the calling thread, and only the view's call waits for the
  // main thread. The task holds a weak pointer, so a queued event neither keeps the page alive nor
  // reaches it after its end.
  void deliver_event(uint64_t handler, std::string_view event, uint32_t event_id,
                     const SharedText& payload_json) override {
    main_.post(
        [weak = weak_from_this(), frame = event_frame(handler, event, event_id, *payload_json)] {
          if (auto self = weak.lock()) self->push(frame);
        });
  }

  // Events still queued when the window goes are dropped.
  void detach() { view_ = nullptr; }

  void push(const std::string& frame) {
    if (view_ == nullptr) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "frame", "s", frame.c_str());
    // Each key of the dictionary becomes a variable of the script, which is how "frame" reaches
    // kReceiveEvent. With no callback given, nothing waits for the call or hears of its failure.
    webkit_web_view_call_async_javascript_function(view_, kReceiveEvent, -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }

 private:
  MainThread& main_;
  WebKitWebView* view_;  // null once the window is destroyed
};

// Nothing of GTK is made until open(). The app, the router and the assets are kept by reference
// and must outlive this object; the icon is copied as a struct, but its pixels stay the caller's.
DesktopFrontEnd::DesktopFrontEnd(ShellApp& app, Router& router, const AssetResolver& assets,
                                 const WindowConfig& config, const WindowIcon& icon,
                                 std::filesystem::path web_data_dir)
    : app_(app),
      router_(router),
      assets_(assets),
      config_(config),
      icon_(icon),
      web_data_dir_(std::move(web_data_dir)) {}

DesktopFrontEnd::~DesktopFrontEnd() {
  if (page_) {
    page_->detach();
    app_.bus().forget_page(page_.get());
  }
  // A window that GTK destroyed already (on closing) is gone from window_.
  if (window_) {
    // gtk_widget_destroy emits "destroy"; with the handlers disconnected first, on_destroy is not
    // called on an object that is being torn down.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

// Works from the inside out: context and scheme, message handler, view, window, page object, and
// the load last, so the page's first request, navigation and message each find their handler in
// place.
void DesktopFrontEnd::open() {
  const auto data = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", (web_data_dir_ / "data").c_str(), "base-cache-directory",
      (web_data_dir_ / "cache").c_str(), nullptr));
  const auto context = GObjectRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_register_uri_scheme(context.get(), kScheme,
                                         &DesktopFrontEnd::on_uri_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  const auto content =
      GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Connected before the handler is registered below, so that no message can arrive without a
  // receiver.
  g_signal_connect(content.get(), "script-message-with-reply-received::ipc",
                   G_CALLBACK(&DesktopFrontEnd::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         kMessageHandler, nullptr);
  if (!test_script_.empty()) {
    const GlibPtr<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(test_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  // Context and content manager can only be given at construction, hence g_object_new. The new
  // view has a floating reference, which the window takes over in gtk_container_add.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                       "user-content-manager", content.get(), nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&DesktopFrontEnd::on_decide_policy), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(config_.width),
                              static_cast<int>(config_.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<int>(config_.min_width.value_or(0));
  limits.min_height = static_cast<int>(config_.min_height.value_or(0));
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), config_.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), config_.decorations);
  if (config_.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (!icon_.rgba.empty()) {
    // The pixbuf refers to the icon's pixels without copying them, and with no destroy function it
    // never frees them, so they must outlive its use. Each row takes width * 4 bytes, 128 for an
    // icon 32 wide.
    const auto pixbuf = GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        icon_.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon_.width),
        static_cast<int>(icon_.height), static_cast<int>(icon_.width * 4), nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf.get());
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The view is shown at once, inside a window that may stay hidden: show() later shows only the
  // window itself, not its children.
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&DesktopFrontEnd::on_delete_event), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&DesktopFrontEnd::on_configure_event),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&DesktopFrontEnd::on_destroy), this);

  // Made before the load, because receive() passes page_ on with every command and a script can
  // send one as soon as it runs.
  page_ = std::make_shared<DesktopPage>(app_.main_thread(), view_);
  const std::string url = std::string(kOrigin) + "/" + config_.url;
  webkit_web_view_load_uri(view_, url.c_str());
  if (config_.visible) show();
}

void DesktopFrontEnd::on_uri_scheme_request(WebKitURISchemeRequest* request,
                                            gpointer self) noexcept {
  const bool served = guard_callback(kLogTarget, [request, self] {
    const auto* front = static_cast<DesktopFrontEnd*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto response = scheme_response(
        front->assets_.resolve(AssetResolver::target_of_uri(uri ? uri : "", kOrigin)));
    // Finishing is the last step of the guarded body: a failure before it leaves the request open
    // for the error answer below, so it is answered once.
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  });
  if (served) return;
  // The request is answered either way: WebKit would wait for it otherwise.
  const GErrorPtr error(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page file could not be served"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

gboolean DesktopFrontEnd::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply,
                                            gpointer self) noexcept {
  // Unanswered, the reply gets WebKit's automatic answer.
  return guard_callback(kLogTarget, gboolean{TRUE}, [value, reply, self] {
    static_cast<DesktopFrontEnd*>(self)->receive(value, reply);
    return gboolean{TRUE};
  });
}

void DesktopFrontEnd::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  // A string message is taken as it stands, any other value as its JSON text. The conversion can
  // yield null, which is read as an empty text.
  const GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                                 : jsc_value_to_json(value, 0));
  auto frame = read_window_invoke_frame(text ? std::string_view(text.get()) : std::string_view());
  if (!frame) {
    webkit_script_message_reply_return_error_message(reply, frame.error().message().c_str());
    return;
  }
  // The reply is answered later, on the main thread, with the reply frame's JSON text. The
  // answer is handed on rather than copied, so that its handles are released on the main
  // thread too.
  auto answer = std::make_shared<PendingAnswer>(
      PendingAnswer{GlibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>(
                        webkit_script_message_reply_ref(reply)),
                    GObjectRef<JSCContext>::retain(jsc_value_get_context(value))});
  // This may be called from another thread: the reply frame's text is built there, and the JSC and
  // WebKit calls are left to the posted task. The answer moves into that task, so the callback
  // serves for one call.
  commands::Reply command_reply([main = &app_.main_thread(), answer = std::move(answer),
                                 id = frame->id](bool ok, std::string json) mutable {
    main->post([answer = std::move(answer), frame = reply_frame(id, ok, json)] {
      const auto returned =
          GObjectRef<JSCValue>::adopt(jsc_value_new_string(answer->js.get(), frame.c_str()));
      webkit_script_message_reply_return_value(answer->reply.get(), returned.get());
    });
  });
  // Every frame stays on the application's origin (on_decide_policy); the gate sees the origin
  // of the page the main frame shows.
  const char* shown = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  // A local copy, because the result of origin_of_page refers to its argument: the text must last
  // through the call to handle().
  const std::string page_uri = shown ? shown : "";
  PageContext page{page_, config_.label, origin_of_page(page_uri)};
  router_.handle(page, commands::CommandRequest{std::move(frame->cmd), std::move(frame->payload),
                                                std::move(command_reply)});
}

gboolean DesktopFrontEnd::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer) noexcept {
  // The empty optional marks a failure, which a plain gboolean could not: FALSE is also a valid
  // answer of decide().
  const auto decided = guard_callback(kLogTarget, std::optional<gboolean>(),
                                      [decision, type] { return decide(decision, type); });
  if (decided) return *decided;
  webkit_policy_decision_ignore(decision);  // a navigation that failed to be judged stays put
  return TRUE;
}

gboolean DesktopFrontEnd::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  // A click on an https link, for example, gives kOpenOutside: the default application opens it,
  // and the code after the switch has WebKit ignore the navigation, so the frame stays.
  switch (choose_navigation(target, webkit_navigation_action_is_user_gesture(action))) {
    case NavigationChoice::kFollow:
      // A new window of the page's own (window.open, target=_blank) is not created either.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      break;
    case NavigationChoice::kOpenOutside:
      if (const auto failure = launch_default_for_uri(target)) {
        app::log(app::LogLevel::kWarn, kLogTarget, "cannot open " + target + ": " + *failure);
      }
      break;
    case NavigationChoice::kRefuse:
      app::log(app::LogLevel::kDebug, kLogTarget, "refused a navigation to " + target);
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The lifecycle call runs while the window still exists. A failure in it does not keep the window
// open, since the result is FALSE regardless and GTK goes on to destroy the window.
gboolean DesktopFrontEnd::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  guard_callback(kLogTarget, [self] {
    app::handle_close_requested(static_cast<DesktopFrontEnd*>(self)->app_);
  });
  return FALSE;  // the window closes as usual
}

// page_ itself is kept: queued events may still lock it and find no view, and the destructor needs
// it to take the page off the bus.
void DesktopFrontEnd::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* front = static_cast<DesktopFrontEnd*>(self);
  if (front->page_) front->page_->detach();
  front->window_ = nullptr;
  front->view_ = nullptr;
}

gboolean DesktopFrontEnd::on_configure_event(GtkWidget*, GdkEventConfigure* event,
                                             gpointer self) noexcept {
  auto* front = static_cast<DesktopFrontEnd*>(self);
  // GTK sends this event for moves as well as for resizes. After an event of 800 x 600, a move at
  // that size emits nothing, while 801 x 600 emits one. The size starts at 0 x 0, so the first
  // real size is reported too.
  if (event->width != front->last_width_ || event->height != front->last_height_) {
    front->last_width_ = event->width;
    front->last_height_ = event->height;
    guard_callback(kLogTarget, [front, event] {
      front->app_.emit(kWindowResizedEvent, window_size_payload(event->width, event->height));
    });
  }
  return FALSE;
}

void DesktopFrontEnd::show() {
  app::log(app::LogLevel::kDebug, kLogTarget, "show main");
  if (!window_) return;
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void DesktopFrontEnd::minimize() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void DesktopFrontEnd::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

// This asks as the window's close button would: GTK delivers "delete-event" later from the main
// loop, so on_delete_event and on_destroy run after this call has returned.
void DesktopFrontEnd::close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

// Hands the move to the window manager, which follows the pointer from here on. Button 1 is the
// primary button, and x and y are in screen coordinates, as the drag call expects.
void DesktopFrontEnd::start_dragging() {
  if (!window_) return;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
}

}  // namespace karvelo::shell
