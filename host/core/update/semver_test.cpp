/*
 * Checks version parsing and precedence, with the order tested through cmp, which parses two texts
 * and compares them. One test takes the updater's view, manifest against running version; the
 * others cover a full ascending chain and the texts the parser must refuse.
 */
#include "semver.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

// Reduces the ordering to -1, 0 or 1. Both texts must be valid versions, because a failed EXPECT
// does not stop the function before the results are dereferenced.
int cmp(const char* a, const char* b) {
  auto x = parse_semver(a), y = parse_semver(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  auto c = compare_semver(*x, *y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(SemVer, RunningVersionAgainstTheManifest) {
  // An update exists only when the manifest's version is greater.
  struct Case {
    const char* manifest;
    bool update;
  };
  // "0.1.0+build.7" counts as an update because build metadata breaks the tie with plain "0.1.0".
  const Case cases[] = {
      {"0.1.0", false}, {"0.1.1", true}, {"0.1.1-beta.1", true}, {"0.1.0-rc.1", false},
      {"0.0.9", false}, {"1.0.0", true}, {"0.1.0+build.7", true},
  };
  for (const auto& c : cases) EXPECT_EQ(cmp(c.manifest, "0.1.0") > 0, c.update) << c.manifest;
}

TEST(SemVer, Precedence) {
  // Each is lower than the next.
  const char* ordered[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.0+build.1",    "1.0.0+build.2", "1.0.1",            "1.2.0",
                           "1.10.0",           "2.0.0",         "10.0.0"};
  const size_t n = sizeof ordered / sizeof *ordered;
  // Neighbours are compared in both directions, so an ordering that is not symmetric would show up
  // as well.
  for (size_t i = 0; i + 1 < n; ++i) {
    EXPECT_EQ(cmp(ordered[i], ordered[i + 1]), -1) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(cmp(ordered[i + 1], ordered[i]), 1);
  }
  EXPECT_EQ(cmp("1.2.3-rc.1+x", "1.2.3-rc.1+x"), 0);
}

TEST(SemVer, RejectsMalformed) {
  // "1.2.-3" fails because the cut at "-" leaves "1.2." with an empty patch number; the last entry
  // is all digits but exceeds 64 bits.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3-01",
                          "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.-3", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
  auto v = parse_semver("1.2.3-rc.1+build.007");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007"}));
}

}  // namespace
}  // namespace quill
