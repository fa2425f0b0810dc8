#pragma once
// What the parts of the GTK shell share: the state of the running window and
// web view, and the callbacks each part defines in a file of its own:
// gtk_window.cpp (the window, its closing, edges and drags, restarting),
// gtk_dialogs.cpp (folder pickers), gtk_schemes.cpp (the app and ipc
// schemes: the embedded interface and bridge calls), gtk_navigation.cpp
// (where the view may go, page dialogs) and gtk_control.cpp (the test-only
// control channel). gtk_shell.cpp builds the window and the web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/body_pieces.h"
#include "bridge/read_pieces.h"
#include "bridge/transport.h"
#include "bridge/worker_pool.h"
#include "gtk_shell.h"
#include "startup/navigation.h"
#include "startup/window_edges.h"

namespace quill {

constexpr int kResizeBorder = 6;
// The largest body read whole before its command runs (JSON arguments);
// file writes take theirs as a stream and have no such limit.
constexpr std::size_t kMaxHeldBody = 64u << 20;
// How long a closing window waits for the page's last writes.
constexpr std::chrono::milliseconds kPageCloseLimit{1000};

// Runs a task on the GLib main context from any thread.
void invoke_on_main(std::function<void()> task);

class GtkExecutor final : public Executor {
 public:
  GtkExecutor() : pool_(std::max(2u, std::min(4u, std::thread::hardware_concurrency()))) {}
  void post_main(std::function<void()> task) override { invoke_on_main(std::move(task)); }
  void post_worker(std::function<void()> task) override { pool_.post(std::move(task)); }
  bool wait_idle(std::chrono::steady_clock::time_point deadline) { return pool_.wait_idle(deadline); }

 private:
  WorkerPool pool_;
};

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
  // The page is told it is about to go (its before-unload handlers run: the
  // canvas and the key vault write what is pending) and the window stays
  // until the writes the handlers started have settled, at most
  // kPageCloseLimit. A page that does not answer is not waited for.
  bool closing = false;
  std::chrono::steady_clock::time_point close_started{};
  guint close_timer = 0;

  // A bridge call while its body is read.
  struct PendingCall {
    State* shell;
    WebKitURISchemeRequest* request;
    BridgeRequest call;
    GInputStream* body = nullptr;
  };

  // ---- the window, its closing, edges and drags, restarting (gtk_window.cpp) ----
  void minimize() override;
  bool is_maximized() const override;
  void toggle_maximize() override;
  void internal_toggle_maximize() override;
  void close() override;
  // A close request from the window manager goes the same way.
  static void on_gdk_event(GdkEvent* event, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  // Notes the close and bounds the wait for the page; false when it was already under way.
  bool mark_closing();
  void begin_close();
  static gboolean on_close_timeout(gpointer data);
  // The page's before-unload handlers have run (or a script closed the page).
  static void on_view_close(WebKitWebView* view, gpointer data);
  void finish_close();
  // Brings the main window to the front for a later start on this profile.
  void present();
  void start_dragging() override;
  WindowEdge edge_at(double x, double y) const;
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
  // Replaces this process with the same executable and arguments; returns
  // only when that fails.
  void restart_now();
  void exit(int code) override;
  void restart() override;

  // ---- folder pickers (gtk_dialogs.cpp) ----
  void pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) override;

  // ---- the app and ipc schemes (gtk_schemes.cpp) ----
  void send(const std::string& channel, const nlohmann::json& payload) override;
  static void on_app_request(WebKitURISchemeRequest* request, gpointer data);
  static void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                     std::vector<std::uint8_t> body, const std::vector<std::pair<std::string, std::string>>& headers);
  static void finish_answer(WebKitURISchemeRequest* request, BridgeAnswer answer);
  static void reply(WebKitURISchemeRequest* request, BridgeResponse response);
  // Answers the call (and lets the request go). A streamed answer is read a
  // piece at a time on a worker: its first piece now, the rest as the page
  // asks for them.
  void answer(WebKitURISchemeRequest* request, BridgeResponse response);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data);
  // Reads the body in chunks without blocking the main thread.
  static void read_more(PendingCall* pending);
  static void dispatch(PendingCall* pending);
  static void done(PendingCall* pending);

  // ---- where the view may go (gtk_navigation.cpp) ----
  static const char* verdict_name(NavigationVerdict v);
  static void note_navigation([[maybe_unused]] const char* uri, [[maybe_unused]] const char* verdict,
                              [[maybe_unused]] std::optional<bool> user_gesture = std::nullopt);
  // The system's handler for the address (the default browser for http and https).
  static void open_in_browser(const std::string& uri);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  // window.open(): never a second view; an http(s) address the user asked
  // for opens in the browser.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer);
  // Decides on a navigation and carries out what is not Allow.
  static NavigationVerdict decide(WebKitNavigationAction* action, bool new_window);
  // alert(), confirm() and prompt() show nothing and answer at once: confirm
  // is false, prompt null. Leaving the page is never held up.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);

#ifdef QUILL_TESTING

  // ---- test-only control channel: JSON lines on standard input (gtk_control.cpp) ----
  // {"id":1,"js":"return document.title"} -> {"id":1,"ok":true,"value":...}
  // {"id":2,"close":true}                 -> closes the main window
  // {"id":2,"close":"window-manager"}     -> the same, asked as a window manager asks
  // The host also prints {"event":"loaded","uri":...}, {"event":"window","xid":...} and,
  // for each navigation it does not let the view make,
  // {"event":"navigation","uri":...,"verdict":"refused"|"browser"|"download"}, with "gesture":true|false
  // when the engine judged whether the user asked for it.
  static void emit(const nlohmann::json& line);
  static gboolean on_control_input(GIOChannel* channel, GIOCondition condition, gpointer data);
#endif
};

}  // namespace quill
