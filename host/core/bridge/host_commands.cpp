#include "host_commands.h"

#include "../services/path_scope.h"
#include "../startup/app_context.h"
#include "args.h"
#include "picked_folders.h"

namespace quill {

BridgeResponse allow_export_dir(ServiceHost& host, const BridgeRequest& request) {
  auto arg = CallArgs::of(request).string("path");
  if (!arg) return BridgeResponse::error(arg.error());
  const std::string& path = *arg;

  if (host.file_scope == nullptr) return BridgeResponse::error(kFileSystemNotReady);

  auto normal = normalize_lexically(path);
  if (path.empty() || !normal.is_absolute()) {
    return BridgeResponse::error("导出目录必须是绝对路径：" + path);
  }
  // Only a folder the user chose in the picker during this run may be
  // opened for writing; anything else would let a page grant itself the
  // home folder.
  if (!host.picked_folders.contains(path)) {
    return BridgeResponse::error("导出目录不是本次通过文件夹选择器选择的目录：" + path);
  }
  host.file_scope->allow_directory(normal, /*recursive=*/true);
  return BridgeResponse::null();
}

void register_host_commands(ServiceHost& host) {
  host.dispatcher.add("allow_export_dir", RunOn::MainThread,
                      [&host](const BridgeRequest& request) { return allow_export_dir(host, request); });
  const std::string version = host.context.config.version;
  host.dispatcher.add("app.version", RunOn::MainThread,
                      [version](const BridgeRequest&) { return BridgeResponse::json(version); });
}

}  // namespace quill
