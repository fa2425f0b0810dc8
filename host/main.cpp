// The executable's entry: hand the start-up the GTK shell and the
// configuration builder, and exit with what it answers.

#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "assets/asset_table.h"
#include "platform/gtk_shell.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Blocks of a MiB and more (the 8 MiB pieces of file reads and writes) are
  // mapped of their own and go back to the system when freed. Left to glibc,
  // the threshold rises past them once one is freed, and each thread's arena
  // then keeps pieces it has finished with for the rest of the run.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  quill::GtkShell shell(argc, argv);
  quill::Startup startup{shell, std::cerr};
  startup.build_context = [] { return quill::build_app_context(quill::embedded_assets()); };
  return quill::run(startup);
}
