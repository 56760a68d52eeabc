// Reading recipe records: the error texts and positions of each kind of failure, in the
// three reading contexts (JSON text, parsed argument, body of a tagged record), and the
// accepted forms (defaults, array forms, kind positions, one-word values).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <variant>

#include "core/json.h"
#include "core/recipe_json.h"

namespace vornik {
namespace {

struct ReadCase {
    const char* label;
    std::string input;
    std::string error;  // display form
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

std::string nested_nots(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += R"({"type":"not","cond":)";
    s += R"({"type":"var","name":"v","cmp":"lt","value":1})";
    s += std::string(static_cast<std::size_t>(depth), '}');
    return s;
}

// ---- JSON text ---------------------------------------------------------------------

class TextRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TextRead, FailsWithTheTextAndPosition) {
    auto r = recipe_from_json(GetParam().input);
    ASSERT_FALSE(r.has_value()) << GetParam().input;
    EXPECT_EQ(r.error().display(), GetParam().error) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    MissingFields, TextRead,
    ::testing::Values(
        ReadCase{"recipe_without_name", R"({"steps":[]})", "missing field `name` at line 1 column 12"},
        ReadCase{"recipe_without_steps", R"({"name":"a"})", "missing field `steps` at line 1 column 12"},
        ReadCase{"name_reported_before_steps", R"({})", "missing field `name` at line 1 column 2"},
        ReadCase{"goto_step_without_label", R"({"name":"a","steps":[{"kind":"goto"}]})",
                 "missing field `label` at line 1 column 37"},
        ReadCase{"region_target_with_region_key",
                 R"({"name":"a","steps":[{"kind":"click","target":{"type":"region","region":"r"}}]})",
                 "missing field `name` at line 1 column 78"},
        ReadCase{"watcher_without_then",
                 R"({"name":"a","steps":[],"watchers":[{"cond":{"type":"var","name":"v","cmp":"lt","value":1}}]})",
                 "missing field `then` at line 1 column 90"},
        ReadCase{"case_without_then", R"({"name":"a","steps":[{"kind":"switch","region":"r","cases":[{"contains":"x"}]}]})",
                 "missing field `then` at line 1 column 79"},
        ReadCase{"box_without_w", R"({"name":"a","regions":[{"name":"r","x":0,"y":0,"h":1}],"steps":[]})",
                 "missing field `w` at line 1 column 53"},
        ReadCase{"box_without_x_and_h_names_x", R"({"name":"a","regions":[{"name":"r","y":0,"w":1}],"steps":[]})",
                 "missing field `x` at line 1 column 47"},
        ReadCase{"box_name_before_its_rect", R"({"name":"a","regions":[{"x":0}],"steps":[]})",
                 "missing field `name` at line 1 column 30"},
        ReadCase{"step_without_kind", R"({"name":"a","steps":[{"type":"wait"}]})",
                 "missing field `kind` at line 1 column 36"},
        ReadCase{"flow_without_type",
                 R"({"name":"a","steps":[],"watchers":[{"cond":{"type":"var","name":"v","cmp":"lt","value":1},"then":{"label":"x"}}]})",
                 "missing field `type` at line 1 column 110"}));

INSTANTIATE_TEST_SUITE_P(
    DuplicateFields, TextRead,
    ::testing::Values(
        ReadCase{"recipe_name_twice", R"({"name":"a","steps":[],"name":"b"})",
                 "duplicate field `name` at line 1 column 29"},
        ReadCase{"step_field_twice_after_the_step", R"({"name":"a","steps":[{"kind":"wait","ms":1,"ms":2}]})",
                 "duplicate field `ms` at line 1 column 51"},
        // Tagged records and boxes are taken in whole first: their errors point past them.
        ReadCase{"tag_twice_past_the_step", R"({"name":"a","steps":[{"kind":"wait","kind":"wait","ms":1}]})",
                 "duplicate field `kind` at line 1 column 57"},
        ReadCase{"box_rect_field_twice", R"({"name":"a","regions":[{"name":"r","x":0,"y":0,"w":1,"h":1,"y":2}],"steps":[]})",
                 "duplicate field `y` at line 1 column 65"},
        ReadCase{"box_name_twice_past_the_box", R"({"name":"a","regions":[{"name":"r","name":"s"}],"steps":[]})",
                 "duplicate field `name` at line 1 column 46"}));

INSTANTIATE_TEST_SUITE_P(
    UnknownVariants, TextRead,
    ::testing::Values(
        ReadCase{"kind_with_a_capital", R"({"name":"a","steps":[{"kind":"Click"}]})",
                 "unknown variant `Click`, expected one of `label`, `click`, `click_text`, `drag`, `key`, "
                 "`hold`, `release`, `type`, `enter`, `scroll`, `walk`, `jump`, `look`, `glide`, `tool`, "
                 "`interact`, `wait`, `wait_until`, `read`, `if`, `switch`, `set_var`, `add_var`, `goto`, "
                 "`repeat`, `notify`, `stop` at line 1 column 37"},
        ReadCase{"flow_type",
                 R"({"name":"a","steps":[],"watchers":[{"cond":{"type":"var","name":"v","cmp":"lt","value":1},"then":{"type":"jump"}}]})",
                 "unknown variant `jump`, expected one of `next`, `goto`, `stop` at line 1 column 112"},
        ReadCase{"button_of_two_words",
                 R"({"name":"a","steps":[{"kind":"click","target":{"type":"at","x":1,"y":1},"button":"middle"}]})",
                 "unknown variant `middle`, expected `left` or `right` at line 1 column 91"},
        ReadCase{"cmp", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"var","name":"v","cmp":"gte","value":1}}]})",
                 "unknown variant `gte`, expected one of `lt`, `le`, `eq`, `ne`, `ge`, `gt` at line 1 column 90"},
        ReadCase{"cmp_as_single_key", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"var","name":"v","cmp":{"xx":null},"value":1}}]})",
                 "unknown variant `xx`, expected one of `lt`, `le`, `eq`, `ne`, `ge`, `gt` at line 1 column 96"},
        ReadCase{"walk_dir", R"({"name":"a","steps":[{"kind":"walk","dir":"up","ms":1}]})",
                 "unknown variant `up`, expected one of `forward`, `back`, `left`, `right` at line 1 column 55"},
        ReadCase{"look_dir", R"({"name":"a","steps":[{"kind":"look","dir":"forward","degrees":1}]})",
                 "unknown variant `forward`, expected one of `left`, `right`, `up`, `down` at line 1 column 65"}));

INSTANTIATE_TEST_SUITE_P(
    InvalidTypes, TextRead,
    ::testing::Values(
        ReadCase{"limits_null", R"({"name":"a","steps":[],"limits":null})",
                 "invalid type: null, expected struct Limits at line 1 column 36"},
        ReadCase{"integer_for_text", R"({"name":1,"steps":[]})",
                 "invalid type: integer `1`, expected a string at line 1 column 9"},
        ReadCase{"object_for_list_points_before_it", R"({"name":"a","steps":{}})",
                 "invalid type: map, expected a sequence at line 1 column 20"},
        ReadCase{"boolean_for_text", R"({"name":"a","steps":[],"target":true})",
                 "invalid type: boolean `true`, expected a string at line 1 column 36"},
        ReadCase{"string_for_boolean", R"({"name":"a","steps":[{"kind":"enter","name":"v","submit":"yes"}]})",
                 "invalid type: string \"yes\", expected a boolean at line 1 column 64"},
        ReadCase{"whole_float_for_u64",
                 R"({"name":"a","steps":[],"watchers":[{"cond":{"type":"var","name":"v","cmp":"lt","value":1},"then":{"type":"next"},"every_ms":1000.0}]})",
                 "invalid type: floating point `1000.0`, expected u64 at line 1 column 130"},
        ReadCase{"fraction_for_u64", R"({"name":"a","steps":[{"kind":"wait","ms":1.5}]})",
                 "invalid type: floating point `1.5`, expected u64 at line 1 column 46"},
        ReadCase{"exponent_for_u64", R"({"name":"a","steps":[{"kind":"wait","ms":1e3}]})",
                 "invalid type: floating point `1000.0`, expected u64 at line 1 column 46"},
        ReadCase{"integer_too_large_for_u64", R"({"name":"a","steps":[{"kind":"wait","ms":18446744073709551616}]})",
                 "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 63"},
        ReadCase{"string_for_f64", R"({"name":"a","steps":[{"kind":"set_var","name":"v","value":"2"}]})",
                 "invalid type: string \"2\", expected f64 at line 1 column 63"},
        ReadCase{"null_for_text", R"({"name":"a","steps":[{"kind":"type","text":null}]})",
                 "invalid type: null, expected a string at line 1 column 49"},
        ReadCase{"array_for_text", R"({"name":"a","steps":[{"kind":"type","text":["x"]}]})",
                 "invalid type: sequence, expected a string at line 1 column 50"},
        ReadCase{"object_for_text", R"({"name":"a","steps":[{"kind":"notify","message":{"a":1}}]})",
                 "invalid type: map, expected a string at line 1 column 57"},
        ReadCase{"string_found_part_escapes_quotes", R"({"name":"a","steps":[{"kind":"wait","ms":"5 \"s\" \\"}]})",
                 "invalid type: string \"5 \\\"s\\\" \\\\\", expected u64 at line 1 column 55"},
        ReadCase{"number_for_step", R"({"name":"a","steps":[5]})",
                 "invalid type: integer `5`, expected internally tagged enum Step at line 1 column 22"},
        ReadCase{"string_for_step", R"({"name":"a","steps":["wait"]})",
                 "invalid type: string \"wait\", expected internally tagged enum Step at line 1 column 27"},
        ReadCase{"bare_flow_text",
                 R"({"name":"a","steps":[],"watchers":[{"cond":{"type":"var","name":"v","cmp":"lt","value":1},"then":"next"}]})",
                 "invalid type: string \"next\", expected internally tagged enum Flow at line 1 column 103"},
        ReadCase{"kind_position_in_a_list", R"({"name":"a","steps":[{"kind":5}]})",
                 "invalid type: integer `5`, expected variant identifier at line 1 column 31"},
        ReadCase{"null_kind", R"({"name":"a","steps":[{"kind":null}]})",
                 "invalid type: null, expected variant identifier at line 1 column 34"},
        ReadCase{"kind_position_in_a_watcher",
                 R"({"name":"a","steps":[],"watchers":[{"cond":{"type":5},"then":{"type":"next"}}]})",
                 "invalid type: integer `5`, expected variant identifier at line 1 column 53"},
        ReadCase{"box_as_text", R"({"name":"a","regions":["r"],"steps":[]})",
                 "invalid type: string \"r\", expected struct Region at line 1 column 26"},
        ReadCase{"box_as_array", R"({"name":"a","regions":[["r",0,0,1,1]],"steps":[]})",
                 "invalid type: sequence, expected struct Region at line 1 column 23"},
        ReadCase{"box_rect_text_after_the_box", R"({"name":"a","regions":[{"name":"r","x":"0","y":0,"w":1,"h":1}],"steps":[]})",
                 "invalid type: string \"0\", expected f64 at line 1 column 61"},
        ReadCase{"box_flag_past_the_box", R"({"name":"a","regions":[{"name":"r","x":0,"y":0,"w":1,"h":1,"while_present":1}],"steps":[]})",
                 "invalid type: integer `1`, expected a boolean at line 1 column 77"},
        ReadCase{"box_name_past_the_box", R"({"name":"a","regions":[{"x":0,"name":7,"y":0,"w":1,"h":1}],"steps":[]})",
                 "invalid type: integer `7`, expected a string at line 1 column 57"},
        ReadCase{"rgb_text", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"color","region":"r","rgb":"red"}}]})",
                 "invalid type: string \"red\", expected an array of length 3 at line 1 column 84"},
        ReadCase{"cmp_number", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"var","name":"v","cmp":5,"value":1}}]})",
                 "invalid type: integer `5`, expected string or map at line 1 column 86"},
        ReadCase{"cmp_with_a_value", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"var","name":"v","cmp":{"ge":1},"value":1}}]})",
                 "invalid type: integer `1`, expected unit at line 1 column 93"}));

INSTANTIATE_TEST_SUITE_P(
    InvalidValuesAndLengths, TextRead,
    ::testing::Values(
        ReadCase{"cmp_two_keys", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"var","name":"v","cmp":{"ge":null,"le":null},"value":1}}]})",
                 "invalid value: map, expected map with a single key at line 1 column 106"},
        ReadCase{"cmp_no_key", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"var","name":"v","cmp":{},"value":1}}]})",
                 "invalid value: map, expected map with a single key at line 1 column 87"},
        ReadCase{"negative_u32", R"({"name":"a","steps":[],"version":-1})",
                 "invalid value: integer `-1`, expected u32 at line 1 column 35"},
        ReadCase{"too_large_u32", R"({"name":"a","steps":[],"version":4294967296})",
                 "invalid value: integer `4294967296`, expected u32 at line 1 column 43"},
        ReadCase{"slot_256", R"({"name":"a","steps":[{"kind":"tool","slot":256}]})",
                 "invalid value: integer `256`, expected u8 at line 1 column 48"},
        ReadCase{"slot_minus_1", R"({"name":"a","steps":[{"kind":"tool","slot":-1}]})",
                 "invalid value: integer `-1`, expected u8 at line 1 column 47"},
        ReadCase{"dy_above_i32", R"({"name":"a","steps":[{"kind":"scroll","dy":2147483648}]})",
                 "invalid value: integer `2147483648`, expected i32 at line 1 column 55"},
        ReadCase{"dy_below_i32", R"({"name":"a","steps":[{"kind":"scroll","dy":-2147483649}]})",
                 "invalid value: integer `-2147483649`, expected i32 at line 1 column 56"},
        ReadCase{"rgb_256", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"color","region":"r","rgb":[1,2,256]}}]})",
                 "invalid value: integer `256`, expected u8 at line 1 column 88"},
        ReadCase{"tolerance_300", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"color","region":"r","rgb":[1,2,3],"tolerance":300}}]})",
                 "invalid value: integer `300`, expected u8 at line 1 column 102"},
        ReadCase{"rgb_two_numbers", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"color","region":"r","rgb":[1,2]}}]})",
                 "invalid length 2, expected an array of length 3 at line 1 column 84"},
        ReadCase{"rgb_four_numbers", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"color","region":"r","rgb":[1,2,3,4]}}]})",
                 "invalid length 4, expected 3 elements in sequence at line 1 column 88"},
        ReadCase{"kind_position_6_of_cond", R"({"name":"a","steps":[{"kind":"if","cond":{"type":6}}]})",
                 "invalid value: integer `6`, expected variant index 0 <= i < 6 at line 1 column 53"},
        ReadCase{"kind_position_3_of_flow", R"({"name":"a","steps":[{"kind":"if","cond":{"type":"var","name":"v","cmp":"lt","value":1},"then":{"type":3}}]})",
                 "invalid value: integer `3`, expected variant index 0 <= i < 3 at line 1 column 107"},
        ReadCase{"negative_kind_position", R"({"name":"a","steps":[{"kind":"click","target":{"type":-1}}]})",
                 "invalid type: integer `-1`, expected variant identifier at line 1 column 59"}));

INSTANTIATE_TEST_SUITE_P(
    ArrayForms, TextRead,
    ::testing::Values(
        ReadCase{"recipe_with_version_and_name", R"([1,"a"])",
                 "invalid length 4, expected struct Recipe with 7 elements at line 1 column 7"},
        ReadCase{"empty_recipe_array", R"([])", "invalid length 1, expected struct Recipe with 7 elements at line 1 column 2"},
        ReadCase{"extra_element_in_text", R"([1,"a",null,[],[],[],{},9])", "trailing characters at line 1 column 25"},
        ReadCase{"limits_of_two", R"({"name":"a","steps":[],"limits":[null,5]})",
                 "invalid length 2, expected struct Limits with 3 elements at line 1 column 40"},
        ReadCase{"watcher_of_one", R"({"name":"a","steps":[],"watchers":[[["var","v","lt",1]]]})",
                 "invalid length 1, expected struct Watcher with 4 elements at line 1 column 55"},
        ReadCase{"empty_step_array", R"({"name":"a","steps":[[]]})", "missing field `kind` at line 1 column 23"},
        ReadCase{"goto_without_label", R"({"name":"a","steps":[["goto"]]})",
                 "invalid length 0, expected struct variant Step::Goto with 1 element at line 1 column 30"},
        ReadCase{"goto_with_two", R"({"name":"a","steps":[["goto","x","y"]]})",
                 "invalid length 2, expected 1 element in sequence at line 1 column 38"},
        // Optional fields may be left off the end; the fields before them may not.
        ReadCase{"look_without_degrees", R"({"name":"a","steps":[["look","up"]]})",
                 "invalid length 1, expected struct variant Step::Look with 4 elements at line 1 column 35"},
        ReadCase{"limits_without_stall", R"({"name":"a","steps":[],"limits":[null,null]})",
                 "invalid length 2, expected struct Limits with 3 elements at line 1 column 43"},
        ReadCase{"jump_with_one", R"({"name":"a","steps":[["jump",1]]})",
                 "invalid length 1, expected 0 elements in sequence at line 1 column 32"},
        ReadCase{"at_target_of_one", R"({"name":"a","steps":[["click",["at",1]]]})",
                 "invalid length 1, expected struct variant Target::At with 2 elements at line 1 column 40"},
        ReadCase{"case_of_one", R"({"name":"a","steps":[["switch","r",[["x"]]]]})",
                 "invalid length 1, expected struct Case with 2 elements at line 1 column 44"},
        ReadCase{"text_condition_of_one", R"({"name":"a","steps":[["if",["not",["text_contains","r"]]]]})",
                 "invalid length 1, expected struct variant Cond::TextContains with 2 elements at line 1 column 58"}));

INSTANTIATE_TEST_SUITE_P(
    PositionsAndSyntax, TextRead,
    ::testing::Values(
        ReadCase{"error_in_third_step_after_its_object",
                 "{\"name\":\"a\",\"steps\":[\n {\"kind\":\"wait\",\"ms\":1},\n {\"kind\":\"wait\",\"ms\":2},\n"
                 " {\"kind\":\"wait\"} ,\n {\"kind\":\"jump\"}\n]}",
                 "missing field `ms` at line 5 column 1"},
        // Taken in whole first, so the bad literal comes before the unknown kind.
        ReadCase{"syntax_error_inside_a_step_of_unknown_kind", R"({"name":"n","steps":[{"kind":"bogus","x":tru}]})",
                 "expected ident at line 1 column 45"},
        ReadCase{"unknown_kind_past_the_step_in_pretty_text",
                 "{\"name\": \"n\",\n \"steps\": [\n  {\n   \"kind\": \"bogus\",\n   \"x\": 1\n  }\n ]\n}",
                 "unknown variant `bogus`, expected one of `label`, `click`, `click_text`, `drag`, `key`, "
                 "`hold`, `release`, `type`, `enter`, `scroll`, `walk`, `jump`, `look`, `glide`, `tool`, "
                 "`interact`, `wait`, `wait_until`, `read`, `if`, `switch`, `set_var`, `add_var`, `goto`, "
                 "`repeat`, `notify`, `stop` at line 6 column 3"},
        ReadCase{"error_in_box_after_its_object", "{\"name\":\"a\",\n \"steps\":[],\n \"regions\":[{\"name\":\"r\",\n \"x\":0}  ]}",
                 "missing field `y` at line 4 column 7"},
        ReadCase{"trailing_comma_in_step", R"({"name":"a","steps":[{"kind":"jump",}]})", "trailing comma at line 1 column 37"},
        ReadCase{"skipped_array_with_trailing_comma", R"({"name":"a","steps":[],"x":[1,]})", "expected value at line 1 column 31"},
        ReadCase{"skipped_object_with_trailing_comma", R"({"name":"a","steps":[],"x":{"a":1,}})",
                 "key must be a string at line 1 column 35"},
        // The reader stops past a control character in a string it keeps, before it in one it skips.
        ReadCase{"control_character_in_a_name", "{\"name\":\"a\x01\",\"steps\":[]}",
                 "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        ReadCase{"control_character_in_a_skipped_value", "{\"name\":\"a\",\"x\":\"a\x01\",\"steps\":[]}",
                 "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18"},
        ReadCase{"minus_zero_is_no_unsigned_integer", R"({"version":-0,"name":"a","steps":[]})",
                 "invalid type: floating point `-0.0`, expected u32 at line 1 column 13"},
        ReadCase{"unfinished_recipe", R"({"name":"a","steps":[])", "EOF while parsing an object at line 1 column 22"},
        ReadCase{"second_value", R"({"name":"a","steps":[]} {})", "trailing characters at line 1 column 25"},
        ReadCase{"empty_text", "", "EOF while parsing a value at line 1 column 0"},
        ReadCase{"deep_skipped_value", R"({"name":"a","steps":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}",
                 "recursion limit exceeded at line 1 column 154"},
        ReadCase{"nots_200_deep", R"({"name":"a","steps":[],"watchers":[{"then":{"type":"next"},"cond":)" + nested_nots(200) + "}]}",
                 "recursion limit exceeded at line 1 column 2671"}));

TEST(TextReadAccepts, SkippedValuesAreCheckedForFormOnly) {
    // A number too large for a double is only an error where it is read.
    EXPECT_TRUE(recipe_from_json(R"({"name":"a","steps":[],"x":1e999})").has_value());
    // A lone surrogate escape is only an error in a string that is kept.
    EXPECT_TRUE(recipe_from_json(R"({"name":"a","steps":[],"x":"\udc00"})").has_value());
    EXPECT_FALSE(recipe_from_json(R"({"name":"\udc00","steps":[]})").has_value());
}

TEST(TextReadAccepts, NotsUpToTheNestingLimit) {
    // The recipe, the watcher list, the watcher and the innermost condition take 4 levels.
    const auto at = [](int nots) {
        return R"({"name":"a","steps":[],"watchers":[{"then":{"type":"next"},"cond":)" + nested_nots(nots) + "}]}";
    };
    auto ok = recipe_from_json(at(123));
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
    auto too_deep = recipe_from_json(at(124));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
}

// The worst nesting for a reader that copies what it buffers: not conditions as deep as a
// file may nest them, around a condition that carries almost all of 4 MiB.
std::string heavy_nested_recipe() {
    constexpr int kNots = 123;
    std::string s = R"({"name":"a","steps":[],"watchers":[{"then":{"type":"next"},"cond":)";
    for (int i = 0; i < kNots; ++i) s += R"({"type":"not","cond":)";
    s += R"({"type":"var","name":"v","cmp":"lt","value":1,"pad":")";
    s += std::string(4 * 1024 * 1024 - 4096, 'x');
    s += "\"}" + std::string(kNots, '}') + "}]}";
    return s;
}

int nots_around_var(const Cond& c) {
    int depth = 0;
    const Cond* at = &c;
    while (const auto* n = std::get_if<cond::Not>(&at->v)) {
        ++depth;
        at = &*n->cond;
    }
    return std::holds_alternative<cond::Var>(at->v) ? depth : -1;
}

// Reading takes memory in proportion to the text, whatever the nesting: the worst case reads
// in a child whose address space may grow by 256 MiB only (copying each level's members once
// per level needs about 500 MiB). Under AddressSanitizer, whose shadow memory a limit on the
// address space breaks, only the result is checked.
TEST(TextReadAccepts, DeepNotsAroundALargeConditionReadInLinearMemory) {
    const std::string text = heavy_nested_recipe();
    ASSERT_LT(text.size(), 4U * 1024 * 1024);
    const auto read_is_right = [&] {
        auto r = recipe_from_json(text);
        return r && r->watchers.size() == 1 && nots_around_var(r->watchers[0].cond) == 123;
    };
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(read_is_right());
#else
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                             (rlim_t{256} << 20);
        const rlimit lim{limit, limit};
        if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
        try {
            _exit(read_is_right() ? 0 : 1);
        } catch (const std::bad_alloc&) {
            _exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result, 2: out of memory, 3: no limit set";
#endif
}

// ---- parsed arguments --------------------------------------------------------------

class ArgRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ArgRead, FailsWithoutPosition) {
    auto v = json::parse(GetParam().input);
    ASSERT_TRUE(v.has_value()) << GetParam().input;
    auto r = read_recipe_arg(*v);
    ASSERT_FALSE(r.has_value()) << GetParam().input;
    EXPECT_EQ(r.error().display(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Recipe, ArgRead,
    ::testing::Values(
        ReadCase{"missing_name", R"({"steps":[]})", "missing field `name`"},
        ReadCase{"extra_element", R"([1,"a",null,[],[],[],{},9])", "invalid length 8, expected fewer elements in array"},
        ReadCase{"extra_limit", R"({"name":"a","steps":[],"limits":[1,2,3,4]})",
                 "invalid length 4, expected fewer elements in array"},
        ReadCase{"extra_in_tagged_record", R"({"name":"a","steps":[["goto","x","y"]]})",
                 "invalid length 2, expected 1 element in sequence"},
        ReadCase{"kind_position_of_a_step", R"({"name":"a","steps":[{"kind":0}]})",
                 "invalid type: integer `0`, expected variant identifier"},
        ReadCase{"kind_position_of_a_watcher_condition",
                 R"({"name":"a","steps":[],"watchers":[{"cond":{"type":2,"name":"v","cmp":"lt","value":1},"then":{"type":"next"}}]})",
                 "invalid type: integer `2`, expected variant identifier"},
        ReadCase{"box_as_array", R"({"name":"a","regions":[["r",0,0,1,1]],"steps":[]})",
                 "invalid type: sequence, expected struct Region"},
        ReadCase{"whole_float_version", R"({"name":"a","steps":[],"version":1.0})",
                 "invalid type: floating point `1.0`, expected u32"},
        ReadCase{"recipe_as_text", R"("recipe")", "invalid type: string \"recipe\", expected struct Recipe"}));

TEST(ArgReadAccepts, KindPositionInsideATaggedRecord) {
    auto v = json::parse(R"({"name":"a","steps":[{"kind":"if","cond":{"type":5,"cond":{"type":2,"name":"v","cmp":"lt","value":1}},"then":{"type":1,"label":"x"}}]})");
    ASSERT_TRUE(v.has_value());
    auto r = read_recipe_arg(*v);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    const auto& s = std::get<step::If>(r->steps[0].v);
    const auto& inner = std::get<cond::Not>(s.cond.v);
    EXPECT_EQ(std::get<cond::Var>(inner.cond->v).name, "v");
    EXPECT_EQ(std::get<flow::Goto>(s.then).label, "x");
}

TEST(ArgReadAccepts, ArgumentsDeeperThanTheLimitDoNotParse) {
    auto v = json::parse(R"({"name":"a","steps":[{"kind":"if","cond":)" + nested_nots(130) + "}]}");
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, "recursion limit exceeded");
}

// ---- cond and rect arguments -------------------------------------------------------

struct ArgCase {
    std::string input;
    std::string result;  // compact form, or the error's display form
};

class CondArg : public ::testing::TestWithParam<ArgCase> {};

TEST_P(CondArg, ReadsOrFails) {
    auto v = json::parse(GetParam().input);
    ASSERT_TRUE(v.has_value());
    auto c = read_cond(*v);
    EXPECT_EQ(c ? cond_to_json(*c) : c.error().display(), GetParam().result) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CondArg,
    ::testing::Values(
        ArgCase{R"({"cond":{"value":2,"cmp":"ge","name":"v","type":"var"},"type":"not"})",
                R"({"type":"not","cond":{"type":"var","name":"v","cmp":"ge","value":2.0}})"},
        ArgCase{R"({"type":"not","cond":{"type":2,"name":"v","cmp":{"ge":null},"value":2}})",
                R"({"type":"not","cond":{"type":"var","name":"v","cmp":"ge","value":2.0}})"},
        ArgCase{R"({"type":"image","region":"r","thumb":""})", R"({"type":"image","region":"r","thumb":"","tolerance":24})"},
        ArgCase{R"(["color","r",[1,2,3]])", R"({"type":"color","region":"r","rgb":[1,2,3],"tolerance":24})"},
        ArgCase{R"({"type":5,"cond":{"type":2}})", "invalid type: integer `5`, expected variant identifier"},
        ArgCase{R"("not")", "invalid type: string \"not\", expected internally tagged enum Cond"},
        ArgCase{R"({"region":"r"})", "missing field `type`"},
        ArgCase{R"(["var","v","lt",1,2])", "invalid length 4, expected 3 elements in sequence"},
        ArgCase{R"({"type":"text","region":"r"})",
                "unknown variant `text`, expected one of `text_contains`, `number`, `var`, `color`, `image`, `not`"}));

class RectArg : public ::testing::TestWithParam<ArgCase> {};

TEST_P(RectArg, ReadsOrFails) {
    auto v = json::parse(GetParam().input);
    ASSERT_TRUE(v.has_value());
    auto r = read_rect_arg(*v);
    std::string out;
    if (r) {
        json::Object o;
        write_rect_entry(*r, o);
        out = json::to_compact(json::Value(std::move(o)));
    } else {
        out = r.error().display();
    }
    EXPECT_EQ(out, GetParam().result) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RectArg,
    ::testing::Values(ArgCase{R"([0.1,0.2,0.3,0.4])", R"({"rect":{"x":0.1,"y":0.2,"w":0.3,"h":0.4}})"},
                      ArgCase{R"({"h":4,"w":3,"y":2,"x":1,"z":"skipped"})", R"({"rect":{"x":1.0,"y":2.0,"w":3.0,"h":4.0}})"},
                      ArgCase{R"([1,2,3])", "invalid length 3, expected struct Rect with 4 elements"},
                      ArgCase{R"([1,2,3,4,5])", "invalid length 5, expected fewer elements in array"},
                      ArgCase{R"({"y":2,"h":4})", "missing field `x`"},
                      ArgCase{R"({"x":1,"y":2,"h":4})", "missing field `w`"},
                      ArgCase{R"({"x":"1","y":2,"w":3,"h":4})", "invalid type: string \"1\", expected f64"},
                      ArgCase{R"("box")", "invalid type: string \"box\", expected struct Rect"},
                      ArgCase{R"(null)", "invalid type: null, expected struct Rect"}));

// ---- accepted forms and defaults ---------------------------------------------------

Recipe read_ok(const std::string& text) {
    auto r = recipe_from_json(text);
    EXPECT_TRUE(r.has_value()) << text << "\n" << (r ? "" : r.error().display());
    return r ? *r : Recipe{};
}

TEST(RecipeDefaults, NameAndStepsOnly) {
    const Recipe r = read_ok(R"({"name":"a","steps":[]})");
    EXPECT_EQ(r.version, 1u);
    EXPECT_FALSE(r.target.has_value());
    EXPECT_TRUE(r.regions.empty());
    EXPECT_TRUE(r.watchers.empty());
    EXPECT_EQ(r.limits, (Limits{7200, 500, 600}));
}

TEST(RecipeDefaults, LimitsObjectIsNotCompletedFromTheDefaults) {
    EXPECT_EQ(read_ok(R"({"name":"a","steps":[],"limits":{"max_loops":10}})").limits,
              (Limits{std::nullopt, 10, std::nullopt}));
    EXPECT_EQ(read_ok(R"({"name":"a","steps":[],"limits":{}})").limits, Limits{});
    EXPECT_EQ(read_ok(R"({"name":"a","steps":[],"limits":{"stall_s":null,"max_runtime_s":5}})").limits,
              (Limits{5, std::nullopt, std::nullopt}));
}

TEST(RecipeDefaults, TargetNullIsNoneAndEmptyTextIsATarget) {
    EXPECT_FALSE(read_ok(R"({"name":"a","steps":[],"target":null})").target.has_value());
    EXPECT_EQ(read_ok(R"({"name":"a","steps":[],"target":""})").target, std::optional<std::string>(""));
    EXPECT_EQ(read_ok(R"({"name":"a","steps":[],"version":3})").version, 3u);
}

TEST(RecipeDefaults, StepAndRecordDefaults) {
    const Recipe r = read_ok(R"({"name":"a","regions":[{"name":"b","x":0,"y":0,"w":1,"h":1}],"steps":[
        {"kind":"key","key":"e"}, {"kind":"click","target":{"type":"region","name":"b"}},
        {"kind":"drag","from":{"type":"at","x":0,"y":0},"to":{"type":"at","x":1,"y":1}},
        {"kind":"wait_until","cond":{"type":"color","region":"b","rgb":[1,2,3]},"timeout_ms":9},
        {"kind":"enter","name":"v"}, {"kind":"click_text","region":"b","text":"t"},
        {"kind":"if","cond":{"type":"image","region":"b","thumb":""},"on_fail":{"retries":2}},
        {"kind":"repeat","label":"l","times":null}, {"kind":"look","dir":"up","degrees":2},
        {"kind":"stop"}, {"kind":"jump","x":1,"y":[2]}, {"type":"ignored","kind":"set_var","value":2,"name":"v"}],
        "watchers":[{"cond":{"type":"var","name":"v","cmp":"lt","value":1},"then":{"type":"stop"}}]})");
    ASSERT_EQ(r.steps.size(), 12u);
    EXPECT_EQ(std::get<step::Key>(r.steps[0].v).hold_ms, 80u);
    const auto& click = std::get<step::Click>(r.steps[1].v);
    EXPECT_EQ(click.button, Button::left);
    EXPECT_EQ(click.count, 1u);
    EXPECT_EQ(std::get<step::Drag>(r.steps[2].v).ms, 250u);
    const auto& wu = std::get<step::WaitUntil>(r.steps[3].v);
    EXPECT_EQ(wu.every_ms, 500u);
    EXPECT_EQ(std::get<cond::Color>(wu.cond.v).tolerance, 24);
    EXPECT_EQ(std::get<step::Enter>(r.steps[4].v), (step::Enter{"v", 0, false}));
    EXPECT_EQ(std::get<step::ClickText>(r.steps[5].v).timeout_ms, 5000u);
    const auto& if_step = std::get<step::If>(r.steps[6].v);
    EXPECT_EQ(if_step.then, Flow{flow::Next{}});
    EXPECT_EQ(if_step.otherwise, Flow{flow::Next{}});
    EXPECT_EQ(if_step.on_fail, (Fail{2, flow::Next{}}));
    EXPECT_FALSE(std::get<step::Repeat>(r.steps[7].v).times.has_value());
    EXPECT_EQ(std::get<step::Look>(r.steps[8].v), (step::Look{LookDir::up, 2.0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(std::get<step::Stop>(r.steps[9].v).message.has_value());
    EXPECT_TRUE(std::holds_alternative<step::Jump>(r.steps[10].v));
    EXPECT_EQ(std::get<step::SetVar>(r.steps[11].v).value, 2.0);
    EXPECT_EQ(r.watchers[0].every_ms, 1000u);
    EXPECT_EQ(r.watchers[0].cooldown_ms, 30000u);
    EXPECT_EQ(r.watchers[0].then, Flow{flow::Stop{}});
}

TEST(RecipeForms, ArrayFormReadsLikeTheObject) {
    const Recipe from_array = read_ok(R"([1,"a",null,[],[["wait",5],["goto","x"],["look","up",5,null,null],["stop",null],["repeat","l",null],
        ["if",["not",["var","v",{"ge":null},1]],[1,"l"],[2,null]]]])");
    // Elements left off the end take their defaults, none for optional fields.
    const Recipe short_array = read_ok(R"([1,"a",null,[],[["wait",5],["goto","x"],["look","up",5],["stop"],["repeat","l"],
        ["if",["not",["var","v",{"ge":null},1]],[1,"l"],[2]]]])");
    const Recipe from_object = read_ok(R"({"name":"a","steps":[{"kind":"wait","ms":5},{"kind":"goto","label":"x"},
        {"kind":"look","dir":"up","degrees":5},{"kind":"stop"},{"kind":"repeat","label":"l"},
        {"kind":"if","cond":{"type":"not","cond":{"type":"var","name":"v","cmp":"ge","value":1}},
         "then":{"type":"goto","label":"l"},"otherwise":{"type":"stop","message":null}}]})");
    EXPECT_EQ(from_array, from_object);
    EXPECT_EQ(short_array, from_object);
    EXPECT_EQ(from_array.limits, Limits::defaults());
}

TEST(RecipeForms, TagKeyMayComeLast) {
    EXPECT_EQ(read_ok(R"({"name":"a","steps":[{"target":{"y":2,"x":1,"type":"at"},"count":2,"kind":"click"}]})"),
              read_ok(R"({"name":"a","steps":[{"kind":"click","target":{"type":"at","x":1,"y":2},"count":2}]})"));
}

TEST(RecipeForms, FlowNextSkipsFurtherKeys) {
    const Recipe r = read_ok(R"({"name":"a","steps":[],"watchers":[{"cond":{"type":"var","name":"v","cmp":"lt","value":1},
        "then":{"type":"next","label":"x","extra":[1,{"a":2}]}}]})");
    EXPECT_EQ(r.watchers[0].then, Flow{flow::Next{}});
}

TEST(RecipeForms, BoxWithWhilePresentAndUnknownKeys) {
    const Recipe r = read_ok(R"({"name":"a","regions":[{"h":4,"while_present":true,"note":"x","w":3,"name":"b","y":2,"x":1}],"steps":[]})");
    ASSERT_EQ(r.regions.size(), 1u);
    EXPECT_EQ(r.regions[0], (Region{"b", 1, 2, 3, 4, true}));
}

}  // namespace
}  // namespace vornik
