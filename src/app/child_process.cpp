#include "app/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace vornik::app {
namespace {

using Clock = std::chrono::steady_clock;

std::string os_error(int code) { return std::strerror(code); }

// Closes a descriptor once; -1 means closed.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    read_end.fd = p[0];
    write_end.fd = p[1];
    return true;
}

void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// The child's exit as a descriptor that becomes readable, where the kernel has them.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

class Spawn {
public:
    Spawn() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~Spawn() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

}  // namespace

std::expected<ChildOutput, std::string> run_with_timeout(const ChildCommand& command,
                                                         std::optional<std::string_view> input,
                                                         std::chrono::milliseconds limit,
                                                         std::string_view too_long) {
    ignore_sigpipe_once();
    const auto deadline = Clock::now() + limit;

    Fd in_read, in_write, out_read, out_write, err_read, err_write;
    if ((input && !make_pipe(in_read, in_write)) || !make_pipe(out_read, out_write) || !make_pipe(err_read, err_write))
        return std::unexpected(os_error(errno));

    Spawn sp;
    if (input) {
        posix_spawn_file_actions_adddup2(&sp.actions_, in_read.fd, 0);
    } else {
        posix_spawn_file_actions_addopen(&sp.actions_, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&sp.actions_, out_write.fd, 1);
    posix_spawn_file_actions_adddup2(&sp.actions_, err_write.fd, 2);
    // Descriptors that other parts of the process opened without close-on-exec stay here too.
    posix_spawn_file_actions_addclosefrom_np(&sp.actions_, 3);
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&sp.actions_, command.cwd->c_str());
    // Its own process group, default signal handling and nothing blocked, whatever the
    // calling thread had.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&sp.attr_, &none);
    posix_spawnattr_setsigdefault(&sp.attr_, &defaults);
    posix_spawnattr_setpgroup(&sp.attr_, 0);
    posix_spawnattr_setflags(&sp.attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int rc = ::posix_spawnp(&pid, command.program.c_str(), &sp.actions_, &sp.attr_, argv.data(), environ);
        rc != 0)
        return std::unexpected(os_error(rc));
    in_read.reset();
    out_write.reset();
    err_write.reset();
    Fd exit_fd(open_pidfd(pid));

    for (Fd* f : {&in_write, &out_read, &err_read})
        if (f->fd >= 0) ::fcntl(f->fd, F_SETFL, ::fcntl(f->fd, F_GETFL) | O_NONBLOCK);

    ChildOutput result;
    std::string_view pending = input.value_or(std::string_view{});
    if (input && pending.empty()) in_write.reset();
    bool reaped = false;
    int status = 0;

    for (;;) {
        if (!reaped) {
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                reaped = true;
                exit_fd.reset();
            } else if (w < 0 && errno != EINTR) {
                const int code = errno;
                kill_and_reap(pid);
                return std::unexpected(os_error(code));
            }
        }
        if (reaped && out_read.fd < 0 && err_read.fd < 0) break;

        const auto now = Clock::now();
        if (now >= deadline) {
            if (!reaped) kill_and_reap(pid);
            else ::kill(-pid, SIGKILL);  // what it left behind still holds the outputs
            return std::unexpected(std::string(too_long));
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // Without a pidfd the child's end is only noticed by asking again.
        const long long wait_ms = (!reaped && exit_fd.fd < 0) ? std::min<long long>(left, 100) : left;

        std::array<pollfd, 4> fds{};
        std::array<Fd*, 4> owners{};
        nfds_t n = 0;
        auto add = [&](Fd& f, short events) {
            if (f.fd < 0) return;
            fds[n] = pollfd{f.fd, events, 0};
            owners[n++] = &f;
        };
        add(in_write, POLLOUT);
        add(out_read, POLLIN);
        add(err_read, POLLIN);
        add(exit_fd, POLLIN);
        const int ready = ::poll(fds.data(), n, static_cast<int>(wait_ms));
        if (ready < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            kill_and_reap(pid);
            return std::unexpected(os_error(code));
        }
        for (nfds_t k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            Fd& f = *owners[k];
            if (&f == &exit_fd) continue;  // waitpid at the top of the loop
            if (&f == &in_write) {
                const ssize_t wrote = ::write(f.fd, pending.data(), pending.size());
                if (wrote < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    const int code = errno;
                    if (!reaped) kill_and_reap(pid);
                    return std::unexpected(os_error(code));
                }
                if (wrote == 0) {
                    if (!reaped) kill_and_reap(pid);
                    return std::unexpected(std::string("failed to write whole buffer"));
                }
                pending.remove_prefix(static_cast<std::size_t>(wrote));
                if (pending.empty()) f.reset();  // the child sees the end of its input
                continue;
            }
            std::string& sink = (&f == &out_read) ? result.out : result.err;
            char buf[65536];
            const ssize_t got = ::read(f.fd, buf, sizeof buf);
            if (got > 0) {
                sink.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                f.reset();  // a failed read counts as the end of that output
            }
        }
    }
    result.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace vornik::app
