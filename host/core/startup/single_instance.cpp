#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace quill {

namespace {

constexpr char kAnswer[] = "shown\n";

std::string errno_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// A socket address for `path`. A path too long for the address is reached
// through the folder's open descriptor instead (kept in `dir_fd`).
std::optional<sockaddr_un> socket_address(const fs::path& path, int& dir_fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) {
    dir_fd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return std::nullopt;
    text = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + path.filename().string();
    if (text.size() >= sizeof addr.sun_path) return std::nullopt;
  }
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

int open_socket(const fs::path& path, bool listen) {
  int dir_fd = -1;
  auto addr = socket_address(path, dir_fd);
  int fd = -1;
  if (addr) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      int rc = listen ? ::bind(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr)
                      : ::connect(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr);
      if (rc == 0 && listen) rc = ::listen(fd, 16);
      if (rc != 0) {
        int err = errno;
        ::close(fd);
        fd = -1;
        errno = err;
      }
    }
  }
  int err = errno;
  if (dir_fd >= 0) ::close(dir_fd);
  errno = err;
  return fd;
}

// Waits, up to `deadline`, for the running owner's answer on `fd`.
bool await_answer(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string got;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char buf[16];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the owner went away without answering
    got.append(buf, static_cast<std::size_t>(n));
    if (got.size() >= sizeof kAnswer - 1) return got.compare(0, sizeof kAnswer - 1, kAnswer) == 0;
  }
}

// The runtime folder's name for a profile folder: a digest of its full path,
// links resolved, so that every spelling of one folder meets in one place.
std::string runtime_name_of(const fs::path& dir) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(dir, ec);
  if (ec || full.empty()) full = dir.lexically_normal();
  const std::string text = full.string();
  // Picks the fastest digest; should it fail, the plain one serves as well.
  [[maybe_unused]] static const bool ready = sodium_init() >= 0;
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "profile-";
  for (unsigned char b : digest) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

std::optional<fs::path> absolute_folder(const EnvLookup& env, const char* variable) {
  auto value = env(variable);
  std::error_code ec;
  if (!value || value->empty() || !fs::path(*value).is_absolute() || !fs::is_directory(*value, ec)) return std::nullopt;
  return fs::path(*value);
}

}  // namespace

std::variant<fs::path, std::string> runtime_lock_root(const std::string& identifier, const EnvLookup& env) {
  fs::path root;
  if (auto runtime = absolute_folder(env, "XDG_RUNTIME_DIR")) {
    root = *runtime / identifier;
  } else {
    root = absolute_folder(env, "TMPDIR").value_or("/tmp") / (identifier + "-" + std::to_string(::geteuid()));
  }
  root = root.lexically_normal();
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot create " + root.string() + ": " + errno_text(errno);
  }
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return "cannot read " + root.string() + ": " + errno_text(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return root.string() + " is not a folder of this user's that others cannot enter";
  }
  return root;
}

std::vector<fs::path> lock_places(const std::vector<fs::path>& profile_dirs, const std::optional<fs::path>& runtime_root,
                                  const std::function<bool(const fs::path&)>& writable) {
  std::vector<fs::path> places;
  for (const auto& dir : profile_dirs) {
    if (writable(dir)) {
      places.push_back(dir);
    } else if (runtime_root) {
      places.push_back(*runtime_root / runtime_name_of(dir));
    }
  }
  return places;
}

InstanceLock::InstanceLock(std::vector<int> lock_fds, int listen_fd, fs::path socket)
    : lock_fds_(std::move(lock_fds)), listen_fd_(listen_fd), socket_(std::move(socket)) {}

InstanceLock::~InstanceLock() {
  // The socket goes first, while the lock still says it is ours.
  if (listen_fd_ >= 0) {
    std::error_code ec;
    fs::remove(socket_, ec);
    ::close(listen_fd_);
  }
  for (int fd : lock_fds_) ::close(fd);
}

void InstanceLock::serve_waiting(const std::function<void()>& present) {
  std::vector<int> waiting;
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      break;  // none left (EAGAIN), or a connection that went away meanwhile
    }
    waiting.push_back(fd);
  }
  if (waiting.empty()) return;
  present();
  for (int fd : waiting) {
    // A few bytes into an empty socket buffer: this does not block.
    ssize_t n;
    do n = ::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    ::close(fd);
  }
}

std::variant<std::unique_ptr<InstanceLock>, HandedOver, NoAnswer, Unguarded> claim_instance(
    const std::vector<fs::path>& lock_dirs, std::chrono::milliseconds limit) {
  if (lock_dirs.empty()) return Unguarded{"no folder to hold the profile's lock"};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const fs::path socket = lock_dirs.front() / kInstanceSocketName;
  for (;;) {
    std::vector<int> fds;
    bool held_elsewhere = false;
    for (const auto& dir : lock_dirs) {
      // A folder that could not be made holds nothing to guard; the first
      // one, with the socket, is needed.
      std::error_code ec;
      if (&dir != &lock_dirs.front() && !fs::is_directory(dir, ec)) continue;
      const fs::path lock = dir / kInstanceLockName;
      int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
      if (fd < 0) {
        int err = errno;
        for (int f : fds) ::close(f);
        return Unguarded{"cannot open " + lock.string() + ": " + errno_text(err)};
      }
      fds.push_back(fd);
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err != EWOULDBLOCK) {
          for (int f : fds) ::close(f);
          return Unguarded{"cannot lock " + lock.string() + ": " + errno_text(err)};
        }
        held_elsewhere = true;
        break;
      }
    }
    if (!held_elsewhere) {
      // Ours: a socket left by an owner that ended is replaced.
      ::unlink(socket.c_str());
      int listen_fd = open_socket(socket, /*listen=*/true);
      if (listen_fd < 0) {
        int err = errno;
        for (int f : fds) ::close(f);
        return Unguarded{"cannot listen on " + socket.string() + ": " + errno_text(err)};
      }
      ::fcntl(listen_fd, F_SETFL, ::fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
      return std::make_unique<InstanceLock>(std::move(fds), listen_fd, socket);
    }
    for (int f : fds) ::close(f);

    // Someone has the profile: ask it to show its window. It may still be
    // starting (no socket yet) or just ending (no answer): then try again.
    int fd = open_socket(socket, /*listen=*/false);
    if (fd >= 0) {
      const bool answered = await_answer(fd, deadline);
      ::close(fd);
      if (answered) return HandedOver{};
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return NoAnswer{"the program is already running on " + lock_dirs.front().string() + " but does not answer"};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace quill
