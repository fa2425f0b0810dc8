#pragma once
// The bridge services of this folder, as the host starts them: the folder
// picker (dialog), the file system, process control and the window commands.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "path_scope.h"

namespace quill {

// How long closing the program may take, at most.
inline constexpr std::chrono::milliseconds kCloseLimit{2000};

// Turns the configured scope ("$APPDATA", "$APPDATA/**", "$APPDATA/*" or
// absolute folders with the same endings) into structured entries.
void add_configured_scope(PathScope& scope, const std::vector<std::string>& patterns,
                          const std::filesystem::path& app_data, bool deny = false);

// To call once the event loop has ended, before the process exits or
// restarts: stops update transfers, refuses new file writes and waits, at
// most `limit`, for those in flight.
// True when no write is left (also when the file service never started).
bool close_bridge_services(std::chrono::milliseconds limit = kCloseLimit);

// The refusal of a raw-body write sent with JSON arguments.
std::string raw_body_required_text(const std::string& command);

// Registers something a service must stop at close (see above).
void on_bridge_close(std::function<void()> stop);

// Registers what a service lets go each time the web view starts a page (the
// first, a reload): what the page before left half done.
void on_page_start(std::function<void()> hook);

// To call each time the web view starts a page, on the main thread.
void page_started();

}  // namespace quill
