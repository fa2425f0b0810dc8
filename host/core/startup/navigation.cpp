/*
 * Judges addresses by their text alone, without loading anything. A navigation is judged first; a
 * data: or blob: address let through there is turned into a download when it reaches
 * decide_main_document.
 */
#include "navigation.h"

#include "text/ascii.h"

namespace quill {

namespace {

// The scheme in lower case, "" when the address has none.
std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  for (std::size_t i = 0; i < colon; ++i) {
    char c = uri[i];
    // Digits and "+-." count only after the first character, so "1a:x" has no scheme.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
  }
  return ascii_lower(uri.substr(0, colon));
}

// The origin itself, or an address on it ("quillmark://localhost/x"; not
// "quillmark://localhost.example/").
bool on_origin(std::string_view uri, std::string_view origin) {
  if (uri.size() < origin.size() || ascii_lower(uri.substr(0, origin.size())) != ascii_lower(origin)) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool empty_frame(std::string_view uri) {
  std::string lower = ascii_lower(uri);
  return lower == "about:blank" || lower == "about:srcdoc";
}

}  // namespace

NavigationVerdict decide_navigation(const NavigationRequest& r, std::string_view app_origin) {
  const std::string scheme = scheme_of(r.uri);
  const bool web = scheme == "http" || scheme == "https";
  // Comes before the origin check, so even the program's own pages are refused a new window.
  if (r.new_window) return web && r.user_gesture ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
  if (on_origin(r.uri, app_origin) || empty_frame(r.uri)) return NavigationVerdict::Allow;
  // From here on the address is foreign, and scripts alone get no further.
  if (!r.user_gesture) return NavigationVerdict::Refuse;
  if (web) return NavigationVerdict::OpenInBrowser;
  if (scheme == "data" || scheme == "blob") return NavigationVerdict::Allow;
  return NavigationVerdict::Refuse;
}

DocumentVerdict decide_main_document(std::string_view uri, std::string_view app_origin) {
  if (on_origin(uri, app_origin) || empty_frame(uri)) return DocumentVerdict::Show;
  const std::string scheme = scheme_of(uri);
  if (scheme == "data" || scheme == "blob") return DocumentVerdict::Download;
  return DocumentVerdict::Refuse;
}

}  // namespace quill
