/*
 * Drives the profile lock through real lock files, sockets and temporary folders, and checks who
 * ends up owning a profile, who hands over and who gets no lock. Where a handover is expected, the
 * test's own thread keeps the first lock and serves its socket while the later claim blocks on a
 * second thread; on one thread the claim would wait for an answer nobody could send. The tests of
 * lock places and of the runtime folder pass the write check or the environment in as functions,
 * so the machine's own settings do not decide them. The last test joins the steps: places are
 * computed, made and then claimed.
 */
#include "single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include "services/test_tmpdir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Claim = std::variant<std::unique_ptr<InstanceLock>, HandedOver, NoAnswer, Unguarded>;

// A profile's two folders: the web view's data (with the socket) and the
// application data. A lock taken in this process stands for another
// process: each claim opens its own lock files, and such locks exclude each
// other whoever holds them.
struct Profile {
  fs::path webview, app;
  explicit Profile(const fs::path& root) : webview(root / "data"), app(root / "config") {
    fs::create_directories(webview);
    fs::create_directories(app);
  }
  // The order matters: claim_instance puts the socket in the front folder, so the tests that look
  // for or plant a socket do it under `webview`.
  std::vector<fs::path> dirs() const { return {webview, app}; }
};

// Moves the lock out of a claim. With another outcome it records a failure, naming the variant's
// index, and returns null without ending the test, so a caller must check the result before using
// it. A result that is not kept releases the profile at once.
std::unique_ptr<InstanceLock> owner_of(Claim c) {
  auto* lock = std::get_if<std::unique_ptr<InstanceLock>>(&c);
  EXPECT_NE(lock, nullptr) << "index " << c.index();
  return lock ? std::move(*lock) : nullptr;
}

// Serves later starts on `lock` until `done` is ready, counting the times
// the window was brought forward.
int serve_until(InstanceLock& lock, std::future<Claim>& done) {
  int presented = 0;
  // Asks without waiting; the pause of the loop is in the poll below.
  while (done.wait_for(0ms) != std::future_status::ready) {
    pollfd p{lock.listen_fd(), POLLIN, 0};
    // The 20 ms limit matters once the later start has its answer: no further connection comes,
    // and a poll without limit would never return to the check of `done`.
    if (::poll(&p, 1, 20) > 0) lock.serve_waiting([&] { ++presented; });
  }
  return presented;
}

TEST(SingleInstance, SecondStartHandsOverAndAnotherProfileRuns) {
  testing_support::TempDir tmp;
  Profile one(tmp / "one"), other(tmp / "other");
  auto first = owner_of(claim_instance(one.dirs(), 5s));
  ASSERT_TRUE(first);

  // claim_instance blocks until it is answered, so it needs a thread of its own. The 20 s are only
  // an upper bound; the claim returns as soon as the answer arrives.
  auto second = std::async(std::launch::async, [&] { return claim_instance(one.dirs(), 20s); });
  // One connection makes one round of serve_waiting, hence one call of `present`. A count of 0
  // would mean the claim ended without being served.
  EXPECT_EQ(serve_until(*first, second), 1);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second.get()));

  // A start on another profile takes that one, while the first runs on.
  auto third = owner_of(claim_instance(other.dirs(), 5s));
  EXPECT_TRUE(third);

  // Once the first has ended, the next start has the profile.
  first.reset();
  // The destructor removes the socket file; the lock files stay, since only the open descriptors
  // hold the locks.
  EXPECT_FALSE(fs::exists(one.webview / kInstanceSocketName));
  EXPECT_TRUE(owner_of(claim_instance(one.dirs(), 5s)));
}

TEST(SingleInstance, EitherFolderHeldMeansRunning) {
  testing_support::TempDir tmp;
  Profile a(tmp / "a");
  // Another profile's web view data, but the same application data: the
  // mirror file would get two writers.
  fs::create_directories(tmp / "b-data");
  auto first = owner_of(claim_instance(a.dirs(), 5s));
  ASSERT_TRUE(first);
  // The lock in b-data is taken first, then the one in the shared folder is found held. The socket
  // is looked for in b-data, where nobody listens, so the claim retries every 50 ms until the 300
  // ms are over and ends with NoAnswer.
  auto refused = claim_instance({tmp / "b-data", a.app}, 300ms);
  ASSERT_TRUE(std::holds_alternative<NoAnswer>(refused)) << refused.index();
  EXPECT_NE(std::get<NoAnswer>(refused).text.find("does not answer"), std::string::npos);
  // It kept nothing on its way: its own folder is free for another start.
  EXPECT_TRUE(owner_of(claim_instance({tmp / "b-data"}, 1s)));
}

// The connection itself succeeds here, because the kernel queues it on the listening socket before
// anyone accepts it. What runs out is the wait for the answer, which shares one deadline with the
// retries.
TEST(SingleInstance, AnOwnerThatDoesNotAnswerIsNotWaitedForEver) {
  testing_support::TempDir tmp;
  Profile p(tmp / "p");
  auto first = owner_of(claim_instance(p.dirs(), 5s));
  ASSERT_TRUE(first);
  const auto started = std::chrono::steady_clock::now();
  auto late = claim_instance(p.dirs(), 300ms);  // nobody serves
  EXPECT_TRUE(std::holds_alternative<NoAnswer>(late)) << late.index();
  // Far above the 300 ms limit, so that a slow machine does not fail the test, while a claim that
  // ignored its deadline still would.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(SingleInstance, SocketLeftByAnOwnerThatDiedIsReplaced) {
  testing_support::TempDir tmp;
  Profile p(tmp / "p");
  // A socket file nobody listens on, as a killed owner leaves it.
  const auto stale = p.webview / kInstanceSocketName;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, stale.c_str());
  // Binding creates the file and closing the descriptor does not remove it. A new bind on the same
  // path would fail with "address in use", so this passes only because claim_instance unlinks the
  // path once it holds the locks.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  auto owner = owner_of(claim_instance(p.dirs(), 5s));
  ASSERT_TRUE(owner);
  auto second = std::async(std::launch::async, [&] { return claim_instance(p.dirs(), 20s); });
  EXPECT_EQ(serve_until(*owner, second), 1);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second.get()));
}

TEST(SingleInstance, FolderPathsLongerThanASocketAddress) {
  testing_support::TempDir tmp;
  // 150 characters stay within the limit for one file name but push the whole path past the size
  // of `sun_path`, so both the owner's bind and the later start's connect must go through the
  // folder's descriptor.
  Profile p(tmp / std::string(150, 'x'));
  // Makes sure the long route is really taken; with a shorter path the test would pass without
  // trying it.
  ASSERT_GT((p.webview / kInstanceSocketName).string().size(), sizeof(sockaddr_un::sun_path));
  auto owner = owner_of(claim_instance(p.dirs(), 5s));
  ASSERT_TRUE(owner);
  auto second = std::async(std::launch::async, [&] { return claim_instance(p.dirs(), 20s); });
  EXPECT_EQ(serve_until(*owner, second), 1);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second.get()));
}

TEST(SingleInstance, MissingFolderRunsUnguarded) {
  testing_support::TempDir tmp;
  // Only folders after the first are skipped when missing. The first must hold the socket, so
  // opening its lock file fails and the claim ends there, before the second is looked at.
  auto c = claim_instance({tmp / "missing", tmp / "missing-too"}, 1s);
  ASSERT_TRUE(std::holds_alternative<Unguarded>(c)) << c.index();
  EXPECT_NE(std::get<Unguarded>(c).text.find("cannot open"), std::string::npos);
}


// A folder that nobody can make, root included: a path through a regular file.
fs::path unmakeable(const fs::path& root, const std::string& name) {
  // Writing the file again on a later call does no harm, so one root can serve for several names.
  std::ofstream(root / "a-file") << "not a folder";
  return root / "a-file" / name;
}

// None of these paths needs to exist: `writable` is answered from the case's set, and the name in
// the runtime folder is computed from the path alone.
TEST(LockPlaces, AFolderThatCannotBeWrittenIsStoodForInTheRuntimeFolder) {
  const fs::path data = "/p/data/app", config = "/p/config/app", runtime = "/run/user/7/app";
  // What a place is: one of the two folders, or a folder of the runtime folder.
  auto kind = [&](const fs::path& place) -> std::string {
    if (place == data) return "data";
    if (place == config) return "config";
    if (place.parent_path() == runtime && place.filename().string().rfind("profile-", 0) == 0) return "runtime";
    // An unexpected place is returned as its own path, so a failed comparison shows where the lock
    // would have gone.
    return place.string();
  };
  struct Case {
    std::string name;
    std::set<fs::path> writable;
    std::optional<fs::path> runtime;
    std::vector<std::string> places;
  };
  const std::vector<Case> cases = {
      {"both writable: the folders themselves", {data, config}, runtime, {"data", "config"}},
      {"the data folder read-only", {config}, runtime, {"runtime", "config"}},
      {"the configuration folder read-only", {data}, runtime, {"data", "runtime"}},
      {"neither writable", {}, runtime, {"runtime", "runtime"}},
      {"both writable, no runtime folder needed", {data, config}, std::nullopt, {"data", "config"}},
      {"the data folder read-only and no runtime folder: the other holds the lock", {config}, std::nullopt, {"config"}},
      {"nothing writable and no runtime folder: no lock at all", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto writable = [&](const fs::path& dir) { return c.writable.count(dir) > 0; };
    std::vector<std::string> got;
    for (const auto& place : lock_places({data, config}, c.runtime, writable)) got.push_back(kind(place));
    EXPECT_EQ(got, c.places) << c.name;
  }
  // Each folder has its own place, the same at every start.
  auto none = [](const fs::path&) { return false; };
  // The name is a digest of the path: two folders must not share one, and a second start must
  // compute the same one, or it would miss the first start's lock.
  const auto once = lock_places({data, config}, runtime, none);
  EXPECT_NE(once[0], once[1]);
  EXPECT_EQ(lock_places({data, config}, runtime, none), once);
  EXPECT_NE(lock_places({"/p/data/other", config}, runtime, none)[0], once[0]);
}

TEST(LockPlaces, EverySpellingOfAFolderMeetsInOnePlace) {
  testing_support::TempDir tmp;
  const fs::path folder = unmakeable(tmp.path(), "data");
  // The link leads back to the test's own folder, so link/a-file/data and a-file/data are one
  // place. In the second spelling "x" does not exist, and "x/.." has to drop out when the path is
  // normalised.
  fs::create_directory_symlink(tmp.path(), tmp / "link");
  auto none = [](const fs::path&) { return false; };
  const fs::path runtime = tmp / "runtime";
  const auto place = lock_places({folder}, runtime, none).at(0);
  for (const fs::path& spelling : {tmp / "link" / "a-file" / "data", tmp / "." / "x" / ".." / "a-file" / "data"}) {
    EXPECT_EQ(lock_places({spelling}, runtime, none).at(0), place) << spelling;
  }
}

TEST(CanWriteFolder, AsTheKernelAnswers) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "open");
  fs::create_directories(tmp / "read-only");
  fs::permissions(tmp / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  // The whole table is built before the first check, so the file that `unmakeable` writes is there
  // when "a-file" itself is tried as a folder.
  const struct {
    fs::path dir;
    bool writable;
  } cases[] = {
      {tmp / "open", true},
      {tmp / "missing", false},
      {unmakeable(tmp.path(), "inside"), false},
      {tmp / "a-file", false},
      // Root writes past the mode bits, and so would the web view.
      {tmp / "read-only", ::geteuid() == 0},
  };
  for (const auto& c : cases) EXPECT_EQ(can_write_folder(c.dir), c.writable) << c.dir;
  fs::permissions(tmp / "read-only", fs::perms::owner_all);
}

TEST(RuntimeLockRoot, TheUsersRuntimeFolderOrAPrivateOneInTheTemporaryFolder) {
  const std::string id = "com.example.app";
  const std::string user = std::to_string(::geteuid());
  struct Case {
    std::string name;
    // Runs before the lookup, to put in place what the case expects to find.
    std::function<void(const fs::path&)> arrange;
    std::map<std::string, std::string> env;  // "@" stands for the test's folder
    std::string root;                        // relative to the test's folder; empty when refused
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"XDG_RUNTIME_DIR", [](const fs::path& t) { fs::create_directories(t / "run"); },
       {{"XDG_RUNTIME_DIR", "@/run"}, {"TMPDIR", "@/tmp"}}, "run/" + id, ""},
      {"unset: the temporary folder", [](const fs::path& t) { fs::create_directories(t / "tmp"); },
       {{"TMPDIR", "@/tmp"}}, "tmp/" + id + "-" + user, ""},
      {"a relative XDG_RUNTIME_DIR is ignored", [](const fs::path& t) { fs::create_directories(t / "tmp"); },
       {{"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", "@/tmp"}}, "tmp/" + id + "-" + user, ""},
      {"an XDG_RUNTIME_DIR that does not exist is ignored", [](const fs::path& t) { fs::create_directories(t / "tmp"); },
       {{"XDG_RUNTIME_DIR", "@/gone"}, {"TMPDIR", "@/tmp"}}, "tmp/" + id + "-" + user, ""},
      {"a folder others may enter is refused",
       [&](const fs::path& t) {
         fs::create_directories(t / "tmp" / (id + "-" + user));
         // The folder has the expected name and owner, so the open mode bits alone must cause the
         // refusal.
         fs::permissions(t / "tmp" / (id + "-" + user), fs::perms::all);
       },
       {{"TMPDIR", "@/tmp"}}, "", "is not a folder of this user's that others cannot enter"},
      {"a link put in its place is refused",
       [&](const fs::path& t) {
         fs::create_directories(t / "tmp" / "elsewhere");
         // The link's target is a private folder of this user and would pass each check if the
         // link were followed. The refusal rests on lstat, which looks at the link itself.
         fs::permissions(t / "tmp" / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(t / "tmp" / "elsewhere", t / "tmp" / (id + "-" + user));
       },
       {{"TMPDIR", "@/tmp"}}, "", "is not a folder of this user's that others cannot enter"},
      {"a file put in its place is refused",
       [&](const fs::path& t) {
         fs::create_directories(t / "tmp");
         // mkdir reports that the name exists, which is accepted at first; the check for a folder
         // then refuses it.
         std::ofstream(t / "tmp" / (id + "-" + user)) << "x";
       },
       {{"TMPDIR", "@/tmp"}}, "", "is not a folder of this user's that others cannot enter"},
  };
  for (const auto& c : cases) {
    testing_support::TempDir tmp;
    c.arrange(tmp.path());
    EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      std::string value = it->second;
      // "@/tmp" becomes the test folder's path followed by "/tmp". A value without the mark, such
      // as the relative "run", is passed on as it is.
      if (value.rfind("@", 0) == 0) value = tmp.path().string() + value.substr(1);
      return value;
    };
    auto got = runtime_lock_root(id, env);
    if (c.root.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.name;
      EXPECT_NE(std::get<std::string>(got).find(c.refusal), std::string::npos) << c.name << ": " << std::get<std::string>(got);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<fs::path>(got)) << c.name << ": " << std::get<std::string>(got);
    EXPECT_EQ(std::get<fs::path>(got), tmp / c.root) << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(std::get<fs::path>(got).c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
    // The runtime folder is made by the call under test, not by `arrange`, so this checks the mode
    // it was created with.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
  }
}

// Made by another user first (only root can arrange that).
TEST(RuntimeLockRoot, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  testing_support::TempDir tmp;
  // The name ends in 0 because the test runs as root, and that is the user id runtime_lock_root
  // puts in the name it looks for.
  const fs::path taken = tmp / "com.example.app-0";
  fs::create_directories(taken);
  // Private mode bits leave the owner as the only reason for a refusal.
  fs::permissions(taken, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  auto got = runtime_lock_root("com.example.app", [&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "TMPDIR") return tmp.path().string();
    return std::nullopt;
  });
  ASSERT_TRUE(std::holds_alternative<std::string>(got));
  EXPECT_NE(std::get<std::string>(got).find("others cannot enter"), std::string::npos) << std::get<std::string>(got);
}

TEST(SingleInstance, AProfileThatCannotBeWrittenStillHasOneWindow) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "runtime");
  const std::vector<fs::path> profile = {unmakeable(tmp.path(), "data"), unmakeable(tmp.path(), "config")};
  auto places = [&] {
    auto list = lock_places(profile, tmp / "runtime");
    // The places must exist before the claim, which does not make folders itself; no value
    // returned means the folder is ready.
    for (const auto& p : list) EXPECT_EQ(ensure_private_dir(p), std::nullopt);
    return list;
  };
  auto first = owner_of(claim_instance(places(), 5s));
  ASSERT_TRUE(first);
  // Each start computes its places anew, as separate processes would. They meet because the same
  // profile path gives the same folder name.
  auto second = std::async(std::launch::async, [&] { return claim_instance(places(), 20s); });
  EXPECT_EQ(serve_until(*first, second), 1);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second.get()));
}

}  // namespace
}  // namespace quill
