// The program's window shell: GTK 3, WebKitGTK 4.1 and the menu-bar icon around one
// application (app/shell.h). It owns the main loop; everything the application asks of it goes
// through app::Shell.
#pragma once

#include <memory>

#include "app/shell.h"

namespace vornik::shell {

// Runs the program with `client` until it exits; gives the process exit status.
// Options read from the command line: --automation accepts WebKitWebDriver sessions (the
// driver starts the program with it). Environment: VORNIK_UI_DIR replaces the pages folder,
// VORNIK_ICONS_DIR the images folder.
int run_shell(int argc, char** argv, std::unique_ptr<app::ShellClient> client);

}  // namespace vornik::shell
