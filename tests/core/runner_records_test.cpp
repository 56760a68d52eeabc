// The JSON forms of run events and records, and the end texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/run_records.h"

namespace vornik {
namespace {

using PR = PauseReason;

TEST(RunEventJson, EveryVariantInItsKeyOrder) {
    struct Case {
        RunEvent event;
        const char* json;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {run_event::State{run_status::Running{}}, R"({"event":"state","state":"running"})"},
        {run_event::State{run_status::Paused{PR::hands, false, std::nullopt}},
         R"({"event":"state","state":"paused","reason":"hands","resuming":false,"waiting":null})"},
        {run_event::State{run_status::Paused{PR::manual, false, PR::focus}},
         R"({"event":"state","state":"paused","reason":"manual","resuming":false,"waiting":"focus"})"},
        {run_event::State{run_status::Paused{PR::window_changed, true, std::nullopt}},
         R"({"event":"state","state":"paused","reason":"window_changed","resuming":true,"waiting":null})"},
        {run_event::State{run_status::Stopped{stop_reason::Recipe{}}},
         R"({"event":"state","state":"stopped","reason":{"type":"recipe","message":null}})"},
        {run_event::State{run_status::Stopped{stop_reason::Recipe{"Done \"here\""}}},
         R"({"event":"state","state":"stopped","reason":{"type":"recipe","message":"Done \"here\""}})"},
        {run_event::State{run_status::Stopped{stop_reason::Invalid{{"A", "B"}}}},
         R"({"event":"state","state":"stopped","reason":{"type":"invalid","errors":["A","B"]}})"},
        {run_event::State{run_status::Stopped{stop_reason::GameClosed{}}},
         R"({"event":"state","state":"stopped","reason":{"type":"game_closed"}})"},
        {run_event::Step{18446744073709551615u},
         R"({"event":"step","index":18446744073709551615})"},
        {run_event::Var{"gold", 2}, R"({"event":"var","name":"gold","value":2.0})"},
        {run_event::Var{"gold", 0.1}, R"({"event":"var","name":"gold","value":0.1})"},
        {run_event::Var{"x", nan}, R"({"event":"var","name":"x","value":null})"},
        {run_event::Var{"x", -INFINITY}, R"({"event":"var","name":"x","value":null})"},
        {run_event::Loop{3}, R"({"event":"loop","count":3})"},
        {run_event::Watcher{1}, R"({"event":"watcher","index":1})"},
        {run_event::Notice{"Line\nbreak"}, R"({"event":"notice","message":"Line\nbreak"})"},
        {run_event::Log{"Watcher fired", Tone::warn},
         R"({"event":"log","line":"Watcher fired","tone":"warn"})"},
        {run_event::Log{"Couldn’t check that", Tone::bad},
         R"({"event":"log","line":"Couldn’t check that","tone":"bad"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_event_json(c.event), c.json);
}

TEST(RecordJson, OutcomesHeldInputActionsAndStatus) {
    EXPECT_EQ(step_outcome_json(outcome::Continue{flow::Goto{"top"}}),
              R"({"outcome":"continue","flow":{"type":"goto","label":"top"}})");
    EXPECT_EQ(step_outcome_json(outcome::WatcherFired{flow::Stop{}}),
              R"({"outcome":"watcher_fired","flow":{"type":"stop","message":null}})");
    EXPECT_EQ(step_outcome_json(outcome::Stop{stop_reason::LoopLimit{}}),
              R"({"outcome":"stop","reason":{"type":"loop_limit"}})");
    EXPECT_EQ(held_input_json(held::Key{"LeftShift"}), R"({"key":"LeftShift"})");
    EXPECT_EQ(held_input_json(held::Button{1}), R"({"button":1})");
    EXPECT_EQ(input_action_json(input::MoveTo{0.5, 1}), R"({"action":"move_to","x":0.5,"y":1.0})");
    EXPECT_EQ(input_action_json(input::MoveBy{-3.25, 0}),
              R"({"action":"move_by","dx":-3.25,"dy":0.0})");
    EXPECT_EQ(input_action_json(input::Scroll{-3}), R"({"action":"scroll","dy":-3})");
    EXPECT_EQ(input_action_json(input::Type{"a\"b"}), R"({"action":"type","text":"a\"b"})");
    EXPECT_EQ(input_action_json(input::ButtonUp{0}), R"({"action":"button_up","button":0})");
    HostStatus s;
    s.idle_for = from_ms(1500);
    s.open = true;
    EXPECT_EQ(host_status_json(s),
              R"({"window":null,"idle_for_ms":1500,"open":true,"focused":false,"panic":false})");
    s.window = Rect{1, 2, 3.5, 4};
    EXPECT_EQ(host_status_json(s).substr(0, 46), R"({"window":{"x":1.0,"y":2.0,"w":3.5,"h":4.0},"i)");
}

TEST(EndText, OnePerReason) {
    struct Case {
        StopReason reason;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {stop_reason::User{}, std::nullopt},
        {stop_reason::Panic{}, "Stopped by the corner panic. All keys released."},
        {stop_reason::GameClosed{}, "Sober closed. Nothing was sent after that."},
        {stop_reason::TimeLimit{}, "Reached the time limit."},
        {stop_reason::LoopLimit{}, "Reached the loop limit."},
        {stop_reason::Ended{}, "Finished."},
        {stop_reason::Recipe{"Out of gold"}, "Out of gold"},
        {stop_reason::Recipe{}, "The recipe stopped."},
        {stop_reason::Invalid{{"Step 1: no", "Watcher: no"}}, "Step 1: no. Watcher: no"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(end_text(c.reason, "Sober"), c.text) << stop_reason_json(c.reason);
    }
}

}  // namespace
}  // namespace vornik
