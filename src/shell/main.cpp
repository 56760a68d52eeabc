// Vornik: the window shell around the application.
#include "app/application.h"
#include "desktop/x11/tesseract_engine.h"
#include "shell/run_shell.h"

int main(int argc, char** argv) {
    // Before GTK, WebKit or Tesseract start a thread: the limit only works from the first instruction.
    vornik::ensure_one_openmp_thread(argv);
    return vornik::shell::run_shell(argc, argv, vornik::app::make_application());
}
