// The film commands through the bridge, as the page calls them: parts staged
// as raw bodies, the film written into a folder the user picked.

#include "film_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

#include "../services/bridge_services.h"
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

BridgeRequest stage_request(const std::string& id, const std::string& part, const std::string& bytes,
                            std::optional<std::uint64_t> offset = std::nullopt) {
  BridgeRequest r;
  r.name = "film.stage";
  r.content_type = "application/octet-stream";
  r.headers = {{"film", id}, {"part", part}};
  if (offset) r.headers["offset"] = std::to_string(*offset);
  r.body.assign(bytes.begin(), bytes.end());
  r.origin = kAppOrigin;
  return r;
}

// A body of `size` bytes that counts how much of it was read.
class CountingBody final : public BodySource {
 public:
  explicit CountingBody(std::uint64_t size) : size_(size) {}
  std::variant<std::size_t, std::string> read(std::span<std::uint8_t> into) override {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - taken));
    std::fill_n(into.begin(), n, std::uint8_t{7});
    taken += n;
    return n;
  }
  std::uint64_t taken = 0;

 private:
  std::uint64_t size_;
};

// A piece of `size` bytes read as the web view hands it over: as a stream.
BridgeRequest streamed_piece(const std::string& id, const std::string& part, std::shared_ptr<BodySource> body,
                             std::uint64_t offset = 0) {
  BridgeRequest r = stage_request(id, part, "", offset);
  r.body_stream = std::move(body);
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
  const fs::path staged = h.tmp / "cache" / "film" / "f2";
  for (const auto& c : cases) {
    // Each refusal takes what was staged with it: the page stages again for the next case.
    ASSERT_TRUE(h.send(stage_request("f2", "clip-0", "not a video")).ok());
    EXPECT_EQ(error_of(call_and_wait(h, "film.assemble", c.args)), c.expected) << c.what;
    if (c.args["film"] == "f2") EXPECT_FALSE(fs::exists(staged)) << c.what << ": the staged clip is left";
  }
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


// Small limits, so that each can be passed by one byte: a clip of 1 MiB, music
// of 2 MiB, 4 MiB staged at once, and the film's 100 clips.
struct SmallLimits {
  Running h{nullptr, {"film"}};
  fs::path root = h.tmp / "staging";
  SmallLimits() {
    media::FilmLimits limits;
    limits.max_clip_bytes = 1 << 20;
    limits.max_music_bytes = 2 << 20;
    EXPECT_FALSE(start_film_service(h.host, root, limits, 4 << 20));
  }
  BridgeResponse piece(const std::string& id, const std::string& part, std::uint64_t size, std::uint64_t offset = 0) {
    return h.send(streamed_piece(id, part, std::make_shared<CountingBody>(size), offset));
  }
};

TEST(FilmService, StagingLimitsAtTheirBoundaries) {
  constexpr std::uint64_t MiB = 1 << 20;
  struct Step {
    const char* what;
    std::string film, part;
    std::uint64_t size, offset;
    std::string expected;  // "" for accepted
  };
  const Step steps[] = {
      {"the 100th clip", "a", "clip-99", 1, 0, ""},
      {"a 101st clip", "b", "clip-100", 1, 0, "视频片段过多（最多 100 段）"},
      {"a clip of exactly its limit", "c", "clip-0", MiB, 0, ""},
      {"a clip one byte over", "d", "clip-1", MiB + 1, 0, "第 2 段视频过大（超过 1 MB）"},
      {"a clip reaching its limit in its second piece", "e", "clip-0", MiB - 10, 0, ""},
      {"", "e", "clip-0", 10, MiB - 10, ""},
      {"a clip passing it in its third", "e", "clip-0", 1, MiB, "第 1 段视频过大（超过 1 MB）"},
      {"music of exactly its limit", "f", "music", 2 * MiB, 0, ""},
      {"music one byte over", "g", "music", 2 * MiB + 1, 0, "背景音乐过大（超过 2 MB）"},
  };
  for (const auto& s : steps) {
    SmallLimits t;
    // Each case in a service of its own, with the steps of one film before it.
    for (const auto& before : steps) {
      if (&before == &s) break;
      if (before.film == s.film) ASSERT_TRUE(t.piece(before.film, before.part, before.size, before.offset).ok());
    }
    EXPECT_EQ(error_of(t.piece(s.film, s.part, s.size, s.offset)), s.expected.empty() ? "<ok>" : s.expected)
        << s.what << " (" << s.film << ")";
    if (!s.expected.empty()) {
      EXPECT_FALSE(fs::exists(t.root / s.film)) << s.what << ": what was staged is left";
    } else {
      EXPECT_EQ(fs::file_size(t.root / s.film / s.part), s.offset + s.size) << s.what;
    }
  }
}

TEST(FilmService, AllStagingAtOnceIsCappedAndARefusedFilmFreesItsShare) {
  constexpr std::uint64_t MiB = 1 << 20;
  SmallLimits t;
  // Two films hold 4 MiB between them, the limit.
  ASSERT_TRUE(t.piece("a", "clip-0", MiB).ok());
  ASSERT_TRUE(t.piece("a", "music", 2 * MiB).ok());
  ASSERT_TRUE(t.piece("b", "clip-0", MiB - 1).ok());
  ASSERT_TRUE(t.piece("b", "clip-1", 1).ok());
  EXPECT_EQ(error_of(t.piece("b", "clip-2", 1)), "第 3 段视频无法暂存（所有片段合计超过 4 MB）");
  EXPECT_FALSE(fs::exists(t.root / "b"));
  EXPECT_TRUE(fs::exists(t.root / "a" / "music"));
  // Film b's share is free again; a clip staged afresh replaces its old bytes in the count.
  EXPECT_TRUE(t.piece("c", "clip-0", MiB).ok());
  EXPECT_TRUE(t.piece("a", "clip-0", MiB).ok());
  EXPECT_EQ(error_of(t.piece("c", "clip-1", 1)), "第 2 段视频无法暂存（所有片段合计超过 4 MB）");
}

TEST(FilmService, APieceOverItsLimitIsRefusedWithoutReadingTheRest) {
  SmallLimits t;
  auto body = std::make_shared<CountingBody>(600ull << 20);
  EXPECT_EQ(error_of(t.h.send(streamed_piece("big", "clip-4", body))), "第 5 段视频过大（超过 1 MB）");
  // Read up to the limit and one chunk beyond at most.
  EXPECT_LE(body->taken, 2u << 20);
  EXPECT_FALSE(fs::exists(t.root / "big"));
  // Later pieces of that film are refused too.
  EXPECT_EQ(error_of(t.piece("big", "clip-5", 1)), "已取消合成");
}

TEST(FilmService, APageThatStartsLetsGoOfWhatThePageBeforeStaged) {
  constexpr std::uint64_t MiB = 1 << 20;
  SmallLimits t;
  // The page before reloaded while staging two films, together at the limit of all staging.
  ASSERT_TRUE(t.piece("a", "clip-0", MiB).ok());
  ASSERT_TRUE(t.piece("a", "music", 2 * MiB).ok());
  ASSERT_TRUE(t.piece("b", "clip-0", MiB).ok());
  page_started();
  EXPECT_FALSE(fs::exists(t.root / "a"));
  EXPECT_FALSE(fs::exists(t.root / "b"));
  // A late piece of the page before is refused, and so is its assembly.
  EXPECT_EQ(error_of(t.piece("a", "clip-1", 1)), "已取消合成");
  EXPECT_FALSE(fs::exists(t.root / "a"));
  EXPECT_EQ(error_of(t.h.call("film.assemble", {{"film", "b"}, {"clips", 1}, {"target", (t.h.app / "film-1.webm").string()}})),
            "已取消合成");
  // Their share is free for the new page.
  EXPECT_TRUE(t.piece("c", "clip-0", MiB).ok());
  EXPECT_TRUE(t.piece("c", "music", 2 * MiB).ok());
  EXPECT_TRUE(t.piece("c", "clip-1", MiB).ok());
}

TEST(FilmService, PiecesFollowEachOther) {
  SmallLimits t;
  ASSERT_TRUE(t.piece("p", "clip-0", 10).ok());
  EXPECT_EQ(error_of(t.piece("p", "clip-0", 5, 20)),
            "invalid args `offset` for command `film.stage`: expected 10, the bytes staged so far");
  EXPECT_TRUE(t.piece("p", "clip-0", 5, 10).ok());
  // Offset 0 stages the part afresh.
  EXPECT_TRUE(t.piece("p", "clip-0", 3, 0).ok());
  EXPECT_EQ(fs::file_size(t.root / "p" / "clip-0"), 3u);
}

// A channel sink that holds the assembly at its first progress message until released.
struct GateSink : ChannelSink {
  std::promise<void> reached, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  void send(const std::string&, const json&) override {
    if (first.exchange(false)) {
      reached.set_value();
      released.wait();
    }
  }
};

TEST(FilmService, AFilmThatIsAssemblingTakesNoMorePieces) {
  Running h;
  const std::string clip = red_clip(h.tmp.path());
  ASSERT_FALSE(clip.empty());
  const fs::path picked = h.tmp / "picked";
  fs::create_directories(picked);
  h.picker.answer = picked.string();
  ASSERT_TRUE(h.call("dialog.open", {{"options", {{"directory", true}}}}).ok());
  ASSERT_TRUE(h.send(stage_request("g", "clip-0", clip)).ok());
  GateSink gate;
  h.host.channels = &gate;
  auto reached = gate.reached.get_future();
  auto done = std::async(std::launch::async, [&] {
    return call_and_wait(h, "film.assemble", {{"film", "g"}, {"clips", 1}, {"target", (picked / "film-3.webm").string()},
                                              {"onProgress", "__CHANNEL__:1"}});
  });
  ASSERT_EQ(reached.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(error_of(h.send(stage_request("g", "clip-1", clip))), "成片正在合成，不能再加入片段");
  EXPECT_FALSE(fs::exists(h.tmp / "cache" / "film" / "g" / "clip-1"));
  // A page that starts meanwhile leaves the assembly to its end.
  page_started();
  EXPECT_TRUE(fs::exists(h.tmp / "cache" / "film" / "g" / "clip-0"));
  gate.release.set_value();
  EXPECT_TRUE(done.get().ok());
  EXPECT_FALSE(fs::exists(h.tmp / "cache" / "film" / "g"));
}

}  // namespace
}  // namespace quill
