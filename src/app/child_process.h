// Runs an outside program and collects what it prints. The child gets a process group of its
// own (a timeout ends it with everything it started), no descriptor of ours but its three
// pipes, and the default SIGPIPE; this process ignores SIGPIPE, so a child that closes its
// input early cannot kill it.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::app {

struct ChildRun {
    bool exited = false;  // ended by itself (not by a signal)
    int status = 0;       // its exit status when it exited
    std::string out;
    std::string err;
    bool succeeded() const { return exited && status == 0; }
};

// Each output keeps at most this much; the rest is read and dropped.
inline constexpr std::size_t kMaxChildOutput = std::size_t{16} << 20;

// Starts argv[0] (searched on PATH), writes `input` to its standard input and closes it, and
// waits until it ends. Past the deadline the child's process group is killed and the failure
// says so. A program that cannot be started is a failure with the system's description.
std::expected<ChildRun, std::string> run_child(const std::vector<std::string>& argv, std::string_view input,
                                               std::chrono::milliseconds deadline);

}  // namespace vornik::app
