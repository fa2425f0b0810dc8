#pragma once
// Installing an update on Linux: the package is the program itself (an ELF
// executable or an AppImage), and it replaces the running file.

#include <cstdint>
#include <filesystem>
#include <span>

#include "../services/result.h"

namespace quill {

// The file to replace: the AppImage the program was started from when it
// runs as one ($APPIMAGE), otherwise the executable itself.
std::filesystem::path running_executable();
bool running_as_appimage();

// Checks that `payload` is an ELF file, writes it beside `target` with the
// target's permissions, flushes it and renames it over `target` in one step,
// so the old program stays whole until the new one is complete. Fails with a
// clear text when the folder is not writable; nothing is changed then.
Status install_executable(std::span<const std::uint8_t> payload, const std::filesystem::path& target);

}  // namespace quill
