// The film commands through the bridge, as the page calls them: parts staged
// as raw bodies, the film written into a folder the user picked.

#include "film_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "../services/test_services.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace quill {
namespace {

using testing_support::error_of;
using testing_support::read_text;
using testing_support::Running;

// Replies of deferred commands arrive from the assembly's thread.
struct Waiting {
  std::promise<BridgeResponse> promise;
};

BridgeResponse call_and_wait(Running& h, const std::string& name, const json& args) {
  auto waiting = std::make_shared<Waiting>();
  auto future = waiting->promise.get_future();
  h.dispatcher.dispatch(Running::json_request(name, args.dump()),
                        [waiting](BridgeResponse r) { waiting->promise.set_value(std::move(r)); });
  if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) return BridgeResponse::error("no answer");
  return future.get();
}

BridgeRequest stage_request(const std::string& id, const std::string& part, const std::string& bytes) {
  BridgeRequest r;
  r.name = "film.stage";
  r.content_type = "application/octet-stream";
  r.headers = {{"film", id}, {"part", part}};
  r.body.assign(bytes.begin(), bytes.end());
  r.origin = kAppOrigin;
  return r;
}

std::string red_clip(const fs::path& dir) {
  const fs::path p = dir / "red.webm";
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=c=red:s=320x180:r=30:d=0.5 "
                          "-c:v libvpx -deadline realtime '" + p.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return read_text(p);
}

TEST(FilmService, StagedClipsBecomeAFilmInThePickedFolderAndTheStagingGoes) {
  Running h;
  const std::string clip = red_clip(h.tmp.path());
  ASSERT_FALSE(clip.empty());
  const fs::path picked = h.tmp / "我的成片";
  fs::create_directories(picked);
  h.picker.answer = picked.string();
  ASSERT_TRUE(h.call("dialog.open", {{"options", {{"directory", true}}}}).ok());

  for (const char* part : {"clip-0", "clip-1"}) {
    auto r = h.send(stage_request("f1", part, clip));
    ASSERT_TRUE(r.ok()) << error_of(r);
  }
  EXPECT_TRUE(fs::exists(h.tmp / "cache" / "film" / "f1" / "clip-1"));
  const fs::path target = picked / "film-1700000000000.webm";
  auto done = call_and_wait(h, "film.assemble",
                            {{"film", "f1"}, {"clips", 2}, {"maxWidth", 1280}, {"fps", 30}, {"target", target.string()},
                             {"onProgress", "__CHANNEL__:7"}});
  ASSERT_TRUE(done.ok()) << error_of(done);
  const json answer = std::get<json>(done.value);
  EXPECT_EQ(answer["path"], target.string());
  EXPECT_EQ(answer["frames"], 30);
  EXPECT_EQ(answer["bytes"], fs::file_size(target));
  EXPECT_FALSE(fs::exists(h.tmp / "cache" / "film" / "f1"));

  // Progress went to the page's channel, numbered, ending with packing and the end marker.
  ASSERT_GE(h.sink.sent.size(), 3u);
  EXPECT_EQ(h.sink.sent.front().first, "__CHANNEL__:7");
  EXPECT_EQ(h.sink.sent.front().second["index"], 0);
  EXPECT_EQ(h.sink.sent[h.sink.sent.size() - 2].second["message"]["stage"], "packing");
  EXPECT_EQ(h.sink.sent.back().second["end"], true);
}

TEST(FilmService, RefusesWhatThePageMayNotAsk) {
  Running h;
  const fs::path picked = h.tmp / "picked";
  fs::create_directories(picked);
  h.picker.answer = picked.string();
  ASSERT_TRUE(h.call("dialog.open", {{"options", {{"directory", true}}}}).ok());
  ASSERT_TRUE(h.send(stage_request("f2", "clip-0", "not a video")).ok());

  const fs::path outside = h.tmp / "film-1.webm";
  struct Case {
    const char* what;
    json args;
    std::string expected;
  } cases[] = {
      {"a folder never picked", {{"film", "f2"}, {"clips", 1}, {"target", outside.string()}},
       "forbidden path: " + outside.string()},
      {"another file name", {{"film", "f2"}, {"clips", 1}, {"target", (picked / "notes.txt").string()}},
       "invalid args `target` for command `film.assemble`: expected a film-<ms>.webm file"},
      {"an id with a path in it", {{"film", "../x"}, {"clips", 1}, {"target", (picked / "film-1.webm").string()}},
       "invalid args `film` for command `film.assemble`: expected an assembly id"},
      {"no clips", {{"film", "f2"}, {"clips", 0}, {"target", (picked / "film-1.webm").string()}}, "没有可合成的视频片段"},
      {"a clip that is not a video", {{"film", "f2"}, {"clips", 1}, {"target", (picked / "film-1.webm").string()}},
       "第 1 段视频无法读取（不是视频文件或已损坏）"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call_and_wait(h, "film.assemble", c.args)), c.expected) << c.what;
  EXPECT_TRUE(fs::is_empty(picked));
  EXPECT_FALSE(fs::exists(outside));

  EXPECT_EQ(error_of(h.send(stage_request("f3", "../../evil", "x"))),
            "invalid args `part` for command `film.stage`: expected clip-<n> or music");
  EXPECT_EQ(error_of(h.send(stage_request("a/b", "clip-0", "x"))),
            "invalid args `film` for command `film.stage`: expected an assembly id");
}

TEST(FilmService, CancelWhileStagingRefusesTheRestAndRemovesWhatWasStaged) {
  Running h;
  ASSERT_TRUE(h.send(stage_request("f4", "clip-0", "bytes")).ok());
  ASSERT_TRUE(h.call("film.cancel", {{"film", "f4"}}).ok());
  EXPECT_FALSE(fs::exists(h.tmp / "cache" / "film" / "f4"));
  EXPECT_EQ(error_of(h.send(stage_request("f4", "clip-1", "bytes"))), "已取消合成");
  const fs::path picked = h.tmp / "p";
  fs::create_directories(picked);
  h.picker.answer = picked.string();
  ASSERT_TRUE(h.call("dialog.open", {{"options", {{"directory", true}}}}).ok());
  EXPECT_EQ(error_of(call_and_wait(h, "film.assemble",
                                   {{"film", "f4"}, {"clips", 1}, {"target", (picked / "film-2.webm").string()}})),
            "已取消合成");
}

}  // namespace
}  // namespace quill
