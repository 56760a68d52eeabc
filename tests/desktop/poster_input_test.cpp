#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/keys.h"
#include "desktop/input_poster.h"

namespace vornik {
namespace {

// Writes down every call instead of talking to a server.
struct FakeBackend : InputBackend {
    std::vector<std::string>* log;
    explicit FakeBackend(std::vector<std::string>* l) : log(l) {}
    std::optional<uint32_t> keycode_for(std::string_view name) override {
        for (size_t i = 0; i < KEY_TABLE.size(); ++i)
            if (KEY_TABLE[i].name == name) return static_cast<uint32_t>(i + 8);
        return std::nullopt;
    }
    void key(uint32_t code, bool down) override { log->push_back(fmt::format("key {} {}", code, down ? "down" : "up")); }
    void button(uint32_t b, bool down) override {
        log->push_back(fmt::format("button {} {}", b, down ? "down" : "up"));
    }
    void move_to(int64_t x, int64_t y, const PostedNote& note) override {
        note(PostedKind::Motion, 0);
        log->push_back(fmt::format("move_to {} {}", x, y));
        if (at) at = Point{double(x), double(y)};
    }
    void move_by(int64_t dx, int64_t dy) override {
        log->push_back(fmt::format("move_by {} {}", dx, dy));
        if (at) at = Point{at->x + double(dx), at->y + double(dy)};
    }
    void type_char(char32_t c, const PostedNote& note) override {
        note(PostedKind::KeyPress, 200);
        note(PostedKind::KeyRelease, 200);
        log->push_back(fmt::format("type U+{:04X}", static_cast<uint32_t>(c)));
    }
    void end_typing() override { log->push_back("end_typing"); }
    void flush() override {}
    std::optional<Point> pointer() override {
        if (at) log->push_back("pointer?");
        return at ? std::optional<Point>(*at) : std::nullopt;
    }
    // Where the pointer is; moves put it where they go, as the server would.
    std::shared_ptr<std::optional<Point>> at_shared = std::make_shared<std::optional<Point>>();
    std::optional<Point>& at = *at_shared;
};

uint32_t code_of(std::string_view name) { return *FakeBackend(nullptr).keycode_for(name); }

class PosterFixture : public ::testing::Test {
protected:
    PosterFixture()
        : tap(std::make_shared<TapState>()),
          poster(std::make_unique<FakeBackend>(&log), tap, [this](Duration d) { slept += d; }) {}

    Status act(const InputAction& a) { return poster.perform(a, window); }
    std::vector<std::string> take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    Duration slept = 0;
    std::shared_ptr<TapState> tap;
    InputPoster poster;
    std::optional<Rect> window = Rect{100, 50, 400, 200};

    // A poster of its own, the pointer at (500, 400) where `at` says, the corner stop armed on one
    // 1280 x 1024 display.
    InputPoster& arm_corner_stop(std::shared_ptr<std::optional<Point>>& at) {
        auto backend = std::make_unique<FakeBackend>(&log);
        at = backend->at_shared;
        *at = Point{500, 400};
        tap->set_corner_stop(true);
        {
            std::lock_guard lock(tap->displays_mutex);
            tap->displays = {{0, 0, 1280, 1024}};
        }
        armed_ = std::make_unique<InputPoster>(std::move(backend), tap, [](Duration) {});
        return *armed_;
    }
    std::unique_ptr<InputPoster> armed_;
};

TEST_F(PosterFixture, NothingIsPostedWithoutAWindow) {
    window.reset();
    const std::vector<InputAction> all = {input::MoveTo{0.5, 0.5}, input::ButtonDown{0}, input::ButtonUp{0},
                                          input::MoveBy{5, 5},     input::KeyDown{"a"},   input::KeyUp{"a"},
                                          input::Type{"hi"},       input::Scroll{3}};
    for (const InputAction& a : all) {
        auto r = act(a);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "The game isn’t on screen");
    }
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(poster.held_keys().empty());
    EXPECT_EQ(tap->posted.size(), 0u);
}

TEST_F(PosterFixture, ModifierFlagsFollowTheHeldKeys) {
    ASSERT_TRUE(act(input::KeyDown{"Shift"}));
    EXPECT_EQ(poster.modifier_flags(), kFlagShift);
    ASSERT_TRUE(act(input::KeyDown{"RightShift"}));
    ASSERT_TRUE(act(input::KeyDown{"a"}));
    ASSERT_TRUE(act(input::KeyUp{"rightshift"}));
    EXPECT_EQ(poster.modifier_flags(), kFlagShift) << "the left shift is still down";
    ASSERT_TRUE(act(input::KeyUp{"shift"}));
    EXPECT_EQ(poster.modifier_flags(), 0u);
    ASSERT_TRUE(act(input::KeyDown{"capslock"}));
    EXPECT_EQ(poster.modifier_flags(), 0u) << "caps lock is an ordinary key";
    EXPECT_EQ(poster.held_keys(), (std::set<std::string>{"a", "capslock"}));
    EXPECT_EQ(take(), (std::vector<std::string>{
                          fmt::format("key {} down", code_of("shift")),
                          fmt::format("key {} down", code_of("rightshift")),
                          fmt::format("key {} down", code_of("a")),
                          fmt::format("key {} up", code_of("rightshift")),
                          fmt::format("key {} up", code_of("shift")),
                          fmt::format("key {} down", code_of("capslock")),
                      }));
}

TEST_F(PosterFixture, UnknownKeysFailAndPostNothing) {
    ASSERT_TRUE(act(input::KeyDown{"shift"}));
    take();
    for (const char* name : {"F13", "enter", "spacebar"}) {
        auto r = act(input::KeyDown{name});
        ASSERT_FALSE(r) << name;
        std::string lowered = name;
        for (char& c : lowered) c = static_cast<char>(std::tolower(c));
        EXPECT_EQ(r.error(), fmt::format("Unknown key “{}”", lowered));
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(poster.modifier_flags(), kFlagShift);
    EXPECT_EQ(poster.held_keys(), (std::set<std::string>{"shift"}));
}

TEST_F(PosterFixture, KeyUpIsSentEvenForAKeyNotHeld) {
    ASSERT_TRUE(act(input::KeyUp{"SPACE"}));
    EXPECT_EQ(take(), (std::vector<std::string>{fmt::format("key {} up", code_of("space"))}));
}

TEST_F(PosterFixture, RelativeMovesKeepTheirFractions) {
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(act(input::MoveBy{0.4, 0}));
    EXPECT_TRUE(take().empty()) << "moves of no whole point send nothing";
    ASSERT_TRUE(act(input::MoveBy{0.4, 0}));
    EXPECT_EQ(take(), (std::vector<std::string>{"move_by 1 0"}));
    EXPECT_NEAR(poster.frac_x(), 0.2, 1e-9);

    poster.release_all();
    ASSERT_TRUE(act(input::MoveBy{-1.5, 0}));
    EXPECT_EQ(take(), (std::vector<std::string>{"move_by -1 0"}));
    EXPECT_DOUBLE_EQ(poster.frac_x(), -0.5);
}

TEST_F(PosterFixture, AbsoluteMovesMapWindowFractions) {
    ASSERT_TRUE(act(input::MoveTo{0.5, 0.25}));
    ASSERT_TRUE(act(input::MoveTo{0, 1}));
    EXPECT_EQ(take(), (std::vector<std::string>{"move_to 300 100", "move_to 100 250"}));
    EXPECT_EQ(whole_points(std::nan("")), 0);
    EXPECT_EQ(whole_points(1e30), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(whole_points(-2.7), -2);
}

TEST_F(PosterFixture, HugeAndNonFiniteMovesSaturate) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    ASSERT_TRUE(act(input::MoveBy{1e300, -1e300}));
    ASSERT_TRUE(act(input::MoveBy{inf, nan}));
    ASSERT_TRUE(act(input::MoveBy{-inf, 2.5}));
    EXPECT_EQ(take(), (std::vector<std::string>{fmt::format("move_by {} {}", kMax, kMin),
                                                fmt::format("move_by {} 0", kMax), fmt::format("move_by {} 2", kMin)}));
    EXPECT_TRUE(std::isfinite(poster.frac_x()));
    EXPECT_TRUE(std::isfinite(poster.frac_y()));
    ASSERT_TRUE(act(input::MoveBy{0.5, 0}));
    EXPECT_TRUE(take().empty()) << "the remainders stay usable after a huge move";

    ASSERT_TRUE(act(input::MoveTo{1e308, -inf}));
    ASSERT_TRUE(act(input::MoveTo{nan, 0.5}));
    EXPECT_EQ(take(), (std::vector<std::string>{fmt::format("move_to {} {}", kMax, kMin), "move_to 0 150"}));
}

TEST_F(PosterFixture, TypingSendsEachCharacterAndWaitsPerUtf16Unit) {
    ASSERT_TRUE(act(input::KeyDown{"shift"}));
    take();
    ASSERT_TRUE(act(input::Type{"h\xC3\xA9\xF0\x9F\x98\x80"}));  // h, e acute, an emoji
    EXPECT_EQ(take(), (std::vector<std::string>{"type U+0068", "type U+00E9", "type U+1F600", "end_typing"}));
    EXPECT_EQ(slept, from_ms(48)) << "four UTF-16 units, 12 ms each";
    EXPECT_EQ(poster.held_keys(), (std::set<std::string>{"shift"})) << "typing leaves held keys alone";
}

TEST_F(PosterFixture, TypedCharactersCarryNoHeldControlAltOrCommand) {
    struct Case {
        std::vector<const char*> held;
        std::vector<const char*> lifted;  // in the order the held set keeps them
    };
    const std::vector<Case> cases = {
        {{"control"}, {"control"}},
        {{"option"}, {"option"}},
        {{"rightcontrol", "rightoption"}, {"rightcontrol", "rightoption"}},
        {{"cmd"}, {"cmd"}},
        {{"shift", "w"}, {}},  // Shift is the keymap's business; ordinary keys stay down
    };
    for (const Case& c : cases) {
        poster.release_all();
        for (const char* k : c.held) ASSERT_TRUE(act(input::KeyDown{k}));
        const uint64_t flags = poster.modifier_flags();
        take();
        ASSERT_TRUE(act(input::Type{"c"}));
        std::vector<std::string> expected;
        for (const char* k : c.lifted) expected.push_back(fmt::format("key {} up", code_of(k)));
        expected.insert(expected.end(), {"type U+0063", "end_typing"});
        for (const char* k : c.lifted) expected.push_back(fmt::format("key {} down", code_of(k)));
        EXPECT_EQ(take(), expected) << c.held.front();
        EXPECT_EQ(poster.held_keys().size(), c.held.size()) << "the host still holds them";
        EXPECT_EQ(poster.modifier_flags(), flags);
        // Both lifts are ours: the watch must not take them for the user's.
        uint64_t now = tap->now_ms();
        for (const char* k : c.lifted) EXPECT_TRUE(tap->posted.claim(PostedKind::KeyRelease, code_of(k), now));
        for (const char* k : c.lifted) EXPECT_TRUE(tap->posted.claim(PostedKind::KeyPress, code_of(k), now));
    }
}

// The user throws the pointer into a corner between two of our moves.
TEST_F(PosterFixture, APointerThrownIntoACornerIsSeenBeforeOurNextMove) {
    std::shared_ptr<std::optional<Point>> at;
    InputPoster& armed = arm_corner_stop(at);
    struct Case {
        const char* name;
        InputAction move;
        std::optional<Point> thrown_to;  // where the user puts it before the move
        bool latched;
    };
    const std::vector<Case> cases = {
        {"a glide step", input::MoveBy{5, 0}, Point{0, 0}, true},
        {"a drag step", input::MoveTo{0.5, 0.5}, Point{1279, 1023}, true},
        {"3 points inside the corner", input::MoveBy{5, 0}, Point{1276, 3}, true},
        {"a throw to the middle of an edge", input::MoveBy{5, 0}, Point{640, 0}, false},
        {"no throw", input::MoveBy{5, 0}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        tap->panic_latch = false;
        ASSERT_TRUE(armed.perform(input::MoveTo{0.5, 0.5}, Rect{0, 0, 1000, 800}));
        if (c.thrown_to) *at = *c.thrown_to;
        ASSERT_TRUE(armed.perform(c.move, Rect{0, 0, 1000, 800}));
        EXPECT_EQ(tap->panic_latch.load(), c.latched) << c.name;
    }

    // Our own move into a corner is no throw, nor is a pointer parked there before the run.
    tap->panic_latch = false;
    ASSERT_TRUE(armed.perform(input::MoveTo{0, 0}, Rect{0, 0, 1000, 800}));
    ASSERT_TRUE(armed.perform(input::MoveBy{0, 2}, Rect{0, 0, 1000, 800}));
    EXPECT_FALSE(tap->panic_latch.load()) << "we put it there";
    auto parked = std::make_unique<FakeBackend>(&log);
    *parked->at_shared = Point{0, 0};
    InputPoster later(std::move(parked), tap, [](Duration) {});
    ASSERT_TRUE(later.perform(input::MoveBy{3, 3}, Rect{0, 0, 1000, 800}));
    EXPECT_FALSE(tap->panic_latch.load()) << "parked there before the run";

    tap->set_corner_stop(false);
    *at = Point{0, 0};
    ASSERT_TRUE(armed.perform(input::MoveBy{5, 0}, Rect{0, 0, 1000, 800}));
    EXPECT_FALSE(tap->panic_latch.load()) << "not armed: corners do nothing";
}

// A capture of the run that looked at the pointer on its way: the same rule as around our moves,
// and the watch may rest while such looks come.
TEST_F(PosterFixture, APointerACaptureSawInACornerStopsTheRunUnlessWePutItThere) {
    std::shared_ptr<std::optional<Point>> at;
    InputPoster& armed = arm_corner_stop(at);
    EXPECT_EQ(tap->pointer_seen_until_ms.load(), 0u) << "no look yet: the watch looks itself";
    struct Case {
        const char* name;
        Point seen;
        bool latched;
    };
    const std::vector<Case> cases = {
        {"where it was", Point{500, 400}, false},
        {"thrown into a corner", Point{1279, 0}, true},
        {"left in that corner: no new throw", Point{1279, 0}, false},
        {"the middle of an edge", Point{640, 1023}, false},
        {"3 points inside the corner", Point{3, 1020}, true},
    };
    for (const Case& c : cases) {
        tap->panic_latch = false;
        const uint64_t before = tap->now_ms();
        armed.pointer_seen(c.seen);
        EXPECT_EQ(tap->panic_latch.load(), c.latched) << c.name;
        EXPECT_GE(tap->pointer_seen_until_ms.load(), before + 100) << c.name << ": the watch rests for a while";
    }

    // Our own move into a corner, then a look that finds it there: no throw.
    tap->panic_latch = false;
    ASSERT_TRUE(armed.perform(input::MoveTo{0, 0}, Rect{0, 0, 1000, 800}));
    armed.pointer_seen(Point{0, 0});
    EXPECT_FALSE(tap->panic_latch.load()) << "we put it there";
    // A look that finds it moved from where our move left it, into a corner: a throw.
    armed.pointer_seen(Point{1279, 1023});
    EXPECT_TRUE(tap->panic_latch.load());

    // Disarmed, a look neither latches nor lets the watch rest.
    tap->set_corner_stop(false);
    tap->panic_latch = false;
    tap->pointer_seen_until_ms = 0;
    armed.pointer_seen(Point{0, 1023});
    EXPECT_FALSE(tap->panic_latch.load());
    EXPECT_EQ(tap->pointer_seen_until_ms.load(), 0u);
}

TEST_F(PosterFixture, ScrollTurnsTheWheelOneLineAClick) {
    ASSERT_TRUE(act(input::Scroll{-2}));
    ASSERT_TRUE(act(input::Scroll{1}));
    EXPECT_EQ(take(), (std::vector<std::string>{"button 5 down", "button 5 up", "button 5 down", "button 5 up",
                                                "button 4 down", "button 4 up"}));
    ASSERT_TRUE(act(input::Scroll{0}));
    EXPECT_TRUE(take().empty());

    // A turn of billions of lines is capped at 1000 clicks either way.
    for (int32_t dy : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        ASSERT_TRUE(act(input::Scroll{dy}));
        auto sent = take();
        const char* down = dy < 0 ? "button 5 down" : "button 4 down";
        EXPECT_EQ(sent.size(), 2000u) << dy;
        EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string(down)), 1000) << dy;
    }
}

TEST_F(PosterFixture, ReleaseAllLetsGoOfEverything) {
    ASSERT_TRUE(act(input::KeyDown{"shift"}));
    ASSERT_TRUE(act(input::KeyDown{"a"}));
    ASSERT_TRUE(act(input::ButtonDown{1}));
    ASSERT_TRUE(act(input::MoveBy{0.5, 0.5}));
    take();
    poster.release_all();
    auto sent = take();
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), fmt::format("key {} up", code_of("shift"))), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), fmt::format("key {} up", code_of("a"))), 1);
    EXPECT_EQ(sent.back(), "button 3 up") << "keys first, then buttons";
    EXPECT_TRUE(poster.held_keys().empty());
    EXPECT_TRUE(poster.held_buttons().empty());
    EXPECT_EQ(poster.modifier_flags(), 0u);
    EXPECT_EQ(poster.frac_x(), 0);
    EXPECT_EQ(poster.frac_y(), 0);
}

TEST_F(PosterFixture, EveryPostedEventIsInTheLedgerBeforeItIsSent) {
    ASSERT_TRUE(act(input::KeyDown{"w"}));
    ASSERT_TRUE(act(input::ButtonDown{0}));
    ASSERT_TRUE(act(input::MoveTo{0.1, 0.1}));
    ASSERT_TRUE(act(input::Type{"x"}));
    ASSERT_TRUE(act(input::Scroll{1}));
    uint64_t now = tap->now_ms();
    EXPECT_TRUE(tap->posted.claim(PostedKind::KeyPress, code_of("w"), now));
    EXPECT_TRUE(tap->posted.claim(PostedKind::ButtonPress, 1, now));
    EXPECT_TRUE(tap->posted.claim(PostedKind::Motion, 0, now));
    EXPECT_TRUE(tap->posted.claim(PostedKind::KeyPress, 200, now));
    EXPECT_TRUE(tap->posted.claim(PostedKind::KeyRelease, 200, now));
    EXPECT_TRUE(tap->posted.claim(PostedKind::ButtonPress, 4, now));
    EXPECT_TRUE(tap->posted.claim(PostedKind::ButtonRelease, 4, now));
    EXPECT_EQ(tap->posted.size(), 0u);
}

}  // namespace
}  // namespace vornik
