/*
 * Runs the file service against a real temporary folder and compares both what ends up on disk and
 * the error texts that come back. The fixture grants the scope just the application-data folder,
 * so a path beside it under the temporary root serves as a forbidden one. Many tests are tables of
 * cases fed through one loop, and where a table shares one file its rows depend on their order.
 * Calls that could block run on a second thread through std::async with a time limit. A body
 * source gated by the test holds a write open at a known point, which makes the closing and
 * streaming checks independent of timing luck.
 */
#include "fs_service.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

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

// One piece as large as the writer's buffer.
constexpr std::size_t kWriteChunkForTests = 1 << 20;

// Gives a view, not a copy, so the string must outlive the call that uses it. A temporary as in
// bytes("x") lasts to the end of the full expression, which is enough because write_file returns
// only after it has finished with the body.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Gives each test its own temporary root, scope and service. The folder `app` is only a path at
// this point: a test that needs it on disk creates it first.
class FsServiceTest : public ::testing::Test {
 protected:
  FsServiceTest() : app(tmp / "appdata"), scope(std::make_shared<PathScope>()), svc(app, scope) {
    // The scope object is shared with `svc`, so a grant added later by a test takes effect in the
    // service too; WritesOnlyRegularFiles uses this for /dev/null.
    scope->allow(ScopeKind::Exact, app);
    scope->allow(ScopeKind::Descendants, app);
  }
  // Members are initialised in this order, and it matters: `app` is built from `tmp`, and `svc`
  // from `app` and `scope`. Destruction runs backwards, so the service is gone before the
  // temporary root.
  TempDir tmp;
  fs::path app;
  std::shared_ptr<PathScope> scope;
  FsService svc;
};

TEST_F(FsServiceTest, MirrorFileRoundTrip) {
  // Base directory 14 resolves to `app` here, as the full paths in the expected errors show.
  const std::string opts = R"({"baseDir":14})";
  // Nothing creates the application-data folder on its own.
  auto early = svc.write_file("canvas-state.tmp.json", opts, bytes("{}"));
  // The check before opening lets a missing file pass, since a write may create it. The open then
  // fails with the same error 2, because O_CREAT makes a file but not its parent folder.
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "failed to open file at path: " + (app / "canvas-state.tmp.json").string() +
                               " with error: No such file or directory (os error 2)");
  auto missing = svc.read_text_file({{"path", "canvas-state.json"}, {"options", {{"baseDir", 14}}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "failed to open file at path: " + (app / "canvas-state.json").string() +
                                 " with error: No such file or directory (os error 2)");

  fs::create_directories(app);
  write_text(app / "canvas-state.json", "old");
  // Follows the page's way of saving: write a temporary file whole, then rename it over the old
  // one. The old content stays readable under the final name until the rename replaces it.
  ASSERT_TRUE(svc.write_file("canvas-state.tmp.json", opts, bytes("新的画布 {\"v\":1}")));
  ASSERT_TRUE(svc.rename({{"oldPath", "canvas-state.tmp.json"},
                          {"newPath", "canvas-state.json"},
                          {"options", {{"oldPathBaseDir", 14}, {"newPathBaseDir", 14}}}}));
  EXPECT_FALSE(fs::exists(app / "canvas-state.tmp.json"));
  auto read = svc.read_text_file({{"path", "canvas-state.json"}, {"options", {{"baseDir", 14}}}});
  ASSERT_TRUE(read) << read.error();
  // The non-ASCII text must come back byte for byte; neither direction converts the content.
  EXPECT_EQ(std::string(read->begin(), read->end()), "新的画布 {\"v\":1}");
}

TEST_F(FsServiceTest, WriteOptionsAndHeaders) {
  fs::create_directories(app / "a b");
  const std::string abs = (app / "a b" / "x.txt").string();
  std::string encoded;
  // Only spaces are encoded. The other characters pass through percent_decode unchanged, so the
  // header names the same file as `abs`.
  for (char c : abs) encoded += c == ' ' ? std::string("%20") : std::string(1, c);

  struct Case {
    const char* options;
    const char* body;
    const char* want;
  };
  // The rows run in order on one file, and each result builds on the row before: "second" replaces
  // "first", the append makes "second+more", and "short" truncates that again. The mode in the
  // fourth row changes nothing visible here, because a mode applies only when the open creates the
  // file.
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
  // createNew adds O_EXCL, so the open fails on an existing file before O_TRUNC can act. That is
  // why the content is still "again" afterwards.
  auto exists = svc.write_file(encoded, R"({"createNew":true})", bytes("x"));
  ASSERT_FALSE(exists);
  EXPECT_NE(exists.error().find("File exists (os error 17)"), std::string::npos) << exists.error();
  EXPECT_EQ(read_text(abs), "again");

  // Without O_CREAT the missing file passes the type check and then fails in the open, leaving
  // nothing behind.
  auto nocreate = svc.write_file((app / "no.txt").string(), R"({"create":false})", bytes("x"));
  EXPECT_FALSE(nocreate);
  EXPECT_FALSE(fs::exists(app / "no.txt"));

  // 384 is 0600 in octal. The file must be new for the mode to count, hence a name not used
  // before.
  ASSERT_TRUE(svc.write_file((app / "mode.bin").string(), R"({"mode":384})", bytes("m")));
  struct stat st {};
  ASSERT_EQ(::stat((app / "mode.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The length is given explicitly because the data starts with a NUL byte; built from the literal
  // alone the string would be empty.
  std::string binary("\x00\xff\x10\x00z", 5);
  ASSERT_TRUE(svc.write_file((app / "b.bin").string(), "none", bytes(binary)));
  EXPECT_EQ(read_text(app / "b.bin"), binary);
}

TEST_F(FsServiceTest, Refusals) {
  fs::create_directories(app);
  // Lies beside `app` under the temporary root, where the fixture grants nothing.
  const std::string outside = (tmp / "x.txt").string();
  struct Case {
    std::function<Status()> call;
    std::string want;
  };
  const std::string dots = "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`";
  // The "..%2Fx.txt" and "x%00.txt" rows show that decoding comes before the path checks: the
  // encoded slash and NUL are judged as real ones. In the first rename row the old path does not
  // exist either, yet the answer is "forbidden path", since both paths are resolved before the
  // disk is touched. The last two rows pass the scope and fail in the system call itself.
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
  // Neither the write nor the recursive mkdir aimed at this path may have left anything there.
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(FsServiceTest, ArgumentErrorsNameTheCommand) {
  fs::create_directories(app);
  struct Case {
    std::function<Status()> call;
    std::string want;
  };
  // Drops the bytes of a successful read so that reads fit the same Status table as rename and
  // mkdir.
  auto read = [&](json args) -> Status {
    auto r = svc.read_text_file(args);
    if (r) return ok_status();
    return fail(r.error());
  };
  // Arguments are checked in a fixed order, and the first bad one is reported: a rename with only
  // newPath complains about oldPath. A wrong type inside the options is reported under `options`,
  // not under the inner key.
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
  // The bad "recursive" value must stop mkdir before it creates the folder.
  EXPECT_FALSE(fs::exists(app / "d"));
  // Absent and null options are no options.
  write_text(app / "a.json", "{}");
  EXPECT_TRUE(svc.read_text_file({{"path", (app / "a.json").string()}, {"options", nullptr}}));
}

TEST_F(FsServiceTest, ReadsOnlyRegularFiles) {
  fs::create_directories(app / "folder");
  const auto pipe = app / "pipe";
  // Nobody writes to this pipe, so an ordinary blocking open for reading would wait without end.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The type check follows links, so the link is judged by its target, while the error names the
  // path that was asked for.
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
    // The wait is needed before get(), which has no time limit of its own.
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << ": the read is still waiting";
      // Opening the pipe for writing releases a reader stuck in open, and closing it again gives
      // that reader its end of file, so get() below can return.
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
  // Repeating a recursive mkdir must succeed, so a caller need not check for the folder first.
  EXPECT_TRUE(svc.mkdir({{"path", deep.string()}, {"options", {{"recursive", true}}}}))
      << "an existing folder is no failure";
  write_text(app / "file", "x");
  // A regular file in the way is a failure even with recursive set: success means that a directory
  // is there.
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
  // Each writer gets 256 KiB of its own letter, 'a' to 'h', so any mixing shows up as a change of
  // letter inside a block.
  for (int i = 0; i < writers; ++i) blocks.emplace_back(256 * 1024, static_cast<char>('a' + i));
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i)
    threads.emplace_back([&, i] { ASSERT_TRUE(svc.write_file(path, R"({"append":true})", bytes(blocks[i]))); });
  for (auto& t : threads) t.join();
  std::string all = read_text(path);
  // 8 blocks of 262144 bytes make 2097152; a lost or overwritten append would fall short.
  ASSERT_EQ(all.size(), blocks[0].size() * writers);
  // The order of the blocks is left open; only their wholeness is checked. From each block start
  // the next different letter must sit exactly one block further on: from 0 at 262144, and from
  // the last start, 1835008, nowhere.
  for (size_t at = 0; at < all.size(); at += blocks[0].size())
    EXPECT_EQ(all.find_first_not_of(all[at], at), at + blocks[0].size() == all.size() ? std::string::npos
                                                                                       : at + blocks[0].size());
}

// A body that arrives in pieces, each only when the test lets it through.
class GatedBody final : public BodySource {
 public:
  explicit GatedBody(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  // Counts the request, then waits until the next piece is released. With one release, released_
  // is 1 and next_ is 0, so piece 0 goes out and the following call waits again. Once the pieces
  // are used up it returns 0, the end of the body, without needing a release.
  std::variant<std::size_t, std::string> read(std::span<std::uint8_t> into) override {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so wait_asked can see that the writer has arrived while it is still
    // held here.
    ++asked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ > next_ || next_ >= pieces_.size(); });
    if (next_ >= pieces_.size()) return std::size_t{0};
    const std::string& piece = pieces_[next_++];
    // A piece is handed over whole and no remainder is kept, so it must fit the writer's buffer.
    EXPECT_LE(piece.size(), into.size());
    std::copy(piece.begin(), piece.end(), into.begin());
    return piece.size();
  }
  // Waits until the writer asks for piece number `n` (0-based).
  void wait_asked(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The count is one ahead of the 0-based number: the first request makes asked_ 1, which
    // satisfies n = 0.
    changed_.wait(lock, [&] { return asked_ > n; });
  }
  // Releases add up, so they may come before the writer asks. notify_all is used because the
  // writer and the test wait on the same condition variable for different things.
  void release(std::size_t count = 1) {
    std::lock_guard lock(mutex_);
    released_ += count;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> pieces_;
  // Guarded by mutex_. next_ never passes released_, since a piece goes out only while released_
  // is greater.
  std::size_t next_ = 0, released_ = 0, asked_ = 0;
};

TEST_F(FsServiceTest, CloseWaitsForWritesInFlightThenRefuses) {
  fs::create_directories(app);
  // A write stays in flight while its body is still arriving.
  GatedBody body({"pay", "load"});
  auto writer = std::async(std::launch::async, [&] {
    return svc.write_file((app / "slow.txt").string(), "none", body).ok();
  });
  // The body is first read after the write has been counted as in flight and its file opened.
  // Without this wait, closing could come first and refuse the slow write instead of the late one.
  body.wait_asked(0);
  // The wait runs out with the write still held, but the service stays closed to new writes from
  // here on.
  EXPECT_FALSE(svc.close_and_wait(std::chrono::milliseconds(50))) << "the wait is bounded";
  auto late = svc.write_file((app / "late.txt").string(), "none", bytes("x"));
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().find("the program is closing"), std::string::npos);
  // The refusal comes before the open, so no empty file is left.
  EXPECT_FALSE(fs::exists(app / "late.txt"));

  // Releases both pieces at once: a write accepted before closing may still finish.
  body.release(2);
  EXPECT_TRUE(writer.get());
  EXPECT_EQ(read_text(app / "slow.txt"), "payload");
  // The write gives up its place before write_file returns, so nothing is in flight by now.
  // Closing a second time is allowed.
  EXPECT_TRUE(svc.close_and_wait(std::chrono::seconds(2)));
}

TEST_F(FsServiceTest, BodiesGoToTheFileAsTheyArrive) {
  fs::create_directories(app);
  const auto path = app / "big.bin";
  // The first piece fills the writer's buffer exactly; the others are much smaller, so short reads
  // must reach the file as they are.
  std::vector<std::string> pieces = {std::string(kWriteChunkForTests, 'a'), std::string(1000, 'b'), "c"};
  GatedBody body(pieces);
  auto writer = std::async(std::launch::async, [&] { return svc.write_file(path.string(), "none", body); });
  // Each piece is on disk before the next one is asked for.
  std::uintmax_t expected = 0;
  // A request for piece i means that piece i-1 has been written, and piece i cannot arrive until
  // release(). The size is therefore stable while it is checked: 0, then 1048576, then 1049576.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    body.wait_asked(i);
    EXPECT_EQ(fs::file_size(path), expected) << "before piece " << i;
    body.release();
    expected += pieces[i].size();
  }
  // The request after the last piece gets the end of the body straight away, so no further release
  // is needed.
  body.wait_asked(pieces.size());
  auto done = writer.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_text(path), pieces[0] + pieces[1] + pieces[2]);

  // A body that cannot be read fails the write with the reason.
  struct Broken final : BodySource {
    // The string alternative of the result means failure; its text must appear at the end of the
    // write's own error.
    std::variant<std::size_t, std::string> read(std::span<std::uint8_t>) override { return std::string("gone"); }
  } broken;
  auto failed = svc.write_file(path.string(), "none", broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "failed to write file at path: " + path.string() + " with error: cannot read the call's body: gone");
}

TEST_F(FsServiceTest, WritesOnlyRegularFiles) {
  fs::create_directories(app / "folder");
  const auto pipe = app / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The same kind of pipe with a reader at the other end: opening it for
  // writing would succeed, so only the type check refuses it.
  const auto read_pipe = app / "pipe-with-reader";
  ASSERT_EQ(::mkfifo(read_pipe.c_str(), 0600), 0);
  // With O_NONBLOCK the reading end opens at once although no writer exists.
  int reader = ::open(read_pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A socket bound to a path in the folder.
  const auto sock = app / "sock";
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating NUL that strcpy adds to the fixed-size
  // sun_path.
  ASSERT_LT(sock.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock.c_str());
  // Binding creates the socket's entry in the folder, which is what the write then meets.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(s, 1), 0);
  // A device the scope reaches, as when the user picks /dev as a folder.
  scope->allow(ScopeKind::Exact, "/dev/null");
  // The device itself is granted above, so the refusal has to come from the type check and not
  // from the scope.
  fs::create_symlink("/dev/null", app / "link-to-device");
  fs::create_symlink(pipe, app / "link-to-pipe");
  write_text(app / "plain.txt", "old");
  fs::create_symlink(app / "plain.txt", app / "link-to-plain");

  const auto not_regular = [](const fs::path& p) {
    return "failed to open file at path: " + p.string() + " with error: not a regular file";
  };
  struct Case {
    fs::path path;
    std::string want;  // "" writes the file
  };
  const Case cases[] = {
      {pipe, not_regular(pipe)},
      {read_pipe, not_regular(read_pipe)},
      {sock, not_regular(sock)},
      {"/dev/null", not_regular("/dev/null")},
      {app / "link-to-device", not_regular(app / "link-to-device")},
      {app / "link-to-pipe", not_regular(app / "link-to-pipe")},
      {app / "folder",
       "failed to open file at path: " + (app / "folder").string() + " with error: Is a directory (os error 21)"},
      {app / "link-to-plain", ""},
      {app / "new.txt", ""},
  };
  for (const auto& c : cases) {
    // A write that blocks fails the case instead of holding the test;
    // reading the pipe then lets it end.
    auto writing = std::async(std::launch::async, [&] { return svc.write_file(c.path.string(), "none", bytes("new")); });
    // As for reads, the time limit has to come before get(), which would otherwise hold the test
    // as long as the write.
    if (writing.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << ": the write is still waiting";
      (void)read_text(pipe);
    }
    auto got = writing.get();
    if (c.want.empty()) {
      ASSERT_TRUE(got) << got.error();
      // For the link to a plain file this reads through the link too, so it shows that the target
      // received the data.
      EXPECT_EQ(read_text(c.path), "new");
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), c.want);
    }
  }
  char buf[8];
  // 0 means end of file: no bytes are waiting and no writer has the pipe open. A writer still
  // connected would give -1 on this non-blocking descriptor.
  EXPECT_EQ(::read(reader, buf, sizeof buf), 0) << "nothing reached the pipe's reader";
  ::close(reader);
  ::close(s);
  // The refused paths must still be what they were, not replaced by regular files.
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_socket(sock));
}

TEST_F(FsServiceTest, ModeKeepsOnlyPermissionBits) {
  fs::create_directories(app);
  // The system clears the umask's bits from the mode of a new file, so it is set to 0 to see
  // exactly what the service asks for. It belongs to the whole process, hence the restore at the
  // end.
  const mode_t old_mask = ::umask(0);
  struct Case {
    const char* options;
    unsigned want;
  };
  // Masking with 0777 turns 06755 into 0755. A negative number is not taken as a mode at all, so
  // the open uses its default of 0666.
  const Case cases[] = {
      {R"({"mode":3565})", 0755},  // 06755: set-user-id and set-group-id asked for
      {R"({"mode":4095})", 0777},  // 07777: the sticky bit too
      {R"({"mode":2559})", 0777},  // 04777
      {R"({"mode":384})", 0600},
      {R"({"mode":-1})", 0666},  // not a mode: the default
  };
  int i = 0;
  for (const auto& c : cases) {
    // A fresh name for each case, because the mode has no effect on a file that already exists.
    const auto path = app / ("m" + std::to_string(i++));
    ASSERT_TRUE(svc.write_file(path.string(), c.options, bytes("x"))) << c.options;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Compared under 07777 rather than 0777, so that a special bit that slipped through would be
    // seen.
    EXPECT_EQ(st.st_mode & 07777, c.want) << c.options;
  }
  ::umask(old_mask);
}

TEST_F(FsServiceTest, ReadsAreCapped) {
  fs::create_directories(app);
  const auto limit_text = [&](const fs::path& p) {
    return "failed to read file at path: " + p.string() + " with error: the file is larger than the limit of 10 bytes";
  };
  struct Case {
    std::size_t size;
    bool fits;
  };
  // The cap is inclusive: 10 bytes fit and 11 are refused by the size found at opening. The empty
  // file checks that a read with nothing to fetch still succeeds.
  for (const Case c : {Case{0, true}, Case{9, true}, Case{10, true}, Case{11, false}, Case{100000, false}}) {
    const auto path = app / ("f" + std::to_string(c.size));
    write_text(path, std::string(c.size, 'x'));
    auto got = svc.read_text_file({{"path", path.string()}}, 10);
    if (c.fits) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->size(), c.size);
    } else {
      ASSERT_FALSE(got) << c.size;
      EXPECT_EQ(got.error(), limit_text(path));
    }
  }
}

TEST_F(FsServiceTest, AFileGrowingWhileItIsReadIsHeldToTheCap) {
  fs::create_directories(app);
  const auto path = app / "growing.json";
  // Opened at 6 bytes under a cap of 10; 4 bytes read; then it grows.
  struct Case {
    std::size_t grows_by;
    bool fits;
  };
  // Final sizes are 9, 10, 11 and 1006 against the cap of 10. After 8 bytes the source asks for at
  // most 3 more, one beyond what is allowed. With 4 added it gets 2, reaches 10 and then the end;
  // with 5 added it gets 3, reaches 11 and fails.
  for (const Case c : {Case{3, true}, Case{4, true}, Case{5, false}, Case{1000, false}}) {
    // Puts the file back to six bytes, as the previous case left it grown.
    write_text(path, "abcdef");
    auto source = svc.open_read(CallArgs::view("fs.read_text_file", {{"path", path.string()}}), 10);
    ASSERT_TRUE(source) << source.error();
    EXPECT_EQ((*source)->size(), 6u);
    std::vector<std::uint8_t> buf(4);
    auto first = (*source)->read(buf);
    ASSERT_EQ(std::get<std::size_t>(first), 4u);
    // The temporary stream is flushed and closed at the end of this statement, so the new bytes
    // are in the file before the next read.
    std::ofstream(path, std::ios::app) << std::string(c.grows_by, 'x');
    std::string rest;
    std::optional<std::string> failed;
    for (;;) {
      auto got = (*source)->read(buf);
      if (auto* why = std::get_if<std::string>(&got)) {
        failed = *why;
        break;
      }
      if (std::get<std::size_t>(got) == 0) break;
      // Takes only the bytes just read; the rest of the buffer still holds data from earlier
      // reads.
      rest.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(std::get<std::size_t>(got)));
    }
    if (c.fits) {
      // The text after << is evaluated only when the check fails, which is when `failed` holds a
      // value.
      EXPECT_FALSE(failed) << c.grows_by << ": " << *failed;
      EXPECT_EQ(rest, "ef" + std::string(c.grows_by, 'x'));
    } else {
      ASSERT_TRUE(failed) << c.grows_by << ": answered cut short as a success";
      EXPECT_EQ(*failed, read_limit_text(path, 10));
      // It stays failed.
      EXPECT_TRUE(std::holds_alternative<std::string>((*source)->read(buf)));
    }
  }
}

TEST(FsHelpers, PercentDecode) {
  EXPECT_EQ(percent_decode("C%3A%2FOut%20%5B1%5D/a.png"), "C:/Out [1]/a.png");
  // Each escape yields one byte, such as %E5 = 14 * 16 + 5 = 229, and the bytes together form the
  // UTF-8 text.
  EXPECT_EQ(percent_decode("%E5%AF%BC%E5%87%BA"), "导出");
  // A percent sign without two hex digits after it is kept as it stands and is no error. In the
  // next line "%zz" has the wrong characters and "%4" is one short.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace quill
