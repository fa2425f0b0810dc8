#include "fs_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "test_tmpdir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace quill {
namespace {

using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class FsServiceTest : public ::testing::Test {
 protected:
  FsServiceTest() : app(tmp / "appdata"), scope(std::make_shared<PathScope>()), svc(app, scope) {
    scope->allow(ScopeKind::Exact, app);
    scope->allow(ScopeKind::Descendants, app);
  }
  TempDir tmp;
  fs::path app;
  std::shared_ptr<PathScope> scope;
  FsService svc;
};

TEST_F(FsServiceTest, MirrorFileRoundTrip) {
  const std::string opts = R"({"baseDir":14})";
  // Nothing creates the application-data folder on its own.
  auto early = svc.write_file("canvas-state.tmp.json", opts, bytes("{}"));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "failed to open file at path: " + (app / "canvas-state.tmp.json").string() +
                               " with error: No such file or directory (os error 2)");
  auto missing = svc.read_text_file({{"path", "canvas-state.json"}, {"options", {{"baseDir", 14}}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "failed to open file at path: " + (app / "canvas-state.json").string() +
                                 " with error: No such file or directory (os error 2)");

  fs::create_directories(app);
  write_text(app / "canvas-state.json", "old");
  ASSERT_TRUE(svc.write_file("canvas-state.tmp.json", opts, bytes("新的画布 {\"v\":1}")));
  ASSERT_TRUE(svc.rename({{"oldPath", "canvas-state.tmp.json"},
                          {"newPath", "canvas-state.json"},
                          {"options", {{"oldPathBaseDir", 14}, {"newPathBaseDir", 14}}}}));
  EXPECT_FALSE(fs::exists(app / "canvas-state.tmp.json"));
  auto read = svc.read_text_file({{"path", "canvas-state.json"}, {"options", {{"baseDir", 14}}}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::string(read->begin(), read->end()), "新的画布 {\"v\":1}");
}

TEST_F(FsServiceTest, WriteOptionsAndHeaders) {
  fs::create_directories(app / "a b");
  const std::string abs = (app / "a b" / "x.txt").string();
  std::string encoded;
  for (char c : abs) encoded += c == ' ' ? std::string("%20") : std::string(1, c);

  struct Case {
    const char* options;
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {"none", "first", "first"},  // not JSON: no options, so create and truncate
      {"", "second", "second"},
      {R"({"append":true})", "+more", "second+more"},
      {R"({"mode":384})", "short", "short"},
      {"[1,2]", "again", "again"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(svc.write_file(encoded, c.options, bytes(c.body))) << c.options;
    EXPECT_EQ(read_text(abs), c.want) << c.options;
  }
  auto exists = svc.write_file(encoded, R"({"createNew":true})", bytes("x"));
  ASSERT_FALSE(exists);
  EXPECT_NE(exists.error().find("File exists (os error 17)"), std::string::npos) << exists.error();
  EXPECT_EQ(read_text(abs), "again");

  auto nocreate = svc.write_file((app / "no.txt").string(), R"({"create":false})", bytes("x"));
  EXPECT_FALSE(nocreate);
  EXPECT_FALSE(fs::exists(app / "no.txt"));

  ASSERT_TRUE(svc.write_file((app / "mode.bin").string(), R"({"mode":384})", bytes("m")));
  struct stat st {};
  ASSERT_EQ(::stat((app / "mode.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string binary("\x00\xff\x10\x00z", 5);
  ASSERT_TRUE(svc.write_file((app / "b.bin").string(), "none", bytes(binary)));
  EXPECT_EQ(read_text(app / "b.bin"), binary);
}

TEST_F(FsServiceTest, Refusals) {
  fs::create_directories(app);
  const std::string outside = (tmp / "x.txt").string();
  struct Case {
    std::function<Status()> call;
    std::string want;
  };
  const std::string dots = "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`";
  const Case cases[] = {
      {[&] { return svc.write_file(outside, "none", bytes("x")); }, "forbidden path: " + outside},
      {[&] { return svc.write_file("..%2Fx.txt", R"({"baseDir":14})", bytes("x")); }, dots},
      {[&] { return svc.write_file("x.txt", "none", bytes("x")); },
       "forbidden path: x.txt (a relative path needs a base directory)"},
      {[&] { return svc.write_file("x%00.txt", R"({"baseDir":14})", bytes("x")); },
       "Unsafe PathBuf: the path contains a NUL byte"},
      {[&] { return svc.mkdir({{"path", outside}, {"options", {{"recursive", true}}}}); },
       "forbidden path: " + outside},
      {[&] {
         return svc.rename({{"oldPath", (app / "a").string()}, {"newPath", outside}});
       },
       "forbidden path: " + outside},
      {[&] { return svc.mkdir(json::object()); },
       "invalid args `path` for command `fs.mkdir`: command fs.mkdir missing required key path"},
      {[&] { return svc.mkdir({{"path", 5}}); },
       "invalid args `path` for command `fs.mkdir`: invalid type: integer `5`, expected a string"},
      {[&] {
         return svc.rename({{"oldPath", (app / "missing").string()}, {"newPath", (app / "b").string()}});
       },
       "failed to rename old path: " + (app / "missing").string() + " to new path: " + (app / "b").string() +
           " with error: No such file or directory (os error 2)"},
      {[&] { return svc.mkdir({{"path", (app / "p" / "q").string()}}); },
       "failed to create directory at path: " + (app / "p" / "q").string() +
           " with error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto got = c.call();
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error(), c.want);
  }
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(FsServiceTest, ArgumentErrorsNameTheCommand) {
  fs::create_directories(app);
  struct Case {
    std::function<Status()> call;
    std::string want;
  };
  auto read = [&](json args) -> Status {
    auto r = svc.read_text_file(args);
    if (r) return ok_status();
    return fail(r.error());
  };
  const Case cases[] = {
      {[&] { return read(json::object()); },
       "invalid args `path` for command `fs.read_text_file`: command fs.read_text_file missing required key path"},
      {[&] { return read({{"path", 5}}); },
       "invalid args `path` for command `fs.read_text_file`: invalid type: integer `5`, expected a string"},
      {[&] { return read({{"path", "a.json"}, {"options", "x"}}); },
       "invalid args `options` for command `fs.read_text_file`: invalid type: string \"x\", expected a map"},
      {[&] { return read({{"path", "a.json"}, {"options", {{"baseDir", "14"}}}}); },
       "invalid args `options` for command `fs.read_text_file`: invalid type: string \"14\", expected an integer"},
      {[&] { return svc.rename({{"newPath", "b"}}); },
       "invalid args `oldPath` for command `fs.rename`: command fs.rename missing required key oldPath"},
      {[&] { return svc.rename({{"oldPath", "a"}, {"newPath", 1.5}}); },
       "invalid args `newPath` for command `fs.rename`: invalid type: floating point `1.5`, expected a string"},
      {[&] {
         return svc.rename({{"oldPath", "a"}, {"newPath", "b"}, {"options", {{"oldPathBaseDir", true}}}});
       },
       "invalid args `options` for command `fs.rename`: invalid type: boolean `true`, expected an integer"},
      {[&] { return svc.mkdir({{"path", "d"}, {"options", {{"baseDir", 14}, {"recursive", "yes"}}}}); },
       "invalid args `options` for command `fs.mkdir`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto got = c.call();
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error(), c.want);
  }
  EXPECT_FALSE(fs::exists(app / "d"));
  // Absent and null options are no options.
  write_text(app / "a.json", "{}");
  EXPECT_TRUE(svc.read_text_file({{"path", (app / "a.json").string()}, {"options", nullptr}}));
}

TEST_F(FsServiceTest, ReadsOnlyRegularFiles) {
  fs::create_directories(app / "folder");
  const auto pipe = app / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, app / "link-to-pipe");
  write_text(app / "plain.json", "{\"ok\":1}");
  fs::create_symlink(app / "plain.json", app / "link-to-plain");

  struct Case {
    fs::path path;
    std::string want;  // "" reads the file
  };
  const auto not_regular = [](const fs::path& p) {
    return "failed to open file at path: " + p.string() + " with error: not a regular file";
  };
  const Case cases[] = {
      {pipe, not_regular(pipe)},
      {app / "link-to-pipe", not_regular(app / "link-to-pipe")},
      {app / "folder",
       "failed to open file at path: " + (app / "folder").string() + " with error: Is a directory (os error 21)"},
      {app / "plain.json", ""},
      {app / "link-to-plain", ""},
  };
  for (const auto& c : cases) {
    // A read that blocks fails the case instead of holding the test; writing
    // into the pipe then lets it end.
    auto reading = std::async(std::launch::async, [&] { return svc.read_text_file({{"path", c.path.string()}}); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << ": the read is still waiting";
      std::ofstream(pipe) << "unblock";
    }
    auto got = reading.get();
    if (c.want.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(std::string(got->begin(), got->end()), "{\"ok\":1}");
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), c.want);
    }
  }
}

TEST_F(FsServiceTest, MakeDirectory) {
  fs::create_directories(app);
  const auto deep = app / "exports" / "canvas-export-1";
  ASSERT_TRUE(svc.mkdir({{"path", deep.string()}, {"options", {{"recursive", true}}}}));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(svc.mkdir({{"path", deep.string()}, {"options", {{"recursive", true}}}}))
      << "an existing folder is no failure";
  write_text(app / "file", "x");
  EXPECT_FALSE(svc.mkdir({{"path", (app / "file").string()}, {"options", {{"recursive", true}}}}));
  ASSERT_TRUE(svc.mkdir({{"path", "one"}, {"options", {{"baseDir", 14}}}}));
  EXPECT_TRUE(fs::is_directory(app / "one"));
}

TEST_F(FsServiceTest, WritesToOnePathDoNotInterleave) {
  fs::create_directories(app);
  const std::string path = (app / "same.txt").string();
  // Appends of large bodies: interleaving would split a block.
  const int writers = 8;
  std::vector<std::string> blocks;
  for (int i = 0; i < writers; ++i) blocks.emplace_back(256 * 1024, static_cast<char>('a' + i));
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i)
    threads.emplace_back([&, i] { ASSERT_TRUE(svc.write_file(path, R"({"append":true})", bytes(blocks[i]))); });
  for (auto& t : threads) t.join();
  std::string all = read_text(path);
  ASSERT_EQ(all.size(), blocks[0].size() * writers);
  for (size_t at = 0; at < all.size(); at += blocks[0].size())
    EXPECT_EQ(all.find_first_not_of(all[at], at), at + blocks[0].size() == all.size() ? std::string::npos
                                                                                       : at + blocks[0].size());
}

TEST_F(FsServiceTest, CloseWaitsForWritesInFlightThenRefuses) {
  fs::create_directories(app);
  // A write into a pipe stays in flight until someone reads the other end.
  const auto pipe = app / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto writer = std::async(std::launch::async, [&] {
    return svc.write_file(pipe.string(), "none", bytes("payload")).ok();
  });
  while (svc.writes_in_flight() == 0) std::this_thread::yield();
  EXPECT_FALSE(svc.close_and_wait(std::chrono::milliseconds(50))) << "the wait is bounded";
  auto late = svc.write_file((app / "late.txt").string(), "none", bytes("x"));
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().find("the program is closing"), std::string::npos);
  EXPECT_FALSE(fs::exists(app / "late.txt"));

  EXPECT_EQ(read_text(pipe), "payload");
  EXPECT_TRUE(writer.get());
  EXPECT_TRUE(svc.close_and_wait(std::chrono::seconds(2)));
}

TEST(FsHelpers, PercentDecode) {
  EXPECT_EQ(percent_decode("C%3A%2FOut%20%5B1%5D/a.png"), "C:/Out [1]/a.png");
  EXPECT_EQ(percent_decode("%E5%AF%BC%E5%87%BA"), "导出");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace quill
