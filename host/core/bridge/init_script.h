#pragma once
// The script injected into the main window's top frame on the app origin
// before any script of the page runs. It defines window.desktopBridge
// (invoke, progress channels, and the writes a closing page asks the
// window to wait for) and the window-drag handling of elements
// marked with data-drag-region. desktopBridge.unwritableProfile names the
// folder where the page's records cannot be written this run (null when
// they are kept).

#include <optional>
#include <string>
#include <string_view>

namespace quill {

std::string bridge_init_script(std::string_view invoke_key, std::string_view ipc_origin,
                               const std::optional<std::string>& unwritable_profile = std::nullopt);

}  // namespace quill
