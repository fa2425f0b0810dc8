#pragma once
// One window per profile. The first start on a profile holds a lock in each
// of its folders (application data and the web view's data) and listens on a
// socket beside the web view's lock; a later start on the same folders finds
// a lock held, connects, and the running one brings its window to the front
// and answers. The later start then exits without opening anything.
//
// A folder of the profile that cannot be written (read-only, or impossible
// to make) cannot hold a lock: a folder of the user's runtime folder, named
// after the profile folder's path, holds it instead, so that every start on
// that profile still meets the first.
//
// The locks are released by the kernel when the process ends, however it
// ends; a socket left behind is replaced by the next owner.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_paths.h"

namespace quill {

class InstanceLock {
 public:
  InstanceLock(std::vector<int> lock_fds, int listen_fd, std::filesystem::path socket);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Readable when a later start is waiting.
  int listen_fd() const { return listen_fd_; }
  // Answers every later start that is waiting: `present` runs once for them
  // all, then each is told its request was carried out. Never blocks.
  void serve_waiting(const std::function<void()>& present);

 private:
  std::vector<int> lock_fds_;
  int listen_fd_;
  std::filesystem::path socket_;
};

// This start handed over to the one already running.
struct HandedOver {};
// The profile is held by a process that did not answer within the limit.
struct NoAnswer {
  std::string text;
};
// The lock could not be made at all (a folder that is missing or read-only):
// the program runs without it, as it runs without those folders.
struct Unguarded {
  std::string text;
};

// The folder of this user's runtime locks: $XDG_RUNTIME_DIR/<identifier>, or,
// when that variable names no absolute folder, <identifier>-<user id> in the
// temporary folder ($TMPDIR or /tmp). Made when missing; refused (with the
// reason) unless it is a real folder of this user that nobody else may
// enter, since another user could have made it first to hold our lock.
std::variant<std::filesystem::path, std::string> runtime_lock_root(const std::string& identifier,
                                                                   const EnvLookup& env);

// Where each folder of a profile holds its lock, in the profile's order: the
// folder itself when `writable` says it can be written, else the folder of
// `runtime_root` named after its full path (symbolic links resolved). Without
// a runtime root such a folder holds none.
std::vector<std::filesystem::path> lock_places(
    const std::vector<std::filesystem::path>& profile_dirs, const std::optional<std::filesystem::path>& runtime_root,
    const std::function<bool(const std::filesystem::path&)>& writable = can_write_folder);

// Takes the profile for this process, or hands over to the process that has
// it. The socket lies in the first of `lock_dirs`. Waits at most `limit` for
// a running owner to answer (it may still be starting).
std::variant<std::unique_ptr<InstanceLock>, HandedOver, NoAnswer, Unguarded> claim_instance(
    const std::vector<std::filesystem::path>& lock_dirs, std::chrono::milliseconds limit);

inline constexpr const char* kInstanceLockName = "instance.lock";
inline constexpr const char* kInstanceSocketName = "instance.sock";

}  // namespace quill
