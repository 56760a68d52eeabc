#include "core/run_records.h"

#include <fmt/format.h>

#include "core/json.h"
#include "core/overload.h"

namespace vornik {
namespace {

// Compact JSON text, built left to right.
class Out {
public:
    Out& raw(std::string_view s) {
        s_ += s;
        return *this;
    }
    Out& key(std::string_view k) {
        if (!s_.empty() && s_.back() != '{' && s_.back() != '[') s_ += ',';
        str(k);
        s_ += ':';
        return *this;
    }
    Out& str(std::string_view v) {
        json::append_quoted(s_, v);
        return *this;
    }
    Out& opt_str(const std::optional<std::string>& v) { return v ? str(*v) : raw("null"); }
    Out& boolean(bool b) { return raw(b ? "true" : "false"); }
    Out& uint(uint64_t v) { return raw(fmt::format("{}", v)); }
    Out& sint(int64_t v) { return raw(fmt::format("{}", v)); }
    // The JSON writer's float form: non-finite values are null.
    Out& num(double v) {
        json::append_float(s_, v);
        return *this;
    }
    Out& open() { return raw("{"); }
    Out& close() { return raw("}"); }
    std::string take() { return std::move(s_); }

private:
    std::string s_;
};

void write_stop_reason(Out& o, const StopReason& reason) {
    o.open().key("type").str(kStopReasonNames[reason.index()]);
    std::visit(Overload{[&](const stop_reason::Recipe& r) { o.key("message").opt_str(r.message); },
                        [&](const stop_reason::Invalid& r) {
                            o.key("errors").raw("[");
                            for (size_t i = 0; i < r.errors.size(); ++i) {
                                if (i) o.raw(",");
                                o.str(r.errors[i]);
                            }
                            o.raw("]");
                        },
                        [](const auto&) {}},
               reason);
    o.close();
}

// The status's fields after its "state" key, inside an open object.
void write_status_fields(Out& o, const RunStatus& status) {
    std::visit(Overload{[&](const run_status::Running&) { o.key("state").str("running"); },
                        [&](const run_status::Paused& p) {
                            o.key("state").str("paused");
                            o.key("reason").str(pause_reason_name(p.reason));
                            o.key("resuming").boolean(p.resuming);
                            o.key("waiting");
                            if (p.waiting) {
                                o.str(pause_reason_name(*p.waiting));
                            } else {
                                o.raw("null");
                            }
                        },
                        [&](const run_status::Stopped& s) {
                            o.key("state").str("stopped");
                            o.key("reason");
                            write_stop_reason(o, s.reason);
                        }},
               status);
}

void write_flow(Out& o, const Flow& f) {
    o.open().key("type").str(kFlowKinds[f.index()]);
    std::visit(Overload{[&](const flow::Goto& g) { o.key("label").str(g.label); },
                        [&](const flow::Stop& s) { o.key("message").opt_str(s.message); },
                        [](const flow::Next&) {}},
               f);
    o.close();
}

}  // namespace

std::string run_event_json(const RunEvent& event) {
    static constexpr const char* kNames[] = {"state",   "step",   "var", "loop",
                                             "watcher", "notice", "log"};
    Out o;
    o.open().key("event").str(kNames[event.index()]);
    std::visit(Overload{[&](const run_event::State& e) { write_status_fields(o, e.status); },
                        [&](const run_event::Step& e) { o.key("index").uint(e.index); },
                        [&](const run_event::Var& e) {
                            o.key("name").str(e.name);
                            o.key("value").num(e.value);
                        },
                        [&](const run_event::Loop& e) { o.key("count").uint(e.count); },
                        [&](const run_event::Watcher& e) { o.key("index").uint(e.index); },
                        [&](const run_event::Notice& e) { o.key("message").str(e.message); },
                        [&](const run_event::Log& e) {
                            o.key("line").str(e.line);
                            o.key("tone").str(kToneNames[static_cast<int>(e.tone)]);
                        }},
               event);
    return o.close().take();
}

std::string run_status_json(const RunStatus& status) {
    Out o;
    o.open();
    write_status_fields(o, status);
    return o.close().take();
}

std::string stop_reason_json(const StopReason& reason) {
    Out o;
    write_stop_reason(o, reason);
    return o.take();
}

std::string step_outcome_json(const StepOutcome& outcome) {
    Out o;
    std::visit(Overload{[&](const outcome::Stop& s) {
                            o.open().key("outcome").str("stop").key("reason");
                            write_stop_reason(o, s.reason);
                        },
                        [&](const outcome::WatcherFired& w) {
                            o.open().key("outcome").str("watcher_fired").key("flow");
                            write_flow(o, w.flow);
                        },
                        [&](const outcome::Continue& c) {
                            o.open().key("outcome").str("continue").key("flow");
                            write_flow(o, c.flow);
                        }},
               outcome);
    return o.close().take();
}

std::string held_input_json(const HeldInput& held) {
    Out o;
    o.open();
    std::visit(Overload{[&](const held::Key& k) { o.key("key").str(k.name); },
                        [&](const held::Button& b) { o.key("button").uint(b.button); }},
               held);
    return o.close().take();
}

std::string input_action_json(const InputAction& action) {
    static constexpr const char* kNames[] = {"move_to", "button_down", "button_up", "move_by",
                                             "key_down", "key_up",     "type",      "scroll"};
    Out o;
    o.open().key("action").str(kNames[action.index()]);
    std::visit(Overload{[&](const input::MoveTo& a) { o.key("x").num(a.x).key("y").num(a.y); },
                        [&](const input::ButtonDown& a) { o.key("button").uint(a.button); },
                        [&](const input::ButtonUp& a) { o.key("button").uint(a.button); },
                        [&](const input::MoveBy& a) {
                            o.key("dx").num(a.dx).key("dy").num(a.dy);
                        },
                        [&](const input::KeyDown& a) { o.key("key").str(a.key); },
                        [&](const input::KeyUp& a) { o.key("key").str(a.key); },
                        [&](const input::Type& a) { o.key("text").str(a.text); },
                        [&](const input::Scroll& a) { o.key("dy").sint(a.dy); }},
               action);
    return o.close().take();
}

std::string host_status_json(const HostStatus& s) {
    Out o;
    o.open().key("window");
    if (s.window) {
        o.open().key("x").num(s.window->x).key("y").num(s.window->y);
        o.key("w").num(s.window->w).key("h").num(s.window->h).close();
    } else {
        o.raw("null");
    }
    o.key("idle_for_ms").uint(to_ms(s.idle_for));
    o.key("open").boolean(s.open).key("focused").boolean(s.focused).key("panic").boolean(s.panic);
    return o.close().take();
}

std::optional<std::string> end_text(const StopReason& reason, std::string_view target) {
    return std::visit(
        Overload{
            [](const stop_reason::User&) -> std::optional<std::string> { return std::nullopt; },
            [](const stop_reason::Panic&) -> std::optional<std::string> {
                return "Stopped by the corner panic. All keys released.";
            },
            [&](const stop_reason::GameClosed&) -> std::optional<std::string> {
                return fmt::format("{} closed. Nothing was sent after that.", target);
            },
            [](const stop_reason::TimeLimit&) -> std::optional<std::string> {
                return "Reached the time limit.";
            },
            [](const stop_reason::LoopLimit&) -> std::optional<std::string> {
                return "Reached the loop limit.";
            },
            [](const stop_reason::Ended&) -> std::optional<std::string> { return "Finished."; },
            [](const stop_reason::Recipe& r) -> std::optional<std::string> {
                return r.message.value_or("The recipe stopped.");
            },
            [](const stop_reason::Invalid& r) -> std::optional<std::string> {
                std::string t;
                for (size_t i = 0; i < r.errors.size(); ++i) {
                    if (i) t += ". ";
                    t += r.errors[i];
                }
                return t;
            }},
        reason);
}

}  // namespace vornik
