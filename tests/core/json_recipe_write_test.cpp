// Writing recipe records: both forms read back to the same bytes, the exact layout of
// each form, what is left out, and deep copies of nested conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/recipe_json.h"

namespace vornik {
namespace {

Cond nots(Cond inner, int depth) {
    for (int i = 0; i < depth; ++i) inner = Cond{cond::Not{inner}};
    return inner;
}

// A recipe with every step kind, every condition and flow, nested nots, optional fields
// both set and none, non-ASCII and quoted names, and floats at the notation borders.
Recipe every_kind() {
    Recipe r;
    r.version = 7;
    r.name = "Farm “gold” — café\n\"x\"\\";
    r.target = "Roblox";
    r.regions = {Region{"hp “bar”", 0.1, 2, 1e15, 1e16, true}, Region{"chat", 1e-5, 1e-6, 0.5, 0.25, false}};
    const Fail retry{3, flow::Goto{"top"}};
    r.steps = {
        step::Label{"top"},
        step::Click{target::At{0.5, 0.25}, Button::right, 2},
        step::ClickText{"chat", "OK", Button::left, 1, 100, retry},
        step::Drag{target::Region{"hp “bar”"}, target::Text{"chat", "here"}, Button::right, 300},
        step::Key{"space", 50},
        step::Hold{"w"},
        step::Release{"w"},
        step::Type{"line1\nline2\t\x01"},
        step::Enter{"code", 5, true},
        step::Scroll{-3},
        step::Walk{WalkDir::back, 700},
        step::Jump{},
        step::Look{LookDir::up, 12.5, 200, -1e-6},
        step::Look{LookDir::down, 90, std::nullopt, std::nullopt},
        step::Glide{1e16, 0.1, 40},
        step::Tool{255},
        step::Interact{},
        step::Wait{UINT64_MAX},
        step::WaitUntil{nots(cond::TextContains{"chat", "done"}, 3), 5000, 250, Fail{0, flow::Stop{}}},
        step::Read{"hp “bar”", "hp", Fail{1, flow::Stop{"no number"}}},
        step::If{cond::Number{"hp “bar”", Cmp::lt, 0.1}, flow::Stop{"low"}, flow::Goto{"top"}, retry},
        step::If{cond::Var{"n", Cmp::ge, 2}, flow::Next{}, flow::Next{}, Fail{}},
        step::If{cond::Color{"chat", {255, 0, 12}, 10}, flow::Next{}, flow::Next{}, Fail{}},
        step::If{cond::Image{"chat", "00ffa0", 0}, flow::Next{}, flow::Next{}, Fail{}},
        step::Switch{"chat", {Case{"win", flow::Goto{"top"}}, Case{"lose", flow::Next{}}}, flow::Stop{}},
        step::SetVar{"n", 2},
        step::AddVar{"n", -1e15},
        step::Goto{"top"},
        step::Repeat{"top", 3},
        step::Repeat{"top", std::nullopt},
        step::Notify{"Done ✓"},
        step::Stop{"bye"},
        step::Stop{std::nullopt},
    };
    r.watchers = {Watcher{cond::Var{"n", Cmp::eq, 0.1}, flow::Stop{"x"}, 250, 0},
                  Watcher{cond::Not{Cond{cond::Var{"n", Cmp::ne, 1}}}, flow::Next{}, 1000, 30000}};
    r.limits = Limits{60, std::nullopt, 5};
    return r;
}

TEST(RecipeRoundTrip, EveryKindCoversAllStepKindsAndConditions) {
    const Recipe r = every_kind();
    std::set<std::size_t> kinds;
    for (const auto& s : r.steps) kinds.insert(s.v.index());
    EXPECT_EQ(kinds.size(), kStepKinds.size());
}

TEST(RecipeRoundTrip, PrettyFormReadsBackToTheSameBytes) {
    const Recipe r = every_kind();
    const auto text = recipe_to_json_pretty(r);
    auto back = recipe_from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, r);
    EXPECT_EQ(recipe_to_json_pretty(*back), text);
}

TEST(RecipeRoundTrip, CompactFormReadsBackToTheSameBytes) {
    const Recipe r = every_kind();
    const auto text = recipe_to_json(r);
    auto back = recipe_from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, r);
    EXPECT_EQ(recipe_to_json(*back), text);
    // The pages send it back as an argument.
    auto arg = json::parse(text);
    ASSERT_TRUE(arg.has_value());
    auto from_arg = read_recipe_arg(*arg);
    ASSERT_TRUE(from_arg.has_value()) << from_arg.error().display();
    EXPECT_EQ(*from_arg, r);
}

TEST(RecipeRoundTrip, FloatsAndTextsAsWritten) {
    const auto text = recipe_to_json(every_kind());
    for (const char* part :
         {R"("x":0.1,"y":2.0,"w":1000000000000000.0,"h":1e+16,"while_present":true)",
          R"("x":0.00001,"y":1e-6,"w":0.5,"h":0.25})", R"("cross":-1e-6)", R"("dx":1e+16,"dy":0.1)",
          R"("name":"Farm “gold” — café\n\"x\"\\")", R"("text":"line1\nline2\t\u0001")",
          R"("ms":18446744073709551615)", R"("dy":-3)", R"("value":-1000000000000000.0)"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// The keys of every object in a written value, in the order written, with "_" for anything
// else: {kind,target{type,x,y},button,count} for a click at a point.
std::string shape(const json::Value& v) {
    if (v.is_array()) {
        std::string out = "[";
        for (const auto& e : v.as_array()) {
            if (e.is_object() || e.is_array()) out += shape(e);
        }
        return out + "]";
    }
    if (!v.is_object()) return "";
    std::string out = "{";
    for (const auto& m : v.as_object()) {
        if (out.size() > 1) out += ",";
        out += m.key + shape(m.value);
    }
    return out + "}";
}

// Every step kind and every record writes its keys in the order of its fields, in both forms.
TEST(RecipeWrite, EveryStepKindAndRecordWritesItsKeysInFieldOrder) {
    const std::string fail = "on_fail{retries,then{type,label}}";
    const std::vector<std::string> steps = {
        "{kind,name}",
        "{kind,target{type,x,y},button,count}",
        "{kind,region,text,button,count,timeout_ms," + fail + "}",
        "{kind,from{type,name},to{type,region,text},button,ms}",
        "{kind,key,hold_ms}",
        "{kind,key}",
        "{kind,key}",
        "{kind,text}",
        "{kind,name,key_ms,submit}",
        "{kind,dy}",
        "{kind,dir,ms}",
        "{kind}",
        "{kind,dir,degrees,ms,cross}",
        "{kind,dir,degrees,ms,cross}",
        "{kind,dx,dy,ms}",
        "{kind,slot}",
        "{kind}",
        "{kind,ms}",
        "{kind,cond{type,cond{type,cond{type,cond{type,region,text}}}},timeout_ms,every_ms,"
        "on_fail{retries,then{type,message}}}",
        "{kind,region,into,on_fail{retries,then{type,message}}}",
        "{kind,cond{type,region,cmp,value},then{type,message},otherwise{type,label}," + fail + "}",
        "{kind,cond{type,name,cmp,value},then{type},otherwise{type},on_fail{retries,then{type}}}",
        "{kind,cond{type,region,rgb[],tolerance},then{type},otherwise{type},on_fail{retries,then{type}}}",
        "{kind,cond{type,region,thumb,tolerance},then{type},otherwise{type},on_fail{retries,then{type}}}",
        "{kind,region,cases[{contains,then{type,label}}{contains,then{type}}],otherwise{type,message}}",
        "{kind,name,value}",
        "{kind,name,value}",
        "{kind,label}",
        "{kind,label,times}",
        "{kind,label,times}",
        "{kind,message}",
        "{kind,message}",
        "{kind,message}",
    };
    const std::string recipe =
        "{version,name,target,regions[{name,x,y,w,h,while_present}{name,x,y,w,h}],steps[],"
        "watchers[{cond{type,name,cmp,value},then{type,message},every_ms,cooldown_ms}"
        "{cond{type,cond{type,name,cmp,value}},then{type},every_ms,cooldown_ms}],"
        "limits{max_runtime_s,max_loops,stall_s}}";
    const Recipe r = every_kind();
    ASSERT_EQ(r.steps.size(), steps.size());
    for (const auto& [form, text] : {std::pair{"compact", recipe_to_json(r)},
                                     std::pair{"pretty", recipe_to_json_pretty(r)}}) {
        SCOPED_TRACE(form);
        auto v = json::parse(text);
        ASSERT_TRUE(v.has_value());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(shape(v->as_object()[4].value.as_array()[i]), steps[i]) << "step " << i;
        }
        json::Value without_steps = *v;
        without_steps.as_object()[4].value = json::Array{};
        EXPECT_EQ(shape(without_steps), recipe);
    }
}

TEST(RecipeWrite, MinimalRecipeGainsItsDefaultsButNoTarget) {
    auto r = recipe_from_json(R"({"steps":[],"name":"a","unknown":{"x":[1]}})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(recipe_to_json(*r),
              R"({"version":1,"name":"a","regions":[],"steps":[],"watchers":[],)"
              R"("limits":{"max_runtime_s":7200,"max_loops":500,"stall_s":600}})");
}

TEST(RecipeWrite, UnknownKeysAreDroppedAndTagComesFirst) {
    auto r = recipe_from_json(
        R"({"name":"a","x":1,"steps":[{"ms":5,"note":"n","kind":"wait"},{"kind":"jump","dir":"up"}],)"
        R"("limits":{"max_loops":10,"max_runtime_s":null}})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(recipe_to_json(*r),
              R"({"version":1,"name":"a","regions":[],"steps":[{"kind":"wait","ms":5},{"kind":"jump"}],)"
              R"("watchers":[],"limits":{"max_runtime_s":null,"max_loops":10,"stall_s":null}})");
}

TEST(RecipeWrite, PrettyLayout) {
    Recipe r;
    r.name = "a";
    r.target = "";
    r.regions = {Region{"b", 0, 0.5, 1, 1, false}};
    r.steps = {step::If{cond::Color{"b", {1, 2, 3}, 24}, flow::Next{}, flow::Stop{}, Fail{}}};
    r.limits = Limits{};
    EXPECT_EQ(recipe_to_json_pretty(r),
              R"({
  "version": 1,
  "name": "a",
  "target": "",
  "regions": [
    {
      "name": "b",
      "x": 0.0,
      "y": 0.5,
      "w": 1.0,
      "h": 1.0
    }
  ],
  "steps": [
    {
      "kind": "if",
      "cond": {
        "type": "color",
        "region": "b",
        "rgb": [
          1,
          2,
          3
        ],
        "tolerance": 24
      },
      "then": {
        "type": "next"
      },
      "otherwise": {
        "type": "stop",
        "message": null
      },
      "on_fail": {
        "retries": 0,
        "then": {
          "type": "next"
        }
      }
    }
  ],
  "watchers": [],
  "limits": {
    "max_runtime_s": null,
    "max_loops": null,
    "stall_s": null
  }
})");
}

TEST(RecipeWrite, NonFiniteFloatIsNullAndDoesNotReadBack) {
    Recipe r;
    r.name = "a";
    r.steps = {step::Glide{std::numeric_limits<double>::infinity(), std::nan(""), 5}};
    const auto text = recipe_to_json(r);
    EXPECT_NE(text.find(R"({"kind":"glide","dx":null,"dy":null,"ms":5})"), std::string::npos);
    auto back = recipe_from_json(text);
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(back.error().message, "invalid type: null, expected f64");
}

TEST(RecipeWrite, StepsAndRectEntries) {
    json::Object reply{{"ok", true}};
    write_steps_entry({step::Wait{5}, step::Key{"e", 80}}, reply);
    write_rect_entry(Rect{0.25, 0.5, 1, 2}, reply);
    EXPECT_EQ(json::to_compact(json::Value(reply)),
              R"({"ok":true,"steps":[{"kind":"wait","ms":5},{"kind":"key","key":"e","hold_ms":80}],)"
              R"("rect":{"x":0.25,"y":0.5,"w":1.0,"h":2.0}})");
    EXPECT_EQ(serialize_steps({}), "[]");
}

TEST(CondWrite, NestedNotsKeepTypeFirstAtEachLevel) {
    const Cond c = nots(cond::Image{"b", "", 24}, 2);
    EXPECT_EQ(cond_to_json(c),
              R"({"type":"not","cond":{"type":"not","cond":{"type":"image","region":"b","thumb":"","tolerance":24}}})");
    auto back = json::parse(cond_to_json_pretty(c));
    ASSERT_TRUE(back.has_value());
    auto c2 = read_cond(*back);
    ASSERT_TRUE(c2.has_value());
    EXPECT_EQ(*c2, c);
}

TEST(CondCopy, NestedNotsAreCopiedDeeply) {
    const Cond original = nots(cond::Var{"v", Cmp::lt, 1}, 3);
    Cond copy = clone_cond(original);
    auto& level1 = *std::get<cond::Not>(copy.v).cond;
    auto& level2 = *std::get<cond::Not>(level1.v).cond;
    auto& level3 = *std::get<cond::Not>(level2.v).cond;
    std::get<cond::Var>(level3.v).name = "changed";
    EXPECT_NE(copy, original);
    EXPECT_EQ(cond_to_json(original),
              R"({"type":"not","cond":{"type":"not","cond":{"type":"not","cond":{"type":"var","name":"v","cmp":"lt","value":1.0}}}})");
}

}  // namespace
}  // namespace vornik
