// The fixed instructions that come before the user's words in every request.
#pragma once

#include <string_view>

namespace vornik::app::ai {

extern const std::string_view kSystemPrompt;

}  // namespace vornik::app::ai
