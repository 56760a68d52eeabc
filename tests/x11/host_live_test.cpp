#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vornik
