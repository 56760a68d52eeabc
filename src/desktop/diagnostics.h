// The five lines written to "diagnostics.txt" at every start.
#pragma once

#include <string>

#include "desktop/platform_windows.h"

namespace vornik {

std::string diagnostics_text(PlatformWindows& platform);

}  // namespace vornik
