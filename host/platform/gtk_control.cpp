// The test-only control channel: JSON lines on standard input drive the
// page, and the host's events go out on standard output.
#include "gtk_state.h"

#include <cstdio>

#include "text/json_text.h"

#ifdef QUILL_TESTING

namespace quill {

// Writes one event or answer as one line: an unindented dump holds no raw line break, since those
// inside strings are escaped, so the newline added here ends the message. The flush matters when
// the output is a pipe, where stdio would otherwise hold the line back.
void GtkShell::State::emit(const nlohmann::json& line) {
  std::string text = line.dump() + "\n";
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

gboolean GtkShell::State::on_control_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* self = static_cast<State*>(data);
  if (condition & (G_IO_HUP | G_IO_ERR)) {
    // A hang-up can arrive with lines still unread; the watch stays until those are taken.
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
    // Acknowledged before closing, because closing can end the loop.
    emit({{"id", id}, {"ok", true}, {"value", nullptr}});
    if (command["close"] == "window-manager") {
      // The request a window manager's close button sends, through the
      // event queue as it would arrive.
      GdkEvent* event = gdk_event_new(GDK_DELETE);
      // gdk_event_free releases the event's window, so the event needs a reference of its own.
      // gdk_event_put queues a copy, which is why this one is freed here.
      event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(self->window))));
      event->any.send_event = TRUE;
      gdk_event_put(event);
      gdk_event_free(event);
    } else {
      self->close();
    }
    return G_SOURCE_CONTINUE;
  }
  // The text runs as the body of an async function, so it must return its result:
  // {"id":7,"js":"return 1+2"} is answered by {"id":7,"ok":true,"value":3}.
  std::string js = command.value("js", "");
  // The id has to outlive this call, so it goes on the heap; the callback's unique_ptr frees it on
  // both of its ways out.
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
        // Undefined has no JSON form and is answered as null.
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

}  // namespace quill

#endif
