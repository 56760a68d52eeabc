// A shell that records what the application asks of it, in order; main-thread and blocking
// work run at once on the calling thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/shell.h"

namespace vornik::app::testing {

struct RecordingShell : Shell {
    std::vector<std::string> log;
    int blocking = 0;
    bool emit(std::string_view event, const json::Value& payload) override {
        log.push_back(fmt::format("emit {} {}", event, json::to_compact(payload)));
        return true;
    }
    bool emit_to(std::string_view window, std::string_view event, const json::Value& payload) override {
        log.push_back(fmt::format("emit_to {} {} {}", window, event, json::to_compact(payload)));
        return true;
    }
    bool run_on_main(std::function<void()> fn) override {
        log.push_back("main:");
        fn();
        return true;
    }
    void spawn_blocking(std::function<void()> fn) override {
        ++blocking;
        fn();
    }
    bool show_window(std::string_view) override { return true; }
    bool hide_window(std::string_view) override { return true; }
    bool focus_window(std::string_view) override { return true; }
    bool window_exists(std::string_view) override { return true; }
    bool set_window_position(std::string_view label, int x, int y) override {
        log.push_back(fmt::format("position {} {} {}", label, x, y));
        return true;
    }
    std::expected<void, std::string> build_tray() override { return {}; }
    std::expected<void, std::string> build_hud() override { return {}; }
    void hud_set_visible(bool visible) override { log.push_back(fmt::format("hud_visible {}", visible)); }
    void hud_request_width(double) override {}
    void set_tray_image(TrayImage image, int frame) override {
        log.push_back(fmt::format("tray {} {}", static_cast<int>(image), frame));
    }
    std::expected<std::filesystem::path, std::string> data_dir() override { return "/nowhere"; }
    std::expected<std::filesystem::path, std::string> log_dir() override { return "/nowhere"; }
    void exit() override {}
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

}  // namespace vornik::app::testing
