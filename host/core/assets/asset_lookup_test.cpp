/*
 * Exercises the lookup against the table compiled into the test and against small tables packed
 * here. The first test ties the compiled table to the files on disk; the tests after it can then
 * take their expected bytes from the table itself. File names that carry hashes are read out of
 * the page, so a rebuilt interface needs no change here. The handmade tables cover what a good
 * build does not contain: a damaged entry and a missing page.
 */
#include "asset_lookup.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "content_type.h"

namespace quill {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The names the built page refers to (they carry content hashes).
struct PageNames {
  // Kept as written in the page and used both as request path and as table key, so the page has to
  // refer to its files from the root. A name that is not found stays empty.
  std::string entry;
  std::string stylesheet;
};

PageNames page_names() {
  auto page = lookup_asset(embedded_assets(), "/");
  std::string html = text_of(std::get<FoundAsset>(page).bytes);
  std::smatch m;
  PageNames names;
  if (std::regex_search(html, m, std::regex(R"re(<script[^>]*src="([^"]+)")re"))) names.entry = m[1];
  // Requires the address to end in .css, which passes over links to icons and the like.
  if (std::regex_search(html, m, std::regex(R"re(<link[^>]*href="([^"]+\.css)")re"))) names.stylesheet = m[1];
  return names;
}

// Gives an empty vector for an unknown key. The check inside is an EXPECT because ASSERT needs a
// function that returns void.
std::vector<std::uint8_t> plain_of(const std::string& key) {
  const EmbeddedAsset* e = embedded_assets().find(key);
  std::vector<std::uint8_t> out;
  if (e) EXPECT_TRUE(brotli_decompress(e->data, e->size, e->size, out));
  return out;
}

// Walks the disk to show that no file is missing or altered, then compares the counts to show that
// the table holds nothing more. The last loop checks strictly rising keys, which the binary search
// depends on and which also rules out duplicates.
TEST(EmbeddedTable, HoldsEveryBuiltFileByteForByte) {
  const std::filesystem::path dist = QUILL_TEST_DIST;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string writes forward slashes on each platform, as the table keys do.
    std::string key = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> disk((std::istreambuf_iterator<char>(in)), {});
    const EmbeddedAsset* stored = embedded_assets().find(key);
    ASSERT_NE(stored, nullptr) << key;
    EXPECT_EQ(stored->plain_size, disk.size()) << key;
    // Small or already compressed files can grow a little when packed, so slightly more than the
    // plain size is accepted.
    EXPECT_LT(stored->size, disk.size() + 16) << key;
    EXPECT_EQ(plain_of(key), disk) << key;
  }
  EXPECT_EQ(files, embedded_assets().count);
  for (std::size_t i = 1; i < embedded_assets().count; ++i) {
    EXPECT_LT(embedded_assets().entries[i - 1].key, embedded_assets().entries[i].key);
  }
}

TEST(AssetLookup, AnswersTheRealTableWithItsFallbacks) {
  const PageNames names = page_names();
  // Without these stops, an empty stylesheet name would make find return npos below and replace
  // throw.
  ASSERT_FALSE(names.entry.empty());
  ASSERT_FALSE(names.stylesheet.empty());
  const auto page = plain_of("/index.html");
  const auto entry = plain_of(names.entry);
  const auto css = plain_of(names.stylesheet);
  std::string css_escaped = names.stylesheet;
  // The search starts at 1 to skip the leading slash, so "/assets/x.css" becomes
  // "/assets%2Fx.css".
  css_escaped.replace(css_escaped.find('/', 1), 1, "%2F");
  std::string css_backslash = names.stylesheet;
  css_backslash.replace(css_backslash.find('/', 1), 1, "\\");

  struct Case {
    std::string path;
    const std::vector<std::uint8_t>* body;
    std::string type;
    std::string key;
  };
  // The key column tells a direct hit from a fallback, which the body alone would not always show.
  // substr(8) removes "/assets/", eight characters, so that the row can spell the same file with
  // "." and empty components.
  const std::vector<Case> cases = {
      {"/", &page, "text/html", "/index.html"},
      {"", &page, "text/html", "/index.html"},
      {"/canvas/c-8Kq2xYz0Ab", &page, "text/html", "/index.html"},  // a router path: sniffed as a page
      {"/projects/", &page, "text/html", "/index.html"},
      {names.entry, &entry, "text/javascript", names.entry},
      {"/assets/missing.js", &page, "text/javascript", "/index.html"},  // type follows the requested path
      {css_escaped, &css, "text/css", names.stylesheet},
      {css_backslash, &css, "text/css", names.stylesheet},
      {"/index", &page, "text/html", "/index.html"},   // second fallback: path + ".html"
      {"/assets", &page, "text/html", "/index.html"},  // no /assets/index.html: the last fallback
      {"/./assets//" + names.entry.substr(8), &entry, "text/javascript", names.entry},
      {"/assets/../index.html", &page, "text/html", "/index.html"},  // ".." stays and names nothing
  };
  for (const auto& c : cases) {
    auto result = lookup_asset(embedded_assets(), c.path);
    // Stops the test here because std::get on a miss would throw.
    ASSERT_TRUE(std::holds_alternative<FoundAsset>(result)) << c.path;
    const auto& found = std::get<FoundAsset>(result);
    EXPECT_EQ(found.bytes, *c.body) << c.path;
    EXPECT_EQ(found.content_type, c.type) << c.path;
    EXPECT_EQ(found.key, c.key) << c.path;
  }
}

TEST(AssetScheme, CutsQueriesAndAnswersEveryRequestWithTheOriginHeader) {
  const PageNames names = page_names();
  const std::string origin = "quillmark://localhost";
  auto with_query = answer_asset_request(embedded_assets(), origin + names.entry + "?v=1#top", origin);
  EXPECT_EQ(with_query.status, 200);
  EXPECT_EQ(with_query.content_type, "text/javascript");
  EXPECT_EQ(with_query.body, plain_of(names.entry));
  EXPECT_EQ(with_query.allow_origin, origin);

  // An address of another origin gives the empty path: the page.
  auto other = answer_asset_request(embedded_assets(), "quillmark://localhost.evil/x.js", origin);
  EXPECT_EQ(other.body, plain_of("/index.html"));
  // The address ends in .js, yet the type is that of the page: the path is emptied before a type
  // is chosen.
  EXPECT_EQ(other.content_type, "text/html");
}

// A small table of our own, for damaged entries and a missing page.
std::vector<std::uint8_t> pack(const std::string& text) {
  // Goes in as the room available and comes back as the length used, which is why the vector is
  // cut to it afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(AssetLookup, SkipsDamagedEntriesAndFailsOnlyWithoutAPage) {
  const auto page = pack("<!doctype html><p>page</p>");
  const auto script = pack("export const a = 1;");
  std::vector<std::uint8_t> damaged = script;
  // Half a stream followed by a stray byte, so decompression cannot finish successfully.
  damaged.resize(damaged.size() / 2);
  damaged.push_back(0xFF);

  // Rows must be in key order for the search, and they only point into the vectors above, which
  // have to outlive the table. The last number is the plain length: 19 for the script, 26 for the
  // page.
  const EmbeddedAsset with_page[] = {
      {"/a.js", damaged.data(), damaged.size(), 19},
      {"/b.js", script.data(), script.size(), 19},
      {"/index.html", page.data(), page.size(), 26},
  };
  AssetTable table{with_page, 3};
  // The damaged entry is found but skipped, the next two candidates do not exist, and the page
  // answers under the type of the requested script.
  auto damaged_answer = std::get<FoundAsset>(lookup_asset(table, "/a.js"));
  EXPECT_EQ(text_of(damaged_answer.bytes), "<!doctype html><p>page</p>");
  EXPECT_EQ(damaged_answer.content_type, "text/javascript");
  EXPECT_EQ(text_of(std::get<FoundAsset>(lookup_asset(table, "/b.js")).bytes), "export const a = 1;");

  // With the page gone as well, no candidate is left and the lookup reports a miss. Its message
  // carries the path without the leading slash.
  const EmbeddedAsset without_page[] = {{"/a.js", damaged.data(), damaged.size(), 19}};
  AssetTable broken{without_page, 1};
  auto miss = lookup_asset(broken, "/a.js");
  ASSERT_TRUE(std::holds_alternative<AssetMiss>(miss));
  EXPECT_EQ(std::get<AssetMiss>(miss).message, "asset not found: a.js");

  // Traces a miss to the end: the final slash is cut, %FF decodes to a byte that is not valid
  // UTF-8, and the message shows it as U+FFFD between x and y.
  auto answer = answer_asset_request(broken, "quillmark://localhost/x%FFy/", "quillmark://localhost");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.content_type, "text/plain");
  EXPECT_EQ(answer.allow_origin, "quillmark://localhost");
  EXPECT_EQ(text_of(answer.body), "asset not found: x\xEF\xBF\xBDy");
}

TEST(AssetLookup, PercentDecodingAndKeys) {
  struct Case {
    std::string in, out;
  };
  // The last two rows keep a percent sign that starts no escape: one has nothing after it, the
  // other has no hex digits.
  for (const auto& c : std::vector<Case>{
           {"a%2Fb", "a/b"},
           {"%E4%B8%AD", "\xE4\xB8\xAD"},
           {"%C3%28", "\xEF\xBF\xBD("},  // a broken sequence becomes the replacement character
           {"100%", "100%"},
           {"%zz", "%zz"},
       }) {
    EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
  }
  for (const auto& c : std::vector<Case>{
           {"index.html", "/index.html"},
           {"assets/x.js", "/assets/x.js"},
           {"assets\\x.js", "/assets/x.js"},
           {"./assets//./x.js", "/assets/x.js"},
           {"assets/../x.js", "/assets/../x.js"},
       }) {
    EXPECT_EQ(asset_key(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace quill
