// The smallest window of the same web-view library showing the built
// interface: one GTK window, one web view, the interface's files served from
// a folder on a custom scheme of the same kind as the program's. The memory
// benchmark compares the program with it.
//
//   minimal_view <dist folder> <data folder>
//
// Prints "ready" once the start page has rendered, then "first-content" with
// the time of its first contentful paint, and runs until its standard input
// closes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

// Root folder that on_request puts in front of each request path. main fills it from the first
// argument before the main loop runs, and nothing writes it afterwards.
std::string g_dist;

// Compares the end of the name exactly, case included, so "/a.PNG" ends up as
// application/octet-stream. The caller passes the file it finally chose, not the requested path,
// so a route that fell back to index.html is typed text/html.
const char* content_type(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::string e(ext);
    // The size test must come first: the subtraction is unsigned and would wrap around for a path
    // shorter than the ending.
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".webp")) return "image/webp";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::string file = g_dist + path;
  // A path that names no regular file gets the start page, which lets the interface's own routes
  // load: "/discover" with no such file in the folder becomes g_dist + "/index.html".
  if (path == "/" || !g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) file = g_dist + "/index.html";
  gchar* data = nullptr;
  gsize size = 0;
  // This can fail for the fallback page too, for example when the folder has no index.html. The
  // request is still finished, with an error, so the view is not left waiting.
  if (!g_file_get_contents(file.c_str(), &data, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream takes over the buffer and releases it with g_free, so it is not freed here. The
  // request holds its own reference, so ours is dropped after finishing.
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(file));
  g_object_unref(stream);
}

// Once the start page's title is there and the view has reported its first
// contentful paint: "first-content <ms since the epoch>".
gboolean poll_first_content(gpointer view) {
  // The script gives an empty string until both the paint entry and the title element exist.
  // startTime counts from timeOrigin, so 1700000000000 and 250 print 1700000000250.
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view),
      "(() => { const p = performance.getEntriesByName('first-contentful-paint')[0];"
      " return p && document.querySelector('.dp-title') ? String(performance.timeOrigin + p.startTime) : ''; })()",
      -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        char* text = value ? jsc_value_to_string(value) : nullptr;
        if (text && *text) {
          std::printf("first-content %s\n", text);
          std::fflush(stdout);
        } else {
          // A failed evaluation and an empty answer both end here. The next try is scheduled only
          // once this answer is in, so one chain of polls has a single evaluation under way.
          g_timeout_add(50, poll_first_content, source);
        }
        g_free(text);
        if (value) g_object_unref(value);
      },
      nullptr);
  // Ends the timer that made this call; the callback sets up the next one if it is needed.
  return G_SOURCE_REMOVE;
}

// Starts an evaluation and returns at once; the callback decides. The view is opened at "/", so
// the page counts as ready only after its script has moved to "/discover" and put text into the
// root element, which can be later than the end of the load.
gboolean poll_ready(gpointer view) {
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view),
      "location.pathname === '/discover' && !!document.getElementById('root') && "
      "document.getElementById('root').innerText.trim() !== ''",
      -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value && jsc_value_to_boolean(value)) {
          std::puts("ready");
          // Output to a pipe is buffered in blocks, so without the flush a waiting reader would
          // not see the line in time.
          std::fflush(stdout);
          // Starting the second poll from here fixes the order of the two output lines.
          poll_first_content(source);
        } else {
          g_timeout_add(50, poll_ready, source);
        }
        if (value) g_object_unref(value);
      },
      nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: minimal_view <dist folder> <data folder>\n");
    return 2;
  }
  g_dist = argv[1];
  gtk_init(&argc, &argv);
  const std::string data = std::string(argv[2]) + "/data", cache = std::string(argv[2]) + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quillmark");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillmark");
  webkit_web_context_register_uri_scheme(context, "quillmark", on_request, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  // The context can be set only while the view is constructed. A view made without it would use
  // the default context, which has no handler for this scheme.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) poll_ready(v);
                   }),
                   nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  // End of input can show up as readable with zero bytes instead of a hang-up, so readable is
  // watched as well and the bytes are read. Real input is discarded and the watch goes on; end of
  // file or an error leaves the main loop.
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR | G_IO_IN),
                 [](GIOChannel* c, GIOCondition, gpointer) -> gboolean {
                   gchar buf[256];
                   gsize n = 0;
                   if (g_io_channel_read_chars(c, buf, sizeof buf, &n, nullptr) != G_IO_STATUS_NORMAL || n == 0) {
                     gtk_main_quit();
                     return G_SOURCE_REMOVE;
                   }
                   return G_SOURCE_CONTINUE;
                 },
                 nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quillmark://localhost/");
  gtk_main();
  return 0;
}
