// Waiting: slices, chaining onto the previous wait, stretching by paused time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>

#include "core/runner.h"
#include "fake_host.h"

namespace vornik {
namespace {

using namespace fakes::names;

// The instant of the first journal line that contains `what`.
uint64_t ms_of(const FakeHost& h, const std::string& what) {
    for (const auto& l : h.journal) {
        if (l.find(what) == std::string::npos) continue;
        uint64_t ms = 0;
        std::from_chars(l.data(), l.data() + l.find(' '), ms);
        return ms;
    }
    ADD_FAILURE() << "no line with " << what;
    return 0;
}

struct ChainCase {
    uint64_t gap_ms;  // time between the end of the first wait and the start of the second
    uint64_t end_ms;  // when the second wait of 100 ms ends
};

class WaitChaining : public ::testing::TestWithParam<ChainCase> {};

TEST_P(WaitChaining, ChainsOnlyWhenThePreviousWaitEndedLessThan300msBefore) {
    RunHarness t;
    // Posting the key takes the gap, between two waits of 100 ms.
    t.recipe.steps = {step::Wait{100}, step::Hold{"w"}, step::Wait{100}, step::Release{"w"}};
    const Duration gap = from_ms(GetParam().gap_ms);
    t.host.at_ms(100, [gap](FakeHost& h) { h.input_cost = gap; });
    t.run();
    EXPECT_EQ(ms_of(t.host, L::step(3)), GetParam().end_ms);
}

INSTANTIATE_TEST_SUITE_P(Gaps, WaitChaining,
                         ::testing::Values(ChainCase{250, 350},  // one check, no sleep
                                           ChainCase{299, 399}, ChainCase{300, 500},
                                           ChainCase{350, 550}));

class WaitUnit : public ::testing::Test {
protected:
    FakeHost host;
    Runner r{host, Recipe{}, ControlReceiver{}, host.sink()};
    WaitUnit() { r.recipe.limits = Limits{}; }
};

TEST_F(WaitUnit, ZeroPerformsExactlyOneCheckAndNoSleep) {
    ASSERT_TRUE(is_continue_next(wait_for(r, 0)));
    EXPECT_EQ(host.status_calls, 1u);
    EXPECT_EQ(host.sleeps, 0u);
    EXPECT_EQ(r.last_deadline, Instant{0});
}

TEST_F(WaitUnit, SleepsInSlicesOfAtMostTwentyMilliseconds) {
    ASSERT_TRUE(is_continue_next(wait_for(r, from_ms(95))));
    EXPECT_EQ(host.now, from_ms(95));
    EXPECT_EQ(host.sleeps, 5u);  // 20, 20, 20, 20, 15
    EXPECT_EQ(host.status_calls, 6u);
}

TEST_F(WaitUnit, APauseOfTenSecondsMovesTheDeadlineByExactlyThat) {
    auto [tx, rx] = make_control_channel();
    r.control = std::move(rx);
    host.at_ms(200, [tx = tx](FakeHost&) { tx.send(RunControl::pause); });
    host.at_ms(7200, [tx = tx](FakeHost&) { tx.send(RunControl::resume); });
    ASSERT_TRUE(is_continue_next(wait_for(r, from_ms(1000))));
    EXPECT_EQ(host.now, from_ms(11000));  // paused 200..10200
    EXPECT_EQ(r.paused_total, from_ms(10000));
    EXPECT_EQ(r.last_deadline, from_ms(11000));
}

TEST_F(WaitUnit, DeadlineAheadOfNowIsChainedOnto) {
    // A wait may end after its deadline; the next one then starts from that deadline.
    r.last_deadline = from_ms(500);
    host.now = from_ms(400);
    ASSERT_TRUE(is_continue_next(wait_for(r, from_ms(100))));
    EXPECT_EQ(host.now, from_ms(600));
}

TEST_F(WaitUnit, AScreenReadingBetweenTwoWaitsEndsTheChain) {
    // Otherwise a key tapped right after a slow reading would be held for less than asked.
    const Rect box{0.1, 0.1, 0.2, 0.2};
    host.set_text(box, "Gold 12");
    host.read_cost = from_ms(150);
    struct Reading {
        const char* name;
        std::function<void()> read;
    };
    for (const Reading& reading :
         {Reading{"text", [&] { (void)read_box_text(r, box); }},
          Reading{"locate", [&] { (void)locate_text_in_box(r, box, "gold"); }},
          Reading{"colour", [&] { (void)box_mean_color(r, box); }},
          Reading{"picture", [&] { (void)box_thumbnail_rgb(r, box); }}}) {
        SCOPED_TRACE(reading.name);
        ASSERT_TRUE(is_continue_next(wait_for(r, from_ms(100))));
        reading.read();
        Instant start = host.now;
        ASSERT_TRUE(is_continue_next(wait_for(r, from_ms(80))));
        EXPECT_EQ(host.now - start, from_ms(80));
    }
    // Without a reading, the same gap is taken from the next wait.
    ASSERT_TRUE(is_continue_next(wait_for(r, from_ms(100))));
    host.advance(from_ms(150));
    Instant start = host.now;
    ASSERT_TRUE(is_continue_next(wait_for(r, from_ms(80))));
    EXPECT_EQ(host.now, start);
}

TEST_F(WaitUnit, AReadingInTheLastCheckOfAWaitEndsTheChainToo) {
    // A colour watcher due at the deadline reads the screen after it: a key held right after
    // must still be held for its full time.
    const Region box{"B", 0.1, 0.1, 0.2, 0.2, false};
    r.recipe.regions = {box};
    r.recipe.watchers = {Watcher{cond::Color{"B", {0, 0, 0}, 0}, flow::Next{}, 100000, 1000}};
    r.watcher_due = {from_ms(100)};
    host.colors[FakeHost::key_of(box.rect())] = {255, 255, 255};
    host.read_cost = from_ms(150);
    ASSERT_TRUE(is_continue_next(wait_for(r, from_ms(100))));
    ASSERT_EQ(host.reads, 1u);
    ASSERT_EQ(host.now, from_ms(250));
    ASSERT_TRUE(is_continue_next(wait_for(r, from_ms(80))));
    EXPECT_EQ(host.now, from_ms(330));
}

TEST_F(WaitUnit, WatcherFiredInsideAWaitLeavesTheChainAsItWas) {
    r.recipe.watchers = {Watcher{cond::Var{"x", Cmp::ge, 1}, flow::Next{}, 1000, 1000}};
    r.watcher_due = {from_ms(50)};
    r.vars["x"] = 1;
    r.last_deadline = from_ms(0);
    StepOutcome o = wait_for(r, from_ms(200));
    EXPECT_EQ(o, StepOutcome{outcome::WatcherFired{flow::Next{}}});
    EXPECT_EQ(host.now, from_ms(60));  // the first slice boundary at or after 50 ms
    EXPECT_EQ(r.last_deadline, Instant{0});
}

}  // namespace
}  // namespace vornik
