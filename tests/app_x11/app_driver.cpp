// vornik-app-driver: the application on the real X11 desktop with a shell made of text lines,
// so tests can drive it as the pages and the tray would and then let the process end.
//
//   vornik-app-driver DATA_DIR
//
// Standard input, one per line:  call NAME ARGS_JSON  |  tray ID  |  quit
// Standard output, one per line:  setup ok | setup failed TEXT | tap running |
//   event NAME PAYLOAD | answer NAME ok VALUE | answer NAME err TEXT | bye
// "quit" runs the exit handling (Stop, then the wait for the run to let go) and ends the process
// at once, as the shell does after its main loop ends.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/setup.h"
#include "core/json.h"
#include "desktop/x11/tesseract_engine.h"

namespace {

using namespace vornik;
using namespace vornik::app;

std::mutex out_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class LineShell final : public Shell {
public:
    explicit LineShell(std::filesystem::path data) : data_(std::move(data)) {}
    bool emit(std::string_view event, const json::Value& payload) override {
        print_line("event " + std::string(event) + " " + json::to_compact(payload));
        return true;
    }
    bool emit_to(std::string_view, std::string_view event, const json::Value& payload) override {
        return emit(event, payload);
    }
    bool run_on_main(std::function<void()> fn) override {
        std::lock_guard lock(main_mutex_);
        fn();
        return true;
    }
    void spawn_blocking(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
    bool show_window(std::string_view) override { return true; }
    bool hide_window(std::string_view) override { return true; }
    bool focus_window(std::string_view) override { return true; }
    bool window_exists(std::string_view) override { return true; }
    bool set_window_position(std::string_view, int, int) override { return true; }
    std::expected<void, std::string> build_tray() override { return {}; }
    std::expected<void, std::string> build_hud() override { return {}; }
    void hud_set_visible(bool) override {}
    void hud_request_width(double) override {}
    void set_tray_image(TrayImage, int) override {}
    std::expected<std::filesystem::path, std::string> data_dir() override { return data_; }
    std::expected<std::filesystem::path, std::string> log_dir() override { return data_ / "logs"; }
    void exit() override {}

private:
    std::filesystem::path data_;
    std::mutex main_mutex_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vornik-app-driver DATA_DIR\n", stderr);
        return 2;
    }
    ensure_one_openmp_thread(argv);
    LineShell shell(argv[1]);
    Application::Inputs in;
    in.target = read_target_name(std::getenv("VORNIK_TARGET"));
    in.tap = std::make_shared<TapState>();
    in.env = real_env(x11_desktop_services());
    auto tap = in.tap;
    auto desktop = in.env.desktop;
    // Stands in for the status pump, which tells the input watch whether the target is in front:
    // recording collects input only then.
    in.hooks.start_status_pump = [desktop, tap](App& app) {
        std::thread([desktop, tap, &app] {
            for (;;) {
                auto names = target_names(app);
                auto pid = desktop->find_game_pid(names);
                auto front = desktop->front_app_pid();
                tap->game_frontmost = pid && front && *pid == *front;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }).detach();
    };
    Application application(std::move(in));
    if (auto r = application.setup(shell); !r) {
        print_line("setup failed " + r.error());
        return 1;
    }
    print_line("setup ok");
    std::thread([tap] {
        while (!tap->tap_running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        print_line("tap running");
    }).detach();

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") {
            application.on_exit_requested();
            print_line("bye");
            std::_Exit(0);
        }
        if (line.starts_with("tray ")) {
            application.on_tray_menu(line.substr(5));
            continue;
        }
        if (!line.starts_with("call ")) continue;
        auto rest = line.substr(5);
        auto space = rest.find(' ');
        std::string name = rest.substr(0, space);
        auto args = json::parse(space == std::string::npos ? "{}" : rest.substr(space + 1));
        if (!args) {
            print_line("answer " + name + " err bad arguments");
            continue;
        }
        Call call{name, *args, [name](CallResult r) {
                      print_line("answer " + name + (r ? " ok " + json::to_compact(*r) : " err " + r.error()));
                  }};
        if (!application.handle_call(call)) print_line("answer " + name + " err no such command");
    }
    application.on_exit_requested();
    std::_Exit(0);
}
