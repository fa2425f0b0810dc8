// Native folder pickers.
#include "gtk_state.h"

namespace quill {

namespace {

// Lives from pick_folder to the dialog's response, whose handler takes it over and frees it. The
// shell is held by plain pointer and must outlive the open dialog.
struct PickerAnswer {
  GtkShell::State* shell;
  std::function<void(std::optional<std::string>)> done;
};

}  // namespace

// Returns as soon as the dialog is shown. The answer comes later through done: the folder's path,
// or nothing when the user cancels or the choice has no local path.
void GtkShell::State::pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择", "取消");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  choosers.push_back(chooser);
  auto* callback = new PickerAnswer{this, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<PickerAnswer> cb(static_cast<PickerAnswer*>(data));
                     auto& open = cb->shell->choosers;
                     // Taken off the list before the reference is dropped, so that choosers keeps
                     // no pointer to a freed dialog.
                     open.erase(std::remove(open.begin(), open.end(), GTK_FILE_CHOOSER_NATIVE(dialog)), open.end());
                     std::optional<std::string> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         chosen = path;
                         g_free(path);
                       }
                     }
                     g_object_unref(dialog);
                     // Called last, when the dialog is already unlisted and released.
                     cb->done(std::move(chosen));
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace quill
