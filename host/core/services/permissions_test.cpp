/*
 * Runs one table of window, origin and command name against a small shared allow list and checks
 * both the verdict and the exact refusal text. check() answers nothing when the call may go on and
 * the text for the page when it may not, so an empty optional is the good case here. A last test
 * pins the wording for unknown commands and the rule that tells service commands from the host's
 * own.
 */
#include "permissions.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

// Built on the first call and shared by the rows, which works because checking does not change the
// list.
const CommandAllowList& list() {
  static const CommandAllowList l("main", "quill://localhost",
                                  {"window.minimize", "window.toggle_maximize", "window.close",
                                   "window.start_dragging", "window.internal_toggle_maximize", "dialog.open",
                                   "fs.write_file", "app.version"});
  return l;
}

struct Case {
  const char* window;
  const char* origin;
  const char* name;
  const char* refusal;  // nullptr: allowed
};

TEST(CommandAllowList, ChecksWindowOriginAndName) {
  // Refused rows mostly differ from an allowed one in a single part. Matching is exact: a trailing
  // slash on the origin or a capital in the name is enough to refuse.
  const Case cases[] = {
      {"main", "quill://localhost", "window.minimize", nullptr},
      {"main", "quill://localhost", "window.start_dragging", nullptr},
      {"main", "quill://localhost", "window.internal_toggle_maximize", nullptr},
      {"main", "quill://localhost", "dialog.open", nullptr},
      {"main", "quill://localhost", "window.set_title", "Command window.set_title not allowed by ACL"},
      {"main", "quill://localhost", "dialog.save", "Command dialog.save not allowed by ACL"},
      {"main", "quill://localhost", "fs.size", "Command fs.size not allowed by ACL"},
      {"main", "quill://localhost", "Window.minimize", "Command Window.minimize not allowed by ACL"},
      {"other", "quill://localhost", "window.minimize", "Command window.minimize not allowed by ACL"},
      {"main", "https://evil.example", "app.version", "Command app.version not allowed by ACL"},
      {"main", "quill://localhost/", "app.version", "Command app.version not allowed by ACL"},
      {"main", "quill://localhost.evil", "app.version", "Command app.version not allowed by ACL"},
      // Bare names are the host's own commands; the list does not judge them.
      {"main", "quill://localhost", "allow_export_dir", nullptr},
      {"main", "quill://localhost", "allow_export_dir2", nullptr},
  };
  for (const auto& c : cases) {
    auto got = list().check(c.window, c.origin, c.name);
    if (c.refusal) {
      // ASSERT rather than EXPECT, because the next line dereferences got, which must not happen
      // when it is empty.
      ASSERT_TRUE(got.has_value()) << c.name << " from " << c.window << " " << c.origin;
      EXPECT_EQ(*got, c.refusal);
    } else {
      EXPECT_FALSE(got.has_value()) << c.name << ": " << got.value_or("");
    }
  }
}

TEST(CommandAllowList, Texts) {
  EXPECT_EQ(not_found_text("Allow_export_dir"), "Command Allow_export_dir not found");
  EXPECT_TRUE(is_service_command("fs.mkdir"));
  EXPECT_FALSE(is_service_command("allow_export_dir"));
}

}  // namespace
}  // namespace quill
