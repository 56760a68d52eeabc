// The writers: tag key first, then every field in declaration order; only a recipe's
// absent target and a box's false while_present are left out.
#include <type_traits>

#include "core/overload.h"
#include "core/recipe_json.h"

namespace vornik {

namespace {

using json::Object;
using json::Value;

template <class T>
Value optional_value(const std::optional<T>& o) {
    if (!o) return Value();
    return Value(*o);
}

Value target_value(const Target& t) {
    return std::visit(
        Overload{
            [](const target::At& a) {
                return Value(Object{{"type", "at"}, {"x", a.x}, {"y", a.y}});
            },
            [](const target::Region& r) {
                return Value(Object{{"type", "region"}, {"name", r.name}});
            },
            [](const target::Text& x) {
                return Value(Object{{"type", "text"}, {"region", x.region}, {"text", x.text}});
            },
        },
        t);
}

Value fail_value(const Fail& f) {
    return Value(Object{{"retries", f.retries}, {"then", flow_to_value(f.then)}});
}

Value cmp_value(Cmp c) { return Value(kCmpNames[static_cast<std::size_t>(c)]); }
Value button_value(Button b) { return Value(kButtonNames[static_cast<std::size_t>(b)]); }

Value region_value(const Region& r) {
    Object o{{"name", r.name}, {"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}};
    if (r.while_present) o.push_back({"while_present", true});
    return Value(std::move(o));
}

Value limits_value(const Limits& l) {
    return Value(Object{{"max_runtime_s", optional_value(l.max_runtime_s)},
                        {"max_loops", optional_value(l.max_loops)},
                        {"stall_s", optional_value(l.stall_s)}});
}

Value watcher_value(const Watcher& w) {
    return Value(Object{{"cond", cond_to_value(w.cond)},
                        {"then", flow_to_value(w.then)},
                        {"every_ms", w.every_ms},
                        {"cooldown_ms", w.cooldown_ms}});
}

Value steps_value(const std::vector<Step>& steps) {
    json::Array a;
    a.reserve(steps.size());
    for (const auto& s : steps) a.push_back(step_to_value(s));
    return Value(std::move(a));
}

// The fields of each step kind, after "kind".
Object step_fields(const Step& s) {
    return std::visit(
        Overload{
            [](const step::Label& k) { return Object{{"name", k.name}}; },
            [](const step::Click& k) {
                return Object{{"target", target_value(k.target)},
                              {"button", button_value(k.button)},
                              {"count", k.count}};
            },
            [](const step::ClickText& k) {
                return Object{{"region", k.region},          {"text", k.text},
                              {"button", button_value(k.button)}, {"count", k.count},
                              {"timeout_ms", k.timeout_ms},  {"on_fail", fail_value(k.on_fail)}};
            },
            [](const step::Drag& k) {
                return Object{{"from", target_value(k.from)},
                              {"to", target_value(k.to)},
                              {"button", button_value(k.button)},
                              {"ms", k.ms}};
            },
            [](const step::Key& k) { return Object{{"key", k.key}, {"hold_ms", k.hold_ms}}; },
            [](const step::Hold& k) { return Object{{"key", k.key}}; },
            [](const step::Release& k) { return Object{{"key", k.key}}; },
            [](const step::Type& k) { return Object{{"text", k.text}}; },
            [](const step::Enter& k) {
                return Object{{"name", k.name}, {"key_ms", k.key_ms}, {"submit", k.submit}};
            },
            [](const step::Scroll& k) { return Object{{"dy", k.dy}}; },
            [](const step::Walk& k) {
                return Object{{"dir", kWalkDirNames[static_cast<std::size_t>(k.dir)]},
                              {"ms", k.ms}};
            },
            [](const step::Jump&) { return Object{}; },
            [](const step::Look& k) {
                return Object{{"dir", kLookDirNames[static_cast<std::size_t>(k.dir)]},
                              {"degrees", k.degrees},
                              {"ms", optional_value(k.ms)},
                              {"cross", optional_value(k.cross)}};
            },
            [](const step::Glide& k) {
                return Object{{"dx", k.dx}, {"dy", k.dy}, {"ms", k.ms}};
            },
            [](const step::Tool& k) { return Object{{"slot", k.slot}}; },
            [](const step::Interact&) { return Object{}; },
            [](const step::Wait& k) { return Object{{"ms", k.ms}}; },
            [](const step::WaitUntil& k) {
                return Object{{"cond", cond_to_value(k.cond)},
                              {"timeout_ms", k.timeout_ms},
                              {"every_ms", k.every_ms},
                              {"on_fail", fail_value(k.on_fail)}};
            },
            [](const step::Read& k) {
                return Object{{"region", k.region},
                              {"into", k.into},
                              {"on_fail", fail_value(k.on_fail)}};
            },
            [](const step::If& k) {
                return Object{{"cond", cond_to_value(k.cond)},
                              {"then", flow_to_value(k.then)},
                              {"otherwise", flow_to_value(k.otherwise)},
                              {"on_fail", fail_value(k.on_fail)}};
            },
            [](const step::Switch& k) {
                json::Array cases;
                for (const auto& c : k.cases)
                    cases.push_back(
                        Value(Object{{"contains", c.contains}, {"then", flow_to_value(c.then)}}));
                return Object{{"region", k.region},
                              {"cases", Value(std::move(cases))},
                              {"otherwise", flow_to_value(k.otherwise)}};
            },
            [](const step::SetVar& k) { return Object{{"name", k.name}, {"value", k.value}}; },
            [](const step::AddVar& k) { return Object{{"name", k.name}, {"value", k.value}}; },
            [](const step::Goto& k) { return Object{{"label", k.label}}; },
            [](const step::Repeat& k) {
                return Object{{"label", k.label}, {"times", optional_value(k.times)}};
            },
            [](const step::Notify& k) { return Object{{"message", k.message}}; },
            [](const step::Stop& k) { return Object{{"message", optional_value(k.message)}}; },
        },
        s.v);
}

}  // namespace

Value flow_to_value(const Flow& f) {
    return std::visit(Overload{
                          [](const flow::Next&) { return Value(Object{{"type", "next"}}); },
                          [](const flow::Goto& g) {
                              return Value(Object{{"type", "goto"}, {"label", g.label}});
                          },
                          [](const flow::Stop& s) {
                              return Value(
                                  Object{{"type", "stop"}, {"message", optional_value(s.message)}});
                          },
                      },
                      f);
}

Value cond_to_value(const Cond& c) {
    Object o{{"type", kCondKinds[c.v.index()]}};
    std::visit(Overload{
                   [&](const cond::TextContains& k) {
                       o.push_back({"region", k.region});
                       o.push_back({"text", k.text});
                   },
                   [&](const cond::Number& k) {
                       o.push_back({"region", k.region});
                       o.push_back({"cmp", cmp_value(k.cmp)});
                       o.push_back({"value", k.value});
                   },
                   [&](const cond::Var& k) {
                       o.push_back({"name", k.name});
                       o.push_back({"cmp", cmp_value(k.cmp)});
                       o.push_back({"value", k.value});
                   },
                   [&](const cond::Color& k) {
                       o.push_back({"region", k.region});
                       o.push_back({"rgb", Value(json::Array{k.rgb[0], k.rgb[1], k.rgb[2]})});
                       o.push_back({"tolerance", k.tolerance});
                   },
                   [&](const cond::Image& k) {
                       o.push_back({"region", k.region});
                       o.push_back({"thumb", k.thumb});
                       o.push_back({"tolerance", k.tolerance});
                   },
                   [&](const cond::Not& k) { o.push_back({"cond", cond_to_value(*k.cond)}); },
               },
               c.v);
    return Value(std::move(o));
}

Value step_to_value(const Step& s) {
    Object o{{"kind", s.kind_name()}};
    for (auto& m : step_fields(s)) o.push_back(std::move(m));
    return Value(std::move(o));
}

Value rect_to_value(const Rect& r) {
    return Value(Object{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}});
}

Value recipe_to_value(const Recipe& r) {
    Object o{{"version", r.version}, {"name", r.name}};
    if (r.target) o.push_back({"target", *r.target});
    json::Array regions;
    for (const auto& g : r.regions) regions.push_back(region_value(g));
    o.push_back({"regions", Value(std::move(regions))});
    write_steps_entry(r.steps, o);
    json::Array watchers;
    for (const auto& w : r.watchers) watchers.push_back(watcher_value(w));
    o.push_back({"watchers", Value(std::move(watchers))});
    o.push_back({"limits", limits_value(r.limits)});
    return Value(std::move(o));
}

std::string recipe_to_json_pretty(const Recipe& r) { return json::to_pretty(recipe_to_value(r)); }
std::string recipe_to_json(const Recipe& r) { return json::to_compact(recipe_to_value(r)); }

void write_steps_entry(const std::vector<Step>& steps, json::Object& obj) {
    obj.push_back({"steps", steps_value(steps)});
}

void write_rect_entry(const Rect& r, json::Object& obj) { obj.push_back({"rect", rect_to_value(r)}); }

std::string serialize_steps(const std::vector<Step>& steps) {
    return json::to_compact(steps_value(steps));
}

std::string cond_to_json(const Cond& c) { return json::to_compact(cond_to_value(c)); }
std::string cond_to_json_pretty(const Cond& c) { return json::to_pretty(cond_to_value(c)); }

}  // namespace vornik
