/*
 * Tables of addresses with the expected verdict, for navigations and for top-level documents. The
 * first varies the address, the new-window flag and the user gesture, since the same address can
 * be refused to a script and opened for a click. The second has no gesture to vary, because a
 * document is judged by its address alone.
 */
#include "navigation.h"

#include <gtest/gtest.h>

#include <string>

namespace quill {
namespace {

// Written out here, so a change to kAppOrigin does not reach these tests.
constexpr const char* kOrigin = "quillmark://localhost";

TEST(Navigation, TheViewStaysOnTheAppOrigin) {
  using V = NavigationVerdict;
  struct Case {
    // Owns the text that the request's string_view points to, so it stays valid during the call.
    std::string uri;
    bool new_window, gesture;
    V want;
  };
  const Case cases[] = {
      {"quillmark://localhost/", false, false, V::Allow},
      {"quillmark://localhost/projects?x=1", false, false, V::Allow},
      {"quillmark://localhost", false, false, V::Allow},
      {"QUILLMARK://LOCALHOST/discover", false, false, V::Allow},
      {"about:blank", false, false, V::Allow},
      // Scripts cannot take the view anywhere else.
      {"http://127.0.0.1:8080/", false, false, V::Refuse},
      {"https://example.com/", false, false, V::Refuse},
      {"quillmark://localhost.example.com/", false, false, V::Refuse},
      {"quillmark://localhost@example.com/", false, false, V::Refuse},
      {"ipc://localhost/fs.read_text_file", false, false, V::Refuse},
      {"file:///etc/passwd", false, false, V::Refuse},
      {"data:text/html,<b>x</b>", false, false, V::Refuse},
      {"blob:quillmark://localhost/1", false, false, V::Refuse},
      // A link the user follows.
      {"https://example.com/video.mp4", false, true, V::OpenInBrowser},
      {"HTTP://example.com/", false, true, V::OpenInBrowser},
      {"data:audio/mpeg;base64,AAAA", false, true, V::Allow},
      {"blob:quillmark://localhost/1", false, true, V::Allow},
      {"file:///etc/passwd", false, true, V::Refuse},
      {"mailto:someone@example.com", false, true, V::Refuse},
      {"quillmark://localhost/discover", false, true, V::Allow},
      // New windows never open in the program.
      {"https://example.com/image.png", true, true, V::OpenInBrowser},
      {"https://example.com/image.png", true, false, V::Refuse},
      {"quillmark://localhost/discover", true, true, V::Refuse},
      {"data:image/png;base64,AAAA", true, true, V::Refuse},
      {"", false, true, V::Refuse},
  };
  for (const auto& c : cases) {
    // The braces fill NavigationRequest by position. The two flags have the same type, so swapping
    // them would compile and quietly test the wrong case.
    EXPECT_EQ(decide_navigation({c.uri, c.new_window, c.gesture}, kOrigin), c.want)
        << c.uri << " new_window=" << c.new_window << " gesture=" << c.gesture;
  }
}

TEST(Navigation, OnlyTheAppOriginIsShownAsTheDocument) {
  using D = DocumentVerdict;
  // The data: and blob: rows show the second half of the rule: a click may load them in the table
  // above, yet as a document they are saved, never shown.
  const std::pair<std::string, D> cases[] = {
      {"quillmark://localhost/discover", D::Show},
      {"about:blank", D::Show},
      {"data:text/html,<b>x</b>", D::Download},
      {"blob:quillmark://localhost/1", D::Download},
      {"https://example.com/", D::Refuse},
      {"quillmark://localhost.example.com/", D::Refuse},
  };
  for (const auto& [uri, want] : cases) EXPECT_EQ(decide_main_document(uri, kOrigin), want) << uri;
}

}  // namespace
}  // namespace quill
