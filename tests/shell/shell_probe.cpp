// shell_probe: the real window shell around a scripted application, for the shell's tests.
//
// It answers a few commands of its own, prints what the shell hands it, and obeys one-line cues
// on standard input (end of input quits through the shell's exit path):
//   emit EVENT JSON | emit_to LABEL EVENT JSON | burst N     (N "run" events {"seq": i}, then {"last": true})
//   rate PER_SECOND SECONDS                                   ("run" events at that pace from a thread of
//                                                             its own, then {"end": true}; prints "sent N")
//   phase NAME                                                (the snapshot's phase, and the "phase" event)
//   hud show|hide | hud width W | position LABEL X Y | show LABEL | hide LABEL | focus LABEL
//   tray idle|armed|paused|recording|frame N | hold | exit
// Output lines: "ready", "report <json>", "call <name>", "tray <id>", "close <label>", "reopen",
// "exit-requested", "held <keycode>", "released <keycode>", "ok <cue>".
// Commands: snapshot, report (prints its arguments), echo (answers its arguments), fail
// (rejects with args.text), later (answers args from the blocking pool), silent (never
// answers), hud_resize (asks the HUD for args.width).
// The setup sends "ping" {"boot": true} to all pages before any has loaded.
// PROBE_FAIL_SETUP=TEXT makes the setup fail with TEXT.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "app/shell.h"
#include "core/json.h"
#include "shell/run_shell.h"

namespace {

using vornik::app::Call;
using vornik::app::Shell;
using vornik::app::TrayImage;
namespace json = vornik::json;

std::mutex out_mutex;

void say(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string word(std::string& rest) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string::npos) {
        rest.clear();
        return {};
    }
    const std::size_t end = rest.find(' ', start);
    std::string w = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    return w;
}

json::Value parse_or_null(const std::string& text) {
    auto v = json::parse(text);
    return v ? *v : json::Value();
}

double number(const std::string& text) {
    auto v = json::parse(text);
    return v && v->is_number() ? v->as_double() : 0;
}

class Probe final : public vornik::app::ShellClient {
public:
    std::expected<void, std::string> setup(Shell& shell) override {
        if (const char* fail = std::getenv("PROBE_FAIL_SETUP")) return std::unexpected(std::string(fail));
        shell_ = &shell;
        if (auto r = shell.build_tray(); !r) return r;
        if (auto r = shell.build_hud(); !r) return r;
        // Sent before any page has loaded: it must wait for each page's listeners.
        json::Value boot;
        boot.set("boot", true);
        shell.emit("ping", boot);
        std::thread([this] { read_cues(); }).detach();
        say("ready");
        return {};
    }

    bool handle_call(Call& call) override {
        say("call " + call.name);
        if (call.name == "snapshot") {
            json::Value status;
            status.set("target", "Roblox");
            status.set("open", false);
            status.set("focused", false);
            status.set("hands_off", true);
            json::Value phase;
            {
                std::lock_guard lock(phase_mutex_);
                phase.set("phase", phase_);
            }
            phase.set("message", nullptr);
            phase.set("auto", false);
            call.respond(json::Value(json::Array{status, phase}));
        } else if (call.name == "report") {
            say("report " + json::to_compact(call.args));
            call.respond(json::Value());
        } else if (call.name == "echo") {
            call.respond(call.args);
        } else if (call.name == "fail") {
            const json::Value* text = call.args.find("text");
            call.respond(std::unexpected(text && text->is_string() ? text->as_string() : std::string("failed")));
        } else if (call.name == "later") {
            shell_->spawn_blocking([respond = call.respond, args = call.args] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                respond(args);
            });
        } else if (call.name == "silent") {
            // The responder is dropped unanswered.
        } else if (call.name == "hud_resize") {
            const json::Value* width = call.args.find("width");
            shell_->hud_request_width(width && width->is_number() ? width->as_double() : 0);
            call.respond(json::Value());
        } else {
            return false;
        }
        return true;
    }

    void on_tray_menu(std::string_view id) override {
        say("tray " + std::string(id));
        if (id == "quit") shell_->exit();
    }

    bool on_close_requested(std::string_view window) override {
        say("close " + std::string(window));
        if (window != vornik::app::kMainWindow) return false;
        shell_->hide_window(window);
        return true;
    }

    void on_exit_requested() override {
        say("exit-requested");
        release_held();
    }

    void on_reopen() override {
        say("reopen");
        shell_->show_window(vornik::app::kMainWindow);
        shell_->focus_window(vornik::app::kMainWindow);
    }

private:
    void read_cues() {
        char* line = nullptr;
        size_t cap = 0;
        ssize_t n = 0;
        while ((n = getline(&line, &cap, stdin)) > 0) {
            std::string cue(line, static_cast<std::size_t>(n));
            while (!cue.empty() && (cue.back() == '\n' || cue.back() == '\r')) cue.pop_back();
            run_cue(cue);
        }
        std::free(line);
        shell_->exit();
    }

    void run_cue(const std::string& cue) {
        std::string rest = cue;
        const std::string verb = word(rest);
        if (verb == "emit") {
            const std::string event = word(rest);
            shell_->emit(event, parse_or_null(rest));
        } else if (verb == "emit_to") {
            const std::string label = word(rest);
            const std::string event = word(rest);
            if (!shell_->emit_to(label, event, parse_or_null(rest))) say("refused " + cue);
        } else if (verb == "burst") {
            const auto count = static_cast<int>(number(word(rest)));
            for (int i = 0; i < count; ++i) {
                json::Value p;
                p.set("seq", i);
                shell_->emit("run", p);
            }
            json::Value last;
            last.set("last", true);
            shell_->emit("run", last);
        } else if (verb == "rate") {
            const double per_second = number(word(rest));
            const double seconds = number(word(rest));
            std::thread([this, per_second, seconds] { emit_at_rate(per_second, seconds); }).detach();
        } else if (verb == "phase") {
            const std::string name = word(rest);
            {
                std::lock_guard lock(phase_mutex_);
                phase_ = name;
            }
            json::Value p;
            p.set("phase", name);
            p.set("message", nullptr);
            p.set("auto", false);
            shell_->emit("phase", p);
        } else if (verb == "position") {
            const std::string label = word(rest);
            const int x = static_cast<int>(number(word(rest)));
            const int y = static_cast<int>(number(word(rest)));
            shell_->set_window_position(label, x, y);
        } else if (verb == "hud" || verb == "show" || verb == "hide" || verb == "focus") {
            // Window work belongs to the main thread, as the application does it.
            shell_->run_on_main([this, verb, rest]() mutable {
                if (verb == "show") shell_->show_window(word(rest));
                if (verb == "hide") shell_->hide_window(word(rest));
                if (verb == "focus") shell_->focus_window(word(rest));
                if (verb == "hud") {
                    const std::string what = word(rest);
                    if (what == "show") shell_->hud_set_visible(true);
                    if (what == "hide") shell_->hud_set_visible(false);
                    if (what == "width") shell_->hud_request_width(number(word(rest)));
                }
            });
        } else if (verb == "tray") {
            const std::string what = word(rest);
            if (what == "idle") shell_->set_tray_image(TrayImage::idle);
            if (what == "armed") shell_->set_tray_image(TrayImage::armed);
            if (what == "paused") shell_->set_tray_image(TrayImage::paused);
            if (what == "recording") shell_->set_tray_image(TrayImage::recording);
            if (what == "frame") shell_->set_tray_image(TrayImage::frame, static_cast<int>(number(word(rest))));
        } else if (verb == "hold") {
            hold_key();
        } else if (verb == "exit") {
            shell_->exit();
        }
        // Acknowledged from the main thread, so it comes after the cue's main-thread work.
        shell_->run_on_main([cue] { say("ok " + cue); });
    }

    void emit_at_rate(double per_second, double seconds) {
        const auto step = std::chrono::duration<double>(1.0 / per_second);
        const auto start = std::chrono::steady_clock::now();
        const auto count = static_cast<long>(per_second * seconds);
        for (long i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(step * i));
            // A payload of a run event's size.
            json::Value p;
            p.set("seq", i);
            p.set("kind", "step");
            p.set("index", i % 17);
            p.set("text", "Step 3: wait until \u201cReady\u201d shows in box \u201cstatus\u201d");
            shell_->emit("run", p);
        }
        json::Value end;
        end.set("end", true);
        shell_->emit("run", end);
        say("sent " + std::to_string(count));
    }

    // Presses "a" through XTest and keeps it down, as a running recipe holds a key.
    void hold_key() {
        std::lock_guard lock(x_mutex_);
        if (!x_) x_ = xcb_connect(nullptr, nullptr);
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x61);
        held_ = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        if (!held_) return;
        xcb_test_fake_input(x_, XCB_KEY_PRESS, held_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync_or_flush();
        say("held " + std::to_string(held_));
    }

    void xcb_aux_sync_or_flush() {
        xcb_flush(x_);
        free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    }

    void release_held() {
        std::lock_guard lock(x_mutex_);
        if (!x_ || !held_) return;
        xcb_test_fake_input(x_, XCB_KEY_RELEASE, held_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync_or_flush();
        say("released " + std::to_string(held_));
        held_ = 0;
    }

    Shell* shell_ = nullptr;
    std::mutex phase_mutex_;
    std::string phase_ = "idle";
    std::mutex x_mutex_;
    xcb_connection_t* x_ = nullptr;
    xcb_keycode_t held_ = 0;
};

}  // namespace

int main(int argc, char** argv) { return vornik::shell::run_shell(argc, argv, std::make_unique<Probe>()); }
