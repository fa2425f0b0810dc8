#pragma once
// Where the main window's web view may go. The view shows the interface from
// the app origin and nothing else: a page of another origin in it would run
// with the window's permissions and could pass itself off as the program.
// An http(s) link the user follows opens in the system's browser instead.

#include <string_view>

namespace quill {

enum class NavigationVerdict {
  Allow,          // load it in the view
  OpenInBrowser,  // hand the address to the system's browser; the view stays
  Refuse,         // nothing happens
};

struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;    // a link with a target, window.open
  bool user_gesture = false;  // started by the user's click or key press
};

// Addresses of the app origin load; so do empty frames (about:blank,
// about:srcdoc). An http(s) address opens in the browser when the user asked
// for it and is refused otherwise. A data: or blob: address the user asked
// for loads (a download link; as a document it is saved rather than shown,
// see below). A new window never opens in the program.
NavigationVerdict decide_navigation(const NavigationRequest& request, std::string_view app_origin);

enum class DocumentVerdict {
  Show,      // the app origin's own page
  Download,  // a data: or blob: document: saved as a file, never shown
  Refuse,
};

// What becomes of a response that is about to be shown as the view's
// top-level document.
DocumentVerdict decide_main_document(std::string_view uri, std::string_view app_origin);

}  // namespace quill
