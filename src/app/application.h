// The application as the shell sees it.
#pragma once

#include <memory>

#include "app/shell.h"

namespace vornik::app {

// The program's application on this desktop: the input watch, the target named by
// VORNIK_TARGET, the state every command shares.
std::unique_ptr<ShellClient> make_application();

}  // namespace vornik::app
