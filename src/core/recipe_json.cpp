// The record readers. Each record is read the same way from every source (text, parsed
// value, buffered tagged body); the sources differ only in positions and in a few texts.
#include "core/recipe_json.h"

#include <array>
#include <functional>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "core/json_de.h"

namespace vornik {

namespace {

using namespace json::de;
using json::Value;

#define TRY_RES(expr)                                          \
    do {                                                       \
        if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
    } while (0)

enum class Presence {
    required,   // missing key or element: an error
    defaulted,  // missing key or trailing element: the record's default
    optional,   // missing key or trailing element: none
    listed,     // missing key: none; the array form must give it (null for none)
};

struct Field {
    const char* name;
    Presence presence;
    std::function<Res(Des&)> read;
};

Field req(const char* n, std::function<Res(Des&)> f) { return {n, Presence::required, std::move(f)}; }
Field def(const char* n, std::function<Res(Des&)> f) { return {n, Presence::defaulted, std::move(f)}; }
Field opt(const char* n, std::function<Res(Des&)> f) { return {n, Presence::optional, std::move(f)}; }
Field listed(const char* n, std::function<Res(Des&)> f) { return {n, Presence::listed, std::move(f)}; }

// A record as an object (keys in any order, unknown ones skipped) or as an array of its
// fields in order.
Res read_record(Des& d, std::string_view expecting, std::string_view seq_expecting,
                std::span<const Field> fields) {
    Visitor v{
        expecting,
        [&](MapAccess& m) -> Res {
            std::vector<bool> seen(fields.size());
            for (;;) {
                auto key = m.next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) break;
                std::size_t k = 0;
                while (k < fields.size() && **key != fields[k].name) ++k;
                if (k < fields.size() && seen[k]) return std::unexpected(duplicate_field(fields[k].name));
                auto value = m.next_value();
                if (!value) return std::unexpected(value.error());
                if (k == fields.size()) {
                    TRY_RES((*value)->ignore());
                    continue;
                }
                seen[k] = true;
                TRY_RES(fields[k].read(**value));
            }
            for (std::size_t k = 0; k < fields.size(); ++k)
                if (!seen[k] && fields[k].presence == Presence::required)
                    return std::unexpected(missing_field(fields[k].name));
            return {};
        },
        [&](SeqAccess& s) -> Res {
            for (std::size_t k = 0; k < fields.size(); ++k) {
                auto el = s.next_element();
                if (!el) return std::unexpected(el.error());
                if (!*el) {
                    const Presence p = fields[k].presence;
                    if (p == Presence::defaulted || p == Presence::optional) continue;
                    return std::unexpected(invalid_length(k, seq_expecting));
                }
                TRY_RES(fields[k].read(**el));
            }
            return {};
        }};
    return d.structure(v);
}

std::string with_elements(std::string_view what, std::size_t n) {
    return fmt::format("{} with {} element{}", what, n, n == 1 ? "" : "s");
}

Res read_struct(Des& d, std::string_view name, std::span<const Field> fields) {
    const auto expecting = fmt::format("struct {}", name);
    return read_record(d, expecting, with_elements(expecting, fields.size()), fields);
}

// The fields of one kind of a tagged record, from the rest of the record.
Res read_variant(const Tagged& t, std::string_view type, std::string_view variant,
                 std::span<const Field> fields) {
    TreeDes d = t.body();
    const auto expecting = fmt::format("struct variant {}::{}", type, variant);
    return read_record(d, expecting, with_elements(expecting, fields.size()), fields);
}

// A kind without fields skips every key but takes no further array element.
Res read_unit_variant(const Tagged& t) {
    if (const std::size_t n = t.extra_elements(); n > 0)
        return std::unexpected(invalid_length(n, elements_in_sequence(0)));
    return {};
}

// ---- values by kind --------------------------------------------------------------

R<uint64_t> read_unsigned(Des& d, uint64_t max, std::string_view name) {
    auto n = d.number(name);
    if (!n) return std::unexpected(n.error());
    switch (n->kind) {
        case Number::Kind::u64:
            if (n->u <= max) return n->u;
            return std::unexpected(d.fix(invalid_value(found_unsigned(n->u), name)));
        case Number::Kind::i64:
            if (n->i >= 0 && static_cast<uint64_t>(n->i) <= max) return static_cast<uint64_t>(n->i);
            return std::unexpected(d.fix(invalid_value(found_signed(n->i), name)));
        case Number::Kind::f64: break;
    }
    return std::unexpected(d.fix(invalid_type(found_float(n->f), name)));
}

R<int32_t> read_i32(Des& d) {
    constexpr std::string_view kName = "i32";
    auto n = d.number(kName);
    if (!n) return std::unexpected(n.error());
    constexpr auto kMin = std::numeric_limits<int32_t>::min();
    constexpr auto kMax = std::numeric_limits<int32_t>::max();
    switch (n->kind) {
        case Number::Kind::u64:
            if (n->u <= static_cast<uint64_t>(kMax)) return static_cast<int32_t>(n->u);
            return std::unexpected(d.fix(invalid_value(found_unsigned(n->u), kName)));
        case Number::Kind::i64:
            if (n->i >= kMin && n->i <= kMax) return static_cast<int32_t>(n->i);
            return std::unexpected(d.fix(invalid_value(found_signed(n->i), kName)));
        case Number::Kind::f64: break;
    }
    return std::unexpected(d.fix(invalid_type(found_float(n->f), kName)));
}

R<double> read_f64(Des& d) {
    auto n = d.number("f64");
    if (!n) return std::unexpected(n.error());
    switch (n->kind) {
        case Number::Kind::u64: return static_cast<double>(n->u);
        case Number::Kind::i64: return static_cast<double>(n->i);
        case Number::Kind::f64: return n->f;
    }
    return 0.0;
}

// A one-word value: the word as a string, or an object whose single key is the word and
// whose value is null or an empty object.
R<std::size_t> read_word(Des& d, Names names) {
    auto c = d.content();
    if (!c) return std::unexpected(c.error());
    const Value& v = *c;
    if (v.is_string()) {
        auto k = TreeDes(v, true).variant_identifier(names);
        if (!k) return std::unexpected(d.fix(k.error()));
        return k;
    }
    if (v.is_object()) {
        const auto& o = v.as_object();
        if (o.size() != 1) return std::unexpected(d.fix(invalid_value("map", "map with a single key")));
        auto k = TreeDes(Value(o[0].key), true).variant_identifier(names);
        if (!k) return std::unexpected(d.fix(k.error()));
        const Value& unit = o[0].value;
        if (unit.is_null() || (unit.is_object() && unit.as_object().empty())) return k;
        return std::unexpected(d.fix(invalid_type(found_of(unit), "unit")));
    }
    return std::unexpected(d.fix(invalid_type(found_of(v), "string or map")));
}

// ---- field setters ---------------------------------------------------------------

std::function<Res(Des&)> into(std::string& out) {
    return [&out](Des& d) -> Res {
        auto s = d.string("a string");
        if (!s) return std::unexpected(s.error());
        out = std::move(*s);
        return {};
    };
}

std::function<Res(Des&)> into(bool& out) {
    return [&out](Des& d) -> Res {
        auto b = d.boolean();
        if (!b) return std::unexpected(b.error());
        out = *b;
        return {};
    };
}

template <class T>
std::function<Res(Des&)> unsigned_into(T& out, std::string_view name) {
    return [&out, name](Des& d) -> Res {
        auto n = read_unsigned(d, std::numeric_limits<T>::max(), name);
        if (!n) return std::unexpected(n.error());
        out = static_cast<T>(*n);
        return {};
    };
}
std::function<Res(Des&)> into(uint8_t& out) { return unsigned_into(out, "u8"); }
std::function<Res(Des&)> into(uint32_t& out) { return unsigned_into(out, "u32"); }
std::function<Res(Des&)> into(uint64_t& out) { return unsigned_into(out, "u64"); }

std::function<Res(Des&)> into(int32_t& out) {
    return [&out](Des& d) -> Res {
        auto n = read_i32(d);
        if (!n) return std::unexpected(n.error());
        out = *n;
        return {};
    };
}

std::function<Res(Des&)> into(double& out) {
    return [&out](Des& d) -> Res {
        auto n = read_f64(d);
        if (!n) return std::unexpected(n.error());
        out = *n;
        return {};
    };
}

// Null is none; anything else is read as the value.
template <class T>
std::function<Res(Des&)> into(std::optional<T>& out) {
    return [&out](Des& d) -> Res {
        auto null = d.take_null();
        if (!null) return std::unexpected(null.error());
        if (*null) {
            out.reset();
            return {};
        }
        T value{};
        TRY_RES(into(value)(d));
        out = std::move(value);
        return {};
    };
}

template <class E, std::size_t N>
std::function<Res(Des&)> word_into(E& out, const std::array<const char*, N>& names) {
    return [&out, &names](Des& d) -> Res {
        auto k = read_word(d, names);
        if (!k) return std::unexpected(k.error());
        out = static_cast<E>(*k);
        return {};
    };
}

R<Flow> read_flow(Des& d);
R<Target> read_target(Des& d);
R<Cond> read_cond_from(Des& d);
R<Step> read_step(Des& d);

template <class T>
std::function<Res(Des&)> record_into(T& out, R<T> (*read)(Des&)) {
    return [&out, read](Des& d) -> Res {
        auto v = read(d);
        if (!v) return std::unexpected(v.error());
        out = std::move(*v);
        return {};
    };
}
std::function<Res(Des&)> into(Flow& out) { return record_into(out, &read_flow); }
std::function<Res(Des&)> into(Target& out) { return record_into(out, &read_target); }
std::function<Res(Des&)> into(Cond& out) { return record_into(out, &read_cond_from); }

template <class T>
std::function<Res(Des&)> list_into(std::vector<T>& out, R<T> (*read)(Des&)) {
    return [&out, read](Des& d) -> Res {
        Visitor v{"a sequence", {}, [&](SeqAccess& s) -> Res {
                      for (;;) {
                          auto el = s.next_element();
                          if (!el) return std::unexpected(el.error());
                          if (!*el) return {};
                          auto item = read(**el);
                          if (!item) return std::unexpected(item.error());
                          out.push_back(std::move(*item));
                      }
                  }};
        return d.seq(v);
    };
}

std::function<Res(Des&)> into(Fail& out) {
    return [&out](Des& d) -> Res {
        const Field f[] = {def("retries", into(out.retries)), def("then", into(out.then))};
        return read_struct(d, "Fail", f);
    };
}

R<Case> read_case(Des& d) {
    Case c;
    const Field f[] = {req("contains", into(c.contains)), req("then", into(c.then))};
    TRY_RES(read_struct(d, "Case", f));
    return c;
}

std::function<Res(Des&)> rgb_into(std::array<uint8_t, 3>& out) {
    return [&out](Des& d) -> Res {
        constexpr std::string_view kExpecting = "an array of length 3";
        Visitor v{kExpecting, {}, [&](SeqAccess& s) -> Res {
                      for (std::size_t k = 0; k < 3; ++k) {
                          auto el = s.next_element();
                          if (!el) return std::unexpected(el.error());
                          if (!*el) return std::unexpected(invalid_length(k, kExpecting));
                          TRY_RES(into(out[k])(**el));
                      }
                      return {};
                  }};
        return d.seq(v);
    };
}

// ---- tagged records ----------------------------------------------------------------

R<Flow> read_flow(Des& d) {
    auto t = d.tagged("type", kFlowKinds, "internally tagged enum Flow");
    if (!t) return std::unexpected(t.error());
    switch (t->kind) {
        case 0:
            TRY_RES(read_unit_variant(*t));
            return flow::Next{};
        case 1: {
            flow::Goto g;
            const Field f[] = {req("label", into(g.label))};
            TRY_RES(read_variant(*t, "Flow", "Goto", f));
            return g;
        }
        default: {
            flow::Stop s;
            const Field f[] = {opt("message", into(s.message))};
            TRY_RES(read_variant(*t, "Flow", "Stop", f));
            return s;
        }
    }
}

R<Target> read_target(Des& d) {
    auto t = d.tagged("type", kTargetKinds, "internally tagged enum Target");
    if (!t) return std::unexpected(t.error());
    switch (t->kind) {
        case 0: {
            target::At a;
            const Field f[] = {req("x", into(a.x)), req("y", into(a.y))};
            TRY_RES(read_variant(*t, "Target", "At", f));
            return a;
        }
        case 1: {
            target::Region r;
            const Field f[] = {req("name", into(r.name))};
            TRY_RES(read_variant(*t, "Target", "Region", f));
            return r;
        }
        default: {
            target::Text x;
            const Field f[] = {req("region", into(x.region)), req("text", into(x.text))};
            TRY_RES(read_variant(*t, "Target", "Text", f));
            return x;
        }
    }
}

R<Cond> read_cond_from(Des& d) {
    auto t = d.tagged("type", kCondKinds, "internally tagged enum Cond");
    if (!t) return std::unexpected(t.error());
    switch (t->kind) {
        case 0: {
            cond::TextContains c;
            const Field f[] = {req("region", into(c.region)), req("text", into(c.text))};
            TRY_RES(read_variant(*t, "Cond", "TextContains", f));
            return Cond{std::move(c)};
        }
        case 1: {
            cond::Number c;
            const Field f[] = {req("region", into(c.region)), req("cmp", word_into(c.cmp, kCmpNames)),
                               req("value", into(c.value))};
            TRY_RES(read_variant(*t, "Cond", "Number", f));
            return Cond{std::move(c)};
        }
        case 2: {
            cond::Var c;
            const Field f[] = {req("name", into(c.name)), req("cmp", word_into(c.cmp, kCmpNames)),
                               req("value", into(c.value))};
            TRY_RES(read_variant(*t, "Cond", "Var", f));
            return Cond{std::move(c)};
        }
        case 3: {
            cond::Color c;
            const Field f[] = {req("region", into(c.region)), req("rgb", rgb_into(c.rgb)),
                               def("tolerance", into(c.tolerance))};
            TRY_RES(read_variant(*t, "Cond", "Color", f));
            return Cond{std::move(c)};
        }
        case 4: {
            cond::Image c;
            const Field f[] = {req("region", into(c.region)), req("thumb", into(c.thumb)),
                               def("tolerance", into(c.tolerance))};
            TRY_RES(read_variant(*t, "Cond", "Image", f));
            return Cond{std::move(c)};
        }
        default: {
            cond::Not c;
            const Field f[] = {req("cond", into(*c.cond))};
            TRY_RES(read_variant(*t, "Cond", "Not", f));
            return Cond{std::move(c)};
        }
    }
}

R<Step> read_step(Des& d) {
    auto t = d.tagged("kind", kStepKinds, "internally tagged enum Step");
    if (!t) return std::unexpected(t.error());
    const Tagged& b = *t;
    const std::size_t kind = t->kind;
    switch (kind) {
        case 0: {
            step::Label s;
            const Field f[] = {req("name", into(s.name))};
            TRY_RES(read_variant(b, "Step", "Label", f));
            return Step{std::move(s)};
        }
        case 1: {
            step::Click s;
            const Field f[] = {req("target", into(s.target)), def("button", word_into(s.button, kButtonNames)),
                               def("count", into(s.count))};
            TRY_RES(read_variant(b, "Step", "Click", f));
            return Step{std::move(s)};
        }
        case 2: {
            step::ClickText s;
            const Field f[] = {req("region", into(s.region)),
                               req("text", into(s.text)),
                               def("button", word_into(s.button, kButtonNames)),
                               def("count", into(s.count)),
                               def("timeout_ms", into(s.timeout_ms)),
                               def("on_fail", into(s.on_fail))};
            TRY_RES(read_variant(b, "Step", "ClickText", f));
            return Step{std::move(s)};
        }
        case 3: {
            step::Drag s;
            const Field f[] = {req("from", into(s.from)), req("to", into(s.to)),
                               def("button", word_into(s.button, kButtonNames)), def("ms", into(s.ms))};
            TRY_RES(read_variant(b, "Step", "Drag", f));
            return Step{std::move(s)};
        }
        case 4: {
            step::Key s;
            const Field f[] = {req("key", into(s.key)), def("hold_ms", into(s.hold_ms))};
            TRY_RES(read_variant(b, "Step", "Key", f));
            return Step{std::move(s)};
        }
        case 5: {
            step::Hold s;
            const Field f[] = {req("key", into(s.key))};
            TRY_RES(read_variant(b, "Step", "Hold", f));
            return Step{std::move(s)};
        }
        case 6: {
            step::Release s;
            const Field f[] = {req("key", into(s.key))};
            TRY_RES(read_variant(b, "Step", "Release", f));
            return Step{std::move(s)};
        }
        case 7: {
            step::Type s;
            const Field f[] = {req("text", into(s.text))};
            TRY_RES(read_variant(b, "Step", "Type", f));
            return Step{std::move(s)};
        }
        case 8: {
            step::Enter s;
            const Field f[] = {req("name", into(s.name)), def("key_ms", into(s.key_ms)),
                               def("submit", into(s.submit))};
            TRY_RES(read_variant(b, "Step", "Enter", f));
            return Step{std::move(s)};
        }
        case 9: {
            step::Scroll s;
            const Field f[] = {req("dy", into(s.dy))};
            TRY_RES(read_variant(b, "Step", "Scroll", f));
            return Step{std::move(s)};
        }
        case 10: {
            step::Walk s;
            const Field f[] = {req("dir", word_into(s.dir, kWalkDirNames)), req("ms", into(s.ms))};
            TRY_RES(read_variant(b, "Step", "Walk", f));
            return Step{std::move(s)};
        }
        case 11:
            TRY_RES(read_unit_variant(b));
            return Step{step::Jump{}};
        case 12: {
            step::Look s;
            const Field f[] = {req("dir", word_into(s.dir, kLookDirNames)), req("degrees", into(s.degrees)),
                               opt("ms", into(s.ms)), opt("cross", into(s.cross))};
            TRY_RES(read_variant(b, "Step", "Look", f));
            return Step{std::move(s)};
        }
        case 13: {
            step::Glide s;
            const Field f[] = {req("dx", into(s.dx)), req("dy", into(s.dy)), req("ms", into(s.ms))};
            TRY_RES(read_variant(b, "Step", "Glide", f));
            return Step{std::move(s)};
        }
        case 14: {
            step::Tool s;
            const Field f[] = {req("slot", into(s.slot))};
            TRY_RES(read_variant(b, "Step", "Tool", f));
            return Step{std::move(s)};
        }
        case 15:
            TRY_RES(read_unit_variant(b));
            return Step{step::Interact{}};
        case 16: {
            step::Wait s;
            const Field f[] = {req("ms", into(s.ms))};
            TRY_RES(read_variant(b, "Step", "Wait", f));
            return Step{std::move(s)};
        }
        case 17: {
            step::WaitUntil s;
            const Field f[] = {req("cond", into(s.cond)), req("timeout_ms", into(s.timeout_ms)),
                               def("every_ms", into(s.every_ms)), def("on_fail", into(s.on_fail))};
            TRY_RES(read_variant(b, "Step", "WaitUntil", f));
            return Step{std::move(s)};
        }
        case 18: {
            step::Read s;
            const Field f[] = {req("region", into(s.region)), req("into", into(s.into)),
                               def("on_fail", into(s.on_fail))};
            TRY_RES(read_variant(b, "Step", "Read", f));
            return Step{std::move(s)};
        }
        case 19: {
            step::If s;
            const Field f[] = {req("cond", into(s.cond)), def("then", into(s.then)),
                               def("otherwise", into(s.otherwise)), def("on_fail", into(s.on_fail))};
            TRY_RES(read_variant(b, "Step", "If", f));
            return Step{std::move(s)};
        }
        case 20: {
            step::Switch s;
            const Field f[] = {req("region", into(s.region)), req("cases", list_into(s.cases, &read_case)),
                               def("otherwise", into(s.otherwise))};
            TRY_RES(read_variant(b, "Step", "Switch", f));
            return Step{std::move(s)};
        }
        case 21: {
            step::SetVar s;
            const Field f[] = {req("name", into(s.name)), req("value", into(s.value))};
            TRY_RES(read_variant(b, "Step", "SetVar", f));
            return Step{std::move(s)};
        }
        case 22: {
            step::AddVar s;
            const Field f[] = {req("name", into(s.name)), req("value", into(s.value))};
            TRY_RES(read_variant(b, "Step", "AddVar", f));
            return Step{std::move(s)};
        }
        case 23: {
            step::Goto s;
            const Field f[] = {req("label", into(s.label))};
            TRY_RES(read_variant(b, "Step", "Goto", f));
            return Step{std::move(s)};
        }
        case 24: {
            step::Repeat s;
            const Field f[] = {req("label", into(s.label)), opt("times", into(s.times))};
            TRY_RES(read_variant(b, "Step", "Repeat", f));
            return Step{std::move(s)};
        }
        case 25: {
            step::Notify s;
            const Field f[] = {req("message", into(s.message))};
            TRY_RES(read_variant(b, "Step", "Notify", f));
            return Step{std::move(s)};
        }
        default: {
            step::Stop s;
            const Field f[] = {opt("message", into(s.message))};
            TRY_RES(read_variant(b, "Step", "Stop", f));
            return Step{std::move(s)};
        }
    }
}

// ---- untagged records --------------------------------------------------------------

constexpr std::array<const char*, 4> kRectKeys = {"x", "y", "w", "h"};

// x, y, w and h of a box, from the members its own keys left over.
Res read_flat_rect(const json::Object& rest, Region& r) {
    double* slots[] = {&r.x, &r.y, &r.w, &r.h};
    bool seen[4] = {};
    for (const auto& m : rest) {
        std::size_t k = 0;
        while (k < 4 && m.key != kRectKeys[k]) ++k;
        if (k == 4) continue;
        if (seen[k]) return std::unexpected(duplicate_field(kRectKeys[k]));
        seen[k] = true;
        TreeDes d(m.value, true);
        TRY_RES(into(*slots[k])(d));
    }
    for (std::size_t k = 0; k < 4; ++k)
        if (!seen[k]) return std::unexpected(missing_field(kRectKeys[k]));
    return {};
}

R<Region> read_region(Des& d) {
    Region r;
    Visitor v{"struct Region",
              [&](MapAccess& m) -> Res {
                  // The box is taken in whole before any of it is read, so an error in it
                  // points past its end.
                  json::Object all;
                  for (;;) {
                      auto key = m.next_key();
                      if (!key) return std::unexpected(key.error());
                      if (!*key) break;
                      auto value = m.next_value();
                      if (!value) return std::unexpected(value.error());
                      auto c = (*value)->content();
                      if (!c) return std::unexpected(c.error());
                      all.push_back({std::move(**key), std::move(*c)});
                  }
                  bool has_name = false;
                  bool has_while_present = false;
                  json::Object rest;
                  for (auto& member : all) {
                      const bool is_name = member.key == "name";
                      const bool is_wp = member.key == "while_present";
                      if ((is_name && has_name) || (is_wp && has_while_present))
                          return std::unexpected(duplicate_field(member.key));
                      TreeDes value(member.value, true);
                      if (is_name) {
                          has_name = true;
                          TRY_RES(into(r.name)(value));
                      } else if (is_wp) {
                          has_while_present = true;
                          TRY_RES(into(r.while_present)(value));
                      } else {
                          rest.push_back(std::move(member));
                      }
                  }
                  if (!has_name) return std::unexpected(missing_field("name"));
                  return read_flat_rect(rest, r);
              },
              {}};
    TRY_RES(d.map(v));
    return r;
}

R<Watcher> read_watcher(Des& d) {
    Watcher w;
    const Field f[] = {req("cond", into(w.cond)), req("then", into(w.then)),
                       def("every_ms", into(w.every_ms)), def("cooldown_ms", into(w.cooldown_ms))};
    TRY_RES(read_struct(d, "Watcher", f));
    return w;
}

std::function<Res(Des&)> into(Limits& out) {
    return [&out](Des& d) -> Res {
        Limits l{};
        const Field f[] = {listed("max_runtime_s", into(l.max_runtime_s)),
                           listed("max_loops", into(l.max_loops)), listed("stall_s", into(l.stall_s))};
        TRY_RES(read_struct(d, "Limits", f));
        out = l;
        return {};
    };
}

R<Recipe> read_recipe(Des& d) {
    Recipe r;
    const Field f[] = {def("version", into(r.version)),
                       req("name", into(r.name)),
                       def("target", into(r.target)),
                       def("regions", list_into(r.regions, &read_region)),
                       req("steps", list_into(r.steps, &read_step)),
                       def("watchers", list_into(r.watchers, &read_watcher)),
                       def("limits", into(r.limits))};
    TRY_RES(read_struct(d, "Recipe", f));
    return r;
}

R<Rect> read_rect(Des& d) {
    Rect r;
    const Field f[] = {req("x", into(r.x)), req("y", into(r.y)), req("w", into(r.w)), req("h", into(r.h))};
    TRY_RES(read_struct(d, "Rect", f));
    return r;
}

}  // namespace

std::expected<Recipe, json::Error> recipe_from_json(std::string_view text) {
    TextDes d(text);
    auto r = read_recipe(d);
    if (!r) return std::unexpected(d.fix(r.error()));
    if (auto e = d.end(); !e) return std::unexpected(e.error());
    return r;
}

std::expected<Recipe, json::Error> read_recipe_arg(const json::Value& v) {
    TreeDes d(v, false);
    return read_recipe(d);
}

std::expected<Rect, json::Error> read_rect_arg(const json::Value& v) {
    TreeDes d(v, false);
    return read_rect(d);
}

std::expected<Cond, json::Error> read_cond(const json::Value& v) {
    TreeDes d(v, false);
    return read_cond_from(d);
}

}  // namespace vornik
