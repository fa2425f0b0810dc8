#include "single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>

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
  std::vector<fs::path> dirs() const { return {webview, app}; }
};

std::unique_ptr<InstanceLock> owner_of(Claim c) {
  auto* lock = std::get_if<std::unique_ptr<InstanceLock>>(&c);
  EXPECT_NE(lock, nullptr) << "index " << c.index();
  return lock ? std::move(*lock) : nullptr;
}

// Serves later starts on `lock` until `done` is ready, counting the times
// the window was brought forward.
int serve_until(InstanceLock& lock, std::future<Claim>& done) {
  int presented = 0;
  while (done.wait_for(0ms) != std::future_status::ready) {
    pollfd p{lock.listen_fd(), POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) lock.serve_waiting([&] { ++presented; });
  }
  return presented;
}

TEST(SingleInstance, SecondStartHandsOverAndAnotherProfileRuns) {
  testing_support::TempDir tmp;
  Profile one(tmp / "one"), other(tmp / "other");
  auto first = owner_of(claim_instance(one.dirs(), 5s));
  ASSERT_TRUE(first);

  auto second = std::async(std::launch::async, [&] { return claim_instance(one.dirs(), 20s); });
  EXPECT_EQ(serve_until(*first, second), 1);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second.get()));

  // A start on another profile takes that one, while the first runs on.
  auto third = owner_of(claim_instance(other.dirs(), 5s));
  EXPECT_TRUE(third);

  // Once the first has ended, the next start has the profile.
  first.reset();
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
  auto refused = claim_instance({tmp / "b-data", a.app}, 300ms);
  ASSERT_TRUE(std::holds_alternative<NoAnswer>(refused)) << refused.index();
  EXPECT_NE(std::get<NoAnswer>(refused).text.find("does not answer"), std::string::npos);
  // It kept nothing on its way: its own folder is free for another start.
  EXPECT_TRUE(owner_of(claim_instance({tmp / "b-data"}, 1s)));
}

TEST(SingleInstance, AnOwnerThatDoesNotAnswerIsNotWaitedForEver) {
  testing_support::TempDir tmp;
  Profile p(tmp / "p");
  auto first = owner_of(claim_instance(p.dirs(), 5s));
  ASSERT_TRUE(first);
  const auto started = std::chrono::steady_clock::now();
  auto late = claim_instance(p.dirs(), 300ms);  // nobody serves
  EXPECT_TRUE(std::holds_alternative<NoAnswer>(late)) << late.index();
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
  Profile p(tmp / std::string(150, 'x'));
  ASSERT_GT((p.webview / kInstanceSocketName).string().size(), sizeof(sockaddr_un::sun_path));
  auto owner = owner_of(claim_instance(p.dirs(), 5s));
  ASSERT_TRUE(owner);
  auto second = std::async(std::launch::async, [&] { return claim_instance(p.dirs(), 20s); });
  EXPECT_EQ(serve_until(*owner, second), 1);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second.get()));
}

TEST(SingleInstance, MissingFolderRunsUnguarded) {
  testing_support::TempDir tmp;
  auto c = claim_instance({tmp / "missing", tmp / "missing-too"}, 1s);
  ASSERT_TRUE(std::holds_alternative<Unguarded>(c)) << c.index();
  EXPECT_NE(std::get<Unguarded>(c).text.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace quill
