#pragma once
// The host's own bridge commands: `allow_export_dir` and `app.version`.

#include "dispatcher.h"
#include "host_services.h"

namespace quill {

// Text of a call made before the file-system service started.
inline constexpr const char* kFileSystemNotReady = "文件系统插件未初始化";

// Adds a folder that the folder picker returned during this run, and
// everything below it, to the file scope. Answers null.
BridgeResponse allow_export_dir(ServiceHost& host, const BridgeRequest& request);

// Registers `allow_export_dir` (runs on the main thread) and `app.version`.
void register_host_commands(ServiceHost& host);

}  // namespace quill
