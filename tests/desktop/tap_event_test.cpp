#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/event_tap.h"

namespace vornik {
namespace {

using namespace std::chrono_literals;

// A tap fed with synthetic raw events on a virtual clock.
class TapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_shared<TapState>([this] { return std::chrono::milliseconds(clock_ms.load()); });
        tap = std::make_unique<EventTap>(state);
    }

    void feed(RawInput ev) { tap->on_event(ev, displays); }
    void key(const char* name, bool down, uint32_t code = 0, bool xtest = false) {
        RawInput ev;
        ev.kind = down ? RawKind::KeyPress : RawKind::KeyRelease;
        ev.detail = code ? code : 1000 + static_cast<uint32_t>(std::hash<std::string_view>{}(name) % 100000);
        ev.key = std::string(name);
        ev.from_xtest = xtest;
        feed(ev);
    }
    void button(uint32_t b, bool down, double x, double y) {
        RawInput ev;
        ev.kind = down ? RawKind::ButtonPress : RawKind::ButtonRelease;
        ev.detail = b;
        ev.x = x;
        ev.y = y;
        feed(ev);
    }
    void move(double x, double y, double dx = 0, double dy = 0) {
        RawInput ev;
        ev.kind = RawKind::Motion;
        ev.x = x;
        ev.y = y;
        ev.dx = dx;
        ev.dy = dy;
        feed(ev);
    }
    void start_recording(Rect window) {
        state->game_frontmost = true;
        std::lock_guard lock(state->recording_mutex);
        state->recording = RecordingState{};
        state->recording.items.emplace();
        state->recording.started_ms = state->now_ms();
        state->recording.window = window;
    }
    std::vector<RecordedItem> items() {
        std::lock_guard lock(state->recording_mutex);
        return state->recording.items.value_or(std::vector<RecordedItem>{});
    }
    std::vector<HotkeyAction> hotkeys() {
        std::vector<HotkeyAction> out;
        while (auto a = state->hotkeys->receive(0ms)) out.push_back(*a);
        return out;
    }

    std::atomic<uint64_t> clock_ms{100000};
    std::vector<Rect> screens{{0, 0, 1920, 1080}};
    DisplayQuery displays = [this]() -> std::expected<std::vector<Rect>, std::string> { return screens; };
    std::shared_ptr<TapState> state;
    std::unique_ptr<EventTap> tap;
};

TEST_F(TapFixture, IdleFollowsTheOneRule) {
    EXPECT_EQ(state->idle_ms(), 100000u) << "no input yet: the time since start-up, at least 60 s";
    clock_ms = 1000;
    EXPECT_EQ(state->idle_ms(), 60000u);
    clock_ms = 100000;
    key("a", true);
    key("a", false);
    clock_ms += 5000;
    EXPECT_EQ(state->idle_ms(), 5000u);
    EXPECT_EQ(state->idle_ms(state->last_input_ms - 10), 0u) << "negative gaps count as 0";
}

TEST_F(TapFixture, AHeldKeyOrButtonKeepsIdleAtZero) {
    key("w", true);
    clock_ms += 5000;
    EXPECT_EQ(state->idle_ms(), 0u) << "raw events never repeat; a held key is still input";
    key("w", false);
    EXPECT_EQ(state->idle_ms(), 0u) << "the hold was input until its end";
    clock_ms += 500;
    EXPECT_EQ(state->idle_ms(), 500u);
    key("q", false);  // the release of a key nobody saw go down
    clock_ms += 500;
    EXPECT_EQ(state->idle_ms(), 1000u) << "a key-up alone is not input";

    button(1, true, 10, 10);
    clock_ms += 2000;
    EXPECT_EQ(state->idle_ms(), 0u);
    button(1, false, 10, 10);
    EXPECT_EQ(state->idle_ms(), 2000u) << "a button release is not input";
}

struct FakeMonitor : InputMonitor {
    std::set<UserHeld> down;
    MonitorRead next(std::chrono::milliseconds) override { return std::optional<RawInput>{}; }
    std::expected<std::vector<Rect>, std::string> displays() override { return std::vector<Rect>{}; }
    bool still_down(const UserHeld& h) override { return down.contains(h); }
    bool caught_up() override { return queued == 0; }
    size_t queued = 0;  // events the server sent before its answers, not read yet
};

TEST_F(TapFixture, ReconcileForgetsReleasesThatNeverArrived) {
    key("w", true, 25);
    key("d", true, 40);
    FakeMonitor m;
    m.down.insert(UserHeld{false, 0, 40});
    tap->reconcile(m);
    EXPECT_TRUE(state->user_holds_input());
    m.down.clear();
    tap->reconcile(m);
    EXPECT_FALSE(state->user_holds_input());
}

// xdotool's Control-Alt-X takes a few ms: when the watch lags, the server already has every key
// up again while the watch has read only the Control press. Its look at the server must not
// forget Control before the letter that needs it was read.
TEST_F(TapFixture, ReconcileWaitsForTheEventsThatCameBeforeTheServersAnswer) {
    key("control", true, 37);
    FakeMonitor m;  // the server: nothing down
    m.queued = 5;   // Alt down, X down, and their releases, still to read
    tap->reconcile(m);
    EXPECT_TRUE(state->user_holds_input()) << "Control is still down as far as the events read tell";
    key("option", true, 64);
    key("x", true, 53);
    key("x", false, 53);
    key("option", false, 64);
    key("control", false, 37);
    EXPECT_EQ(hotkeys(), std::vector<HotkeyAction>{HotkeyAction::Stop});
    EXPECT_FALSE(state->user_holds_input());

    // Caught up, a release that never arrived is forgotten, and with it the modifier.
    key("control", true, 37);
    m.queued = 0;
    tap->reconcile(m);
    EXPECT_FALSE(state->user_holds_input());
    key("x", true, 53);
    EXPECT_TRUE(hotkeys().empty()) << "Control counts as up once the server says so";
}

TEST_F(TapFixture, OurOwnPostedEventsAreIgnoredAndOtherXTestInputIsTheUsers) {
    state->posted.record(PostedKind::KeyPress, 65, state->now_ms());
    key("space", true, 65, /*xtest=*/true);
    EXPECT_EQ(state->last_input_ms, 0u) << "the ledger claims our own key";
    EXPECT_FALSE(state->user_holds_input());

    key("space", true, 65, /*xtest=*/true);  // the same key from another program (xdotool)
    EXPECT_EQ(state->last_input_ms, 100000u);
}

TEST(PostedLedger, ClaimsInOrderAndForgetsWhatNeverArrived) {
    PostedLedger l;
    l.record(PostedKind::Motion, 0, 10);
    l.record(PostedKind::KeyPress, 38, 10);
    l.record(PostedKind::KeyRelease, 38, 10);
    // The move was dropped by the server; the key press still matches and takes the move along.
    EXPECT_TRUE(l.claim(PostedKind::KeyPress, 38, 11));
    EXPECT_EQ(l.size(), 1u);
    EXPECT_FALSE(l.claim(PostedKind::KeyPress, 38, 11)) << "each entry claims one event";
    EXPECT_FALSE(l.claim(PostedKind::KeyRelease, 38, 2000)) << "stale entries expire";
    EXPECT_EQ(l.size(), 0u);
}

// Posted events come back in the order they were posted, keyboard and pointer alike (the server
// handles XTest requests one by one); what never comes back is taken with the next one that does.
TEST(PostedLedger, InterleavingsOfKeysAndMoves) {
    using K = PostedKind;
    struct Step {
        bool post;  // recorded by the poster; otherwise an event the watch saw
        K kind;
        uint32_t detail;
        uint64_t at_ms;
        bool ours;  // for an event: claimed
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t left;
    };
    const std::vector<Case> cases = {
        {"keys and moves in turn",
         {{true, K::Motion, 0, 10, false}, {true, K::KeyPress, 38, 10, false}, {true, K::Motion, 0, 11, false},
          {true, K::KeyRelease, 38, 11, false}, {false, K::Motion, 0, 12, true}, {false, K::KeyPress, 38, 12, true},
          {false, K::Motion, 0, 12, true}, {false, K::KeyRelease, 38, 13, true}},
         0},
        {"a move the server dropped goes with the key after it",
         {{true, K::Motion, 0, 10, false}, {true, K::KeyPress, 38, 10, false}, {false, K::KeyPress, 38, 11, true},
          {false, K::Motion, 0, 12, false}},
         0},
        {"the same key twice: one entry for each event",
         {{true, K::KeyPress, 38, 10, false}, {true, K::KeyRelease, 38, 10, false}, {true, K::KeyPress, 38, 10, false},
          {true, K::KeyRelease, 38, 10, false}, {false, K::KeyPress, 38, 11, true},
          {false, K::KeyRelease, 38, 11, true}, {false, K::KeyPress, 38, 11, true},
          {false, K::KeyRelease, 38, 11, true}, {false, K::KeyPress, 38, 12, false}},
         0},
        {"another kind or key claims nothing and leaves ours waiting",
         {{true, K::ButtonPress, 1, 10, false}, {false, K::ButtonRelease, 1, 11, false},
          {false, K::ButtonPress, 3, 11, false}, {false, K::KeyPress, 1, 11, false}},
         1},
        {"an entry waits out a busy moment but not a second",
         {{true, K::KeyPress, 38, 10, false}, {true, K::KeyRelease, 38, 10, false},
          {false, K::KeyPress, 38, 900, true}, {false, K::KeyRelease, 38, 1011, false}},
         0},
    };
    for (const Case& c : cases) {
        PostedLedger ledger;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.post)
                ledger.record(s.kind, s.detail, s.at_ms);
            else
                EXPECT_EQ(ledger.claim(s.kind, s.detail, s.at_ms), s.ours) << c.name << ", step " << i;
        }
        EXPECT_EQ(ledger.size(), c.left) << c.name;
    }
}

TEST_F(TapFixture, HotkeysReachTheChannelAndNothingElse) {
    struct Case {
        std::vector<const char*> mods;
        const char* letter;
        std::vector<HotkeyAction> expected;
    };
    const std::vector<Case> cases = {
        {{"control", "option"}, "r", {HotkeyAction::Record}},
        {{"control", "option"}, "p", {HotkeyAction::Primary}},
        {{"rightcontrol", "option"}, "x", {HotkeyAction::Stop}},
        {{"control", "option", "shift"}, "p", {HotkeyAction::Primary}},
        {{"control"}, "p", {}},
        {{"control", "option"}, "q", {}},
    };
    for (const Case& c : cases) {
        SetUp();
        start_recording({0, 0, 100, 100});
        for (const char* m : c.mods) key(m, true);
        uint64_t input_before = state->last_input_ms;
        clock_ms += 50;
        key(c.letter, true);
        key(c.letter, false);
        EXPECT_EQ(hotkeys(), c.expected) << c.letter;
        bool is_hotkey = !c.expected.empty();
        EXPECT_EQ(state->last_input_ms == input_before, is_hotkey) << c.letter;
        size_t letter_items = 0;
        for (const RecordedItem& it : items()) {
            if (auto* d = std::get_if<recorded::KeyDown>(&it.v); d && d->name == c.letter) ++letter_items;
            if (auto* u = std::get_if<recorded::KeyUp>(&it.v); u && u->name == c.letter) ++letter_items;
        }
        EXPECT_EQ(letter_items, is_hotkey ? 0u : 2u) << c.letter;
        for (const char* m : c.mods) key(m, false);
    }
}

// The hotkey thread stops a recording some time after the chord: the chord's modifiers may go
// up while the recording is still on. Neither their presses nor their releases stay in it.
TEST_F(TapFixture, AHotkeysChordLeavesNothingInTheRecording) {
    struct Case {
        const char* name;
        std::vector<const char*> presses;   // in order, each released in reverse order
        std::vector<RecordedItem> expected;
    };
    const std::vector<Case> cases = {
        {"stop chord", {"control", "option", "r"}, {}},
        {"option first, right control", {"option", "rightcontrol", "x"}, {}},
        // Shift held for the game is the game's, hotkey or not.
        {"shift held for the game", {"shift", "control", "option", "p"},
         {recorded::KeyDown{0, "shift"}, recorded::KeyUp{0, "shift"}}},
        {"control alone with a letter", {"control", "r"},
         {recorded::KeyDown{0, "control"}, recorded::KeyDown{0, "r"}, recorded::KeyUp{0, "r"},
          recorded::KeyUp{0, "control"}}},
    };
    for (const Case& c : cases) {
        SetUp();
        clock_ms = 100000;
        start_recording({0, 0, 100, 100});
        for (const char* k : c.presses) key(k, true);
        for (auto k = c.presses.rbegin(); k != c.presses.rend(); ++k) key(*k, false);
        EXPECT_EQ(items(), c.expected) << c.name;
    }

    // A chord in the middle of a recording that goes on: Control pressed again later is a
    // press of its own, timed from its own moment.
    SetUp();
    clock_ms = 100000;
    start_recording({0, 0, 100, 100});
    key("w", true);
    clock_ms += 400;
    key("w", false);
    key("control", true);
    key("option", true);
    key("p", true);
    key("p", false);
    key("option", false);
    key("control", false);
    clock_ms += 1000;
    key("control", true);
    clock_ms += 300;
    key("control", false);
    std::vector<RecordedItem> expected = {recorded::KeyDown{0, "w"}, recorded::KeyUp{400, "w"},
                                          recorded::KeyDown{1400, "control"}, recorded::KeyUp{1700, "control"}};
    EXPECT_EQ(items(), expected);
}

TEST_F(TapFixture, PointerTravelCountsOnceSixPointsAddUp) {
    move(100, 100);
    EXPECT_EQ(state->last_input_ms, 0u) << "the first event only stores the position";
    clock_ms += 10;
    move(103, 100);
    EXPECT_EQ(state->last_input_ms, 0u);
    clock_ms += 300;  // exactly 300 ms keeps the sum
    move(103, 103);
    EXPECT_EQ(state->last_input_ms, clock_ms.load());

    uint64_t at = clock_ms;
    clock_ms += 10;
    move(108, 103);
    clock_ms += 301;  // a longer pause starts the sum again
    move(108, 104);
    EXPECT_EQ(state->last_input_ms, at);
}

TEST_F(TapFixture, CornerStopOnEveryMonitorOnlyWhileArmed) {
    screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        double x, y;
        bool armed, latched;
    };
    const std::vector<Case> cases = {
        {1920 - 1 - 3, 3, true, true},      // 3 points inside the right edge, 3 below the top
        {1920 - 1 - 3.5, 3, true, false},   // 3.5 points is too far
        {0, 1079, true, true},
        {1920 + 1279, 1023, true, true},    // bottom right of the second monitor
        {1920 + 640, 0, true, false},       // middle of an edge
        {0, 0, false, false},               // not running or paused: corners do nothing
    };
    for (const Case& c : cases) {
        state->panic_latch = false;
        state->corner_panic_on = c.armed;
        move(c.x, c.y);
        EXPECT_EQ(state->panic_latch.load(), c.latched) << c.x << "," << c.y;
    }
}

TEST_F(TapFixture, HudClicksAreInputButNotRecorded) {
    start_recording({100, 100, 400, 200});
    state->hud_rect = Rect{0, 0, 50, 50};
    clock_ms += 100;
    button(1, true, 50, 50);  // inside, bounds inclusive
    button(1, false, 50, 50);
    EXPECT_EQ(state->last_input_ms, clock_ms.load());
    EXPECT_TRUE(items().empty());

    button(1, true, 300, 200);
    clock_ms += 40;
    button(1, false, 300, 200);
    auto got = items();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<recorded::Press>(got[0].v), (recorded::Press{0, 100, 0.5, 0.5}));
    EXPECT_EQ(std::get<recorded::Release>(got[1].v), (recorded::Release{0, 140, 0.5, 0.5}));
}

TEST_F(TapFixture, RightDragsOfEightPointsBecomeLooks) {
    struct Case {
        uint32_t button;
        double drag;
        bool look;
    };
    for (Case c : {Case{3, 8, true}, Case{3, 7, false}, Case{3, -8, true}, Case{1, 20, false}}) {
        SetUp();
        start_recording({0, 0, 100, 100});
        button(c.button, true, 10, 10);
        clock_ms += 40;
        move(10 + c.drag / 2, 10, c.drag / 2, 0);
        clock_ms += 40;
        move(10 + c.drag, 10, c.drag / 2, 0);
        button(c.button, false, 10 + c.drag, 10);
        auto got = items();
        ASSERT_FALSE(got.empty());
        if (c.look) {
            EXPECT_EQ(std::get<recorded::Look>(got.back().v), (recorded::Look{1, 80, c.drag, 0}));
        } else {
            EXPECT_TRUE(std::holds_alternative<recorded::Release>(got.back().v)) << c.drag;
        }
    }
}

TEST_F(TapFixture, AnyButtonPressStartsTheRightDragSumAgain) {
    // Two right drags of 5 points; between them a press of `between`. Only a drag that adds up to
    // 8 points without a press in the middle is a look.
    struct Case {
        const char* name;
        std::vector<uint32_t> between;  // buttons pressed and released after the first drag
        bool look;
    };
    const std::vector<Case> cases = {
        {"no press", {}, true},
        {"a left press", {1}, false},
        {"a right press", {3}, false},
    };
    for (const Case& c : cases) {
        SetUp();
        start_recording({0, 0, 100, 100});
        button(3, true, 10, 10);
        clock_ms += 40;
        move(15, 10, 5, 0);
        for (uint32_t b : c.between) {
            button(b, true, 15, 10);
            if (b != 3) button(b, false, 15, 10);
        }
        clock_ms += 40;
        move(20, 10, 5, 0);
        button(3, false, 20, 10);
        auto got = items();
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_EQ(std::holds_alternative<recorded::Look>(got.back().v), c.look) << c.name;
    }
}

TEST_F(TapFixture, EveryWheelTurnIsInput) {
    for (uint32_t wheel : {4u, 5u, 6u, 7u}) {
        SetUp();
        clock_ms += 1000;
        button(wheel, true, 0, 0);
        EXPECT_EQ(state->last_input_ms, clock_ms.load()) << "button " << wheel;
        EXPECT_EQ(state->idle_ms(), 0u) << "button " << wheel;
        EXPECT_FALSE(state->user_holds_input()) << "a wheel click holds nothing";
    }
}

TEST_F(TapFixture, TheFrontTheWatchFollowsIsShared) {
    for (int64_t front : {int64_t{4242}, kFrontMoving, kFrontUnknown, int64_t{0}}) {
        RawInput ev;
        ev.kind = RawKind::Front;
        ev.front = front;
        feed(ev);
        EXPECT_EQ(state->front_pid.load(), front);
    }
    EXPECT_EQ(state->last_input_ms, 0u) << "a change of focus is not input";
}

// A waiting run sleeps until the news bell rings: it must ring for everything its check reads of
// the tap (the user's input, a hold ending, the front, the corner stop, a change of the
// desktop's windows) and for nothing else, or the run would wake for our own input.
TEST_F(TapFixture, TheNewsBellRingsForWhatARunChecksOnly) {
    screens = {{0, 0, 1920, 1080}};
    state->set_corner_stop(true);
    auto front = [this](int64_t pid) {
        RawInput ev;
        ev.kind = RawKind::Front;
        ev.front = pid;
        feed(ev);
    };
    struct Case {
        const char* what;
        std::function<void()> feed;
        bool rings;
    };
    const std::vector<Case> cases = {
        {"our own posted key", [&] {
             state->posted.record(PostedKind::KeyPress, 65, state->now_ms());
             key("space", true, 65, /*xtest=*/true);
         }, false},
        {"the user's key press", [&] { key("q", true, 24); }, true},
        {"its release ends a hold", [&] { key("q", false, 24); }, true},
        {"a pointer move under 6 points", [&] { move(500, 500); move(502, 501); }, false},
        {"the move that makes 6 points", [&] { move(506, 503); }, true},
        {"the front names a process", [&] { front(4242); }, true},
        {"the same front again", [&] { front(4242); }, false},
        {"the focus on its way", [&] { front(kFrontMoving); }, true},
        {"a window made, moved or restacked", [&] {
             RawInput ev;
             ev.kind = RawKind::Desktop;
             feed(ev);
         }, true},
        {"the corner stop seen by the poster between its own moves", [&] {
             {
                 std::lock_guard lock(state->displays_mutex);
                 state->displays = screens;
             }
             check_corner(*state, 1, 1);
         }, true},
    };
    for (const Case& c : cases) {
        clock_ms += 10;
        const uint64_t before = state->news->rings();
        c.feed();
        EXPECT_EQ(state->news->rings() != before, c.rings) << c.what;
    }
    EXPECT_TRUE(state->panic_latch.load());
}

TEST_F(TapFixture, MovesAreThinnedWithTheirDeltasSummed) {
    start_recording({0, 0, 100, 100});
    clock_ms += 10;
    move(10, 10, 1, 1);  // 10 ms in: too early for a first Move
    clock_ms += 20;
    move(12, 10, 2, 0);  // 30 ms: the first Move carries both deltas
    clock_ms += 10;
    move(13, 10, 1, 0);
    state->game_frontmost = false;
    move(50, 50, 37, 40);  // the target in the background: nothing accumulates
    state->game_frontmost = true;
    clock_ms += 30;
    move(14, 10, 1, 0);
    auto got = items();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<recorded::Move>(got[0].v), (recorded::Move{30, 0.12, 0.10, 3, 1}));
    EXPECT_EQ(std::get<recorded::Move>(got[1].v), (recorded::Move{70, 0.14, 0.10, 2, 0}));
}

TEST_F(TapFixture, KeysModifiersAndScrollAsRecorded) {
    start_recording({0, 0, 100, 100});
    clock_ms += 5;
    key("shift", true);
    key("rightoption", true);
    key("rightoption", false);
    key("cmd", true);       // input, never recorded
    key("capslock", true);  // input, never recorded
    key("capslock", false);
    key("cmd", false);
    key("shift", false);
    RawInput unknown;
    unknown.kind = RawKind::KeyPress;
    unknown.detail = 191;
    clock_ms += 5;
    feed(unknown);  // a key the table lacks: input, not recorded
    EXPECT_EQ(state->last_input_ms, clock_ms.load());
    button(4, true, 0, 0);
    button(4, false, 0, 0);
    button(5, true, 0, 0);
    std::vector<RecordedItem> expected = {
        recorded::KeyDown{5, "shift"},   recorded::KeyDown{5, "rightoption"}, recorded::KeyUp{5, "rightoption"},
        recorded::KeyUp{5, "shift"},     recorded::Scroll{1, 10},             recorded::Scroll{-1, 10},
    };
    EXPECT_EQ(items(), expected);
}

TEST_F(TapFixture, NothingIsRecordedWithTheTargetInTheBackground) {
    start_recording({0, 0, 100, 100});
    state->game_frontmost = false;
    key("a", true);
    button(1, true, 5, 5);
    button(5, true, 0, 0);
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(state->last_input_ms, clock_ms.load()) << "but it is all input";
}

}  // namespace
}  // namespace vornik

namespace vornik {
namespace {

// A watch that runs until told to break, as an X connection does when the server goes.
struct BreakableMonitor : InputMonitor {
    std::shared_ptr<std::atomic<bool>> broken;
    explicit BreakableMonitor(std::shared_ptr<std::atomic<bool>> b) : broken(std::move(b)) {}
    MonitorRead next(std::chrono::milliseconds) override {
        std::this_thread::sleep_for(1ms);
        if (*broken) return std::unexpected(std::string("The X connection is gone"));
        return std::optional<RawInput>{};
    }
    std::expected<std::vector<Rect>, std::string> displays() override { return std::vector<Rect>{}; }
    bool still_down(const UserHeld&) override { return false; }
    bool caught_up() override { return true; }
};

bool soon(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A watch that keeps the pointer paces it is asked for, each change once.
struct PaceMonitor : InputMonitor {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> paces;
    std::atomic<bool> broken{false};
    MonitorRead next(std::chrono::milliseconds) override {
        std::this_thread::sleep_for(1ms);
        if (broken) return std::unexpected(std::string("The X connection is gone"));
        return std::optional<RawInput>{};
    }
    std::expected<std::vector<Rect>, std::string> displays() override { return std::vector<Rect>{}; }
    bool still_down(const UserHeld&) override { return false; }
    bool caught_up() override { return true; }
    void set_pointer_poll(std::chrono::milliseconds every) override {
        std::lock_guard lock(mutex);
        if (paces.empty() || paces.back() != every) paces.push_back(every);
    }
    std::vector<std::chrono::milliseconds> seen() {
        std::lock_guard lock(mutex);
        return paces;
    }
};

TEST(TapThread, PollsThePointerQuicklyOnlyWhileACornerStopOrARecordingNeedsIt) {
    auto state = std::make_shared<TapState>();
    auto owned = std::make_unique<PaceMonitor>();
    PaceMonitor* monitor = owned.get();
    MonitorOpener open = [&]() -> std::expected<std::unique_ptr<InputMonitor>, std::string> {
        return std::move(owned);
    };
    std::thread watch(tap_thread, state, open, [](bool) {});
    using P = std::vector<std::chrono::milliseconds>;
    // The paces so far begin with `want` (a short-lived pace may already have passed).
    auto reaches = [&](const P& want) {
        return soon([&] {
            P got = monitor->seen();
            return got.size() >= want.size() && std::equal(want.begin(), want.end(), got.begin());
        });
    };
    EXPECT_TRUE(reaches(P{500ms})) << "idle: a warp only counts towards the idle time";
    state->set_corner_stop(true);
    EXPECT_TRUE(reaches(P{500ms, 100ms})) << "a run: a warp into a corner stops it soon";
    state->pointer_seen_by_run(300);
    EXPECT_TRUE(reaches(P{500ms, 100ms, 500ms})) << "the run's captures look at the pointer themselves";
    EXPECT_TRUE(reaches(P{500ms, 100ms, 500ms, 100ms})) << "and when they stop, the watch looks again";
    state->set_corner_stop(false);
    EXPECT_TRUE(reaches(P{500ms, 100ms, 500ms, 100ms, 500ms}));
    {
        std::lock_guard lock(state->recording_mutex);
        state->recording.items.emplace();
    }
    state->pointer_seen_by_run(5000);
    EXPECT_TRUE(reaches(P{500ms, 100ms, 500ms, 100ms, 500ms, 100ms})) << "a recording keeps every move, whatever else looks";
    {
        std::lock_guard lock(state->recording_mutex);
        state->recording.items.reset();
    }
    EXPECT_TRUE(reaches(P{500ms, 100ms, 500ms, 100ms, 500ms, 100ms, 500ms}));
    monitor->broken = true;
    watch.join();
}

bool readable(int fd, std::chrono::milliseconds within) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, int(within.count())) == 1;
}

// The alarm that ends the watch's wait: at once, later, and put off by a later time.
TEST(WatchAlarm, GoesOffWhenSetAndPuttingItOffWakesNobody) {
    WatchAlarm alarm;
    ASSERT_GE(alarm.fd(), 0);
    EXPECT_FALSE(readable(alarm.fd(), 0ms));
    alarm.ring_in(0ms);
    EXPECT_TRUE(readable(alarm.fd(), 5000ms)) << "zero is now, not off";
    uint64_t went_off = 0;
    ASSERT_EQ(read(alarm.fd(), &went_off, sizeof went_off), ssize_t(sizeof went_off));
    EXPECT_FALSE(readable(alarm.fd(), 0ms)) << "taken: the next wait waits";
    alarm.ring_in(30ms);
    alarm.ring_in(60000ms);
    EXPECT_FALSE(readable(alarm.fd(), 300ms)) << "the later time replaced the earlier one";
    alarm.ring_in(20ms);
    EXPECT_TRUE(readable(alarm.fd(), 5000ms));
}

TEST(TapSupervisor, RetriesEveryTwoSecondsAndStartsAWatchThatBrokeAgain) {
    auto state = std::make_shared<TapState>();
    std::atomic<int> opens{0};
    std::vector<std::shared_ptr<std::atomic<bool>>> breaks;
    std::mutex breaks_mutex;
    MonitorOpener open = [&]() -> std::expected<std::unique_ptr<InputMonitor>, std::string> {
        if (++opens <= 2) return std::unexpected(std::string("Cannot open the X display"));
        auto b = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(breaks_mutex);
        breaks.push_back(b);
        return std::make_unique<BreakableMonitor>(b);
    };
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<bool> running_at_pause;
    SupervisorPause pause = [&](std::chrono::milliseconds d) {
        pauses.push_back(d);
        running_at_pause.push_back(state->tap_running.load());
        if (pauses.size() == 3) {
            // The third try got a watch; a held key and the front it knew go with its connection.
            {
                std::lock_guard lock(state->held_mutex);
                state->user_held.insert(UserHeld{false, 3, 25});
            }
            state->front_pid = 4242;
            std::lock_guard lock(breaks_mutex);
            *breaks.back() = true;
            EXPECT_TRUE(soon([&] { return !state->tap_running.load(); })) << "a broken watch says so";
            EXPECT_FALSE(state->user_holds_input());
            EXPECT_EQ(state->front_pid.load(), kFrontUnknown);
        }
        return pauses.size() < 5;
    };
    tap_supervisor(state, open, pause);
    EXPECT_EQ(opens.load(), 4) << "two failed opens, a watch that broke, and its successor";
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(5, 2000ms));
    EXPECT_EQ(running_at_pause, (std::vector<bool>{false, false, true, true, true}));
    EXPECT_TRUE(state->tap_running.load());
    std::lock_guard lock(breaks_mutex);
    *breaks.back() = true;  // let the last watch go before the test ends
    EXPECT_TRUE(soon([&] { return !state->tap_running.load(); }));
}

}  // namespace
}  // namespace vornik
