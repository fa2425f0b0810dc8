// The main window: its buttons' commands, its closing (the page has its say
// first), its edges and drags while it has no frame, and restarting.
#include "gtk_state.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <iostream>

#include "startup/app_context.h"

namespace quill {

namespace {

GdkWindowEdge to_gdk(WindowEdge e) {
  switch (e) {
    case WindowEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::East: return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::West: return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case WindowEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    // SouthEast lands here, and so would Inside, which GDK has no edge for; a caller has to rule
    // Inside out first, as on_press does.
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
    // Inside has no cursor name and gives null, so on_motion asks for a name only once it knows
    // the pointer is on an edge.
    default: return nullptr;
  }
}

}  // namespace

void GtkShell::State::minimize() {
  if (window) gtk_window_iconify(window);
}

bool GtkShell::State::is_maximized() const { return window && gtk_window_is_maximized(window); }

void GtkShell::State::toggle_maximize() {
  if (!window) return;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

// Unlike toggle_maximize, this one obeys the configuration: a window that is not both resizable
// and maximizable stays as it is. The configuration is read before the window is tested, so run
// must be set by then.
void GtkShell::State::internal_toggle_maximize() {
  const auto& w = run->context.config.main_window;
  if (window && w.resizable && w.maximizable) toggle_maximize();
}

void GtkShell::State::close() {
  // An open folder picker is modal: while it holds the input, GTK drops
  // the main window's close request, and the program would not end.
  // Closing the window closes its pickers (their calls stay unanswered:
  // the page goes with the window).
  for (GtkFileChooserNative* chooser : std::vector<GtkFileChooserNative*>(choosers))
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
  // A repeated close request stops inside begin_close, since mark_closing lets only the first one
  // through.
  begin_close();
}

// Sees GDK events before GTK does. A delete event for the main window is turned into close() while
// pickers are open, because GTK would drop it; everything else must be passed on to
// gtk_main_do_event, or the widgets would never receive it.
void GtkShell::State::on_gdk_event(GdkEvent* event, gpointer data) {
  auto* self = static_cast<State*>(data);
  if (event->type == GDK_DELETE && self->window && !self->choosers.empty() &&
      event->any.window == gtk_widget_get_window(GTK_WIDGET(self->window))) {
    self->close();
    return;
  }
  gtk_main_do_event(event);
}

gboolean GtkShell::State::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<State*>(data)->close();
  return TRUE;  // the window goes once the page has had its say
}

// Both ways into closing meet here. After begin_close, on_view_close calls it again and gets
// false, leaving the first timer running; when a script closes the page, on_view_close comes first
// and starts the timer itself.
bool GtkShell::State::mark_closing() {
  if (closing) return false;
  closing = true;
  close_started = std::chrono::steady_clock::now();
  // With no window or no view there is no page to wait for, so no timer is set and begin_close
  // finishes directly.
  if (window && view) close_timer = g_timeout_add(static_cast<guint>(kPageCloseLimit.count()), on_close_timeout, this);
  return true;
}

void GtkShell::State::begin_close() {
  if (!mark_closing()) return;
  if (!window || !view) {
    finish_close();
    return;
  }
  // Runs the before-unload handlers; WebKit then signals the close, and on_view_close carries on
  // from there.
  webkit_web_view_try_close(view);
}

gboolean GtkShell::State::on_close_timeout(gpointer data) {
  auto* self = static_cast<State*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first to keep finish_close
  // from removing it as well.
  self->close_timer = 0;
  std::cerr << "quillmark: the page did not finish its writes in time; closing without them" << std::endl;
  self->finish_close();
  return G_SOURCE_REMOVE;
}

void GtkShell::State::on_view_close(WebKitWebView* view, gpointer data) {
  auto* self = static_cast<State*>(data);
  self->mark_closing();
  // Waits for the promise of the page's pending writes. A page that does not define the function
  // returns null at once and closes without delay.
  webkit_web_view_call_async_javascript_function(
      view, "if (window.__quillCloseSettled) await window.__quillCloseSettled(); return null;", -1, nullptr,
      nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer user) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        g_clear_error(&error);
        // Reached on success and on a script error alike: the result is dropped, since only the
        // end of the wait matters.
        static_cast<State*>(user)->finish_close();
      },
      self);
}

void GtkShell::State::finish_close() {
  // When the page settles before the limit, the timer is still pending and must not fire after the
  // window is gone.
  if (close_timer) g_source_remove(close_timer);
  close_timer = 0;
  if (window) {
    gtk_widget_destroy(GTK_WIDGET(window));  // its "destroy" ends the loop
  } else if (loop) {
    g_main_loop_quit(loop);
  }
}

void GtkShell::State::present() {
  if (!window) return;
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // The window manager gives the focus only to a request as recent as the
  // user's last action; the server's own clock makes it the most recent.
  if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
  gtk_window_deiconify(window);
  gtk_window_present_with_time(window, time);
}

// The window manager takes over a drag from the press that began it, so this works only while the
// button recorded by on_press is still down.
void GtkShell::State::start_dragging() {
  if (!window || !press.down) return;
  gtk_window_begin_move_drag(window, static_cast<gint>(press.button), press.x_root, press.y_root, press.time);
}

// The coordinates are relative to the web view, whose allocation gives the size. A maximized or
// fixed-size window has no edges to pull, so every point counts as Inside.
WindowEdge GtkShell::State::edge_at(double x, double y) const {
  if (!window || gtk_window_is_maximized(window) || !run->context.config.main_window.resizable) {
    return WindowEdge::Inside;
  }
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(view), &a);
  return window_edge_at(x, y, a.width, a.height, kResizeBorder);
}

gboolean GtkShell::State::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<State*>(data);
  // GDK reports a double click as an extra event after the plain presses; skipping it leaves the
  // recorded press untouched.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  self->press = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                      event->time, true};
  if (event->button == GDK_BUTTON_PRIMARY) {
    WindowEdge edge = self->edge_at(event->x, event->y);
    if (edge != WindowEdge::Inside) {
      gtk_window_begin_resize_drag(self->window, to_gdk(edge), static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                   event->time);
      // Stops the event here, so that the page does not take the start of a resize for a click.
      return TRUE;
    }
  }
  return FALSE;
}

gboolean GtkShell::State::on_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<State*>(data)->press.down = false;
  return FALSE;
}

gboolean GtkShell::State::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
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
  // Resets the cursor only if an edge had set it; doing so on every motion would wipe out the
  // cursor the page chose.
  if (self->edge_cursor) {
    gdk_window_set_cursor(gdk, nullptr);
    self->edge_cursor = false;
  }
  return FALSE;
}

void GtkShell::State::restart_now() {
  std::vector<char*> args;
  // The pointers lead into the strings of argv, which must stay unchanged until execv has read
  // them.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  execv(self_path.empty() ? "/proc/self/exe" : self_path.c_str(), args.data());
  std::cerr << "quillmark: restart failed" << std::endl;
}

// The code is only stored; the process goes on until the page has had its say. During a close
// already under way, the new code replaces the old one and nothing else restarts.
void GtkShell::State::exit(int code) {
  exit_code = code;
  begin_close();
}

void GtkShell::State::restart() {
  restart_requested = true;
  exit(0);
}

}  // namespace quill
