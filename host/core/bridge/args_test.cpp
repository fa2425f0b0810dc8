/*
 * Checks the argument errors word for word, since the page sees these texts. Requests are built in
 * memory and handed to CallArgs::of, or a JSON value is passed straight to CallArgs::view. The
 * first test sends many bodies through one required read, and the second follows optional members
 * into a nested object. Failures are compared through error_of, which gives a success a text of
 * its own.
 */
#include "args.h"

#include <gtest/gtest.h>

#include "dispatcher.h"

namespace quill {
namespace {

// The content type is a parameter so that a case can send the same bytes as a raw body. With
// application/octet-stream, even well-formed JSON is refused.
BridgeRequest json_call(std::string name, std::string body, std::string content_type = "application/json") {
  BridgeRequest r;
  r.name = std::move(name);
  r.content_type = std::move(content_type);
  r.body.assign(body.begin(), body.end());
  return r;
}

template <class T>
std::string error_of(const Result<T>& r) {
  // An unexpected success shows up as "<ok>" in the comparison, where reading error() from it
  // would be wrong.
  return r ? "<ok>" : r.error();
}

TEST(CallArgs, RequiredStringErrors) {
  struct Case {
    std::string content_type, body, error;
  };
  const std::string prefix = "invalid args `path` for command `allow_export_dir`: ";
  // The brackets balance, so the text is valid JSON and only its depth can be the ground for
  // refusal. A parser that recursed without a limit could run out of stack on it.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::vector<Case> cases = {
      {"application/json", "{}", prefix + "command allow_export_dir missing required key path"},
      {"application/json", "", prefix + "command allow_export_dir missing required key path"},
      {"application/json", "null", prefix + "command allow_export_dir missing required key path"},
      {"application/json", R"({"path":7})", prefix + "invalid type: integer `7`, expected a string"},
      {"application/json", R"({"path":-7.5})", prefix + "invalid type: floating point `-7.5`, expected a string"},
      {"application/json", R"({"path":null})", prefix + "invalid type: null, expected a string"},
      {"application/json", R"({"path":true})", prefix + "invalid type: boolean `true`, expected a string"},
      {"application/json", R"({"path":["/x"]})", prefix + "invalid type: sequence, expected a string"},
      {"application/json", R"({"path":{"p":"/x"}})", prefix + "invalid type: map, expected a string"},
      {"application/json", "[1]", prefix + "invalid type: sequence, expected a map of arguments"},
      {"application/json", R"("/x")", prefix + "invalid type: string \"/x\", expected a map of arguments"},
      {"application/json", "{oops", prefix + "the arguments are not valid JSON"},
      {"application/json", R"({"path":)" + deep + "}", prefix + "the arguments are nested more than 64 levels deep"},
      {"application/octet-stream", R"({"path":"/x"})", prefix + "the call carries a raw body, not JSON arguments"},
  };
  for (const auto& c : cases) {
    // The CallArgs is a temporary that is gone after this statement. The result can be kept
    // because string returns a copy of the text, not a reference into the document.
    auto got = CallArgs::of(json_call("allow_export_dir", c.body, c.content_type)).string("path");
    // Only the first 60 bytes are printed, as the deep case alone is over 200,000 bytes long.
    EXPECT_EQ(error_of(got), c.error) << c.body.substr(0, 60);
  }
  auto good = CallArgs::of(json_call("allow_export_dir", R"({"path":"/srv/out"})")).string("path");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, "/srv/out");
}

TEST(CallArgs, OptionalMembersAndNestedOptions) {
  // The nested values each take a different path through the integer read: 14 fits,
  // 18446744073709551615 fits only in 64 unsigned bits, and "x" is no number at all. "gone" is
  // present but null, to be told apart from a member that is not there.
  const CallArgs args = CallArgs::of(json_call(
      "fs.mkdir", R"({"path":"/a","gone":null,"options":{"recursive":"yes","baseDir":14,"big":18446744073709551615,"title":"x"}})"));
  // The first star opens the Result and leaves the optional, so this checks both that the read
  // succeeded and that it found nothing.
  EXPECT_EQ(*args.optional_string("gone"), std::nullopt);
  EXPECT_EQ(*args.optional_bool("missing"), std::nullopt);
  auto options = args.optional_object("options");
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(*options->optional_integer("baseDir"), std::optional<std::int64_t>(14));
  // A nested member's error names the member that holds it.
  EXPECT_EQ(error_of(options->optional_bool("recursive")),
            "invalid args `options` for command `fs.mkdir`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(error_of(options->optional_integer("big")),
            "invalid args `options` for command `fs.mkdir`: invalid type: integer `18446744073709551615`, expected an integer");
  EXPECT_EQ(error_of(options->optional_integer("title")),
            "invalid args `options` for command `fs.mkdir`: invalid type: string \"x\", expected an integer");
  EXPECT_EQ(error_of(args.optional_object("path")),
            "invalid args `path` for command `fs.mkdir`: invalid type: string \"/a\", expected a map");
  // A missing object is no error: it reads as an empty one, and reads inside it find nothing.
  // Callers can therefore ask for options without first checking that any were sent.
  auto absent = args.optional_object("nothing");
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent->optional_bool("recursive"), std::nullopt);

  const std::string long_text(300, 'x');
  // The JSON value is a temporary that lives until the end of the full expression, just long
  // enough for the view and its read. The error text is a string of its own and does not depend on
  // it.
  EXPECT_EQ(error_of(CallArgs::view("fs.mkdir", nlohmann::json{{"path", 1}, {"options", long_text}}).optional_object("options")),
            "invalid args `options` for command `fs.mkdir`: invalid type: string \"" + std::string(64, 'x') +
                "\"…, expected a map")
      << "long texts are cut";
}

}  // namespace
}  // namespace quill
