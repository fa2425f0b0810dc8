// The executable's entry: hand the start-up the GTK shell and the
// configuration builder, and exit with what it answers.

#include <iostream>

#include "assets/asset_table.h"
#include "platform/gtk_shell.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  quill::GtkShell shell(argc, argv);
  quill::Startup startup{shell, std::cerr};
  startup.build_context = [] { return quill::build_app_context(quill::embedded_assets()); };
  return quill::run(startup);
}
