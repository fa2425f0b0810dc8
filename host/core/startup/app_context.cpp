/*
 * Assembles the start-up context, turning the permitted names into the allow list.
 */
#include "app_context.h"

#include <set>

namespace quill {

AppContext build_app_context(const AssetTable& assets) {
  AppConfig config = make_app_config();
  std::set<std::string, std::less<>> commands;
  for (auto& name : permitted_commands()) commands.insert(std::move(name));
  // Must precede the return, which moves config away while its label is needed here.
  CommandAllowList list(config.main_window.label, kAppOrigin, std::move(commands));
  return AppContext{std::move(config), make_package_info(), &assets, std::move(list)};
}

}  // namespace quill
