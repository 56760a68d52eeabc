// Outside programs (curl, opencode, the file dialogs) run with a deadline: each in a process
// group of its own so that a timeout ends whatever it started, with only the three standard
// descriptors inherited.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::app {

struct ChildCommand {
    std::string program;  // a path, or a name looked up in PATH
    std::vector<std::string> args;
    std::optional<std::filesystem::path> cwd;
};

struct ChildOutput {
    std::string out;
    bool success = false;  // ended normally with status 0
    std::string err;
};

inline constexpr std::chrono::milliseconds kChildTimeLimit{180'000};
inline constexpr std::string_view kChildTooLong = "The model took too long";

// Runs the program, writes `input` (if any) to its standard input and collects both outputs.
// The deadline covers writing the input, the run and the reading of the outputs (a descendant
// that keeps them open counts); past it the whole process group is killed and the text
// `too_long` is the failure. Other failures are the system's description of the error.
std::expected<ChildOutput, std::string> run_with_timeout(const ChildCommand& command,
                                                         std::optional<std::string_view> input,
                                                         std::chrono::milliseconds limit = kChildTimeLimit,
                                                         std::string_view too_long = kChildTooLong);

}  // namespace vornik::app
