#pragma once
// The bridge services of this folder, as the host starts them: the folder
// picker (dialog), the file system, process control and the window commands.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "path_scope.h"

namespace quill {

// Turns the configured scope ("$APPDATA", "$APPDATA/**", "$APPDATA/*" or
// absolute folders with the same endings) into structured entries.
void add_configured_scope(PathScope& scope, const std::vector<std::string>& patterns,
                          const std::filesystem::path& app_data, bool deny = false);

// At close: refuses new file writes and waits, at most `limit`, for those in
// flight. True when none is left (also when the file service never started).
bool wait_for_file_writes(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

}  // namespace quill
