// Vornik: the window shell around the application.
#include "app/application.h"
#include "desktop/x11/input_guardian.h"
#include "desktop/x11/tesseract_engine.h"
#include "shell/run_shell.h"

int main(int argc, char** argv) {
    // Before GTK, WebKit or Tesseract start a thread: the limit only works from the first instruction.
    vornik::ensure_one_openmp_thread(argv);
    // A fork of this process: it must come before any thread exists. Unguarded when it fails.
    (void)vornik::start_input_guardian();
    // SIGTERM and SIGINT go through the shell's own exit path (run_shell): the run stops and
    // lets go of every key before the program quits.
    return vornik::shell::run_shell(argc, argv, vornik::app::make_application());
}
