#include "desktop/x11/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace vornik {
namespace {

int g_write_end = -1;

// Only what is safe inside a handler: one byte into a pipe.
void on_signal_arrived(int signo) {
    int saved = errno;
    auto b = static_cast<unsigned char>(signo);
    (void)!write(g_write_end, &b, 1);
    errno = saved;
}

}  // namespace

bool handle_stop_signals(std::function<void(int signo)> on_signal) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        installed = false;
        return false;
    }
    // A full pipe drops a signal rather than blocking the handler; the ones already in it stop the run.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    g_write_end = fds[1];
    std::thread([read_end = fds[0], on_signal = std::move(on_signal)] {
        unsigned char b;
        for (;;) {
            ssize_t n = read(read_end, &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            on_signal(int(b));
        }
    }).detach();
    struct sigaction sa {};
    sa.sa_handler = on_signal_arrived;
    sigemptyset(&sa.sa_mask);
    // Restarted system calls: the program's own reads (standard input, X) are not cut short.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return true;
}

}  // namespace vornik
