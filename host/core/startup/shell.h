#pragma once
// What the start-up needs of the platform: a display and event loop, the
// ports the bridge services use, and the main window with its web view.
// The GTK implementation lives in host/platform; tests use a fake.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "bridge/dispatcher.h"
#include "bridge/host_services.h"

namespace quill {

struct AppContext;
class InstanceLock;

struct ShellRun {
  const AppContext& context;
  const Dispatcher& dispatcher;
  std::string invoke_key;                   // written into the page's start-up script
  std::filesystem::path webview_data_dir;   // local storage and databases of the page
  std::function<std::optional<std::string>()> setup_hook;  // runs once the loop is ready
  // Runs once the event loop has ended, before the process exits or restarts.
  std::function<void()> on_loop_end;
  // The profile's lock, when this process holds it: a later start on the
  // same profile connects to it, and the shell brings the main window to the
  // front for it (InstanceLock::serve_waiting).
  InstanceLock* instance = nullptr;
  // The folder where the page's records cannot be written, when they cannot:
  // nothing done in this run is kept, and the page says so.
  std::optional<std::filesystem::path> unwritable_profile;
  // Runs each time the web view starts a page (the first, a reload), on the main thread.
  std::function<void()> on_page_start;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Connects to the display and creates the event loop; an error text when
  // there is no display or the toolkit cannot start.
  virtual std::optional<std::string> open() = 0;
  virtual Executor& executor() = 0;
  virtual WindowControl* window() = 0;
  virtual FolderPicker* dialogs() = 0;
  virtual ProcessControl* process() = 0;
  virtual ChannelSink* channels() = 0;
  // Creates the main window and its web view, then runs the event loop until
  // the program ends. Answers the exit code, or the error text when the
  // window could not be created or the setup hook failed.
  virtual std::variant<int, std::string> run(const ShellRun& run) = 0;
};

}  // namespace quill
