/*
 * Drives the updater against a local HTTPS server and freshly signed packages, from the check to
 * the replaced file. publish() puts a payload and its manifest on the server, config() points an
 * Updater at the result, and a download then needs the rid that check() returned. Server and keys
 * are shared by the suite, while the program to replace lies in a folder of its own for each test.
 * Published files stay on the server between tests, so a reused name overwrites the earlier one.
 */
#include "updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer.h"
#include "test_https_server.h"
#include "test_signing.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace quill {
namespace {

using testing_support::MinisignKeys;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::TestHttpsServer;
using testing_support::write_text;

class UpdaterTest : public ::testing::Test {
 protected:
  // Starting node and making keys run outside programs, so this happens once for the suite and not
  // for each test.
  static void SetUpTestSuite() {
    server = new TestHttpsServer();
    keys = new MinisignKeys();
  }
  static void TearDownTestSuite() {
    delete server;
    delete keys;
  }

  // The running version is 0.1.0, and the versions in the tests are chosen around it. The
  // published manifests name just "linux-x86_64", so the package is found under the second target.
  // The client needs the test authority's certificate, which the system does not know.
  UpdaterConfig config(std::vector<std::string> endpoints) {
    UpdaterConfig c;
    c.endpoints = std::move(endpoints);
    c.pubkey = keys->pubkey_b64();
    c.current_version = "0.1.0";
    c.targets = {"linux-x86_64-elf", "linux-x86_64"};
    c.http.ca_file = server->ca_file();
    c.http.connect_timeout_seconds = 5;
    c.http.stall_timeout_seconds = 5;
    c.install_target = target;
    return c;
  }

  // Publishes `payload` signed for `signed_version` under a manifest
  // announcing `version`; answers the manifest's address.
  std::string publish(const std::string& name, const std::string& version, const std::string& payload,
                      const std::string& signed_version, const std::string& url_path = "/files/") {
    // version and signed_version are separate so that a test can announce one release and sign for
    // another; url_path selects how the server delivers the package.
    server->put(name + ".bin", payload);
    json m = {{"version", version},
              {"notes", "修复了一些问题"},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms",
               {{"linux-x86_64", {{"url", server->url(url_path + name + ".bin")},
                                  {"signature", keys->sign(payload, "timestamp:1\tversion:" + signed_version)}}}}}};
    server->put(name + ".json", m.dump());
    return server->url("/files/" + name + ".json");
  }

  void SetUp() override {
    target = tmp / "quillmark";
    // The literal is split after \x7f because the "E" would otherwise be read as one more hex
    // digit. The mode set next, 0751, is an unusual one, so a test can tell kept permissions from
    // default ones.
    write_text(target, "\x7f" "ELF old program");
    ::chmod(target.c_str(), 0751);
  }

  static TestHttpsServer* server;
  static MinisignKeys* keys;
  // The test framework builds a new fixture object for each test, so each one starts with a fresh
  // folder.
  TempDir tmp;
  fs::path target;
};
TestHttpsServer* UpdaterTest::server = nullptr;
MinisignKeys* UpdaterTest::keys = nullptr;

TEST_F(UpdaterTest, CheckComparesWithTheRunningVersion) {
  struct Case {
    const char* version;
    bool update;
  };
  // A pre-release of a later version is an update, while a pre-release of the running version
  // ranks below it and is not.
  const Case cases[] = {
      {"0.1.0", false}, {"0.1.1", true}, {"0.1.1-beta.1", true}, {"0.1.0-rc.1", false}, {"0.0.9", false},
  };
  for (const auto& c : cases) {
    // The version is part of the name, so the cases do not overwrite one another's files.
    std::string name = std::string("v") + c.version;
    Updater u(config({publish(name, c.version, "\x7f" "ELF", c.version)}));
    auto r = u.check();
    ASSERT_TRUE(r) << c.version << ": " << r.error();
    // No update is a success that holds null, not an error, which is why r is asserted before this
    // point.
    if (!c.update) {
      EXPECT_TRUE(r->is_null()) << c.version;
      continue;
    }
    ASSERT_TRUE(r->is_object()) << c.version;
    EXPECT_EQ((*r)["version"], c.version);
    EXPECT_EQ((*r)["currentVersion"], "0.1.0");
    EXPECT_EQ((*r)["body"], "修复了一些问题");
    EXPECT_EQ((*r)["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ((*r)["rawJson"]["version"], c.version);
    EXPECT_TRUE((*r)["rid"].is_number_integer());
  }
  // The log separates Accept and User-Agent by a tab, so this one search shows that a request
  // carried both headers.
  const std::string log = server->request_log();
  EXPECT_NE(log.find("application/json\tquillmark-updater/0.1.0"), std::string::npos) << log;
}

TEST_F(UpdaterTest, CheckEndpointsInOrder) {
  const std::string good = publish("good", "0.2.0", "\x7f" "ELF", "0.2.0");
  // This version is newer and the document is well formed JSON, so the date is what stops it.
  server->put("bad-date.json", R"({"version":"0.2.0","pub_date":"soon","url":"https://x","signature":"s"})");
  server->put("not-json.json", "<html>");
  struct Case {
    std::vector<std::string> endpoints;
    const char* error;  // nullptr: an answer
    bool update;
  };
  // The 204 case has a good endpoint behind it to show that the search ends there. In the third
  // case replacing the first five characters turns "https" into "http", so that address is passed
  // over and the good one answers.
  const Case cases[] = {
      {{server->url("/status/204"), good}, nullptr, false},
      {{server->url("/status/500"), server->url("/files/not-json.json"), good}, nullptr, true},
      {{server->url("/files/missing.json").replace(0, 5, "http"), good}, nullptr, true},
      {{server->url("/status/500"), server->url("/files/not-json.json")},
       "Could not fetch a valid release JSON from the remote", false},
      {{}, "Updater does not have any endpoints set.", false},
      {{server->url("/files/bad-date.json")}, "invalid value for `pub_date`: soon is not an RFC 3339 date-time",
       false},
  };
  for (const auto& c : cases) {
    Updater u(config(c.endpoints));
    auto r = u.check();
    if (c.error) {
      // Stops the test on an unexpected success, before error() is read.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    // An answer without an update is null, so is_object() tells the two kinds of success apart.
    EXPECT_EQ(r->is_object(), c.update);
  }
}

TEST_F(UpdaterTest, EndpointPlaceholders) {
  Updater u(config({}));
  // The path uses plain braces and the query percent-encoded ones, so both spellings are covered.
  // "x86_64" is taken from the last entry of the targets in config().
  EXPECT_EQ(u.endpoint_url("https://h/{{target}}/{{arch}}/{{current_version}}?b=%7B%7Bbundle_type%7D%7D"),
            "https://h/linux/x86_64/0.1.0?b=elf");
}

TEST_F(UpdaterTest, DownloadVerifyAndInstall) {
  // With 200004 bytes the payload exceeds the script's 65536-byte pieces and goes out in four
  // writes, so the download is not a single small one.
  const std::string payload = "\x7f" "ELF" + std::string(200000, 'n');
  Updater u(config({publish("full", "0.2.0", payload, "0.2.0")}));
  auto meta = u.check();
  ASSERT_TRUE(meta && meta->is_object());
  std::vector<json> events;
  // The handle has to come from the same Updater, as the held updates live in that object.
  auto done = u.download_and_install((*meta)["rid"].get<std::int64_t>(), [&](const json& e) { events.push_back(e); });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_text(target), payload);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0751u) << "the program keeps its permissions";

  // The least possible is Started, one Progress and Finished. How a transfer is split into chunks
  // is not fixed, so the Progress events are checked by their sum and not by their number.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", payload.size()}}}}));
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
  size_t sum = 0;
  // Starts after the first event and stops before the last, which were compared in full above.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    sum += events[i]["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(sum, payload.size());
  size_t left = 0;
  // The server and the keys work in folders of their own, so the program should be the sole entry
  // here; anything else is counted as left over.
  for (const auto& e : fs::directory_iterator(tmp.path())) left += e.path() != target;
  EXPECT_EQ(left, 0u) << "no temporary file is left behind";
}

TEST_F(UpdaterTest, DownloadWithoutContentLength) {
  const std::string payload = "\x7f" "ELF streamed";
  Updater u(config({publish("stream", "0.2.0", payload, "0.2.0", "/nolength/")}));
  auto meta = u.check();
  ASSERT_TRUE(meta && meta->is_object());
  std::vector<json> events;
  ASSERT_TRUE(u.download_and_install((*meta)["rid"].get<std::int64_t>(), [&](const json& e) { events.push_back(e); }));
  // Without a length from the server, data is still present, as an empty object, so a listener can
  // read it without a special case.
  EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", json::object()}}));
  EXPECT_EQ(read_text(target), payload);
}

TEST_F(UpdaterTest, FailuresLeaveTheProgramAlone) {
  const std::string elf = "\x7f" "ELF new";
  struct Case {
    std::string name, version, payload, signed_version, url_path;
    std::string error;
  };
  // The cases fail at different stages. The first has a valid signature for another version. The
  // second is signed correctly and gets through verification, so the refusal comes from the
  // installer. In the third the address ends in "/status/500?gone.bin", and the server ignores
  // what follows "?".
  const Case cases[] = {
      {"other-version", "0.2.0", elf, "0.3.0", "/files/",
       "The update was signed for version 0.3.0 but the update endpoint announced version 0.2.0. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"not-elf", "0.2.0", "MZ installer", "0.2.0", "/files/", "invalid updater binary format"},
      {"gone", "0.2.0", elf, "0.2.0", "/status/500?", "Download request failed with status: 500"},
  };
  for (const auto& c : cases) {
    Updater u(config({publish(c.name, c.version, c.payload, c.signed_version, c.url_path)}));
    auto meta = u.check();
    ASSERT_TRUE(meta && meta->is_object()) << c.name;
    std::vector<json> events;
    auto r = u.download_and_install((*meta)["rid"].get<std::int64_t>(), [&](const json& e) { events.push_back(e); });
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error);
    // The old content must still be there, whichever stage refused the update.
    EXPECT_EQ(read_text(target), "\x7f" "ELF old program") << c.name;
  }

  // A payload changed on the server after signing.
  Updater u(config({publish("tampered", "0.2.0", elf, "0.2.0")}));
  auto meta = u.check();
  // Swapped after the check, so the held signature still belongs to the earlier bytes and the
  // download brings different ones.
  server->put("tampered.bin", "\x7f" "ELF evil");
  // A null callback is allowed, because the updater tests it before sending an event.
  auto r = u.download_and_install((*meta)["rid"].get<std::int64_t>(), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the update's signature does not match its content");
  EXPECT_EQ(read_text(target), "\x7f" "ELF old program");

  // This Updater has given out just the handle 1, so 999 is unknown and fails before any request
  // is made.
  auto unknown = u.download_and_install(999, nullptr);
  EXPECT_EQ(unknown.error(), "no update is held under the handle 999");
}

TEST(Installer, UnwritableFolderIsAClearError) {
  TempDir tmp;
  fs::path dir = tmp / "ro";
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0555);
  // root may write anywhere on a normal file system; /proc/self never.
  if (::access(dir.c_str(), W_OK) == 0) dir = "/proc/self";
  const std::string elf = "\x7f" "ELF";
  // Called directly, without an Updater, and with the ELF magic in front, so that the folder and
  // not the content is the reason for the refusal.
  auto r = install_executable({reinterpret_cast<const std::uint8_t*>(elf.data()), elf.size()}, dir / "quillmark");
  ASSERT_FALSE(r);
  // dir is whichever folder was used in the end, /proc/self included. The start of the message and
  // the advice to replace the file are checked, and the wording between them is left open.
  EXPECT_EQ(r.error().rfind("cannot install the update: the folder " + dir.string() + " of the program is not writable", 0),
            0u)
      << r.error();
  EXPECT_NE(r.error().find("replace " + (dir / "quillmark").string() + " by hand"), std::string::npos);
  ::chmod((tmp / "ro").c_str(), 0755);
}

}  // namespace
}  // namespace quill
