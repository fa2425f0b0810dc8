#include "startup.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "bridge/dispatcher.h"
#include "bridge/host_commands.h"
#include "bridge/picked_folders.h"
#include "services/bridge_services.h"

namespace quill {

namespace {

void* thread_entry(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  pthread_setname_np(pthread_self(), "build-context");
  (*body)();
  return nullptr;
}

}  // namespace

std::optional<std::string> start_and_join_thread(std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::strerror(rc);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc != 0) {
    pthread_attr_destroy(&attr);
    return std::strerror(rc);
  }
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  rc = pthread_create(&thread, &attr, thread_entry, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")";
  owned.release();  // the thread owns it now
  pthread_join(thread, nullptr);
  return std::nullopt;
}

std::string z85_encode(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::uint32_t value = (std::uint32_t(data[i]) << 24) | (std::uint32_t(data[i + 1]) << 16) |
                          (std::uint32_t(data[i + 2]) << 8) | std::uint32_t(data[i + 3]);
    char chunk[5];
    for (int k = 4; k >= 0; --k) {
      chunk[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

std::string draw_invoke_key() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("cannot draw random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return z85_encode(bytes, sizeof bytes);
}

bool registrations_are_strict() {
#ifdef QUILL_TESTING
  return true;
#else
  return false;
#endif
}

int run(Startup& s) {
  auto fail = [&](const std::string& line) {
    s.err << "quillmark: " << line << std::endl;
    return kStartupFailureExitCode;
  };

  // 1. The run's invoke key.
  std::string key;
  try {
    key = draw_invoke_key();
  } catch (const std::exception& e) {
    return fail(std::string("running the application failed: ") + e.what());
  }

  // 2-4. The services in their order; the host's commands and the setup hook
  // are installed once the application exists (below).
  const std::vector<ServiceRegistration> services = s.services();
  auto setup_hook = []() -> std::optional<std::string> { return std::nullopt; };

  // 5. The configuration, built on its own thread while this one waits.
  std::optional<AppContext> context;
  std::string build_error;
  auto started = s.start_thread(kConfigThreadStack, [&]() {
    try {
      context = s.build_context();
    } catch (const std::exception& e) {
      build_error = e.what();
    } catch (...) {
      build_error = "unknown failure";
    }
  });
  if (started) return fail("unable to create thread with 8MiB stack: " + *started);
  if (!context) {
    s.err << "quillmark: building the configuration failed: " << build_error << std::endl;
    return fail("creating the generated context failed");
  }

  // 6. The application: folders, display and event loop, services.
  std::string why;
  auto paths = resolve_app_paths(context->config.identifier, s.env, &why);
  if (!paths) return fail("running the application failed: " + why);
  // The mirror file of the canvas lives here; without the folder it would
  // never be written on a fresh machine. A folder that cannot be made costs
  // only what would be stored in it, so the program still starts.
  for (const auto& dir : {paths->app_data, paths->webview_data}) {
    if (auto made = ensure_private_dir(dir)) s.err << "quillmark: warning: " << *made << std::endl;
  }
  // Where the web view cannot write, nothing the user does outlives the run:
  // the page is told, and says so for as long as it runs.
  const auto unkept = unwritable_webview_store(paths->webview_data);
  if (unkept) {
    s.err << "quillmark: warning: cannot write " << unkept->string() << ": nothing done in this run will be kept"
          << std::endl;
  }

  // One window per profile: a second start on the same folders brings the
  // running window to the front and ends here, before it opens anything.
  // A folder that cannot be written holds its lock in the runtime folder.
  const std::vector<std::filesystem::path> profile = {paths->webview_data, paths->app_data};
  std::optional<std::filesystem::path> runtime_root;
  if (!std::all_of(profile.begin(), profile.end(), [](const auto& dir) { return can_write_folder(dir); })) {
    auto root = runtime_lock_root(context->config.identifier, s.env);
    if (auto* path = std::get_if<std::filesystem::path>(&root)) {
      runtime_root = *path;
    } else {
      s.err << "quillmark: warning: " << std::get<std::string>(root) << std::endl;
    }
  }
  std::vector<std::filesystem::path> places = lock_places(profile, runtime_root);
  for (const auto& place : places) {
    if (auto made = ensure_private_dir(place)) s.err << "quillmark: warning: " << *made << std::endl;
  }
  std::unique_ptr<InstanceLock> instance;
  auto claimed = claim_instance(places, s.instance_wait);
  if (std::holds_alternative<HandedOver>(claimed)) {
    s.err << "quillmark: already running on this profile; its window was brought to the front" << std::endl;
    return 0;
  }
  if (auto* silent = std::get_if<NoAnswer>(&claimed)) return fail("running the application failed: " + silent->text);
  if (auto* unguarded = std::get_if<Unguarded>(&claimed)) {
    s.err << "quillmark: warning: " << unguarded->text << std::endl;
  } else {
    instance = std::move(std::get<std::unique_ptr<InstanceLock>>(claimed));
  }
  if (auto opened = s.shell.open()) return fail("running the application failed: " + *opened);

  Dispatcher dispatcher(s.shell.executor());
  dispatcher.set_allow_list(&context->allow_list);
  PickedFolders picked;
  ServiceHost host{*context, dispatcher, s.shell.executor(), picked, paths->app_data, paths->cache};
  host.window = s.shell.window();
  host.dialogs = s.shell.dialogs();
  host.process = s.shell.process();
  host.channels = s.shell.channels();
  if (auto failed = start_services(services, host)) return fail("running the application failed: " + *failed);
  register_host_commands(host);
  // The program's own registrations: each name once, each service command permitted.
  if (auto faults = registration_faults(dispatcher, context->allow_list)) {
    if (s.strict_registrations) return fail("running the application failed: " + *faults);
    s.err << "quillmark: warning: " << *faults << std::endl;
  }

  // 7. The event loop, until the program ends.
  // When it ends, the services stop their transfers and finish the file
  // writes in flight before the process exits or restarts.
  auto result = s.shell.run(ShellRun{*context, dispatcher, key, paths->webview_data, setup_hook,
                                     [] { close_bridge_services(); }, instance.get(), unkept, [] { page_started(); }});
  if (auto* error = std::get_if<std::string>(&result)) return fail("Failed to setup app: " + *error);
  return std::get<int>(result);
}

}  // namespace quill
