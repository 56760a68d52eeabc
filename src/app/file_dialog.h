// The system's file dialogs for importing and exporting a recipe: `zenity --file-selection`,
// run as a child process. A chosen path comes back; a cancelled dialog, or one that cannot be
// shown at all, gives nothing.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::app {

// Names the dialog program in place of zenity (tests give a stand-in that answers at once).
inline constexpr const char* kDialogProgramVariable = "VORNIK_FILE_DIALOG";

// A dialog left open this long is closed and counts as cancelled, so a forgotten one does not
// hold a thread of the blocking pool for ever.
inline constexpr std::chrono::minutes kDialogDeadline{60};

// The program's arguments for each dialog; the save dialog offers `default_name`.
std::vector<std::string> open_dialog_args();
std::vector<std::string> save_dialog_args(std::string_view default_name);

// The dialog's output as the answer: invalid UTF-8 replaced by U+FFFD, white space trimmed at
// both ends.
std::string dialog_answer(std::string_view output);

// Runs a dialog with these arguments: the answer when the program ended with success, nothing
// otherwise. Blocks until the user has chosen.
using DialogRunner = std::function<std::optional<std::string>(const std::vector<std::string>& args)>;

// The dialog program of this desktop (zenity, or the program the variable names).
std::optional<std::string> run_file_dialog(const std::vector<std::string>& args);

}  // namespace vornik::app
