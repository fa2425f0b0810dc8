/*
 * Supplies the program's fixed settings as freshly built values. make_app_config and
 * make_package_info fill plain structs from literals, and permitted_commands returns a flat list
 * of names. The only inputs are two macros that the build may define, and both end up in the
 * updater settings. The functions share no state and can be called in any order.
 */
#include "app_config.h"

// The update server's host and the update-signing public key are settings of
// the build (QUILL_UPDATE_HOST, QUILL_UPDATE_PUBKEY), which whoever publishes
// updates sets to their own. The defaults below have the right form only.
#ifndef QUILL_UPDATE_HOST
#define QUILL_UPDATE_HOST "updates.tallowmere.com"
#endif
#ifndef QUILL_UPDATE_PUBKEY
// The guard keeps a value given by the build. Such a value has to arrive as a quoted string
// literal, because it is assigned to a std::string as it stands.
#define QUILL_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRkFGNEUyRkU1RkFGQkZCOApSV1M0djY5Zi91TDArczE3d1JQUUh0VXB4Tzl3cEk0RXhUQTZFVzA0djNtWmxyOStIc3FzL2g2Rwo="
#endif

namespace quill {

// The product name and version are written out again in make_package_info, so a change to either
// has to be made in both places.
AppConfig make_app_config() {
  AppConfig c;
  c.product_name = "Quillmark";
  c.version = "0.1.0";
  c.identifier = "com.tallowmere.studio";
  // Takes the defaults written at the members in the header, such as 1440 by 900 without
  // decorations, so a window setting is changed there and not here.
  c.main_window = MainWindowSettings{};
  c.file_system = FileSystemSettings{};
  // Only the host varies with the build; the scheme and path are fixed. The sum has to begin with
  // a std::string, since two string literals cannot be added.
  c.updater.endpoints = {std::string("https://") + QUILL_UPDATE_HOST + "/marrowind/updates/latest.json"};
  c.updater.pubkey = QUILL_UPDATE_PUBKEY;
  // The first pattern names the folder itself and the second what lies below it. The deny list
  // stays empty.
  c.file_scope.allow = {"$APPDATA", "$APPDATA/**"};
  return c;
}

// Filled by position: name, version, authors, description, package name. All five are strings, so
// reordering the struct's members would still compile and put values in the wrong places.
PackageInfo make_package_info() {
  return PackageInfo{"Quillmark", "0.1.0", "you", "Quillmark - AI Video Creation Workbench", "tallowmere-studio"};
}

// Each entry is one full command name with no wildcards, so a new command of a listed group needs
// a line of its own. Names are alphabetical within their group, which makes a missing or doubled
// one easy to spot.
std::vector<std::string> permitted_commands() {
  return {
    // app
    "app.bundle_type", "app.identifier", "app.name", "app.register_listener", "app.remove_listener",
    "app.shell_version", "app.supports_multiple_windows", "app.version",
    // dialog
    "dialog.open",
    // event
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    // film (the native film assembler)
    "film.assemble", "film.cancel", "film.stage",
    // fs
    "fs.copy_file", "fs.create", "fs.exists", "fs.fstat", "fs.ftruncate", "fs.lstat", "fs.mkdir",
    "fs.open", "fs.read", "fs.read_dir", "fs.read_file", "fs.read_text_file",
    "fs.read_text_file_lines", "fs.read_text_file_lines_next", "fs.remove", "fs.rename", "fs.seek",
    "fs.stat", "fs.truncate", "fs.unwatch", "fs.watch", "fs.write", "fs.write_file",
    "fs.write_text_file",
    // image
    "image.from_bytes", "image.from_path", "image.new", "image.rgba", "image.size",
    // menu
    "menu.append", "menu.create_default", "menu.get", "menu.insert", "menu.is_checked",
    "menu.is_enabled", "menu.items", "menu.new", "menu.popup", "menu.prepend", "menu.remove",
    "menu.remove_at", "menu.set_accelerator", "menu.set_as_app_menu",
    "menu.set_as_help_menu_for_nsapp", "menu.set_as_window_menu",
    "menu.set_as_windows_menu_for_nsapp", "menu.set_checked", "menu.set_enabled", "menu.set_icon",
    "menu.set_text", "menu.text",
    // path
    "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join",
    "path.normalize", "path.resolve", "path.resolve_directory",
    // process
    "process.exit", "process.restart",
    // resources
    "resources.close",
    // tray
    "tray.get_by_id", "tray.new", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_icon_with_as_template", "tray.set_menu", "tray.set_show_menu_on_left_click",
    "tray.set_temp_dir_path", "tray.set_title", "tray.set_tooltip", "tray.set_visible",
    // updater
    "updater.check", "updater.download", "updater.download_and_install", "updater.install",
    // webview
    "webview.get_all_webviews", "webview.internal_toggle_devtools", "webview.webview_position",
    "webview.webview_size",
    // window
    "window.activity_name", "window.available_monitors", "window.close", "window.current_monitor",
    "window.cursor_position", "window.get_all_windows", "window.inner_position",
    "window.inner_size", "window.internal_toggle_maximize", "window.is_always_on_top",
    "window.is_closable", "window.is_decorated", "window.is_enabled", "window.is_focused",
    "window.is_fullscreen", "window.is_maximizable", "window.is_maximized", "window.is_minimizable",
    "window.is_minimized", "window.is_resizable", "window.is_visible", "window.maximize",
    "window.minimize", "window.monitor_from_point", "window.outer_position", "window.outer_size",
    "window.primary_monitor", "window.scale_factor", "window.scene_identifier", "window.set_focus",
    "window.start_dragging", "window.theme", "window.title", "window.toggle_maximize",
    "window.unmaximize",
  };
}

}  // namespace quill
