#pragma once
// The one place that knows GTK 3 and WebKitGTK: the display and event loop,
// the main window and its web view, the app and ipc URI schemes, native
// dialogs, and the platform ports of the bridge services.

#include <memory>

#include "startup/shell.h"

namespace quill {

class GtkShell final : public Shell {
 public:
  GtkShell(int argc, char** argv);
  ~GtkShell() override;

  std::optional<std::string> open() override;
  Executor& executor() override;
  WindowControl* window() override;
  FolderPicker* dialogs() override;
  ProcessControl* process() override;
  ChannelSink* channels() override;
  std::variant<int, std::string> run(const ShellRun& run) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quill
