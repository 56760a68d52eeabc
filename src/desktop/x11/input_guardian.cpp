#include "desktop/x11/input_guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vornik {
namespace {

// One message: what, which code, down or up.
struct Message {
    uint8_t kind;
    uint8_t code;
    uint8_t down;
    uint8_t pad = 0;
};

// How long after letting go the guardian looks at the server's state once more.
constexpr useconds_t kSecondLook = 150'000;

std::atomic<int> g_socket{-1};
volatile sig_atomic_t g_parent_died = 0;

void on_parent_death(int) { g_parent_died = 1; }

void send_note(GuardedInput kind, uint8_t code, bool down) {
    int fd = g_socket.load(std::memory_order_relaxed);
    if (fd < 0) return;
    Message m{uint8_t(kind), code, uint8_t(down)};
    // Four bytes on a stream socket go in one piece; a guardian that has gone is no reason to
    // stop posting input.
    while (send(fd, &m, sizeof m, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

struct Held {
    std::bitset<256> keys, buttons, borrowed;
};

void keep(Held& held, const Message& m) {
    std::bitset<256>* set = m.kind == uint8_t(GuardedInput::key)      ? &held.keys
                            : m.kind == uint8_t(GuardedInput::button) ? &held.buttons
                                                                       : &held.borrowed;
    set->set(m.code, m.down != 0);
}

void round_trip(xcb_connection_t* c) {
    xcb_generic_error_t* err = nullptr;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &err));
    std::free(err);
}

// Lets go of what the program left down and gives its borrowed keycodes back. Only what the
// server still has down is released: a release the program already made is not repeated.
void let_go(xcb_connection_t*& c, const Held& held) {
    if (!c || xcb_connection_has_error(c)) {
        // The server went away and may be back: ask the new one.
        if (c) xcb_disconnect(c);
        c = xcb_connect(nullptr, nullptr);
    }
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        c = nullptr;
        return;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_test_id);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (ext && ext->present) {
        if (auto* k = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
            for (int code = 8; code < 256; ++code)
                if (held.keys[size_t(code)] && (k->keys[code / 8] >> (code % 8) & 1))
                    xcb_test_fake_input(c, XCB_KEY_RELEASE, uint8_t(code), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            std::free(k);
        }
        if (auto* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)) {
            for (int b = 1; b <= 5; ++b)
                if (held.buttons[size_t(b)] && (p->mask & (XCB_BUTTON_MASK_1 << (b - 1))))
                    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, uint8_t(b), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            std::free(p);
        }
        round_trip(c);
    }
    // A borrowed keycode was a spare one without symbols; the typing code lends it two levels.
    const xcb_keysym_t none[2] = {0, 0};
    for (int code = 8; code < 256; ++code)
        if (held.borrowed[size_t(code)]) xcb_change_keyboard_mapping(c, 1, uint8_t(code), 2, none);
    round_trip(c);
}

[[noreturn]] void guardian_main(int sock, pid_t parent) {
    prctl(PR_SET_NAME, "vornik-guardian");
    struct sigaction sa {};
    sa.sa_handler = on_parent_death;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGUSR1);
    // The terminal's signals go to the whole process group; the guardian ends with its program.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Whatever the program had open stays with the program: a reader of its output sees the end
    // of it when the program ends, not when the guardian does.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
        if (null > STDERR_FILENO && null != sock) close(null);
    }
    if (sock > 3) close_range(3, unsigned(sock) - 1, 0);
    close_range(unsigned(sock) + 1, ~0U, 0);
    // Its own connection, opened now, so that releasing later needs no new client slot.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);

    Held held;
    Message buf[64];
    size_t have = 0;  // bytes of a message cut in two
    // Takes in what the socket holds; false once it is closed. The program's last notes may
    // still be in it when its death is signalled: they are read before anything is let go.
    auto take_in = [&](int flags) {
        for (;;) {
            ssize_t n = recv(sock, reinterpret_cast<char*>(buf) + have, sizeof buf - have, flags);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            if (n == 0) return false;
            have += size_t(n);
            size_t whole = have / sizeof(Message);
            for (size_t i = 0; i < whole; ++i) keep(held, buf[i]);
            size_t rest = have % sizeof(Message);
            if (rest) std::memmove(buf, reinterpret_cast<char*>(buf) + whole * sizeof(Message), rest);
            have = rest;
            if (!(flags & MSG_DONTWAIT)) return true;
        }
    };
    while (!g_parent_died && getppid() == parent) {
        pollfd p{sock, POLLIN, 0};
        if (poll(&p, 1, 1000) < 0 && errno != EINTR) break;
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (!take_in(0)) break;
    }
    take_in(MSG_DONTWAIT);
    if (held.keys.any() || held.buttons.any() || held.borrowed.any()) {
        let_go(c, held);
        // A press the program sent just before it died may reach the server after the first
        // look at the keymap; a second look a little later lets go of that one too.
        usleep(kSecondLook);
        let_go(c, held);
    }
    _exit(0);
}

}  // namespace

bool start_input_guardian() {
    static bool started = false;
    if (started) return true;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(sv[0]);
        close(sv[1]);
        return false;
    }
    if (pid == 0) {
        close(sv[0]);
        guardian_main(sv[1], parent);
    }
    close(sv[1]);
    g_socket.store(sv[0], std::memory_order_relaxed);
    started = true;
    return true;
}

void guardian_note_down(GuardedInput kind, uint8_t code) { send_note(kind, code, true); }
void guardian_note_up(GuardedInput kind, uint8_t code) { send_note(kind, code, false); }

}  // namespace vornik
