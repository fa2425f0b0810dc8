/*
 * Runs http_get against a test HTTPS server shared by the whole suite. A test that needs a file
 * puts it on the server first, takes its settings from options(), which accepts the server's own
 * certificate authority, and changes only what it is about. It then looks at the response or at a
 * part of the error text. Callbacks and a steady clock show what the response alone cannot: the
 * order of events and how soon a transfer ended.
 */
#include "http_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "test_https_server.h"

namespace quill {
namespace {

using testing_support::TestHttpsServer;

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new TestHttpsServer(); }
  static void TearDownTestSuite() { delete server; }
  // Reads the CA file from the running server, so SetUpTestSuite must have run. The 5-second
  // limits replace the 30-second defaults to keep a hanging request short.
  HttpOptions options() const {
    HttpOptions o;
    o.ca_file = server->ca_file();
    o.connect_timeout_seconds = 5;
    o.stall_timeout_seconds = 5;
    return o;
  }
  static TestHttpsServer* server;
};
TestHttpsServer* HttpClientTest::server = nullptr;

TEST_F(HttpClientTest, AnswersAndEvents) {
  const std::string body(300000, 'p');
  server->put("pkg.bin", body);
  struct Case {
    std::string path;
    long status;
    std::optional<std::uint64_t> length;
    size_t bytes;
  };
  const Case cases[] = {
      {"/files/pkg.bin", 200, 300000, 300000},
      {"/nolength/pkg.bin", 200, std::nullopt, 300000},
      {"/to-https/pkg.bin", 200, 300000, 300000},
      {"/status/204", 204, 0, 0},
      {"/status/500", 500, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // The outer optional is set once on_start has run; the inner one is empty when the answer gave
    // no length. For /nolength the outer must be set and the inner empty.
    std::optional<std::optional<std::uint64_t>> started;
    size_t chunks_total = 0;
    int starts = 0;
    HttpCallbacks cb{[&](std::optional<std::uint64_t> len) {
                       ++starts;
                       started = len;
                     },
                     [&](size_t n) {
                       EXPECT_EQ(starts, 1) << "chunks come after the start";
                       chunks_total += n;
                     }};
    auto r = http_get(server->url(c.path), {"Accept: application/octet-stream"}, options(), cb);
    ASSERT_TRUE(r) << c.path << ": " << r.error();
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body.size(), c.bytes) << c.path;
    EXPECT_EQ(chunks_total, c.bytes) << c.path;
    if (c.status == 500) {
      EXPECT_EQ(starts, 0) << "a failure status sends no events";
    } else {
      EXPECT_EQ(starts, 1) << c.path;
      EXPECT_EQ(*started, c.length) << c.path;
    }
  }
}

TEST_F(HttpClientTest, Refusals) {
  server->put("pkg.bin", std::string(5000, 'p'));
  auto o = options();
  // The stored file has 5000 bytes against this cap of 4096. /files announces its length, but
  // /nolength gives none, so there the cap has to act on the bytes as they arrive.
  o.max_body_bytes = 4096;
  struct Case {
    std::string url;
    const char* contains;
  };
  const Case cases[] = {
      {server->url("/to-http/pkg.bin"), "a redirect left HTTPS"},
      {server->url("/files/pkg.bin"), "is larger than the limit of 4096 bytes"},
      {server->url("/nolength/pkg.bin"), "is larger than the limit of 4096 bytes"},
      {server->url("/claims-huge"), "is larger than the limit of 4096 bytes"},
      {"http://127.0.0.1:9/latest.json", "the address is not an HTTPS address"},
  };
  for (const auto& c : cases) {
    auto r = http_get(c.url, {}, o);
    ASSERT_FALSE(r) << c.url;
    EXPECT_NE(r.error().find(c.contains), std::string::npos) << r.error();
  }
}

TEST_F(HttpClientTest, UntrustedCertificateIsRefused) {
  // Without the test authority, the system's trust store does not know the server.
  HttpOptions o = options();
  o.ca_file.clear();
  auto r = http_get(server->url("/status/204"), {}, o);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("failed"), std::string::npos) << r.error();
}

TEST_F(HttpClientTest, StalledServerTimesOut) {
  auto o = options();
  o.stall_timeout_seconds = 1;
  const auto begin = std::chrono::steady_clock::now();
  auto r = http_get(server->url("/stall"), {}, o);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("the server stopped answering"), std::string::npos) << r.error();
  // Ten seconds leaves a slow machine ample room over the 1-second stall limit.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

TEST_F(HttpClientTest, CancelStopsAStalledTransferAtOnce) {
  auto o = options();
  // With 60 seconds of silence allowed, an end within the 10 seconds checked below has to come
  // from the flag.
  o.stall_timeout_seconds = 60;
  std::atomic<bool> cancel{false};
  o.cancel = &cancel;
  const auto begin = std::chrono::steady_clock::now();
  // Cancelled as soon as the answer starts; the server then stays silent.
  auto r = http_get(server->url("/stall"), {}, o, {[&](std::optional<std::uint64_t>) { cancel = true; }, nullptr});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("the transfer was cancelled"), std::string::npos) << r.error();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  // The flag is still true, and AnswersAndEvents gets a 204 from this path, so the failure comes
  // from the flag.
  auto again = http_get(server->url("/status/204"), {}, o);
  EXPECT_FALSE(again) << "a cancelled client starts nothing new";
}

}  // namespace
}  // namespace quill
