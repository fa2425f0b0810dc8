/*
 * Checks the depth limit of the JSON parser from both sides: documents at 64 levels must come
 * through whole, and deeper ones must be refused with the right reason, even when they are large
 * enough to overflow the stack of a recursive reader.
 */
#include "json_text.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

// `levels` nested arrays around a number: "[[[1]]]" has three levels.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }
// The same with objects: {"a":{"a":1}} has two levels.
std::string nested_objects(std::size_t levels) {
  std::string out;
  for (std::size_t i = 0; i < levels; ++i) out += R"({"a":)";
  return out + "1" + std::string(levels, '}');
}

TEST(JsonText, RefusesDocumentsNestedPastTheLimit) {
  struct Case {
    std::string text;
    bool accepted;
    std::string error;
  };
  // Spells out 64, so the cases on either side of the limit, 64 and 65, are tied to the default
  // depth.
  const std::string too_deep = "nested more than 64 levels deep";
  const Case cases[] = {
      {"{}", true, ""},
      {"null", true, ""},
      {nested_arrays(63), true, ""},
      {nested_arrays(64), true, ""},
      {nested_objects(64), true, ""},
      {nested_arrays(65), false, too_deep},
      {nested_objects(65), false, too_deep},
      {R"({"ok":[1,2],"deep":)" + nested_arrays(65) + "}", false, too_deep},
      {nested_arrays(100'000), false, too_deep},
      {nested_objects(200'000), false, too_deep},
      {nested_arrays(1'000'000), false, too_deep},
      // Unclosed: refused as too deep before the end is reached.
      {std::string(1'000'000, '['), false, too_deep},
      {"[1,", false, "not valid JSON"},
      {"", false, "not valid JSON"},
  };
  for (const auto& c : cases) {
    std::string why;
    auto got = parse_json(c.text, &why);
    // Prints only the first 40 characters, since some of the texts are more than a million
    // characters long.
    EXPECT_EQ(got.has_value(), c.accepted) << c.text.substr(0, 40) << " (" << c.text.size() << " bytes)";
    // On success the reason must stay untouched, hence the empty text in the accepted cases.
    EXPECT_EQ(why, c.error) << c.text.substr(0, 40);
  }
}

TEST(JsonText, KeepsTheWholeDocumentAtTheLimit) {
  // The outer object is one level and the arrays are 63, which makes exactly 64.
  auto doc = parse_json(R"({"list":[1,{"x":"y"}],"deep":)" + nested_arrays(63) + "}");
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["list"][1]["x"], "y");
  const nlohmann::json* at = &(*doc)["deep"];
  int levels = 0;
  // Steps into the first element until it meets the number, counting the arrays that survived the
  // parse.
  while (at->is_array()) {
    at = &(*at)[0];
    ++levels;
  }
  EXPECT_EQ(levels, 63);
  EXPECT_EQ(*at, 1);

  // Takes the overload for bytes; dumping gives back the same text because the input has no
  // spaces.
  const std::string text = nested_arrays(64);
  auto bytes = parse_json(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->dump(), text) << "copied and dumped at the limit";
}

}  // namespace
}  // namespace quill
