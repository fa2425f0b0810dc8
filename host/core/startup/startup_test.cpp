/*
 * Drives the whole start-up through its replaceable parts and checks the exit code, the text on
 * standard error and what the shell was handed. A fixture builds a temporary home folder, a
 * scripted shell and an environment map, and plugs lambdas into the start-up structure; a test
 * changes what it needs there and then calls run. The tests of a second start run two start-ups in
 * one process, where the first one's fake event loop must answer the second. The last tests call
 * the real thread starter and the key functions directly.
 */
#include "startup.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "services/test_tmpdir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

// A shell without a window. A test sets open_error, run_result and while_running beforehand; the
// other public fields record what the start-up did and are read after run returns.
class FakeShell final : public Shell {
 public:
  std::optional<std::string> open_error;
  // An int is the event loop's exit code; a string is the reason the window could not be created,
  // which the start-up turns into exit code 101.
  std::variant<int, std::string> run_result = 0;
  bool opened = false;
  // Stays empty until run is called, so it also tells whether the start got as far as the event
  // loop.
  std::optional<std::string> key;
  fs::path webview_dir;
  std::optional<fs::path> unwritable_profile;
  std::vector<std::string> commands;
  // Starts as a text because an empty value means the setup hook succeeded; a hook that was never
  // called would otherwise look like success.
  std::optional<std::string> setup_result = "not run";
  // Runs while the "event loop" runs, with what the shell was given.
  std::function<void(const ShellRun&)> while_running;

  // Notes the call before answering, so opened is true even when opening fails. The "no display"
  // case counts on that.
  std::optional<std::string> open() override {
    opened = true;
    return open_error;
  }
  Executor& executor() override { return exec_; }
  WindowControl* window() override { return nullptr; }
  FolderPicker* dialogs() override { return nullptr; }
  ProcessControl* process() override { return nullptr; }
  ChannelSink* channels() override { return nullptr; }
  // Copies what the tests compare, runs the setup hook, then gives while_running its turn as the
  // event loop. The callback runs on the calling thread, so the start-up stays inside its loop
  // until the callback returns.
  std::variant<int, std::string> run(const ShellRun& run) override {
    key = run.invoke_key;
    webview_dir = run.webview_data_dir;
    unwritable_profile = run.unwritable_profile;
    commands = run.dispatcher.names();
    setup_result = run.setup_hook();
    if (while_running) while_running(run);
    return run_result;
  }

 private:
  InlineExecutor exec_;
};

// The lambdas set in the constructor capture this fixture's address, and startup holds references
// to shell and err, so a fixture has to stay where it was built.
struct StartupFixture {
  testing_support::TempDir home;
  FakeShell shell;
  std::ostringstream err;
  std::vector<std::string> started;
  std::size_t stack = 0;
  Startup startup{shell, err};

  // The environment the start-up sees.
  std::map<std::string, std::string> vars;

  StartupFixture() {
    fs::create_directories(home / "runtime");
    // The runtime folder must belong to its owner alone (mode 0700) under the XDG rules; replace
    // drops whatever bits the umask left for others.
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // With no XDG_CONFIG_HOME or XDG_DATA_HOME set, the folders fall back to .config and
    // .local/share below the temporary home.
    vars = {{"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", (home / "runtime").string()}};
    startup.build_context = [] { return build_app_context(AssetTable{nullptr, 0}); };
    // Looks the name up at each call, so a test may still change vars after construction. A copy
    // of this lambda in another fixture keeps reading this fixture's map, which is how two
    // start-ups share one profile.
    startup.env = [this](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    // Runs the body on the calling thread and keeps the requested size, so the tests stay on one
    // thread and can still check the stack.
    startup.start_thread = [this](std::size_t size, std::function<void()> body) -> std::optional<std::string> {
      stack = size;
      body();
      return std::nullopt;
    };
    // Takes the place of the program-wide registrations. These services register no commands; each
    // one appends its name to started, so that list shows the order of the calls.
    startup.services = [this] {
      std::vector<ServiceRegistration> list;
      for (auto [order, name] : std::vector<std::pair<int, std::string>>{{1, "dialog"}, {2, "fs"}, {3, "process"}, {4, "updater"}}) {
        // The init capture gives each lambda its own copy of the name, which it needs because the
        // loop variable is gone by the time the service starts.
        list.push_back({order, name, [this, name = name](ServiceHost&) -> std::optional<std::string> {
                          started.push_back(name);
                          return std::nullopt;
                        }});
      }
      return list;
    };
  }
  fs::path app_data() const { return home / ".config/com.tallowmere.studio"; }
};

TEST(Startup, RunsServicesInOrderThenTheShell) {
  StartupFixture f;
  f.shell.run_result = 0;
  EXPECT_EQ(run(f.startup), 0);
  EXPECT_EQ(f.err.str(), "");
  // Written out as 8 MiB rather than through kConfigThreadStack, so a change of the constant shows
  // up here.
  EXPECT_EQ(f.stack, 8u * 1024u * 1024u);
  EXPECT_EQ(f.started, (std::vector<std::string>{"dialog", "fs", "process", "updater"}));
  ASSERT_TRUE(f.shell.key.has_value());
  // Z85 turns 4 bytes into 5 characters, so 16 bytes give 16 / 4 * 5 = 20.
  EXPECT_EQ(f.shell.key->size(), 20u);
  EXPECT_EQ(f.shell.setup_result, std::nullopt);
  // The fixture's services add no commands, so these two names must come from the start-up itself.
  EXPECT_NE(std::find(f.shell.commands.begin(), f.shell.commands.end(), "allow_export_dir"), f.shell.commands.end());
  EXPECT_NE(std::find(f.shell.commands.begin(), f.shell.commands.end(), "app.version"), f.shell.commands.end());

  // The application-data folder is created owner-only; the web view's data
  // lives in another tree.
  struct stat st {};
  ASSERT_EQ(::stat(f.app_data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(f.shell.webview_dir, f.home / ".local/share/com.tallowmere.studio");
}

// The folder starts with mode 0750 and a file in it. The start must neither tighten the mode to
// the 0700 of a new folder nor remove what is there.
TEST(Startup, KeepsAnExistingApplicationDataFolderAsItIs) {
  StartupFixture f;
  fs::create_directories(f.app_data());
  fs::permissions(f.app_data(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  std::ofstream(f.app_data() / "canvas-state.json") << "{}";
  EXPECT_EQ(run(f.startup), 0);
  EXPECT_TRUE(fs::exists(f.app_data() / "canvas-state.json"));
  EXPECT_EQ(fs::status(f.app_data()).permissions() & fs::perms::group_read, fs::perms::group_read);
}

// Each case changes one part of a fresh fixture. The expected shell_opened shows how far the start
// got: the thread, the configuration and the home folder come before the shell is opened, services
// and the checks of their commands after it.
TEST(Startup, EveryFailureExitsWith101AndOneLine) {
  struct Case {
    std::string name;
    std::function<void(StartupFixture&)> arrange;
    std::string stderr_text;
    bool shell_opened;
  };
  const std::vector<Case> cases = {
      {"thread cannot start",
       [](StartupFixture& f) {
         // Answers an error without calling the body, as the thread starter's contract says, so
         // the configuration is never built.
         f.startup.start_thread = [](std::size_t, std::function<void()>) -> std::optional<std::string> {
           return "Resource temporarily unavailable (os error 11)";
         };
       },
       "quillmark: unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)\n",
       false},
      {"configuration fails",
       [](StartupFixture& f) {
         // This case expects two lines: the exception's own text, then a general one.
         f.startup.build_context = []() -> AppContext { throw std::runtime_error("bad window settings"); };
       },
       "quillmark: building the configuration failed: bad window settings\n"
       "quillmark: creating the generated context failed\n",
       false},
      {"no display",
       [](StartupFixture& f) { f.shell.open_error = "no display: set DISPLAY or WAYLAND_DISPLAY to start the desktop program"; },
       "quillmark: running the application failed: no display: set DISPLAY or WAYLAND_DISPLAY to start the desktop "
       "program\n",
       true},
      {"no home folder",
       [](StartupFixture& f) { f.startup.env = [](const char*) -> std::optional<std::string> { return std::nullopt; }; },
       "quillmark: running the application failed: cannot find the home folder (HOME is not set)\n", false},
      {"a service fails",
       [](StartupFixture& f) {
         // The expected line puts the registration's name, "fs", in front of the service's own
         // reason.
         f.startup.services = [] {
           return std::vector<ServiceRegistration>{
               {2, "fs", [](ServiceHost&) -> std::optional<std::string> { return "scope rejected"; }}};
         };
       },
       "quillmark: running the application failed: fs: scope rejected\n", true},
      {"a command registered twice",
       [](StartupFixture& f) {
         // Both services add the same command and answer success, so the duplicate has to be found
         // by the start-up's own check and not through a service's error.
         f.startup.services = [] {
           auto twice = [](ServiceHost& host) -> std::optional<std::string> {
             host.dispatcher.add("dialog.open", RunOn::MainThread, [](const BridgeRequest&) { return BridgeResponse::null(); });
             return std::nullopt;
           };
           return std::vector<ServiceRegistration>{{1, "dialog", twice}, {2, "dialog again", twice}};
         };
       },
       "quillmark: running the application failed: commands registered twice: dialog.open\n", true},
      {"a command the window may not call",
       [](StartupFixture& f) {
         // The service itself succeeds; the start fails because the command it added is not among
         // the permitted ones.
         f.startup.services = [] {
           return std::vector<ServiceRegistration>{{1, "shell", [](ServiceHost& host) -> std::optional<std::string> {
                                                      host.dispatcher.add("shell.execute", RunOn::MainThread, [](const BridgeRequest&) { return BridgeResponse::null(); });
                                                      return std::nullopt;
                                                    }}};
         };
       },
       "quillmark: running the application failed: commands registered but not permitted: shell.execute\n", true},
      {"the window cannot be created",
       [](StartupFixture& f) { f.shell.run_result = std::string("cannot create the web view"); },
       "quillmark: Failed to setup app: cannot create the web view\n", true},
  };
  for (const auto& c : cases) {
    StartupFixture f;
    c.arrange(f);
    EXPECT_EQ(run(f.startup), 101) << c.name;
    EXPECT_EQ(f.err.str(), c.stderr_text) << c.name;
    EXPECT_EQ(f.shell.opened, c.shell_opened) << c.name;
  }
}

// Uses the same unpermitted command as the failure table. With strict_registrations off the same
// text becomes a warning, and the start goes on to exit code 0.
TEST(Startup, ARegistrationFaultIsAWarningOutsideTestBuilds) {
  EXPECT_TRUE(registrations_are_strict()) << "the tests are built as test builds";
  StartupFixture f;
  f.startup.strict_registrations = false;
  f.startup.services = [] {
    return std::vector<ServiceRegistration>{{1, "shell", [](ServiceHost& host) -> std::optional<std::string> {
                                               host.dispatcher.add("shell.execute", RunOn::MainThread, [](const BridgeRequest&) { return BridgeResponse::null(); });
                                               return std::nullopt;
                                             }}};
  };
  EXPECT_EQ(run(f.startup), 0);
  EXPECT_EQ(f.err.str(), "quillmark: warning: commands registered but not permitted: shell.execute\n");
  EXPECT_TRUE(f.shell.opened);
}

TEST(Startup, StartsEvenWhenTheFoldersCannotBeMade) {
  StartupFixture f;
  // With a regular file named .config, no folder can be created below it, whatever rights the test
  // runs with.
  std::ofstream(f.home / ".config") << "a file where the folder should be";
  EXPECT_EQ(run(f.startup), 0);
  const std::string err = f.err.str();
  // rfind with position 0 can match only at the start, so this is a prefix test; the system's
  // reason that follows is left open.
  EXPECT_EQ(err.rfind("quillmark: warning: cannot create " + f.app_data().string(), 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(f.shell.key.has_value());
}

// The first start's fake loop launches a second start on the same profile and answers it, then
// runs a third on another profile. Both must end while the first is still running.
TEST(Startup, ASecondStartOnTheProfileHandsOverAndOpensNothing) {
  StartupFixture first;
  StartupFixture second;
  // The copied lambda still points at the first fixture, so first must outlive second; the order
  // of declaration sees to that.
  second.startup.env = first.startup.env;  // the same profile
  StartupFixture other;                    // another one
  int presented = 0;
  int second_exit = -1, other_exit = -1;
  first.shell.while_running = [&](const ShellRun& run) {
    ASSERT_NE(run.instance, nullptr);
    // The second start blocks until the first one answers, so it needs its own thread while this
    // one serves the socket. On a single thread it would wait for an answer that nobody could
    // give.
    auto later = std::async(std::launch::async, [&] { return quill::run(second.startup); });
    while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      // Waits at most 20 ms at a time, so the loop also ends when the second start finishes
      // without ever connecting.
      pollfd p{run.instance->listen_fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) run.instance->serve_waiting([&] { ++presented; });
    }
    second_exit = later.get();
    // Runs directly on this thread: with its own home folder it has its own profile and waits for
    // no answer from the first.
    other_exit = quill::run(other.startup);
  };
  EXPECT_EQ(run(first.startup), 0);
  EXPECT_EQ(second_exit, 0);
  EXPECT_EQ(presented, 1);
  EXPECT_FALSE(second.shell.opened) << "the second start opened a window";
  EXPECT_TRUE(second.started.empty()) << "the second start started services";
  EXPECT_EQ(second.err.str(), "quillmark: already running on this profile; its window was brought to the front\n");
  EXPECT_EQ(other_exit, 0);
  EXPECT_TRUE(other.shell.opened) << "a start on another profile runs";
}

// Folders nobody can make, root included (a path through a regular file),
// or a file where the web view's store should be: the program runs, says
// that nothing is kept where the web view cannot write, and a second start
// still hands over to the first.
TEST(Startup, AProfileThatCannotBeWrittenIsNamedAndKeepsOneWindow) {
  struct Case {
    std::string name;
    // The first two send a folder through a regular file by way of the XDG variables; the third
    // lets the data folder be made but puts a file at its "data" entry.
    bool data_unmakeable, config_unmakeable, store_a_file;
    std::string unwritable;  // relative to the home folder; empty when everything is kept
  };
  // Only the data side decides whether work is kept: an unmakeable configuration folder alone
  // names no unwritable profile, and when both fail the data folder is the one named.
  const std::vector<Case> cases = {
      {"the data folder cannot be made", true, false, false, "a-file/data/com.tallowmere.studio"},
      {"the configuration folder cannot be made", false, true, false, ""},
      {"neither can be made", true, true, false, "a-file/data/com.tallowmere.studio"},
      {"a file where the web view's store should be", false, false, true,
       ".local/share/com.tallowmere.studio/data"},
  };
  for (const auto& c : cases) {
    StartupFixture first;
    std::ofstream(first.home / "a-file") << "not a folder";
    if (c.data_unmakeable) first.vars["XDG_DATA_HOME"] = (first.home / "a-file" / "data").string();
    if (c.config_unmakeable) first.vars["XDG_CONFIG_HOME"] = (first.home / "a-file" / "config").string();
    if (c.store_a_file) {
      fs::create_directories(first.home / ".local/share/com.tallowmere.studio");
      std::ofstream(first.home / ".local/share/com.tallowmere.studio/data") << "not a folder";
    }
    StartupFixture second;
    // Shares the first fixture's map with the XDG changes made above, so both starts resolve the
    // same unusable folders and still have to find each other.
    second.startup.env = first.startup.env;  // the same profile
    int presented = 0, second_exit = -1;
    first.shell.while_running = [&](const ShellRun& run) {
      ASSERT_NE(run.instance, nullptr) << c.name;
      auto later = std::async(std::launch::async, [&] { return quill::run(second.startup); });
      while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        pollfd p{run.instance->listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) run.instance->serve_waiting([&] { ++presented; });
      }
      second_exit = later.get();
    };
    EXPECT_EQ(run(first.startup), 0) << c.name;
    EXPECT_EQ(second_exit, 0) << c.name;
    EXPECT_EQ(presented, 1) << c.name;
    EXPECT_FALSE(second.shell.opened) << c.name << ": the second start opened a window";
    const std::string warned = "nothing done in this run will be kept";
    // Other warnings may still be on standard error, for instance about the configuration folder,
    // so this checks for the absence of this one phrase and not for empty output.
    if (c.unwritable.empty()) {
      EXPECT_EQ(first.shell.unwritable_profile, std::nullopt) << c.name;
      EXPECT_EQ(first.err.str().find(warned), std::string::npos) << c.name << ": " << first.err.str();
    } else {
      EXPECT_EQ(first.shell.unwritable_profile, first.home / c.unwritable) << c.name;
      EXPECT_NE(first.err.str().find("cannot write " + (first.home / c.unwritable).string() + ": " + warned),
                std::string::npos)
          << c.name << ": " << first.err.str();
    }
  }
}

TEST(Startup, ExitCodeOfTheLoopIsTheProcessExitCode) {
  StartupFixture f;
  // Neither 0 nor 101, so the value can only have come through from the loop.
  f.shell.run_result = 7;
  EXPECT_EQ(run(f.startup), 7);
}

TEST(ConfigThread, RunsOnAThreadWithTheAskedStackAndJoins) {
  std::size_t seen = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  auto error = start_and_join_thread(kConfigThreadStack, [&] {
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the check sees the stack it really got and
    // not the size that was asked for. The join puts these writes before the reads below.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), caller);
  });
  EXPECT_EQ(error, std::nullopt);
  EXPECT_TRUE(other_thread);
  // At least, not exactly: the system may round the size up.
  EXPECT_GE(seen, kConfigThreadStack);

  // A refused size has to come back as a reason, without running the body on a stack of some other
  // size.
  bool ran = false;
  auto refused = start_and_join_thread(1, [&] { ran = true; });  // below the system's minimum
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->empty());
  EXPECT_FALSE(ran);
}

TEST(InvokeKey, IsZ85OfSixteenRandomBytes) {
  const unsigned char hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello, sizeof hello), "HelloWorld");
  auto a = draw_invoke_key(), b = draw_invoke_key();
  EXPECT_EQ(a.size(), 20u);
  // Two draws of 128 random bits practically never match, so equal keys mean the bytes are not
  // random.
  EXPECT_NE(a, b);
  // Without quotes, backslashes or spaces, a key can stand inside a quoted string with no
  // escaping.
  EXPECT_EQ(a.find_first_of("'\"\\ "), std::string::npos);
}

}  // namespace
}  // namespace quill
