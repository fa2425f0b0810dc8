/*
 * Checks the transport functions as plain calls on strings and headers, with no web view running.
 * Most cases sit in tables run through one loop. Requests for the caller check are built by
 * read_bridge_request, so that test also relies on its lower-casing of header names.
 */
#include "transport.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

const std::string kApp = "quillmark://localhost";
const std::string kIpc = "ipc://localhost";
const std::string kKey = "0123456789abcdefghij";

// The query and fragment are cut, %2E becomes a dot, and %E4%B8%AD becomes the three UTF-8 bytes
// of one character. An address that merely begins with the ipc origin's text gives an empty name.
TEST(BridgeTransport, ReadsNameHeadersAndContentType) {
  struct Case {
    std::string uri, name;
  };
  for (const auto& c : std::vector<Case>{
           {"ipc://localhost/fs.read_text_file", "fs.read_text_file"},
           {"ipc://localhost/allow_export_dir?x=1#y", "allow_export_dir"},
           {"ipc://localhost/window%2Eminimize", "window.minimize"},
           {"ipc://localhost/%E4%B8%AD", "\xE4\xB8\xAD"},
           {"ipc://localhost", ""},
           {"ipc://localhost.evil/fs.read_file", ""},
       }) {
    EXPECT_EQ(read_bridge_request(c.uri, kIpc, {}).name, c.name) << c.uri;
  }
  // Header names are given in mixed case and looked up in lower case. The value of Path stays
  // percent-encoded, since only the command name is decoded.
  auto call = read_bridge_request("ipc://localhost/fs.write_file", kIpc,
                                  {{"Content-Type", "Application/JSON; charset=UTF-8"},
                                   {"Path", "%2Fhome%2Fa.txt"},
                                   {"X-Bridge-Key", kKey}});
  EXPECT_EQ(call.content_type, "application/json");
  EXPECT_FALSE(call.is_raw());
  EXPECT_EQ(call.header("path"), "%2Fhome%2Fa.txt");
  EXPECT_EQ(call.header("x-bridge-key"), kKey);
  EXPECT_TRUE(read_bridge_request("ipc://localhost/fs.write_file", kIpc,
                                  {{"content-type", "application/octet-stream"}})
                  .is_raw());
}

TEST(BridgeTransport, OnlyTheMainPageWithThisRunsKeyIsTrusted) {
  auto call_with = [](HeaderList headers) { return read_bridge_request("ipc://localhost/app.version", kIpc, headers); };
  const CallerFacts main{true, kApp + "/discover", "POST"};
  struct Case {
    std::string what;
    HeaderList headers;
    CallerFacts caller;
    bool trusted;
  };
  // Each refused case differs from an accepted one in a single fact, so a failure points at the
  // check that broke. The other key is also 20 characters long, so its length does not give it
  // away.
  const std::vector<Case> cases = {
      {"the main page", {{"x-bridge-key", kKey}, {"Origin", kApp}}, main, true},
      {"no origin header", {{"x-bridge-key", kKey}}, main, true},
      {"a lower-case method", {{"x-bridge-key", kKey}}, {true, kApp + "/", "post"}, true},
      {"no key", {}, main, false},
      {"another key", {{"x-bridge-key", "01234567890abcdefghi"}}, main, false},
      {"another origin", {{"x-bridge-key", kKey}, {"Origin", "https://example.com"}}, main, false},
      {"a look-alike origin", {{"x-bridge-key", kKey}, {"Origin", kApp + ".evil"}}, main, false},
      {"another web view", {{"x-bridge-key", kKey}}, {false, kApp + "/discover", "POST"}, false},
      {"a page off the app origin", {{"x-bridge-key", kKey}}, {true, "https://example.com/", "POST"}, false},
      {"a look-alike page", {{"x-bridge-key", kKey}}, {true, kApp + ".evil/x", "POST"}, false},
      {"a GET", {{"x-bridge-key", kKey}}, {true, kApp + "/", "GET"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge_caller_trusted(call_with(c.headers), c.caller, kApp, kKey), c.trusted) << c.what;
  }
  // Here both keys are empty and equal, so only the empty check in bridge_caller_trusted refuses
  // the call.
  EXPECT_FALSE(bridge_caller_trusted(call_with({{"x-bridge-key", ""}}), main, kApp, ""));
}

TEST(BridgeTransport, EncodesEachKindOfAnswer) {
  auto header = [](const BridgeAnswer& a, const std::string& name) {
    for (const auto& [n, v] : a.headers)
      if (n == name) return v;
    return std::string("<none>");
  };
  struct Case {
    BridgeResponse response;
    std::string type, body, verdict;
  };
  std::vector<Case> cases;
  cases.push_back({BridgeResponse::json({{"a", 1}}), "application/json", R"({"a":1})", "ok"});
  cases.push_back({BridgeResponse::null(), "application/json", "null", "ok"});
  // A string that is not valid UTF-8 still gives valid JSON rather than a crash.
  cases.push_back({BridgeResponse::json(std::string("a\xFF")), "application/json", "\"a\xEF\xBF\xBD\"", "ok"});
  // The length 3 is given because the text starts with a zero byte, where a plain C string would
  // end.
  cases.push_back({BridgeResponse::bytes({0, 255, 10}), "application/octet-stream", std::string("\0\xFF\n", 3), "ok"});
  cases.push_back({BridgeResponse::error("forbidden path: /etc/passwd"), "text/plain", "forbidden path: /etc/passwd", "error"});
  // The loop variable is not const so that each response can be moved into the encoder.
  for (auto& c : cases) {
    BridgeAnswer a = encode_bridge_response(std::move(c.response), kApp);
    // An error answer has status 200 too; the page tells it apart by x-bridge-response.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type, c.type);
    EXPECT_EQ(std::string(a.body.begin(), a.body.end()), c.body);
    EXPECT_EQ(header(a, "x-bridge-response"), c.verdict);
    EXPECT_EQ(header(a, "Access-Control-Allow-Origin"), kApp);
    EXPECT_EQ(header(a, "Access-Control-Expose-Headers"), "x-bridge-response, x-bridge-size, x-bridge-more");
  }
  // The requested list includes path and options, which the fallback list lacks, so this shows
  // that the request is echoed.
  BridgeAnswer pre = bridge_preflight_answer(kApp, "content-type, path, options, x-bridge-key");
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(header(pre, "Access-Control-Allow-Origin"), kApp);
  EXPECT_EQ(header(pre, "Access-Control-Allow-Headers"), "content-type, path, options, x-bridge-key");
  EXPECT_EQ(header(pre, "Access-Control-Allow-Methods"), "POST, OPTIONS");
}

}  // namespace
}  // namespace quill
