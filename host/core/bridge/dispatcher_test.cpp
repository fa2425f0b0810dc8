/*
 * Exercises the dispatcher through whole calls: which names are refused or unknown, what a second
 * registration does, and which thread a handler and its reply run on. The first two tests use
 * InlineExecutor, so a call and its reply finish inside dispatch. The last one uses a threaded
 * executor and has to pump its queue before replies appear. Handlers leave traces in locals
 * captured by reference, and the tests read those to tell what ran.
 */
#include "dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "services/permissions.h"
#include "test_executor.h"

namespace quill {
namespace {

BridgeRequest json_call(std::string name, std::string body = "{}") {
  BridgeRequest r;
  r.name = std::move(name);
  r.content_type = "application/json";
  r.body.assign(body.begin(), body.end());
  r.origin = "quillmark://localhost";
  return r;
}

// Needs an executor that answers before dispatch returns, because the reply writes to the local
// `out` by reference. A missing reply fails the test here and still yields an error response, so
// callers need no check of their own.
BridgeResponse call(const Dispatcher& d, BridgeRequest r) {
  std::optional<BridgeResponse> out;
  d.dispatch(std::move(r), [&](BridgeResponse resp) { out = std::move(resp); });
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : BridgeResponse::error("no reply");
}

std::string error_of(const BridgeResponse& r) { return r.error_text() ? *r.error_text() : "<ok>"; }

TEST(Dispatcher, RefusesByAllowListAndAnswersUnknownNames) {
  InlineExecutor exec;
  Dispatcher d(exec);
  // `fs.read_file` is allowed but not registered, and `window.set_title` is registered but not
  // allowed, so the two kinds of refusal can be told apart.
  CommandAllowList list("main", "quillmark://localhost", {"window.minimize", "fs.read_file"});
  d.set_allow_list(&list);
  int ran = 0;
  d.add("window.minimize", RunOn::MainThread, [&](const BridgeRequest&) { ++ran; return BridgeResponse::null(); });
  d.add("window.set_title", RunOn::MainThread, [&](const BridgeRequest&) { ++ran; return BridgeResponse::null(); });
  d.add("allow_export_dir", RunOn::MainThread, [&](const BridgeRequest&) { ++ran; return BridgeResponse::null(); });

  struct Case {
    std::string name, origin, error;
  };
  // `dialog.save` is neither allowed nor registered and gets the allow-list text, which shows that
  // the list is checked before the name is looked up.
  const std::vector<Case> cases = {
      {"window.set_title", "quillmark://localhost", "Command window.set_title not allowed by ACL"},
      {"dialog.save", "quillmark://localhost", "Command dialog.save not allowed by ACL"},
      {"window.minimize", "http://localhost", "Command window.minimize not allowed by ACL"},
      {"fs.read_file", "quillmark://localhost", "Command fs.read_file not found"},  // allowed, not registered
      {"allow_export_dir2", "quillmark://localhost", "Command allow_export_dir2 not found"},
      {"Allow_export_dir", "quillmark://localhost", "Command Allow_export_dir not found"},
  };
  for (const auto& c : cases) {
    auto r = json_call(c.name);
    r.origin = c.origin;
    EXPECT_EQ(error_of(call(d, r)), c.error) << c.name;
  }
  EXPECT_EQ(ran, 0);

  EXPECT_TRUE(call(d, json_call("window.minimize")).ok());
  auto bare = json_call("allow_export_dir");
  bare.origin = "http://elsewhere";  // bare names are the host's own: the list does not govern them
  EXPECT_TRUE(call(d, bare).ok());
  EXPECT_EQ(ran, 2);
}

TEST(Dispatcher, ANameIsRegisteredOnceTheSecondRegistrationIsRefusedAndNoted) {
  InlineExecutor exec;
  Dispatcher d(exec);
  std::vector<std::string> ran;
  auto handler = [&](std::string who) {
    // `who` is copied because the outer lambda's parameter is gone by the time the handler runs.
    return [&ran, who](const BridgeRequest&) {
      ran.push_back(who);
      return BridgeResponse::null();
    };
  };
  EXPECT_TRUE(d.add("fs.read_file", RunOn::MainThread, handler("first")));
  EXPECT_FALSE(d.add("fs.read_file", RunOn::MainThread, handler("plain")));
  EXPECT_FALSE(d.add_streaming("fs.read_file", handler("streaming")));
  EXPECT_FALSE(d.add_deferred("fs.read_file", [&](const BridgeRequest&, BridgeReply reply) {
    ran.push_back("deferred");
    reply(BridgeResponse::null());
  }));
  EXPECT_TRUE(d.add_deferred("dialog.open", [](const BridgeRequest&, BridgeReply reply) { reply(BridgeResponse::null()); }));
  EXPECT_FALSE(d.add("dialog.open", RunOn::MainThread, handler("second dialog")));

  EXPECT_TRUE(call(d, json_call("fs.read_file")).ok());
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  EXPECT_FALSE(d.streams_body("fs.read_file"));
  // One entry for each refusal, in the order of the attempts, so a name refused three times is
  // listed three times.
  EXPECT_EQ(d.duplicates(), (std::vector<std::string>{"fs.read_file", "fs.read_file", "fs.read_file", "dialog.open"}));
}

TEST(Dispatcher, WorkerCommandsRunOffTheMainThreadAndReplyOnIt) {
  // A main thread of our own: a queue drained by this test's thread.
  testing_support::ThreadedExecutor exec(2);
  Dispatcher d(exec);
  const auto main_id = std::this_thread::get_id();
  std::thread::id handler_thread;
  d.add("fs.read_file", RunOn::WorkerPool, [&](const BridgeRequest& r) {
    handler_thread = std::this_thread::get_id();
    return BridgeResponse::bytes(r.body);
  });
  // The return type is spelled out because a lambda that only throws would deduce void. The
  // exception's text is expected back as the error text.
  d.add("fs.fail", RunOn::WorkerPool, [](const BridgeRequest&) -> BridgeResponse { throw std::runtime_error("disk on fire"); });

  std::vector<std::pair<std::thread::id, BridgeResponse>> replies;
  auto raw = json_call("fs.read_file");
  raw.content_type = "application/octet-stream";
  raw.body = {0, 1, 2, 255};
  d.dispatch(raw, [&](BridgeResponse r) { replies.emplace_back(std::this_thread::get_id(), std::move(r)); });
  d.dispatch(json_call("fs.fail"), [&](BridgeResponse r) { replies.emplace_back(std::this_thread::get_id(), std::move(r)); });
  EXPECT_TRUE(replies.empty());  // nothing answers before the workers hand back

  // Replies run on this thread inside the pump, so `replies` needs no lock. Stopping here on a
  // timeout keeps the check below from reading `handler_thread` while a worker may still write it.
  ASSERT_TRUE(exec.pump_until([&] { return replies.size() >= 2; }, std::chrono::seconds(30)));
  EXPECT_NE(handler_thread, main_id);
  for (const auto& [thread, response] : replies) EXPECT_EQ(thread, main_id);
  // The two replies may come in either order, so each is recognised by what it holds, not by its
  // position.
  bool saw_bytes = false, saw_error = false;
  for (const auto& [thread, response] : replies) {
    if (auto* b = std::get_if<BridgeResponse::Bytes>(&response.value)) {
      saw_bytes = b->data == std::vector<std::uint8_t>{0, 1, 2, 255};
    }
    if (response.error_text()) saw_error = *response.error_text() == "disk on fire";
  }
  EXPECT_TRUE(saw_bytes);
  EXPECT_TRUE(saw_error);
}

}  // namespace
}  // namespace quill
