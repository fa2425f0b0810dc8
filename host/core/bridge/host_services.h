#pragma once
// What a bridge service gets when it starts: the configuration, the command
// registry, the executor and the platform's ports (window, folder picker,
// process, progress channels). Services register themselves with
// QUILL_REGISTER_SERVICE and are started in their order when the host runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatcher.h"

namespace quill {

struct AppContext;
class PathScope;
class PickedFolders;

// The main window. Every call runs on the main thread.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  // Toggles only a window that is resizable and maximisable.
  virtual void internal_toggle_maximize() = 0;
  virtual bool is_maximized() const = 0;
  virtual void close() = 0;
  // Lets the window manager move the window with the pointer (the button is
  // still held down).
  virtual void start_dragging() = 0;
};

// Native dialogs. `done` runs on the main thread with the chosen folder, or
// nothing when the user cancelled.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  virtual void pick_folder(const std::string& title,
                           std::function<void(std::optional<std::string>)> done) = 0;
};

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;
  // Starts the same executable again with the same arguments and ends this one.
  virtual void restart() = 0;
};

// Host-to-page messages of a progress channel. `channel` is the reference
// the page passed inside its arguments; `payload` is {index, message} or
// {index, end: true}. Safe to call from any thread.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void send(const std::string& channel, const nlohmann::json& payload) = 0;
};

// Numbers the messages of one channel and sends its end marker.
class Channel {
 public:
  Channel(ChannelSink* sink, std::string reference) : sink_(sink), ref_(std::move(reference)) {}
  void send(const nlohmann::json& message) {
    if (sink_) sink_->send(ref_, {{"index", next_++}, {"message", message}});
  }
  void end() {
    if (sink_) sink_->send(ref_, {{"index", next_++}, {"end", true}});
  }

 private:
  ChannelSink* sink_;
  std::string ref_;
  std::uint64_t next_ = 0;
};

// The page writes a channel into its JSON arguments as this prefix followed
// by the channel's id.
inline constexpr const char* kChannelPrefix = "__CHANNEL__:";

struct ServiceHost {
  const AppContext& context;
  Dispatcher& dispatcher;
  Executor& executor;
  PickedFolders& picked_folders;
  // The application-data folder ("$APPDATA", base directory 14).
  std::filesystem::path app_data_dir;
  // The user's cache folder of the program (throw-away files); may be empty.
  std::filesystem::path cache_dir;
  // Set by the file-system service when it starts; `allow_export_dir`
  // refuses to run without it.
  PathScope* file_scope = nullptr;
  WindowControl* window = nullptr;
  FolderPicker* dialogs = nullptr;
  ProcessControl* process = nullptr;
  ChannelSink* channels = nullptr;
};

// Starting a service registers its commands; it answers an error text when
// it cannot start, which stops the program (exit code 101).
using ServiceInit = std::function<std::optional<std::string>(ServiceHost&)>;

struct ServiceRegistration {
  int order;  // dialog 1, file system 2, process 3, updater 4; others after
  std::string name;
  ServiceInit init;
};

// Adds a registration to the program-wide list; returns true so it can
// initialise a static.
bool register_service(ServiceRegistration registration);
// The program-wide list, sorted by order (ties keep the order of registration).
std::vector<ServiceRegistration> registered_services();

// Starts `services` in their order; the first failure stops it.
std::optional<std::string> start_services(const std::vector<ServiceRegistration>& services, ServiceHost& host);

// What is wrong with the commands registered so far, as one line: names
// registered twice, and service commands the main window may not call (they
// could never run). nullopt when nothing is.
std::optional<std::string> registration_faults(const Dispatcher& dispatcher, const CommandAllowList& allowed);

#define QUILL_CONCAT_INNER(a, b) a##b
#define QUILL_CONCAT(a, b) QUILL_CONCAT_INNER(a, b)
// QUILL_REGISTER_SERVICE(2, "fs", init_fs_service);
#define QUILL_REGISTER_SERVICE(order, name, init) \
  static const bool QUILL_CONCAT(quill_service_registered_, __LINE__) = ::quill::register_service({order, name, init})

}  // namespace quill
