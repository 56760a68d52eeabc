#include "app/file_dialog.h"

#include <cstdlib>

#include <fmt/format.h>

#include "app/child_process.h"
#include "core/text.h"

namespace vornik::app {

std::vector<std::string> open_dialog_args() {
    return {"--file-selection", "--title=Choose a recipe", "--file-filter=Recipes | *.json"};
}

std::vector<std::string> save_dialog_args(std::string_view default_name) {
    return {"--file-selection", "--save", "--confirm-overwrite", "--title=Save recipe",
            "--filename=" + std::string(default_name)};
}

std::string dialog_answer(std::string_view output) {
    // Decoded first, so the trimming sees whole characters.
    return std::string(trim_whitespace(valid_utf8(output)));
}

std::optional<std::string> run_file_dialog(const std::vector<std::string>& args) {
    const char* chosen = std::getenv(kDialogProgramVariable);
    const std::string program = chosen && *chosen ? chosen : "zenity";
    auto run = run_with_timeout({program, args, std::nullopt}, std::nullopt, kDialogDeadline,
                                fmt::format("The program {} did not finish in time", program));
    if (!run || !run->success) return std::nullopt;
    return dialog_answer(run->out);
}

}  // namespace vornik::app
