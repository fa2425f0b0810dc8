#include "gtk_shell.h"
// Before the X11 headers, whose Status macro would break it.
#include "update/installer.h"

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

namespace {

constexpr int kResizeBorder = 6;
// The largest body read whole before its command runs (JSON arguments);
// file writes take theirs as a stream and have no such limit.
constexpr std::size_t kMaxHeldBody = 64u << 20;
// How long a closing window waits for the page's last writes.
constexpr std::chrono::milliseconds kPageCloseLimit{1000};

// Runs a task on the GLib main context from any thread.
void invoke_on_main(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class GtkExecutor final : public Executor {
 public:
  GtkExecutor() : pool_(std::max(2u, std::min(4u, std::thread::hardware_concurrency()))) {}
  void post_main(std::function<void()> task) override { invoke_on_main(std::move(task)); }
  void post_worker(std::function<void()> task) override { pool_.post(std::move(task)); }
  bool wait_idle(std::chrono::steady_clock::time_point deadline) { return pool_.wait_idle(deadline); }

 private:
  WorkerPool pool_;
};

GdkWindowEdge to_gdk(WindowEdge e) {
  switch (e) {
    case WindowEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::East: return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::West: return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case WindowEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    default: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
}

const char* cursor_name(WindowEdge e) {
  switch (e) {
    case WindowEdge::North: return "n-resize";
    case WindowEdge::South: return "s-resize";
    case WindowEdge::East: return "e-resize";
    case WindowEdge::West: return "w-resize";
    case WindowEdge::NorthWest: return "nw-resize";
    case WindowEdge::NorthEast: return "ne-resize";
    case WindowEdge::SouthWest: return "sw-resize";
    case WindowEdge::SouthEast: return "se-resize";
    default: return nullptr;
  }
}

}  // namespace

struct GtkShell::State : WindowControl, FolderPicker, ProcessControl, ChannelSink {
  std::vector<std::string> argv;
  // Noted at start: after an update has replaced the file, /proc/self/exe
  // would still name the old, deleted program.
  std::string self_path;
  GtkExecutor* executor = nullptr;
  std::unique_ptr<GtkExecutor> executor_owned;

  const ShellRun* run = nullptr;
  GMainLoop* loop = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  int exit_code = 0;
  bool restart_requested = false;
  // Raw bodies sent ahead of their calls, in pieces.
  BodyPieces body_pieces;
  // Raw answers taken by the page in pieces (file reads).
  ReadPieces read_pieces;
  // Folder pickers shown and not yet answered.
  std::vector<GtkFileChooserNative*> choosers;
  std::optional<std::string> setup_error;

  // The last button press on the web view, for handing a drag to the window manager.
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
    bool down = false;
  } press;
  bool edge_cursor = false;

  // ---- WindowControl ----
  void minimize() override {
    if (window) gtk_window_iconify(window);
  }
  bool is_maximized() const override { return window && gtk_window_is_maximized(window); }
  void toggle_maximize() override {
    if (!window) return;
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  }
  void internal_toggle_maximize() override {
    const auto& w = run->context.config.main_window;
    if (window && w.resizable && w.maximizable) toggle_maximize();
  }
  void close() override {
    // An open folder picker is modal: while it holds the input, GTK drops
    // the main window's close request, and the program would not end.
    // Closing the window closes its pickers (their calls stay unanswered:
    // the page goes with the window).
    for (GtkFileChooserNative* chooser : std::vector<GtkFileChooserNative*>(choosers))
      gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
    begin_close();
  }
  // A close request from the window manager goes the same way.
  static void on_gdk_event(GdkEvent* event, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (event->type == GDK_DELETE && self->window && !self->choosers.empty() &&
        event->any.window == gtk_widget_get_window(GTK_WIDGET(self->window))) {
      self->close();
      return;
    }
    gtk_main_do_event(event);
  }
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<State*>(data)->close();
    return TRUE;  // the window goes once the page has had its say
  }

  // ---- closing ----
  // The page is told it is about to go (its before-unload handlers run: the
  // canvas and the key vault write what is pending) and the window stays
  // until the writes the handlers started have settled, at most
  // kPageCloseLimit. A page that does not answer is not waited for.
  bool closing = false;
  std::chrono::steady_clock::time_point close_started{};
  guint close_timer = 0;

  // Notes the close and bounds the wait for the page; false when it was already under way.
  bool mark_closing() {
    if (closing) return false;
    closing = true;
    close_started = std::chrono::steady_clock::now();
    if (window && view) close_timer = g_timeout_add(static_cast<guint>(kPageCloseLimit.count()), on_close_timeout, this);
    return true;
  }
  void begin_close() {
    if (!mark_closing()) return;
    if (!window || !view) {
      finish_close();
      return;
    }
    webkit_web_view_try_close(view);
  }
  static gboolean on_close_timeout(gpointer data) {
    auto* self = static_cast<State*>(data);
    self->close_timer = 0;
    std::cerr << "quillmark: the page did not finish its writes in time; closing without them" << std::endl;
    self->finish_close();
    return G_SOURCE_REMOVE;
  }
  // The page's before-unload handlers have run (or a script closed the page).
  static void on_view_close(WebKitWebView* view, gpointer data) {
    auto* self = static_cast<State*>(data);
    self->mark_closing();
    webkit_web_view_call_async_javascript_function(
        view, "if (window.__quillCloseSettled) await window.__quillCloseSettled(); return null;", -1, nullptr,
        nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user) {
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          g_clear_error(&error);
          static_cast<State*>(user)->finish_close();
        },
        self);
  }
  void finish_close() {
    if (close_timer) g_source_remove(close_timer);
    close_timer = 0;
    if (window) {
      gtk_widget_destroy(GTK_WIDGET(window));  // its "destroy" ends the loop
    } else if (loop) {
      g_main_loop_quit(loop);
    }
  }
  // Brings the main window to the front for a later start on this profile.
  void present() {
    if (!window) return;
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // The window manager gives the focus only to a request as recent as the
    // user's last action; the server's own clock makes it the most recent.
    if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
    gtk_window_deiconify(window);
    gtk_window_present_with_time(window, time);
  }
  void start_dragging() override {
    if (!window || !press.down) return;
    gtk_window_begin_move_drag(window, static_cast<gint>(press.button), press.x_root, press.y_root, press.time);
  }

  // ---- FolderPicker ----
  struct PickerAnswer {
    State* shell;
    std::function<void(std::optional<std::string>)> done;
  };
  void pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) override {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择", "取消");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    choosers.push_back(chooser);
    auto* callback = new PickerAnswer{this, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<PickerAnswer> cb(static_cast<PickerAnswer*>(data));
                       auto& open = cb->shell->choosers;
                       open.erase(std::remove(open.begin(), open.end(), GTK_FILE_CHOOSER_NATIVE(dialog)), open.end());
                       std::optional<std::string> chosen;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                           chosen = path;
                           g_free(path);
                         }
                       }
                       g_object_unref(dialog);
                       cb->done(std::move(chosen));
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  // Replaces this process with the same executable and arguments; returns
  // only when that fails.
  void restart_now() {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(self_path.empty() ? "/proc/self/exe" : self_path.c_str(), args.data());
    std::cerr << "quillmark: restart failed" << std::endl;
  }

  // ---- ProcessControl ----
  void exit(int code) override {
    exit_code = code;
    begin_close();
  }
  void restart() override {
    restart_requested = true;
    exit(0);
  }

  // ---- ChannelSink ----
  void send(const std::string& channel, const nlohmann::json& payload) override {
    std::string script = "window.__quillChannel && window.__quillChannel(" + nlohmann::json(channel).dump() + ", " +
                         payload.dump() + ");";
    invoke_on_main([this, script = std::move(script)] {
      if (view) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr);
    });
  }

  // ---- the app scheme: the embedded interface ----
  static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<State*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    AssetAnswer answer = answer_asset_request(*self->run->context.assets, uri ? uri : "", kAppOrigin);
    finish(request, answer.status, answer.content_type, std::move(answer.body),
           {{"Access-Control-Allow-Origin", answer.allow_origin}});
  }

  static void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                     std::vector<std::uint8_t> body, const std::vector<std::pair<std::string, std::string>>& headers) {
    auto* heap = new std::vector<std::uint8_t>(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                               heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    if (!content_type.empty()) soup_message_headers_replace(h, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // ---- the ipc scheme: bridge calls ----
  struct PendingCall {
    State* shell;
    WebKitURISchemeRequest* request;
    BridgeRequest call;
    GInputStream* body = nullptr;
  };

  static void finish_answer(WebKitURISchemeRequest* request, BridgeAnswer answer) {
    finish(request, answer.status, answer.content_type, std::move(answer.body), answer.headers);
  }

  static void reply(WebKitURISchemeRequest* request, BridgeResponse response) {
    finish_answer(request, encode_bridge_response(std::move(response), kAppOrigin));
  }

  // Answers the call (and lets the request go). A streamed answer is read a
  // piece at a time on a worker: its first piece now, the rest as the page
  // asks for them.
  void answer(WebKitURISchemeRequest* request, BridgeResponse response) {
    auto* stream = std::get_if<BridgeResponse::Stream>(&response.value);
    if (!stream) {
      reply(request, std::move(response));
      g_object_unref(request);
      return;
    }
    executor->post_worker([this, request, stream = std::move(*stream)]() {
      auto piece = std::make_shared<BridgeAnswer>(encode_streamed_piece(stream, read_pieces, kAppOrigin));
      invoke_on_main([request, piece] {
        finish_answer(request, std::move(*piece));
        g_object_unref(request);
      });
    });
  }

  // The body of a call to a streaming command (a file write), read on the
  // worker that writes the file. The stream reads what the web view already
  // holds, so the bytes are never copied whole once more.
  class StreamedBody final : public BodySource {
   public:
    explicit StreamedBody(GInputStream* stream) : stream_(stream) {}
    ~StreamedBody() override {
      // Dropped on the main thread, where the web view's objects live.
      GInputStream* stream = stream_;
      invoke_on_main([stream] { g_object_unref(stream); });
    }
    std::variant<std::size_t, std::string> read(std::span<std::uint8_t> into) override {
      GError* error = nullptr;
      gssize n = g_input_stream_read(stream_, into.data(), into.size(), nullptr, &error);
      if (n < 0) {
        std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        return why;
      }
      return static_cast<std::size_t>(n);
    }

   private:
    GInputStream* stream_;
  };

  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<State*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    HeaderList headers;
    if (SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          in,
          [](const char* name, const char* value, gpointer user) {
            static_cast<HeaderList*>(user)->emplace_back(name, value);
          },
          &headers);
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    BridgeRequest call = read_bridge_request(uri ? uri : "", kIpcOrigin, headers);

    if (method != nullptr && g_ascii_strcasecmp(method, "OPTIONS") == 0) {
      finish_answer(request,
                    bridge_preflight_answer(kAppOrigin, call.header("access-control-request-headers").value_or("")));
      return;
    }

    CallerFacts caller;
    caller.from_main_view = self->view != nullptr && webkit_uri_scheme_request_get_web_view(request) == self->view;
    const char* page = self->view ? webkit_web_view_get_uri(self->view) : nullptr;
    caller.page_uri = page ? page : "";
    caller.method = method ? method : "";
    if (!bridge_caller_trusted(call, caller, kAppOrigin, self->run->invoke_key)) {
      std::cerr << "quillmark: refused a bridge call to " << call.name << " from an untrusted caller" << std::endl;
      reply(request, BridgeResponse::error("bridge call refused"));
      return;
    }
    call.origin = kAppOrigin;
    call.window = self->run->context.config.main_window.label;

    g_object_ref(request);
    auto* pending = new PendingCall{self, request, std::move(call), nullptr};
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    // A call whose body came ahead in pieces reads those.
    if (auto id = pending->call.header(kBodyIdHeader); id && pending->call.name != kBodyPieceCommand) {
      if (body) g_object_unref(body);
      auto source = self->body_pieces.take(*id);
      if (!source) {
        reply(request, BridgeResponse::error("the body of the call to " + pending->call.name + " did not arrive"));
        done(pending);
        return;
      }
      if (!self->run->dispatcher.streams_body(pending->call.name)) {
        // A command that takes its body whole: gathered here, within the same limit.
        std::vector<std::uint8_t> buf(1 << 20);
        for (;;) {
          auto got = source->read(buf);
          const std::size_t n = std::get<std::size_t>(got);
          if (n == 0) break;
          if (pending->call.body.size() + n > kMaxHeldBody) {
            reply(request, BridgeResponse::error("the call's body is larger than the limit of " +
                                                 std::to_string(kMaxHeldBody) + " bytes"));
            done(pending);
            return;
          }
          pending->call.body.insert(pending->call.body.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        }
      } else {
        pending->call.body_stream = std::move(source);
      }
      dispatch(pending);
      return;
    }
    if (body == nullptr) {
      dispatch(pending);
      return;
    }
    if (self->run->dispatcher.streams_body(pending->call.name) && pending->call.is_raw()) {
      pending->call.body_stream = std::make_shared<StreamedBody>(body);  // owns it (transfer full)
      dispatch(pending);
      return;
    }
    pending->body = body;  // owned (transfer full)
    read_more(pending);
  }

  // Reads the body in chunks without blocking the main thread.
  static void read_more(PendingCall* pending) {
    g_input_stream_read_bytes_async(
        pending->body, 1 << 20, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<PendingCall*>(data);
          GError* error = nullptr;
          GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
          if (chunk == nullptr) {
            std::string why = error ? error->message : "unknown error";
            g_clear_error(&error);
            reply(p->request, BridgeResponse::error("cannot read the call's body: " + why));
            done(p);
            return;
          }
          gsize size = 0;
          auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
          if (size == 0) {
            g_bytes_unref(chunk);
            dispatch(p);
            return;
          }
          if (p->call.body.size() + size > kMaxHeldBody) {
            g_bytes_unref(chunk);
            reply(p->request, BridgeResponse::error("the call's body is larger than the limit of " +
                                                    std::to_string(kMaxHeldBody) + " bytes"));
            done(p);
            return;
          }
          p->call.body.insert(p->call.body.end(), bytes, bytes + size);
          g_bytes_unref(chunk);
          read_more(p);
        },
        pending);
  }

  static void dispatch(PendingCall* pending) {
    State* self = pending->shell;
    WebKitURISchemeRequest* request = pending->request;
    BridgeRequest call = std::move(pending->call);
    pending->request = nullptr;
    done(pending);
    if (call.name == kBodyPieceCommand) {
      auto id = call.header(kBodyIdHeader);
      std::optional<std::string> refused =
          id ? self->body_pieces.add(*id, std::move(call.body)) : std::optional<std::string>("a body piece without its body's id");
      reply(request, refused ? BridgeResponse::error(*refused) : BridgeResponse::null());
      g_object_unref(request);
      return;
    }
    if (call.name == kReadPieceCommand) {
      const std::string id = call.header(kReadIdHeader).value_or("");
      self->executor->post_worker([self, request, id]() {
        auto piece = std::make_shared<BridgeAnswer>(encode_next_piece(id, self->read_pieces, kAppOrigin));
        invoke_on_main([request, piece] {
          finish_answer(request, std::move(*piece));
          g_object_unref(request);
        });
      });
      return;
    }
    self->run->dispatcher.dispatch(std::move(call), [self, request](BridgeResponse response) {
      self->answer(request, std::move(response));
    });
  }

  static void done(PendingCall* pending) {
    if (pending->body) g_object_unref(pending->body);
    if (pending->request) g_object_unref(pending->request);
    delete pending;
  }

  // ---- where the view may go ----
  static const char* verdict_name(NavigationVerdict v) {
    return v == NavigationVerdict::OpenInBrowser ? "browser" : v == NavigationVerdict::Refuse ? "refused" : "allowed";
  }

  static void note_navigation([[maybe_unused]] const char* uri, [[maybe_unused]] const char* verdict,
                              [[maybe_unused]] std::optional<bool> user_gesture = std::nullopt) {
#ifdef QUILL_TESTING
    nlohmann::json line = {{"event", "navigation"}, {"uri", uri}, {"verdict", verdict}};
    if (user_gesture) line["gesture"] = *user_gesture;
    emit(line);
#endif
  }

  // The system's handler for the address (the default browser for http and https).
  static void open_in_browser(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
            std::cerr << "quillmark: cannot open the link in the browser: " << (error ? error->message : "unknown error")
                      << std::endl;
            g_clear_error(&error);
          }
        },
        nullptr);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      switch (decide_main_document(uri ? uri : "", kAppOrigin)) {
        case DocumentVerdict::Show: return FALSE;
        case DocumentVerdict::Download:
          note_navigation(uri, "download");
          webkit_policy_decision_download(decision);
          return TRUE;
        case DocumentVerdict::Refuse:
          note_navigation(uri, "refused");
          webkit_policy_decision_ignore(decision);
          return TRUE;
      }
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (decide(action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) == NavigationVerdict::Allow) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // window.open(): never a second view; an http(s) address the user asked
  // for opens in the browser.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    decide(action, /*new_window=*/true);
    return nullptr;
  }

  // Decides on a navigation and carries out what is not Allow.
  static NavigationVerdict decide(WebKitNavigationAction* action, bool new_window) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    const bool user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    const NavigationVerdict verdict = decide_navigation({target, new_window, user_gesture}, kAppOrigin);
    if (verdict == NavigationVerdict::Allow) return verdict;
    note_navigation(target.c_str(), verdict_name(verdict), user_gesture);
    if (verdict == NavigationVerdict::OpenInBrowser) open_in_browser(target);
    return verdict;
  }

  // alert(), confirm() and prompt() show nothing and answer at once: confirm
  // is false, prompt null. Leaving the page is never held up.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
      default: break;
    }
    return TRUE;
  }

  // ---- edges and drags of the frameless window ----
  WindowEdge edge_at(double x, double y) const {
    if (!window || gtk_window_is_maximized(window) || !run->context.config.main_window.resizable) {
      return WindowEdge::Inside;
    }
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(view), &a);
    return window_edge_at(x, y, a.width, a.height, kResizeBorder);
  }

  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    self->press = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                        event->time, true};
    if (event->button == GDK_BUTTON_PRIMARY) {
      WindowEdge edge = self->edge_at(event->x, event->y);
      if (edge != WindowEdge::Inside) {
        gtk_window_begin_resize_drag(self->window, to_gdk(edge), static_cast<gint>(event->button),
                                     static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                     event->time);
        return TRUE;
      }
    }
    return FALSE;
  }

  static gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data) {
    static_cast<State*>(data)->press.down = false;
    return FALSE;
  }

  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<State*>(data);
    WindowEdge edge = self->edge_at(event->x, event->y);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (edge != WindowEdge::Inside) {
      GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge));
      gdk_window_set_cursor(gdk, cursor);
      if (cursor) g_object_unref(cursor);
      self->edge_cursor = true;
      return TRUE;  // the page would set its own cursor over ours
    }
    if (self->edge_cursor) {
      gdk_window_set_cursor(gdk, nullptr);
      self->edge_cursor = false;
    }
    return FALSE;
  }

#ifdef QUILL_TESTING
  // ---- test-only control channel: JSON lines on standard input ----
  // {"id":1,"js":"return document.title"} -> {"id":1,"ok":true,"value":...}
  // {"id":2,"close":true}                 -> closes the main window
  // {"id":2,"close":"window-manager"}     -> the same, asked as a window manager asks
  // The host also prints {"event":"loaded","uri":...}, {"event":"window","xid":...} and,
  // for each navigation it does not let the view make,
  // {"event":"navigation","uri":...,"verdict":"refused"|"browser"|"download"}, with "gesture":true|false
  // when the engine judged whether the user asked for it.
  static void emit(const nlohmann::json& line) {
    std::string text = line.dump() + "\n";
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
  }

  static gboolean on_control_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (condition & (G_IO_HUP | G_IO_ERR)) {
      if (!(condition & G_IO_IN)) return G_SOURCE_REMOVE;
    }
    gchar* line = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF) return G_SOURCE_REMOVE;
    if (status != G_IO_STATUS_NORMAL || line == nullptr) return G_SOURCE_CONTINUE;
    auto parsed = parse_json(std::string_view(line, length));
    g_free(line);
    if (!parsed || !parsed->is_object()) return G_SOURCE_CONTINUE;
    const nlohmann::json& command = *parsed;
    nlohmann::json id = command.value("id", nlohmann::json(nullptr));
    if (command.contains("close")) {
      emit({{"id", id}, {"ok", true}, {"value", nullptr}});
      if (command["close"] == "window-manager") {
        // The request a window manager's close button sends, through the
        // event queue as it would arrive.
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(self->window))));
        event->any.send_event = TRUE;
        gdk_event_put(event);
        gdk_event_free(event);
      } else {
        self->close();
      }
      return G_SOURCE_CONTINUE;
    }
    std::string js = command.value("js", "");
    auto* heap_id = new nlohmann::json(id);
    webkit_web_view_call_async_javascript_function(
        self->view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user) {
          std::unique_ptr<nlohmann::json> id(static_cast<nlohmann::json*>(user));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            emit({{"id", *id}, {"ok", false}, {"error", error ? error->message : "failed"}});
            g_clear_error(&error);
            return;
          }
          nlohmann::json out = nullptr;
          if (!jsc_value_is_undefined(value)) {
            if (char* text = jsc_value_to_json(value, 0)) {
              std::string why;
              auto parsed = parse_json(std::string_view(text), &why);
              out = parsed ? std::move(*parsed) : nlohmann::json("unreadable answer: " + why);
              g_free(text);
            }
          }
          g_object_unref(value);
          emit({{"id", *id}, {"ok", true}, {"value", out}});
        },
        heap_id);
    return G_SOURCE_CONTINUE;
  }
#endif
};

GtkShell::GtkShell(int argc, char** argv) : state_(std::make_unique<State>()) {
  for (int i = 0; i < argc; ++i) state_->argv.emplace_back(argv[i]);
  state_->self_path = running_executable().string();
}

GtkShell::~GtkShell() = default;

std::optional<std::string> GtkShell::open() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
      return std::string("no display: set DISPLAY or WAYLAND_DISPLAY to start the desktop program");
    }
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
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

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
  g_signal_connect(s.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* st = static_cast<State*>(data);
                     st->window = nullptr;
                     st->view = nullptr;
                     if (st->loop) g_main_loop_quit(st->loop);
                   }),
                   &s);

  s.loop = g_main_loop_new(nullptr, FALSE);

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

  gdk_event_handler_set(State::on_gdk_event, &s, nullptr);
  guint instance_watch = 0;
  if (run.instance) {
    instance_watch = g_unix_fd_add(
        run.instance->listen_fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
          auto* st = static_cast<State*>(data);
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
  if (!s.executor_owned->wait_idle(deadline)) {
    std::cerr << "quillmark: a bridge command was still running at close; exiting without waiting for it" << std::endl;
    std::fflush(nullptr);
    if (s.restart_requested && !s.argv.empty()) s.restart_now();
    std::_Exit(s.exit_code);
  }
  // The workers finish what they hold before anything they use goes away.
  s.executor = nullptr;
  s.executor_owned.reset();
  if (s.window) gtk_widget_destroy(GTK_WIDGET(s.window));
  g_main_loop_unref(s.loop);
  s.loop = nullptr;
  g_object_unref(context);
  s.run = nullptr;

  if (s.setup_error) return *s.setup_error;
  if (s.restart_requested && !s.argv.empty()) {
    s.restart_now();
    return 1;
  }
  return s.exit_code;
}

}  // namespace quill
