// JSON from outside nested far past the limit, on every road it takes into
// the host: bridge arguments, the options header of a file write, the update
// manifest. Each is refused with a plain text; none may crash the program.
// These cases are also built with optimisation (quill_release_tests): stack
// use per level differs between the builds.

#include <gtest/gtest.h>

#include <string>

#include "args.h"
#include "services/test_services.h"
#include "text/json_text.h"
#include "transport.h"
#include "update/test_https_server.h"
#include "update/updater.h"

namespace quill {
namespace {

using testing_support::error_of;
using testing_support::Running;
using testing_support::TestHttpsServer;

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

// Depths of a value inside an object: with the object around it, 63 is at
// the limit and 64 one past it.
const std::size_t kDepths[] = {63, 64, 100'000, 1'000'000};

TEST(DeepJson, BridgeArgumentsAreRefusedWithAPlainText) {
  Running h;
  struct Command {
    std::string name;
    std::string key;     // where the nesting goes
    std::string reads;   // the member named by the error
    std::string at_limit;  // the error once the value is within the limit
  };
  const std::string sequence = "invalid type: sequence, expected ";
  const Command commands[] = {
      {"window.minimize", "label", "label", sequence + "a string"},
      {"fs.read_text_file", "path", "path", sequence + "a string"},
      {"fs.read_text_file", "options", "path", "command fs.read_text_file missing required key path"},
      {"dialog.open", "options", "options", sequence + "a map"},
      {"fs.mkdir", "path", "path", sequence + "a string"},
      {"fs.rename", "oldPath", "oldPath", sequence + "a string"},
      {"allow_export_dir", "path", "path", sequence + "a string"},
      {"updater.download_and_install", "onEvent", "onEvent", sequence + "a string"},
  };
  for (std::size_t depth : kDepths) {
    const std::string value = nested_arrays(depth);
    for (const auto& c : commands) {
      const std::string b = "{\"" + c.key + "\":" + value + "}";
      const std::string want =
          depth < kMaxJsonDepth ? c.at_limit : "the arguments are nested more than 64 levels deep";
      EXPECT_EQ(error_of(h.call_text(c.name, b)), invalid_args_text(c.name, c.reads, want))
          << c.name << " with " << depth << " levels in " << c.key;
    }
  }
  EXPECT_TRUE(h.window.calls.empty());
  EXPECT_TRUE(h.picker.last_title.empty()) << "no dialog opened";
}

TEST(DeepJson, AWriteOptionsHeaderNestedTooDeepIsNoOptions) {
  Running h;
  for (std::size_t depth : kDepths) {
    const std::string options = R"({"baseDir":14,"x":)" + nested_arrays(depth) + "}";
    auto r = h.write("fs.write_text_file", "deep.json", options, "{}");
    if (depth < kMaxJsonDepth) {
      EXPECT_TRUE(r.ok()) << depth << ": " << error_of(r);
    } else {
      EXPECT_EQ(error_of(r), "forbidden path: deep.json (a relative path needs a base directory)") << depth;
    }
  }
}

TEST(DeepJson, AManifestNestedTooDeepIsNoValidRelease) {
  TestHttpsServer server;
  UpdaterConfig config;
  config.current_version = "0.1.0";
  config.targets = {"linux-x86_64"};
  config.http.ca_file = server.ca_file();
  config.http.connect_timeout_seconds = 5;
  config.http.stall_timeout_seconds = 5;
  // 500,000 levels keep the manifest under its 1 MiB cap.
  for (std::size_t depth : {std::size_t{63}, std::size_t{64}, std::size_t{100'000}, std::size_t{500'000}}) {
    const std::string name = "deep-" + std::to_string(depth) + ".json";
    server.put(name, R"({"version":"0.2.0","url":"https://127.0.0.1/p","signature":"s","extra":)" +
                         nested_arrays(depth) + "}");
    config.endpoints = {server.url("/files/" + name)};
    Updater updater(config);
    auto r = updater.check();
    if (depth < kMaxJsonDepth) {
      ASSERT_TRUE(r) << r.error();
      ASSERT_TRUE(r->is_object());
      EXPECT_EQ((*r)["version"], "0.2.0");
      // The answer the page gets, dumped whole.
      auto answer = encode_bridge_response(BridgeResponse::json(std::move(*r)), "quillmark://localhost");
      EXPECT_NE(std::string(answer.body.begin(), answer.body.end()).find(nested_arrays(depth)), std::string::npos);
    } else {
      ASSERT_FALSE(r) << depth;
      EXPECT_EQ(r.error(), "Could not fetch a valid release JSON from the remote") << depth;
    }
  }
}

}  // namespace
}  // namespace quill
