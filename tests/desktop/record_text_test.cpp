#include <gtest/gtest.h>

#include <atomic>

#include "desktop/record_text.h"

namespace vornik {
namespace {

TEST(RecordText, IsNewTextIgnoresCaseAndFindsSubstrings) {
    struct Case {
        const char* before;
        const char* text;
        bool is_new;
    };
    const std::vector<Case> cases = {
        {"ready", " Ready ", false},       // case and white space do not matter
        {"not ready yet", "ready", false},  // a substring is not new
        {"get ready", "ready", false},      // spans two items of the first reading
        {"loading", "Ready", true},
        {"loading", "   ", false},          // empty after trimming: never new
        {"ÉCRAN", "écran", true},          // `before` comes lower-cased by the caller
        {"écran", "ÉCRAN", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_new_text(c.before, c.text), c.is_new) << c.before << " / " << c.text;
}

TextItem item(const char* text, float confidence, double x = 0.2, double y = 0.2) {
    return TextItem{text, x, y, 0.3, 0.1, confidence};
}

// A recording on a virtual clock; each reading of the window gives the next scripted list.
class PauseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tap = std::make_shared<TapState>([this] { return std::chrono::milliseconds(clock_ms.load()); });
        tap->game_frontmost = true;
        tap->last_input_ms = clock_ms.load();
        std::lock_guard lock(tap->recording_mutex);
        tap->recording.items.emplace();
        tap->recording.started_ms = 1000;
        tap->recording.window = {0, 0, 800, 600};
    }
    // Polls every 80 ms for `ms` without input, then once right after an input.
    void pause_for(uint64_t ms) {
        for (uint64_t t = 0; t <= ms; t += 80) {
            clock_ms += 80;
            ASSERT_TRUE(record_hints_poll(*tap, pause, reader));
        }
        tap->last_input_ms = clock_ms.load();
        ASSERT_TRUE(record_hints_poll(*tap, pause, reader));
    }
    std::vector<TextCapture> captures() {
        std::lock_guard lock(tap->recording_mutex);
        return tap->recording.text_captures;
    }

    std::atomic<uint64_t> clock_ms{5000};
    std::shared_ptr<TapState> tap;
    PauseTexts pause;
    std::vector<std::vector<TextItem>> script;
    size_t reads = 0;
    WindowReader reader = [this]() -> Result<std::vector<TextItem>> {
        auto& list = script.at(std::min(reads, script.size() - 1));
        ++reads;
        return list;
    };
};

TEST_F(PauseFixture, ANewTextAfterALongPauseIsNotedOnce) {
    // Readings 400, 1120 and 1840 ms into the pause.
    script = {{item("Loading", 0.9)}, {item("Loading", 0.9)}, {item("Ready", 0.8), item("Go!", 0.8, 0.99, 0.0)}};
    pause_for(2000);
    auto got = captures();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Go!") << "of two equally sure candidates the later one";
    EXPECT_EQ(got[0].t, clock_ms - 1000);
    EXPECT_DOUBLE_EQ(got[0].rect.x, 0.975);
    EXPECT_DOUBLE_EQ(got[0].rect.y, 0.0);
    EXPECT_LE(got[0].rect.x + got[0].rect.w, 1.0);
    EXPECT_DOUBLE_EQ(got[0].rect.h, 0.13);
    EXPECT_EQ(reads, 3u) << "one reading per 700 ms at most";
}

TEST_F(PauseFixture, ATextIsNotedAtTheInputThatEndedThePauseThoughSeenLate) {
    script = {{item("Loading", 0.9)}, {item("Ready", 0.9)}};
    for (uint64_t t = 0; t <= 1600; t += 80) {
        clock_ms += 80;
        ASSERT_TRUE(record_hints_poll(*tap, pause, reader));
    }
    // The user acts while a slow reading holds the loop; the next poll comes 900 ms later.
    tap->last_input_ms = clock_ms.load();
    const uint64_t acted = clock_ms.load();
    clock_ms += 900;
    ASSERT_TRUE(record_hints_poll(*tap, pause, reader));
    auto got = captures();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Ready");
    EXPECT_EQ(got[0].t, acted - 1000);
}

// The user's last key and the stop hotkey come within one poll: the stop ends the recording
// before the thread sees the pause end, and the text is still noted at that key.
TEST_F(PauseFixture, AStopRightAfterThePauseStillNotesItsText) {
    struct Case {
        const char* what;
        uint64_t pause_ms;
        std::vector<std::vector<TextItem>> script;
        bool key_after_pause;
        std::vector<std::string> noted;
    };
    const std::vector<Case> cases = {
        {"a key ends the pause", 1600, {{item("Loading", 0.9)}, {item("Ready", 0.9)}}, true, {"Ready"}},
        {"the stop with the hands still off", 1600, {{item("Loading", 0.9)}, {item("Ready", 0.9)}}, false, {}},
        {"no new text", 1600, {{item("Loading", 0.9)}}, true, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        pause = PauseTexts{};
        reads = 0;
        script = c.script;
        const uint64_t began = clock_ms.load();
        {
            std::lock_guard lock(tap->recording_mutex);
            tap->recording.items->push_back(recorded::KeyUp{began - 1000, "s"});
        }
        for (uint64_t t = 0; t <= c.pause_ms; t += 80) {
            clock_ms += 80;
            ASSERT_TRUE(record_hints_poll(*tap, pause, reader));
        }
        clock_ms += 30;
        const uint64_t key_at = clock_ms.load() - 1000;
        std::lock_guard lock(tap->recording_mutex);
        if (c.key_after_pause) {
            tap->recording.items->push_back(recorded::Move{key_at - 5, 0.5, 0.5, 1, 0});
            tap->recording.items->push_back(recorded::KeyDown{key_at, "d"});
            tap->recording.items->push_back(recorded::KeyUp{key_at + 60, "d"});
        }
        settle_pending_text(tap->recording);
        std::vector<std::string> noted;
        for (const TextCapture& t : tap->recording.text_captures) {
            noted.push_back(t.text);
            EXPECT_EQ(t.t, key_at) << c.what << ": at the key that ended the pause";
        }
        EXPECT_EQ(noted, c.noted) << c.what;
        EXPECT_FALSE(tap->recording.pending_text) << c.what;
    }
}

TEST_F(PauseFixture, ShortPausesLowConfidenceAndTinyTextsNoteNothing) {
    script = {{item("Loading", 0.9)}, {item("Ready", 0.9)}};
    pause_for(800);  // under 1 s of idle time
    EXPECT_TRUE(captures().empty());

    script = {{item("Loading", 0.9)}, {item("5", 0.9), item("Ready", 0.4)}};
    reads = 0;
    pause_for(1600);
    EXPECT_TRUE(captures().empty());
}

TEST_F(PauseFixture, NothingIsReadWhileTheTargetIsBehindOrAfterTheRecordingStops) {
    script = {{item("Loading", 0.9)}};
    tap->game_frontmost = false;
    pause_for(1600);
    EXPECT_EQ(reads, 0u);
    {
        std::lock_guard lock(tap->recording_mutex);
        tap->recording.items.reset();
    }
    EXPECT_FALSE(record_hints_poll(*tap, pause, reader));
}

}  // namespace
}  // namespace vornik
