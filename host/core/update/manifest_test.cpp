/*
 * Feeds small JSON documents through parse_manifest and select_package and compares the chosen URL
 * or the exact error text. Tables hold the cases, so a new rule usually needs one more row.
 * Because whole messages are compared, rewording an error in the parser means changing the
 * matching row here. The date check is also tested directly, with accepted and refused texts side
 * by side.
 */
#include "manifest.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace quill {
namespace {

// Fixed names instead of update_targets(), so the results do not depend on the processor the tests
// are built for.
const std::vector<std::string> kTargets = {"linux-x86_64-elf", "linux-x86_64"};

TEST(Manifest, ParsesAndPicksThePackage) {
  struct Case {
    const char* doc;
    const char* url;  // nullptr: selection fails with `error`
    const char* error;
  };
  // The rows follow the choice step by step: the specific target beats the general one, the
  // general one serves when alone, and the top-level pair serves without platforms. A foreign
  // platform blocks the top-level pair, and half a pair names the missing field.
  const Case cases[] = {
      {R"({"version":"0.1.1","platforms":{"linux-x86_64-elf":{"url":"https://u/elf","signature":"s1"},
          "linux-x86_64":{"url":"https://u/any","signature":"s2"}}})",
       "https://u/elf", nullptr},
      {R"({"version":"0.1.1","platforms":{"linux-x86_64":{"url":"https://u/any","signature":"s2"}}})",
       "https://u/any", nullptr},
      {R"({"version":"0.1.1","url":"https://u/top","signature":"s"})", "https://u/top", nullptr},
      {R"({"version":"0.1.1","platforms":{"windows-x86_64":{"url":"https://u/w","signature":"s"}},
          "url":"https://u/top","signature":"s"})",
       nullptr,
       "none of the platforms `linux-x86_64-elf`, `linux-x86_64` was found in the response's `platforms` object"},
      {R"({"version":"0.1.1"})", nullptr,
       "none of the platforms `linux-x86_64-elf`, `linux-x86_64` was found in the response's `platforms` object"},
      {R"({"version":"0.1.1","url":"https://u/top"})", nullptr, "the release JSON has no `signature` field"},
      {R"({"version":"0.1.1","signature":"s"})", nullptr, "the release JSON has no `url` field"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(json::parse(c.doc));
    // A failure here ends the test, since `*m` below needs a value.
    ASSERT_TRUE(m) << c.doc << ": " << m.error();
    auto p = select_package(*m, kTargets);
    if (c.url) {
      ASSERT_TRUE(p) << p.error();
      EXPECT_EQ(p->url, c.url);
    } else {
      ASSERT_FALSE(p) << c.doc;
      EXPECT_EQ(p.error(), c.error);
    }
  }
  // A single target gets its own wording, without the list of names.
  auto one = select_package(*parse_manifest(json::parse(R"({"version":"1.0.0"})")), {"linux-x86_64"});
  EXPECT_EQ(one.error(), "the platform `linux-x86_64` was not found in the response's `platforms` object");
}

TEST(Manifest, FieldsAndErrors) {
  // Covers the stripped "v", non-ASCII notes with a line break, and a date with both fraction and
  // offset, which is kept as written.
  auto m = parse_manifest(json::parse(
      R"({"version":"v0.2.0","notes":"<b>修复</b>\n第二行","pub_date":"2026-12-01T10:00:00.5+08:00","url":"https://x","signature":"s"})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.2.0");
  EXPECT_EQ(m->notes, "<b>修复</b>\n第二行");
  EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00.5+08:00");
  EXPECT_EQ(m->raw["notes"], "<b>修复</b>\n第二行");

  struct Bad {
    const char* doc;
    const char* error;
  };
  // Each document breaks one rule. The 30th of February has the right shape and fails only on the
  // day table, where February ends at 29.
  const Bad bad[] = {
      {R"([1])", "the release JSON is not an object"},
      {R"({"notes":"x"})", "the release JSON has no `version` text"},
      {R"({"version":1})", "the release JSON has no `version` text"},
      {R"({"version":"latest"})", "the release JSON's `version` is not a semantic version: latest"},
      {R"({"version":"1.0.0","pub_date":"yesterday"})",
       "invalid value for `pub_date`: yesterday is not an RFC 3339 date-time"},
      {R"({"version":"1.0.0","pub_date":"2026-02-30T00:00:00Z"})",
       "invalid value for `pub_date`: 2026-02-30T00:00:00Z is not an RFC 3339 date-time"},
      {R"({"version":"1.0.0","pub_date":5})", "invalid value for `pub_date`: expected an RFC 3339 date-time text"},
      {R"({"version":"1.0.0","platforms":[]})", "the release JSON's `platforms` is not an object"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the release JSON's platform `linux-x86_64` needs `url` and `signature` texts"},
  };
  for (const auto& b : bad) {
    auto r = parse_manifest(json::parse(b.doc));
    ASSERT_FALSE(r) << b.doc;
    EXPECT_EQ(r.error(), b.error);
  }
}

TEST(Manifest, Rfc3339) {
  for (const char* ok : {"2026-12-01T10:00:00Z", "2024-02-29T23:59:60Z", "2026-01-01t00:00:00.123456-05:30",
                         "2026-01-01 00:00:00+00:00"})
    EXPECT_TRUE(is_rfc3339(ok)) << ok;
  // In order: no time, no offset, no leap year, month 13, hour 24, a point without digits, an
  // offset without its colon, and text after the "Z".
  for (const char* bad : {"2026-12-01", "2026-12-01T10:00:00", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
                          "2026-12-01T24:00:00Z", "2026-12-01T10:00:00.Z", "2026-12-01T10:00:00+0800",
                          "2026-12-01T10:00:00Zjunk"})
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace quill
