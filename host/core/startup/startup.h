#pragma once
// The host's start-up: services in their order, the host's own commands, the
// configuration built on its own thread, then the shell's event loop. Every
// start-up failure writes one line to standard error and gives exit code 101.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app_context.h"
#include "app_paths.h"
#include "bridge/host_services.h"
#include "shell.h"
#include "single_instance.h"

namespace quill {

inline constexpr int kStartupFailureExitCode = 101;
inline constexpr std::size_t kConfigThreadStack = 8u * 1024u * 1024u;

// Runs `body` on a new thread with `stack_size` bytes of stack and waits for
// it to end. Answers the operating system's error when the thread cannot be
// started (then `body` does not run).
using ThreadStarter = std::function<std::optional<std::string>(std::size_t stack_size, std::function<void()> body)>;

// The real one: a POSIX thread with the given stack size, named for its work.
std::optional<std::string> start_and_join_thread(std::size_t stack_size, std::function<void()> body);

// 16 random bytes from the operating system, Z85-encoded (20 characters).
std::string draw_invoke_key();
std::string z85_encode(const unsigned char* data, std::size_t size);  // size a multiple of 4

// True in test builds: see Startup::strict_registrations.
bool registrations_are_strict();

struct Startup {
  Shell& shell;
  std::ostream& err;
  ThreadStarter start_thread = start_and_join_thread;
  // Builds the configuration; answers the context or throws with the reason.
  std::function<AppContext()> build_context;
  EnvLookup env = process_env;
  // How long a later start on a profile waits for the running one to answer.
  std::chrono::milliseconds instance_wait{20000};
  // The services to start, in order; the program-wide registrations by default.
  std::function<std::vector<ServiceRegistration>()> services = registered_services;
  // Whether a fault of the program's own registrations (a name registered
  // twice, a command not permitted) stops the start; otherwise it is a
  // warning. Test builds stop, so such a fault cannot go unseen.
  bool strict_registrations = registrations_are_strict();
};

// Answers the process's exit code.
int run(Startup& startup);

}  // namespace quill
