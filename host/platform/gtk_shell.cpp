/*
 * Builds the desktop window around one web view, runs the GLib main loop until it is told to quit,
 * and takes things down in order. open() must succeed first, since it brings up GTK and creates
 * the executor that executor() dereferences; run() then wires the scheme handlers, the bridge
 * script and the signals before it loads the page. One State is shared by the handlers and stands
 * behind the window, dialog, process and channel interfaces. GTK objects belong to the main
 * thread, and workers come back to it through invoke_on_main.
 */
#include "gtk_shell.h"
// Before the X11 headers, whose Status macro would break it.
#include "update/installer.h"
#include "gtk_state.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "assets/asset_lookup.h"
#include "bridge/body_pieces.h"
#include "bridge/init_script.h"
#include "bridge/read_pieces.h"
#include "bridge/transport.h"
#include "bridge/worker_pool.h"
#include "services/bridge_services.h"
#include "startup/app_context.h"
#include "startup/app_paths.h"
#include "startup/navigation.h"
#include "startup/single_instance.h"
#include "startup/window_edges.h"
#include "text/json_text.h"


namespace quill {

// Runs a task on the GLib main context from any thread.
void invoke_on_main(std::function<void()> task) {
  // GLib carries a single pointer, so the task goes on the heap; the destroy notifier deletes it
  // after its one run. Called on the main thread while the loop runs, the task executes before
  // this returns, so callers must not count on it being deferred.
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GtkShell::GtkShell(int argc, char** argv) : state_(std::make_unique<State>()) {
  // Copied into strings of its own; run() looks at them again when a restart is asked for.
  for (int i = 0; i < argc; ++i) state_->argv.emplace_back(argv[i]);
  state_->self_path = running_executable().string();
}

// Defined here, where State is a complete type, as the unique_ptr needs to delete it.
GtkShell::~GtkShell() = default;

// Answers nothing on success, otherwise the message to show.
std::optional<std::string> GtkShell::open() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
      return std::string("no display: set DISPLAY or WAYLAND_DISPLAY to start the desktop program");
    }
    // At least one variable is set at this point, so the text is never built from null. With
    // DISPLAY unset and WAYLAND_DISPLAY=wayland-0 it ends in "wayland-0".
    return std::string("cannot open the display ") + (display ? display : wayland);
  }
  state_->executor_owned = std::make_unique<GtkExecutor>();
  state_->executor = state_->executor_owned.get();
  return std::nullopt;
}

Executor& GtkShell::executor() { return *state_->executor; }
WindowControl* GtkShell::window() { return state_.get(); }
FolderPicker* GtkShell::dialogs() { return state_.get(); }
ProcessControl* GtkShell::process() { return state_.get(); }
ChannelSink* GtkShell::channels() { return state_.get(); }

std::variant<int, std::string> GtkShell::run(const ShellRun& run) {
  State& s = *state_;
  // A borrowed pointer that the scheme and instance handlers read; the caller's ShellRun must stay
  // alive until it is cleared at the end.
  s.run = &run;
  const MainWindowSettings& cfg = run.context.config.main_window;

  // The web view's own data, in the folder of the identifier.
  std::string data_dir = (run.webview_data_dir / kWebViewDataFolder).string();
  std::string cache_dir = (run.webview_data_dir / kWebViewCacheFolder).string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kIpcScheme}) {
    // Secure lets the page use what engines keep for secure contexts; CORS-enabled lets the app
    // origin make cross-origin requests to the ipc scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, kAppScheme, State::on_app_request, &s, nullptr);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, State::on_ipc_request, &s, nullptr);

  // The bridge script: the main window's top frame, app origin only.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = bridge_init_script(
      run.invoke_key, kIpcOrigin,
      run.unwritable_profile ? std::optional<std::string>(run.unwritable_profile->string()) : std::nullopt);
  std::string allowed = std::string(kAppOrigin) + "/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  // Injected at document start, so the bridge is in place before the page's own scripts run.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  // Context and content manager can only be given at construction. The view is kept as a plain
  // pointer: the window becomes its owner when it is added to it.
  s.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(s.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Scripts reach the clipboard only as the engine allows for a user's own
  // copy and paste; never on their own.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(State::on_decide_policy), &s);
  g_signal_connect(s.view, "create", G_CALLBACK(State::on_create), &s);
  g_signal_connect(s.view, "script-dialog", G_CALLBACK(State::on_script_dialog), &s);
  g_signal_connect(s.view, "close", G_CALLBACK(State::on_view_close), &s);

  s.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(s.window, run.context.config.product_name.c_str());
  gtk_window_set_default_size(s.window, cfg.width, cfg.height);
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  // Only the minimum size is read, as the mask says, so the zeroed remaining fields impose
  // nothing.
  gtk_window_set_geometry_hints(s.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(s.window, cfg.decorations);
  gtk_window_set_resizable(s.window, cfg.resizable);
  if (cfg.center) gtk_window_set_position(s.window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));

  gtk_widget_add_events(GTK_WIDGET(s.view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                                 GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(s.view, "button-press-event", G_CALLBACK(State::on_press), &s);
  g_signal_connect(s.view, "button-release-event", G_CALLBACK(State::on_release), &s);
  g_signal_connect(s.view, "motion-notify-event", G_CALLBACK(State::on_motion), &s);
  g_signal_connect(s.window, "delete-event", G_CALLBACK(State::on_delete), &s);
  // Destroying the window destroys the view inside it, so both pointers are cleared for the code
  // that tests them later. The loop is still null if this comes before it is created.
  g_signal_connect(s.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* st = static_cast<State*>(data);
                     st->window = nullptr;
                     st->view = nullptr;
                     if (st->loop) g_main_loop_quit(st->loop);
                   }),
                   &s);

  s.loop = g_main_loop_new(nullptr, FALSE);

  // A page that reloaded left its half-done work to the services.
  g_signal_connect(s.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* st = static_cast<State*>(data);
                     // Runs on the first load as well as on a reload, at the moment the new
                     // document replaces the old one.
                     if (event == WEBKIT_LOAD_COMMITTED && st->run && st->run->on_page_start) st->run->on_page_start();
                   }),
                   &s);

#ifdef QUILL_TESTING
  g_signal_connect(s.view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       const char* uri = webkit_web_view_get_uri(v);
                       State::emit({{"event", "loaded"}, {"uri", uri ? uri : ""}});
                     }
                   }),
                   nullptr);
  GIOChannel* control = g_io_channel_unix_new(STDIN_FILENO);
  guint control_watch = g_io_add_watch(control, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                       State::on_control_input, &s);
#endif

  // Replaces the handler that GTK installed in gtk_init, so events now reach on_gdk_event instead
  // of going straight to GTK.
  gdk_event_handler_set(State::on_gdk_event, &s, nullptr);
  // Source ids start above 0, so 0 stands for no watch in the clean-up below.
  guint instance_watch = 0;
  if (run.instance) {
    instance_watch = g_unix_fd_add(
        run.instance->listen_fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
          auto* st = static_cast<State*>(data);
          // Runs on the main loop, so present may touch the window directly.
          st->run->instance->serve_waiting([st] { st->present(); });
          return G_SOURCE_CONTINUE;
        },
        &s);
  }

  gtk_widget_show_all(GTK_WIDGET(s.window));
#ifdef QUILL_TESTING
  {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(s.window));
    if (gdk && GDK_IS_X11_WINDOW(gdk)) State::emit({{"event", "window"}, {"xid", gdk_x11_window_get_xid(gdk)}});
  }
#endif
  // "index.html" opens the origin's root, which the interface's router redirects.
  std::string start = std::string(kAppOrigin) + "/" + (cfg.page == "index.html" ? "" : cfg.page);
  webkit_web_view_load_uri(s.view, start.c_str());

  // The load is only requested so far, and its scheme requests are served by the main loop. The
  // hook therefore finishes before the page gets its first answer. If it fails, the loop is
  // skipped but the teardown still runs.
  if (run.setup_hook) {
    if (auto error = run.setup_hook()) {
      s.setup_error = "error encountered during setup hook: " + *error;
    }
  }
  if (!s.setup_error) g_main_loop_run(s.loop);

#ifdef QUILL_TESTING
  g_source_remove(control_watch);
  g_io_channel_unref(control);
#endif
  if (instance_watch) g_source_remove(instance_watch);
  // Closing ends the process within kCloseLimit: the services finish the
  // file writes in flight, and a command that is still running then (a file
  // on a hung mount) is left behind rather than waited for.
  const auto deadline = (s.closing ? s.close_started : std::chrono::steady_clock::now()) + kCloseLimit;
  if (run.on_loop_end) run.on_loop_end();
  // _Exit runs no destructors, so nothing waits for the stuck worker. It does not flush stdio
  // either, hence the explicit flush.
  if (!s.executor_owned->wait_idle(deadline)) {
    std::cerr << "quillmark: a bridge command was still running at close; exiting without waiting for it" << std::endl;
    std::fflush(nullptr);
    if (s.restart_requested && !s.argv.empty()) s.restart_now();
    std::_Exit(s.exit_code);
  }
  // The workers finish what they hold before anything they use goes away.
  s.executor = nullptr;
  s.executor_owned.reset();
  // Still set when the loop ended without the window being destroyed, as after a failed hook. It
  // goes before the loop is released, because the destroy handler calls g_main_loop_quit on it.
  if (s.window) gtk_widget_destroy(GTK_WIDGET(s.window));
  g_main_loop_unref(s.loop);
  s.loop = nullptr;
  g_object_unref(context);
  s.run = nullptr;

  // A setup error outranks a restart and the exit code.
  if (s.setup_error) return *s.setup_error;
  if (s.restart_requested && !s.argv.empty()) {
    s.restart_now();
    // Reached only if restart_now comes back.
    return 1;
  }
  return s.exit_code;
}

}  // namespace quill
