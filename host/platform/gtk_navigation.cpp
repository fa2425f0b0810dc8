// Where the web view may go: the app origin stays in the view, a link the
// user follows opens in the browser, anything else is refused; and page
// dialogs that never hold the page.
#include "gtk_state.h"

#include <iostream>

#include "startup/app_context.h"

namespace quill {

const char* GtkShell::State::verdict_name(NavigationVerdict v) {
  return v == NavigationVerdict::OpenInBrowser ? "browser" : v == NavigationVerdict::Refuse ? "refused" : "allowed";
}

// Outside test builds the body is empty, hence the maybe_unused marks. The gesture is written only
// when the caller passes one: decide does, the response branch of on_decide_policy does not.
void GtkShell::State::note_navigation([[maybe_unused]] const char* uri, [[maybe_unused]] const char* verdict,
                            [[maybe_unused]] std::optional<bool> user_gesture) {
#ifdef QUILL_TESTING
  nlohmann::json line = {{"event", "navigation"}, {"uri", uri}, {"verdict", verdict}};
  if (user_gesture) line["gesture"] = *user_gesture;
  emit(line);
#endif
}

// Launched asynchronously so that the main loop keeps turning while the browser starts. A failure
// is only logged; the page is not told.
void GtkShell::State::open_in_browser(const std::string& uri) {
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

// TRUE tells WebKit the decision was settled here, FALSE leaves it to the default handling. It is
// asked about the action before a navigation or new window, and again about the response once one
// arrives.
gboolean GtkShell::State::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Images, scripts and documents of inner frames pass here; only the top document's own
    // response is judged below.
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
  // A request for a new window goes through the same rules as a plain navigation, with the flag
  // telling them apart.
  if (decide(action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) == NavigationVerdict::Allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null means no second web view is made, even on an Allow verdict. decide is called for
// its side effect alone, which is to hand a link to the browser.
GtkWidget* GtkShell::State::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  decide(action, /*new_window=*/true);
  return nullptr;
}

// Judges the action and also carries the verdict out, so a second call for the same action would
// open the link twice. Allow returns before anything is noted, so navigation within the app origin
// emits no event.
NavigationVerdict GtkShell::State::decide(WebKitNavigationAction* action, bool new_window) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  const NavigationVerdict verdict = decide_navigation({target, new_window, user_gesture}, kAppOrigin);
  if (verdict == NavigationVerdict::Allow) return verdict;
  note_navigation(target.c_str(), verdict_name(verdict), user_gesture);
  if (verdict == NavigationVerdict::OpenInBrowser) open_in_browser(target);
  return verdict;
}

// TRUE keeps WebKit from showing its own dialog, so the script gets its answer at once. A confirm
// answers false, a before-unload question answers true and lets the page go, an alert just
// returns, and a prompt yields null as no text is set.
gboolean GtkShell::State::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
    default: break;
  }
  return TRUE;
}

}  // namespace quill
