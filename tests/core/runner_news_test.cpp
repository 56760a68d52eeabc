// Waits on a host that rings a bell for its news (the desktop host does): the run sleeps through
// to whatever falls due instead of looking every 20 ms, and still sees a request or a change of
// what the guards read at the moment it happens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/runner.h"
#include "fake_host.h"

namespace vornik {
namespace {

using fakes::FakeHost;
using fakes::RunHarness;
using ::testing::Contains;
namespace L = fakes::line;
using PR = PauseReason;

constexpr uint64_t kAt = 437;  // between any two of the long sleeps

// A thread that sleeps on descriptors learns of the news through a hook; one taken off is never
// called again (its descriptor may be closed and its number given to another file).
TEST(DoorbellHooks, EveryRingCallsTheHooksOnUntilTakenOff) {
    Doorbell bell;
    int a = 0, b = 0;
    const uint64_t first = bell.add_hook([&] { ++a; });
    const uint64_t second = bell.add_hook([&] { ++b; });
    EXPECT_NE(first, second);
    bell.ring();
    bell.ring();
    bell.remove_hook(first);
    bell.ring();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(bell.rings(), 3u);
    bell.remove_hook(second);
    bell.ring();
    EXPECT_EQ(b, 3);
}

RunHarness news_run(std::vector<Step> steps) {
    RunHarness t;
    t.host.bell = std::make_shared<Doorbell>();
    t.recipe.steps = std::move(steps);
    return t;
}

// A change of the status as the desktop host reports it: the state changes, then the bell rings.
void news_at(FakeHost& h, uint64_t ms, std::function<void(FakeHost&)> change) {
    h.at_ms(ms, [change = std::move(change)](FakeHost& host) {
        change(host);
        host.bell->ring();
    });
}

TEST(NewsWait, AQuietWaitSleepsInLongSlicesAndEndsOnTime) {
    RunHarness t = news_run({step::Wait{1000}});
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_EQ(t.host.now, from_ms(1000));
    // Four sleeps of 250 ms where a host without news costs fifty of 20 ms.
    EXPECT_EQ(t.host.sleeps, 4u);
    EXPECT_EQ(t.host.slept, from_ms(1000));

    RunHarness plain;
    plain.recipe.steps = {step::Wait{1000}};
    plain.run();
    EXPECT_EQ(plain.host.sleeps, 50u);
}

// Everything a check reads wakes the sleeping run at once.
TEST(NewsWait, EveryChangeTheChecksReadIsSeenTheMomentItHappens) {
    struct Case {
        const char* what;
        std::function<void(FakeHost&)> change;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"focus lost", [](FakeHost& h) { h.focused = false; }, L::at(kAt, L::paused(PR::focus, false))},
        {"the user's input", [](FakeHost& h) { h.user_busy_until(from_ms(kAt)); }, L::at(kAt, L::paused(PR::hands, false))},
        {"window moved", [](FakeHost& h) { h.window->x += 0.5; }, L::at(kAt, L::paused(PR::window_changed, false))},
        {"target closed", [](FakeHost& h) { h.open = false; }, L::at(kAt, L::stopped(stop_reason::GameClosed{}))},
        {"corner stop", [](FakeHost& h) { h.panic = true; }, L::at(kAt, L::stopped(stop_reason::Panic{}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness t = news_run({step::Wait{10000}});
        news_at(t.host, kAt, c.change);
        t.send_at_ms(20000, RunControl::stop);
        t.run();
        EXPECT_THAT(t.host.journal, Contains(c.line));
    }
}

// The control channel rings the host's bell itself: nobody else knows of a request.
TEST(NewsWait, ARequestWakesTheRunThroughTheChannel) {
    for (RunControl c : {RunControl::stop, RunControl::pause}) {
        RunHarness t = news_run({step::Wait{10000}});
        t.send_at_ms(kAt, c);
        if (c == RunControl::pause) t.send_at_ms(kAt + 300, RunControl::stop);
        EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
        const std::string line = c == RunControl::stop ? L::at(kAt, L::stopped(stop_reason::User{}))
                                                       : L::at(kAt, L::paused(PR::manual, false));
        EXPECT_THAT(t.host.journal, Contains(line));
    }
}

// What falls due by the clock ends a sleep on time: a watcher, the time limit, the stall guard's look.
TEST(NewsWait, WatchersTheTimeLimitAndTheStallLookAreNotSleptThrough) {
    const Region box{"B", 0.1, 0.1, 0.2, 0.1, false};
    {
        SCOPED_TRACE("a watcher every 300 ms that turns true at 650 ms fires at 900 ms");
        RunHarness t = news_run({step::Wait{10000}});
        t.recipe.regions = {box};
        t.recipe.watchers = {Watcher{cond::TextContains{"B", "boss"}, flow::Stop{}, 300, 0}};
        t.host.at_ms(650, [&box](FakeHost& h) { h.set_text(box.rect(), "boss"); });
        t.run();
        EXPECT_THAT(t.host.journal, Contains(L::at(900, L::watcher(0))));
    }
    {
        SCOPED_TRACE("a time limit of 1 s");
        // The first wait puts the second one's sleeps off the beat of whole seconds.
        RunHarness t = news_run({step::Wait{130}, step::Wait{10000}});
        t.recipe.limits.max_runtime_s = 1;
        EXPECT_EQ(t.run(), StopReason{stop_reason::TimeLimit{}});
        EXPECT_EQ(t.host.now, from_ms(1000));
    }
    {
        SCOPED_TRACE("the stall guard's second look at 5 s, between a watcher's checks");
        RunHarness t = news_run({step::Wait{100000}});
        t.recipe.limits.stall_s = 0;
        t.host.fingerprint = 7;
        t.recipe.watchers = {Watcher{cond::Var{"never", Cmp::ge, 1}, flow::Next{}, 300, 0}};
        t.send_at_ms(6000, RunControl::stop);
        t.run();
        EXPECT_THAT(t.host.journal, Contains(L::at(5000, L::paused(PR::stalled, false))));
    }
}

// A pause sleeps on the bell too: news ends its sleep, and so do the moments the clock alone
// decides (the hands coming off, the end of the countdown).
TEST(NewsPause, APauseEndsOnTheMomentItMay) {
    {
        SCOPED_TRACE("focus lost and back: counts down from the news and resumes three seconds later");
        RunHarness t = news_run({step::Wait{10000}});
        news_at(t.host, kAt, [](FakeHost& h) { h.focused = false; });
        news_at(t.host, kAt + 2000, [](FakeHost& h) { h.focused = true; });
        t.run();
        EXPECT_THAT(t.host.journal, Contains(L::at(kAt + 2000, L::paused(PR::focus, true))));
        EXPECT_THAT(t.host.journal, Contains(L::at(kAt + 5000, L::running())));
    }
    {
        SCOPED_TRACE("hands: no news when the hands come off, 400 ms after the last input");
        RunHarness t = news_run({step::Wait{10000}});
        news_at(t.host, kAt, [](FakeHost& h) { h.user_busy_until(from_ms(kAt)); });
        t.run();
        EXPECT_THAT(t.host.journal, Contains(L::at(kAt, L::paused(PR::hands, false))));
        EXPECT_THAT(t.host.journal, Contains(L::at(kAt + 400, L::paused(PR::hands, true))));
        EXPECT_THAT(t.host.journal, Contains(L::at(kAt + 3400, L::running())));
    }
    {
        SCOPED_TRACE("a Stop during a manual pause");
        RunHarness t = news_run({step::Wait{10000}});
        t.send_at_ms(100, RunControl::pause);
        t.send_at_ms(kAt, RunControl::stop);
        EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
        EXPECT_THAT(t.host.journal, Contains(L::at(kAt, L::stopped(stop_reason::User{}))));
    }
}

}  // namespace
}  // namespace vornik
