#include "app/recording.h"

#include <utility>

#include "desktop/record_text.h"

namespace vornik::app {

namespace {

Outcome start_recording(App& app) {
    auto names = target_names(app);
    auto window = app.desktop().find_game_window(names);
    if (!window) return std::unexpected(open_target_first(app));
    uint64_t now = app.tap_state->now_ms();
    // The reset and the phase go together, so two starts at once make one recording.
    bool started = change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
        if (s.phase != Phase::idle) return std::nullopt;
        std::lock_guard lock(app.tap_state->recording_mutex);
        // Drops whatever an earlier recording left; recording is on from here.
        app.tap_state->recording = RecordingState{};
        app.tap_state->recording.items.emplace();
        app.tap_state->recording.started_ms = now;
        app.tap_state->recording.window = window->bounds;
        return PhaseChange{Phase::recording, std::nullopt, false};
    });
    if (!started) return std::unexpected(kStopRunFirst);
    // The watch follows every move from now on, a warp too.
    app.tap_state->wake_watch();
    app.desktop().start_recording_texts(names, app.tap_state);
    return {};
}

Outcome stop_recording(App& app) {
    uint64_t count = 0;
    // Taking the recording and storing it go together with the phase: a second stop at the
    // same moment finds the phase idle and cannot replace the recording with an empty one.
    bool stopped = change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
        if (s.phase != Phase::recording) return std::nullopt;
        std::vector<RecordedItem> items;
        std::vector<TextCapture> texts;
        {
            std::lock_guard lock(app.tap_state->recording_mutex);
            auto& rec = app.tap_state->recording;
            settle_pending_text(rec);
            if (rec.items) items = std::move(*rec.items);
            rec.items.reset();  // ends the recording for the tap and the text thread
            texts = std::exchange(rec.text_captures, {});
        }
        count = items.size();
        s.recorded_items = std::move(items);
        s.recorded_texts = std::move(texts);
        return PhaseChange{Phase::idle, std::nullopt, false};
    });
    if (!stopped) return {};
    (void)app.shell.emit("recorded", json::Value(count));
    // The main window comes forward for the review; window calls belong on the main thread.
    (void)app.shell.run_on_main([&app] {
        if (!app.shell.window_exists(kMainWindow)) return;
        (void)app.shell.show_window(kMainWindow);
        (void)app.shell.focus_window(kMainWindow);
    });
    return {};
}

}  // namespace

Outcome toggle_recording(App& app) {
    switch (current_phase(app)) {
        case Phase::idle: return start_recording(app);
        case Phase::recording: return stop_recording(app);
        default: return std::unexpected(kStopRunFirst);
    }
}

Outcome press_record(App& app) {
    Phase before = current_phase(app);
    if (auto r = toggle_recording(app); !r) return r;
    if (before == Phase::idle) {
        auto names = target_names(app);
        if (!app.env.spawn([&app, names] { activate_game_task(app, names); })) return std::unexpected("failed to spawn thread");
    }
    return {};
}

}  // namespace vornik::app
