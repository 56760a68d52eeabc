// Vornik: the window shell around the application.
#include "app/application.h"
#include "desktop/x11/input_guardian.h"
#include "desktop/x11/tesseract_engine.h"
#include "shell/run_shell.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Before GTK, WebKit or Tesseract start a thread: the limit only works from the first instruction.
    vornik::ensure_one_openmp_thread(argv);
    // A fork of this process: it must come before any thread exists. Unguarded when it fails.
    (void)vornik::start_input_guardian();
    // SIGTERM and SIGINT go through the shell's own exit path (run_shell): the run stops and
    // lets go of every key before the program quits.
    const int status = vornik::shell::run_shell(argc, argv, vornik::app::make_application());
    // Detached threads (the recognition warm-up, the watchers) may still be inside Tesseract or
    // GLib: the static destructors that a return from main runs would free what they are using.
    // Everything that matters was done on the way out; the system takes back the rest.
    std::fflush(nullptr);
    std::_Exit(status);
}
