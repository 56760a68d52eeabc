#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "desktop/image_ops.h"
#include "desktop/mac_host.h"

namespace vornik {
namespace {

using namespace std::chrono_literals;

struct FakeWindows : PlatformWindows {
    std::mutex m;
    std::vector<WindowInfo> windows;
    std::optional<int32_t> focused;
    std::atomic<int> focus_asked{0};
    std::vector<WindowInfo> list_windows(bool) override {
        std::lock_guard l(m);
        return windows;
    }
    std::optional<int32_t> focused_app_pid() override {
        std::lock_guard l(m);
        ++focus_asked;
        return focused;
    }
    bool activate_window(int32_t) override { return false; }
    Permissions permissions() override { return {}; }
    bool can_post_events() override { return true; }
    ProcessFacts own_process() override { return {}; }
    void set(std::vector<WindowInfo> w, std::optional<int32_t> f) {
        std::lock_guard l(m);
        windows = std::move(w);
        focused = f;
    }
};

struct FakeCapture : PlatformCapture {
    std::mutex m;
    std::optional<Image> image;
    Result<Image> capture_window(int32_t) override {
        std::lock_guard l(m);
        if (!image) return std::unexpected(std::string(kWindowNotOnScreen));
        return *image;
    }
};

// Reads every picture as one line, unless told to fail.
struct FakeEngine : TextEngine {
    std::atomic<bool> fail{false};
    Result<std::vector<RecognizedLine>> recognize(const Image&, bool) override {
        if (fail) return std::unexpected(std::string("engine broke"));
        RecognizedLine line;
        line.item = TextItem{"Ready", 0.1, 0.1, 0.5, 0.5, 0.9f};
        line.chars.assign(5, Rect{0.1, 0.1, 0.1, 0.5});
        return std::vector<RecognizedLine>{line};
    }
};

struct LoggingBackend : InputBackend {
    std::shared_ptr<std::vector<std::string>> log;
    explicit LoggingBackend(std::shared_ptr<std::vector<std::string>> l) : log(std::move(l)) {}
    std::optional<uint32_t> keycode_for(std::string_view name) override {
        if (name == "w") return 25;
        if (name == "shift") return 50;
        return std::nullopt;
    }
    void key(uint32_t c, bool down) override { log->push_back(fmt::format("key {} {}", c, down ? "down" : "up")); }
    void button(uint32_t b, bool down) override {
        log->push_back(fmt::format("button {} {}", b, down ? "down" : "up"));
    }
    void move_to(int64_t x, int64_t y, const PostedNote&) override { log->push_back(fmt::format("move_to {} {}", x, y)); }
    void move_by(int64_t, int64_t) override {}
    void type_char(char32_t, const PostedNote&) override {}
    void end_typing() override {}
    void flush() override {}
};

bool testing_wait(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

const WindowInfo kGame{"Roblox", {100, 100, 800, 600}, 4242, 77, 0};

class HostFixture : public ::testing::Test {
protected:
    HostFixture() {
        tap = std::make_shared<TapState>([this] { return std::chrono::milliseconds(clock_ms.load()); });
        platform.windows = &windows;
        platform.capture = &capture;
        platform.engines = [this]() -> Result<TextEngine*> { return &engine; };
        platform.open_input = [this]() -> std::expected<std::unique_ptr<InputBackend>, std::string> {
            return std::make_unique<LoggingBackend>(log);
        };
        platform.notify = [this](std::string t) { notes.push_back(std::move(t)); };
    }
    ~HostFixture() override {
        // The watcher thread uses the fakes until it has seen the host go.
        for (auto& w : watchers) EXPECT_TRUE(testing_wait([&] { return w.expired(); }));
    }
    std::unique_ptr<MacHost> make_host() {
        auto host = std::make_unique<MacHost>(std::vector<std::string>{"Roblox"}, tap, platform);
        watchers.push_back(host->live_handle());
        return host;
    }

    std::vector<std::weak_ptr<LiveState>> watchers;
    std::atomic<uint64_t> clock_ms{100000};
    std::shared_ptr<TapState> tap;
    FakeWindows windows;
    FakeCapture capture;
    FakeEngine engine;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<std::string> notes;
    HostPlatform platform;
};

TEST_F(HostFixture, StatusOfATargetThatIsNotRunning) {
    tap->game_frontmost = true;
    auto host = make_host();
    HostStatus s = host->host_status();
    EXPECT_EQ(s.window, std::nullopt);
    EXPECT_FALSE(s.open);
    EXPECT_FALSE(s.focused);
    EXPECT_FALSE(tap->game_frontmost.load());
    auto r = host->perform_input_action(input::KeyDown{"w"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The game isn’t on screen");
    EXPECT_TRUE(log->empty());
}

TEST_F(HostFixture, StatusOfARunningTarget) {
    WindowInfo tiny = kGame;
    tiny.bounds = {0, 0, 100, 100};  // too small to be the game's window
    windows.set({tiny}, 4242);
    auto host = make_host();
    HostStatus s = host->host_status();
    EXPECT_EQ(s.window, std::nullopt);
    EXPECT_TRUE(s.open);
    EXPECT_TRUE(s.focused);
    EXPECT_TRUE(tap->game_frontmost.load());

    windows.set({kGame}, 4242);
    EXPECT_TRUE(testing_wait([&] { return host->host_status().window.has_value(); }));
    s = host->host_status();
    EXPECT_EQ(s.window, kGame.bounds);
    EXPECT_TRUE(s.focused);
    windows.set({kGame}, 1);
    s = host->host_status();
    EXPECT_FALSE(s.focused) << "another application is in front, at once: no answer is kept";
    EXPECT_FALSE(tap->game_frontmost.load());
}

TEST_F(HostFixture, TheFrontComesFromTheInputWatchWhileItCanTell) {
    windows.set({kGame}, 1);  // the desktop, if asked, names another application
    auto host = make_host();
    struct Case {
        int64_t watched;
        bool focused;
        bool asks_the_desktop;
    };
    const std::vector<Case> cases = {
        {4242, true, false},          // the watch saw the target come to the front
        {77, false, false},           // another process is in front
        {kFrontMoving, false, false}, // the focus is on its way: no key may go out meanwhile
        {kFrontUnknown, false, true}, // the watch cannot tell: ask, and believe the answer
    };
    for (const Case& c : cases) {
        tap->front_pid = c.watched;
        int asked_before = windows.focus_asked;
        HostStatus s = host->host_status();
        EXPECT_EQ(s.focused, c.focused) << c.watched;
        EXPECT_EQ(tap->game_frontmost.load(), c.focused) << c.watched;
        EXPECT_EQ(windows.focus_asked > asked_before, c.asks_the_desktop) << c.watched;
    }
}

TEST_F(HostFixture, IdleAndPanicComeFromTheInputWatch) {
    windows.set({kGame}, 4242);
    auto host = make_host();
    EXPECT_EQ(host->host_status().idle_for, from_s(100)) << "no input yet: time since start-up";
    tap->last_input_ms = 95000;
    EXPECT_EQ(host->host_status().idle_for, from_s(5));
    tap->panic_latch = true;
    EXPECT_TRUE(host->host_status().panic);
    EXPECT_EQ(host->clock_now(), from_s(100));
}

TEST_F(HostFixture, DroppingTheHostReleasesWhatItHolds) {
    windows.set({kGame}, 4242);
    auto host = make_host();
    ASSERT_TRUE(host->perform_input_action(input::KeyDown{"w"}));
    ASSERT_TRUE(host->perform_input_action(input::MoveTo{0.5, 0.5}));
    ASSERT_TRUE(host->perform_input_action(input::ButtonDown{0}));
    log->clear();
    host.reset();
    EXPECT_EQ(*log, (std::vector<std::string>{"key 25 up", "button 1 up"}));
}

TEST_F(HostFixture, ReadingsGoThroughTheCaptureAndTheEngine) {
    windows.set({kGame}, 4242);
    {
        std::lock_guard l(capture.m);
        capture.image = Image(800, 600);
    }
    auto host = make_host();
    auto items = host->read_box_text({0, 0, 0.5, 0.5});
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].text, "Ready");
    auto color = host->box_mean_color({0, 0, 0.5, 0.5});
    ASSERT_TRUE(color);
    EXPECT_EQ(*color, (std::array<uint8_t, 3>{0, 0, 0}));
    host->notify_in_background("Finished.");
    EXPECT_EQ(notes, (std::vector<std::string>{"Finished."}));
}

TEST_F(HostFixture, EveryWaitLooksAtTheScreenAnew) {
    windows.set({kGame}, 4242);
    auto set_image = [&](uint8_t level) {
        Image img(800, 600);
        std::fill(img.rgba.begin(), img.rgba.end(), level);
        std::lock_guard l(capture.m);
        capture.image = std::move(img);
    };
    set_image(0);
    auto host = make_host();
    Rect box{0, 0, 0.5, 0.5};
    ASSERT_EQ(host->box_mean_color(box), (std::array<uint8_t, 3>{0, 0, 0}));
    set_image(200);
    EXPECT_EQ(host->box_mean_color(box), (std::array<uint8_t, 3>{0, 0, 0})) << "one check reads one picture";
    host->sleep_for(from_ms(1));  // the virtual clock stands still: only the wait itself renews the picture
    EXPECT_EQ(host->box_mean_color(box), (std::array<uint8_t, 3>{200, 200, 200}));
}

// The live watcher, one pass at a time.
class WatcherFixture : public ::testing::Test {
protected:
    WatcherFixture() {
        platform.windows = &windows;
        platform.capture = &capture;
        platform.engines = [this]() -> Result<TextEngine*> { return &engine; };
        windows.set({kGame}, 4242);
        capture.image = Image(160, 90);
    }
    void pass(Instant now) { live_watcher_pass({"Roblox"}, live, platform, due, now); }

    FakeWindows windows;
    FakeCapture capture;
    FakeEngine engine;
    WatcherPlatform platform;
    LiveState live;
    WatcherDeadlines due;
};

// The window list costs round trips to the X server: while the input watch tells of every change
// of the desktop's windows, a pass looks only after one, or a second after the last look.
TEST_F(WatcherFixture, TheWindowIsLookedUpAfterAToldChangeOrEverySecond) {
    std::optional<uint64_t> changes = 5;
    platform.desktop_changes = [&] { return changes; };
    auto has_window = [&] { return read_game_window(live).game_window.has_value(); };
    pass(0);
    ASSERT_TRUE(has_window());
    windows.set({}, std::nullopt);  // the target quits
    pass(from_ms(100));
    EXPECT_TRUE(has_window()) << "nothing told: no lookup";
    changes = 6;
    pass(from_ms(200));
    EXPECT_FALSE(has_window()) << "a change told: looked up";
    windows.set({kGame}, 4242);
    pass(from_ms(300));
    EXPECT_FALSE(has_window());
    pass(from_ms(1200));
    EXPECT_TRUE(has_window()) << "a second after the last lookup, told or not";
    changes.reset();  // the watch stopped
    windows.set({}, std::nullopt);
    pass(from_ms(1300));
    EXPECT_FALSE(has_window()) << "without the watch every pass looks";
}

TEST_F(WatcherFixture, AWatchedBoxIsReadOnTheNextDuePass) {
    Rect box{0.1, 0.1, 0.3, 0.2};
    EXPECT_EQ(watched_box_text(live, box), std::nullopt) << "the first call registers the box";
    pass(0);
    auto texts = watched_box_text(live, box);
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->at(0).text, "Ready");

    engine.fail = true;
    pass(from_ms(600));
    EXPECT_TRUE(watched_box_text(live, box)) << "not due yet: 700 ms between readings";
    pass(from_ms(700));
    EXPECT_EQ(watched_box_text(live, box), std::nullopt) << "a failed reading leaves no texts";

    engine.fail = false;
    capture.image.reset();
    pass(from_ms(1400));
    EXPECT_EQ(watched_box_text(live, box), std::nullopt) << "a failed capture changes nothing";
}

TEST_F(WatcherFixture, AFailedCaptureKeepsTheLastTexts) {
    Rect box{0.1, 0.1, 0.3, 0.2};
    (void)watched_box_text(live, box);
    pass(0);
    ASSERT_TRUE(watched_box_text(live, box));
    capture.image.reset();  // the window cannot be captured for a while
    engine.fail = true;     // and a reading, were one made, would fail
    pass(from_ms(700));
    auto texts = watched_box_text(live, box);
    ASSERT_TRUE(texts) << "the texts of the last reading stay";
    EXPECT_EQ(texts->at(0).text, "Ready");
}

TEST_F(WatcherFixture, BoxesDifferingInAnyBitAreTwoEntries) {
    EXPECT_EQ(watched_box_text(live, {0.5, 0.5, 0.1, 0.1}), std::nullopt);
    EXPECT_EQ(watched_box_text(live, {0.5000000001, 0.5, 0.1, 0.1}), std::nullopt);
    EXPECT_EQ(live.watched.size(), 2u);
}

TEST_F(WatcherFixture, FingerprintsOnlyOnRequestEveryFiveSeconds) {
    pass(0);
    EXPECT_EQ(live.frame_hash.load(), 0u) << "nobody asked yet";
    EXPECT_EQ(frame_fingerprint(live), 0u);
    pass(from_ms(100));
    uint64_t black = vornik::frame_fingerprint(Image(16, 9));
    EXPECT_EQ(frame_fingerprint(live), black);

    windows.set({}, std::nullopt);
    pass(from_ms(4000));
    EXPECT_EQ(live.frame_hash.load(), black) << "the next one is 5 s later";
    pass(from_ms(5100));
    EXPECT_EQ(live.frame_hash.load(), 0u) << "no window: no fingerprint";
    EXPECT_EQ(read_game_window(live).game_window, std::nullopt);
}

}  // namespace
}  // namespace vornik
