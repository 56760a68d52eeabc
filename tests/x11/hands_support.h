// What the input, tap and host tests share: one input watch for the whole test process, as
// the program has one, and xdotool playing the user.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../target/target_process.h"
#include "desktop/event_tap.h"

namespace vornik::testing {

inline std::shared_ptr<TapState> shared_tap() {
    static std::shared_ptr<TapState> tap = [] {
        auto t = std::make_shared<TapState>();
        spawn_tap_supervisor(t, open_input_monitor);
        wait_until([&] { return t->tap_running.load(); }, 10s);
        return t;
    }();
    return tap;
}

// Runs xdotool with the arguments; true when it succeeded.
inline bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

}  // namespace vornik::testing

#include <xcb/xcb.h>

#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vornik::testing {

// A child process on pipes: lines to its standard input, its standard output gathered line by
// line by a thread, its exit status. The run_recipe tool and the application driver are such.
class LineProcess {
public:
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;
    ~LineProcess() { stop(); }

    void send(const std::string& line) {
        std::string l = line + "\n";
        (void)!write(in_, l.data(), l.size());
    }

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Waits for an output line that contains `part`.
    bool wait_for_line(const std::string& part, std::chrono::milliseconds timeout) {
        return wait_until([&] {
            for (const auto& l : lines())
                if (l.find(part) != std::string::npos) return true;
            return false;
        }, timeout);
    }

    // The exit status, once the child has ended within the timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
        if (exit_code_) return exit_code_;
        wait_until([&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }, timeout);
        return exit_code_;
    }

protected:
    LineProcess() = default;

    // Starts argv[0] with the arguments; false when it could not be started.
    bool spawn(std::vector<std::string> argv_s) {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, from_child[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv_s[0].c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        if (rc != 0) {
            pid_ = -1;
            close(from_child[0]);
            return false;
        }
        reader_ = std::thread([this, fd_out = from_child[0]] {
            std::string buf;
            char chunk[4096];
            ssize_t got;
            while ((got = read(fd_out, chunk, sizeof chunk)) > 0) {
                buf.append(chunk, size_t(got));
                size_t nl;
                while ((nl = buf.find('\n')) != std::string::npos) {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(buf.substr(0, nl));
                    buf.erase(0, nl + 1);
                }
            }
            close(fd_out);
        });
        return true;
    }

    // Kills a child that has not ended, and waits for it and the reader; safe to call twice.
    void stop() {
        if (pid_ > 0 && !exit_code_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0) close(std::exchange(in_, -1));
        if (reader_.joinable()) reader_.join();
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::optional<int> exit_code_;
};

// The run_recipe tool in a child process: its event lines as they come, its exit status.
class RecipeRun : public LineProcess {
public:
    static std::unique_ptr<RecipeRun> start(const std::string& recipe_json, std::vector<std::string> args = {},
                                            std::string bin = default_tool()) {
        auto run = std::unique_ptr<RecipeRun>(new RecipeRun);
        char path[] = "/tmp/vornik-recipe.XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) return nullptr;
        run->recipe_path_ = path;
        if (write(fd, recipe_json.data(), recipe_json.size()) != ssize_t(recipe_json.size())) return nullptr;
        close(fd);
        std::vector<std::string> argv{bin, run->recipe_path_};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!run->spawn(std::move(argv))) return nullptr;
        return run;
    }

    ~RecipeRun() {
        stop();
        unlink(recipe_path_.c_str());
    }

    static std::string default_tool() {
#ifdef VORNIK_TOOLS_DIR
        return std::string(VORNIK_TOOLS_DIR) + "/run_recipe";
#else
        return "run_recipe";
#endif
    }

private:
    RecipeRun() = default;
    std::string recipe_path_;
};

// Keys and pointer buttons the X server has down right now, as "key N" and "button N".
inline std::vector<std::string> inputs_down() {
    std::vector<std::string> down;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return {"no display"};
    }
    if (auto* k = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
        for (int code = 8; code < 256; ++code)
            if ((k->keys[code / 8] >> (code % 8)) & 1) down.push_back("key " + std::to_string(code));
        free(k);
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (auto* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)) {
        for (int b = 1; b <= 5; ++b)
            if (p->mask & (XCB_BUTTON_MASK_1 << (b - 1))) down.push_back("button " + std::to_string(b));
        free(p);
    }
    xcb_disconnect(c);
    return down;
}

// The server's whole core keyboard mapping, to see that typing gave back what it borrowed.
inline std::vector<uint32_t> keyboard_mapping() {
    std::vector<uint32_t> syms;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        if (auto* m = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count),
                                                     nullptr)) {
            const xcb_keysym_t* k = xcb_get_keyboard_mapping_keysyms(m);
            syms.assign(k, k + xcb_get_keyboard_mapping_keysyms_length(m));
            free(m);
        }
    }
    xcb_disconnect(c);
    return syms;
}

// The text= fields of the target's key_down lines, unescaped, joined.
inline std::string typed_text(const std::vector<std::string>& log) {
    std::string out;
    for (const std::string& line : log) {
        if (line.find(" key_down ") == std::string::npos) continue;
        auto at = line.find(" text=");
        if (at == std::string::npos) continue;
        std::string_view t(line);
        t.remove_prefix(at + 6);
        t = t.substr(0, t.find(' '));
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\\' && i + 3 < t.size() + 1 && t[i + 1] == 'x') {
                unsigned v = 0;
                std::from_chars(t.data() + i + 2, t.data() + i + 4, v, 16);
                out.push_back(static_cast<char>(v));
                i += 3;
            } else {
                out.push_back(t[i]);
            }
        }
    }
    return out;
}

}  // namespace vornik::testing
