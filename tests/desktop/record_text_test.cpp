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
