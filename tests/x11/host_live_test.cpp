#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/mac_host.h"
#include "desktop/record_text.h"
#include "desktop/x11/tesseract_engine.h"
#include "desktop/x11/x11_platform.h"
#include "hands_support.h"

namespace vornik {
namespace {

using namespace vornik::testing;

class HostOnX : public ::testing::Test {
protected:
    void SetUp() override {
        tap = shared_tap();
        auto t = TargetProcess::start(VORNIK_TARGET_BIN, {"--text", "t1,40,40,36,ffffff,Loading"});
        ASSERT_TRUE(t) << t.error();
        target.emplace(std::move(*t));
        xdotool("mousemove 500 400");
    }
    std::shared_ptr<TapState> tap;
    std::optional<TargetProcess> target;
};

TEST_F(HostOnX, SeesTheTargetAndLetsGoOfEverythingWhenDropped) {
    auto host = std::make_unique<MacHost>(std::vector<std::string>{"Roblox"}, tap, desktop_host_platform());
    HostStatus s = host->host_status();
    EXPECT_TRUE(s.open);
    ASSERT_TRUE(s.window);
    EXPECT_EQ(s.window->w, 800);
    EXPECT_EQ(s.window->h, 600);
    ASSERT_TRUE(host->perform_input_action(input::KeyDown{"shift"}));
    ASSERT_TRUE(host->perform_input_action(input::MoveTo{0.5, 0.5}));
    ASSERT_TRUE(host->perform_input_action(input::ButtonDown{1}));
    EXPECT_EQ(inputs_down().size(), 2u);
    auto live = host->live_handle();
    host.reset();
    EXPECT_EQ(inputs_down(), std::vector<std::string>{});
    EXPECT_TRUE(wait_until([&] { return live.expired(); }, 2s)) << "the live watcher ends after the drop";
}

TEST_F(HostOnX, TheLiveWatcherReadsWatchedBoxesAndFingerprints) {
    MacHost host({"Roblox"}, tap, desktop_host_platform());
    Rect box{0.03, 0.04, 0.4, 0.12};
    EXPECT_EQ(host.watched_box_text(box), std::nullopt) << "the first call registers the box";
    EXPECT_EQ(host.frame_fingerprint(), 0u);
    ASSERT_TRUE(wait_until([&] { return host.watched_box_text(box).has_value(); }, 5s));
    auto texts = *host.watched_box_text(box);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].text, "Loading");
    EXPECT_TRUE(wait_until([&] { return host.frame_fingerprint() != 0; }, 3s));
    uint64_t before = host.frame_fingerprint();
    ASSERT_TRUE(target->cue("patch 0,0,800,600,ffffff"));
    EXPECT_TRUE(wait_until([&] { return host.frame_fingerprint() != before; }, 8s)) << "a new one every 5 s";
}

TEST_F(HostOnX, ATextThatAppearsWhileTheUserWaitsIsNoted) {
    {
        std::lock_guard lock(tap->recording_mutex);
        tap->recording = RecordingState{};
        tap->recording.items.emplace();
        tap->recording.started_ms = tap->now_ms();
        tap->recording.window = {100, 100, 800, 600};
    }
    tap->game_frontmost = true;
    WatcherPlatform platform{&x11::x11_windows(), &x11::x11_capture(), tesseract_engines(), {}, {}};
    std::thread hints(record_hints_loop, std::vector<std::string>{"Roblox"}, tap, platform);
    xdotool("key F9");  // the user acts, then waits
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(target->cue("text t1,40,40,36,ffffff,Ready"));
    std::this_thread::sleep_for(1500ms);
    xdotool("key F9");  // and acts again: the pause ends
    bool noted = wait_until([&] {
        std::lock_guard lock(tap->recording_mutex);
        return !tap->recording.text_captures.empty();
    }, 3s);
    std::vector<TextCapture> captures;
    {
        std::lock_guard lock(tap->recording_mutex);
        captures = tap->recording.text_captures;
        tap->recording.items.reset();
    }
    tap->game_frontmost = false;
    hints.join();
    ASSERT_TRUE(noted);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].text, "Ready");
    EXPECT_LT(captures[0].rect.x, 40.0 / 800);
    EXPECT_LT(captures[0].rect.y, 40.0 / 600);
}


// Passes every capture on to the X11 one, counting the boxes read the usual way.
struct CountingCapture : PlatformCapture {
    PlatformCapture& real = x11::x11_capture();
    std::atomic<int> boxes{0};
    Result<Image> capture_window(int32_t id) override { return real.capture_window(id); }
    Result<BoxPixels> capture_box(int32_t id, const Rect& box, bool with_pointer) override {
        ++boxes;
        return real.capture_box(id, box, with_pointer);
    }
    Result<uint64_t> window_fingerprint(int32_t id) override { return real.window_fingerprint(id); }
    std::unique_ptr<CaptureAhead> capture_ahead() override { return real.capture_ahead(); }
};

// A wait between two looks at a box asks for the second look's pixels before it sleeps: the look
// after the wait sees what was drawn during it without a capture of its own. News still ends
// the wait at once, and the look after it captures anew.
TEST_F(HostOnX, AWaitBetweenTwoLooksAtABoxAsksForTheNextLookAhead) {
    CountingCapture counting;
    HostPlatform platform = desktop_host_platform();
    platform.capture = &counting;
    MacHost host({"Roblox"}, tap, platform);
    const Rect box{0.0, 0.0, 0.1, 0.05};
    ASSERT_TRUE(host.box_mean_color(box));

    // Other news (a window event, the user) may end a wait early: a few rounds, one must hold.
    const std::array<std::array<uint8_t, 3>, 4> colours{{{0xff, 0, 0}, {0, 0xff, 0}, {0, 0, 0xff}, {0xff, 0xff, 0}}};
    bool seen_ahead = false;
    for (const auto& colour : colours) {
        const int before = counting.boxes;
        std::thread painter([&] {
            std::this_thread::sleep_for(100ms);
            (void)target->cue(fmt::format("patch 0,0,100,50,{:02x}{:02x}{:02x}", colour[0], colour[1], colour[2]));
        });
        host.sleep_for(from_ms(700));
        painter.join();
        auto after = host.box_mean_color(box);
        ASSERT_TRUE(after) << after.error();
        if (counting.boxes == before && *after == colour) {
            seen_ahead = true;
            break;
        }
    }
    EXPECT_TRUE(seen_ahead);

    std::thread ringer([&] {
        std::this_thread::sleep_for(50ms);
        tap->news->ring();
    });
    const auto slept_from = std::chrono::steady_clock::now();
    host.sleep_for(from_s(3));
    const auto slept = std::chrono::steady_clock::now() - slept_from;
    ringer.join();
    EXPECT_LT(slept, 2s) << "news ends the wait";
    const int before = counting.boxes;
    ASSERT_TRUE(host.box_mean_color(box));
    EXPECT_EQ(counting.boxes, before + 1);
}

}  // namespace
}  // namespace vornik
