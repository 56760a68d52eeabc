#include "app/file_dialog.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include "app/child_process.h"

namespace vornik::app {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::vector<std::string> open_dialog_args() {
    return {"--file-selection", "--title=Choose a recipe", "--file-filter=Recipes | *.json"};
}

std::vector<std::string> save_dialog_args(std::string_view default_name) {
    return {"--file-selection", "--save", "--confirm-overwrite", "--title=Save recipe",
            "--filename=" + std::string(default_name)};
}

std::string dialog_answer(std::string_view output) {
    // Decoded first, so the trimming below sees whole characters.
    std::string text;
    text.reserve(output.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(output.data());
    int32_t length = static_cast<int32_t>(output.size());
    int32_t i = 0;
    size_t keep_from = std::string::npos, keep_to = 0;  // byte range of text without outer white space
    while (i < length) {
        int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            text += kReplacement;
        } else {
            text.append(output.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        }
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            if (keep_from == std::string::npos) keep_from = text.size() - (c < 0 ? kReplacement.size() : size_t(i - start));
            keep_to = text.size();
        }
    }
    if (keep_from == std::string::npos) return {};
    return text.substr(keep_from, keep_to - keep_from);
}

std::optional<std::string> run_file_dialog(const std::vector<std::string>& args) {
    const char* chosen = std::getenv(kDialogProgramVariable);
    std::vector<std::string> argv{chosen && *chosen ? chosen : "zenity"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = run_child(argv, {}, kDialogDeadline);
    if (!run || !run->succeeded()) return std::nullopt;
    return dialog_answer(run->out);
}

}  // namespace vornik::app
