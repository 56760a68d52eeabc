// Starts and drives the stand-in target (vornik-target) from tests and benchmarks.
//
//   auto t = TargetProcess::start(VORNIK_TARGET_BIN, {"--text", "t1,20,20,32,ffffff,Play"});
//   t->cue("move 300 200");          // waits for the target's "ok"
//   t->window(); t->pid();
//
// The target reads cues on its standard input and ends when that closes, so a test that
// fails half-way leaves nothing running. See target.cpp for the options, cues and input log.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vornik::testing {

using namespace std::chrono_literals;

// How long the harness waits for the X server, the window manager or the target by default.
// A loaded two-core machine can take seconds to map a window; success ends every wait early.
inline constexpr std::chrono::milliseconds kPatience = 20s;

// Polls `done` every 10 ms until it holds or `timeout` passes; gives its last answer.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

class TargetProcess {
public:
    // Starts the target with `args` and waits until its window is mapped and painted.
    static std::expected<TargetProcess, std::string> start(const std::string& binary,
                                                           const std::vector<std::string>& args,
                                                           std::chrono::milliseconds timeout = kPatience) {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0) return std::unexpected("pipe failed");
        if (pipe2(from_child, O_CLOEXEC) != 0) {
            close(to_child[0]), close(to_child[1]);
            return std::unexpected("pipe failed");
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, from_child[1], STDOUT_FILENO);
        std::vector<std::string> argv_s{binary};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(to_child[0]);
        close(from_child[1]);
        if (rc != 0) {
            close(to_child[1]), close(from_child[0]);
            return std::unexpected("cannot start " + binary);
        }
        TargetProcess t(pid, to_child[1], from_child[0]);
        auto line = t.read_line(timeout);
        if (!line || !line->starts_with("ready ")) return std::unexpected("the target did not get ready");
        auto id = std::string_view(*line).substr(6);
        if (std::from_chars(id.data(), id.data() + id.size(), t.window_).ec != std::errc{})
            return std::unexpected("the target named no window");
        return t;
    }

    TargetProcess(TargetProcess&& o) noexcept
        : pid_(std::exchange(o.pid_, -1)), in_(std::exchange(o.in_, -1)), out_(std::exchange(o.out_, -1)),
          window_(o.window_), buffer_(std::move(o.buffer_)) {}
    TargetProcess& operator=(TargetProcess&& o) noexcept {
        if (this != &o) {
            stop();
            pid_ = std::exchange(o.pid_, -1), in_ = std::exchange(o.in_, -1), out_ = std::exchange(o.out_, -1);
            window_ = o.window_;
            buffer_ = std::move(o.buffer_);
        }
        return *this;
    }
    TargetProcess(const TargetProcess&) = delete;
    TargetProcess& operator=(const TargetProcess&) = delete;
    ~TargetProcess() { stop(); }

    uint32_t window() const { return window_; }
    pid_t pid() const { return pid_; }

    // Sends one cue and waits for the target to confirm that the X server has it.
    bool cue(std::string_view line, std::chrono::milliseconds timeout = kPatience) {
        std::string l(line);
        l += '\n';
        if (in_ < 0 || write(in_, l.data(), l.size()) != ssize_t(l.size())) return false;
        auto answer = read_line(timeout);
        return answer && *answer == "ok";
    }

    // Ends the target and waits for it; true when it had to be killed.
    bool stop() {
        bool killed = false;
        if (in_ >= 0) close(std::exchange(in_, -1));
        if (pid_ > 0) {
            auto deadline = std::chrono::steady_clock::now() + 2s;
            int status = 0;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    killed = true;
                    break;
                }
                std::this_thread::sleep_for(5ms);
            }
            pid_ = -1;
            wait_for_window_gone();
        }
        if (out_ >= 0) close(std::exchange(out_, -1));
        return killed;
    }

    // Whether the process has ended (reaps it if so).
    bool exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return false;
    }

private:
    TargetProcess(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}

    // The server destroys the window only when it notices the client has gone; until then the
    // next test would still see it in the window list.
    void wait_for_window_gone() {
        if (window_ == 0) return;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c)) {
            wait_until([&] {
                xcb_generic_error_t* err = nullptr;
                free(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window_), &err));
                bool gone = err != nullptr || xcb_connection_has_error(c);
                free(err);
                return gone;
            });
        }
        xcb_disconnect(c);
    }

    std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[512];
            ssize_t got = read(out_, buf, sizeof buf);
            if (got <= 0) return std::nullopt;
            buffer_.append(buf, size_t(got));
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    uint32_t window_ = 0;
    std::string buffer_;
};

// The lines of the target's input log (see target.cpp for their form).
inline std::vector<std::string> read_input_log(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether the X11 tests run under a window manager (with-x.sh --wm openbox) or without one.
inline bool with_wm() {
    const char* wm = std::getenv("VORNIK_TEST_WM");
    return wm && std::string_view(wm) == "openbox";
}

#ifdef VORNIK_TARGET_BIN
// The stand-in target built beside the tests; in a test, a target that cannot start ends it.
inline TargetProcess start_target(std::vector<std::string> args) {
    auto t = TargetProcess::start(VORNIK_TARGET_BIN, std::move(args));
    if (!t) throw std::runtime_error(t.error());
    return std::move(*t);
}
#endif

}  // namespace vornik::testing
