#include "app/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "app/file_io.h"

extern char** environ;

namespace vornik::app {
namespace {

using Clock = std::chrono::steady_clock;

void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Pipe {
    int read = -1, write = -1;
    ~Pipe() { close_both(); }
    void close_read() {
        if (read >= 0) ::close(read), read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write), write = -1;
    }
    void close_both() { close_read(), close_write(); }
};

bool make_pipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read = fds[0], p.write = fds[1];
    return true;
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, 1000));
}

void kill_group_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::expected<ChildRun, std::string> run_child(const std::vector<std::string>& argv, std::string_view input,
                                               std::chrono::milliseconds timeout) {
    ignore_sigpipe_once();
    if (argv.empty()) return std::unexpected(system_error_text(EINVAL));
    Pipe in, out, err;
    if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err)) return std::unexpected(system_error_text(errno));
    // Our end of the input pipe never blocks, so one slow reader cannot stall the deadline.
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; every other descriptor of ours stays behind.
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    in.close_read(), out.close_write(), err.close_write();
    if (rc != 0) return std::unexpected(system_error_text(rc));

    Clock::time_point deadline = Clock::now() + timeout;
    ChildRun run;
    size_t written = 0;
    if (input.empty()) in.close_write();
    char buffer[65536];
    while (in.write >= 0 || out.read >= 0 || err.read >= 0) {
        if (Clock::now() >= deadline) {
            kill_group_and_reap(pid);
            return std::unexpected("The program " + argv[0] + " did not finish in time");
        }
        pollfd fds[3];
        nfds_t n = 0;
        if (in.write >= 0) fds[n++] = {in.write, POLLOUT, 0};
        if (out.read >= 0) fds[n++] = {out.read, POLLIN, 0};
        if (err.read >= 0) fds[n++] = {err.read, POLLIN, 0};
        int ready = ::poll(fds, n, remaining_ms(deadline));
        if (ready < 0 && errno != EINTR) {
            int e = errno;
            kill_group_and_reap(pid);
            return std::unexpected(system_error_text(e));
        }
        if (ready <= 0) continue;
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in.write) {
                ssize_t put = ::write(in.write, input.data() + written, input.size() - written);
                if (put > 0) written += static_cast<size_t>(put);
                // A child that stops reading (EPIPE) simply gets no more input.
                if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.close_write();
                continue;
            }
            bool is_out = fds[i].fd == out.read;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                std::string& sink = is_out ? run.out : run.err;
                size_t keep = std::min(static_cast<size_t>(got), kMaxChildOutput - std::min(kMaxChildOutput, sink.size()));
                sink.append(buffer, keep);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                (is_out ? out : err).close_read();
            }
        }
    }
    // Both outputs closed: the child is ending. It still gets the rest of the deadline.
    int status = 0;
    while (true) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return std::unexpected(system_error_text(errno));
        if (Clock::now() >= deadline) {
            kill_group_and_reap(pid);
            return std::unexpected("The program " + argv[0] + " did not finish in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : 0;
    return run;
}

}  // namespace vornik::app
