#include "core/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vornik {
namespace {

struct NumberCase {
    std::string text;
    std::optional<double> expected;
};

TEST(ParseNumberInText, ReadsTheFirstNumberOfRecognisedText) {
    const std::vector<NumberCase> cases = {
        {"1,234", 1234},
        {"1,5", 15},
        {"Coins: 12.5K", 12500},
        {"3.2M views", 3200000},
        {"5B", 5000000000},
        {"5b!", 5000000000},
        {"5km", 5},
        {"5 K", 5},
        {"10K2", 10000},
        {"-7", 7},
        {"+7", 7},
        {".5", 5},
        {"1O0", 100},
        {"50ok", 500000},
        {"12.", 12},
        {"12..", 12},
        {"12.K", 12000},
        {"version 2.0.1", std::nullopt},
        {"1..5", std::nullopt},
        {"no digits here", std::nullopt},
        {"", std::nullopt},
        {",,,", std::nullopt},
        {"o0", 0},           // the run starts at the first digit, not at the o
        {"x5", 5},
        {"5", 5},
        {"0.25", 0.25},
        {"007", 7},
        {"1,000,000", 1000000},
        {"2k", 2000},
        {"2K.", 2000},
        {"2Kb", 2},           // a letter after the suffix makes it a word
        {"2Ké", 2},           // alphabetic beyond ASCII too
        {"2K\xE2\x82\xAC", 2000},  // a euro sign is not alphabetic
        {"2K1", 2000},
        {"7 lives", 7},
        {"4m2", 4000000},
        {"3x", 3},
        {"9\xC3\xA9", 9},    // é after the number is no suffix
        {"5\xE2\x84\xAA", 5},  // the Kelvin sign is not the letter K
        {"Level ۳ 4", 4},    // only ASCII digits count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_number_in_text(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_DOUBLE_EQ(*got, *c.expected);
        }
    }
}

TEST(ParseNumberInText, ReadsToTheNearestDoubleAndOverflowsToInfinity) {
    EXPECT_EQ(parse_number_in_text("0.1"), 0.1);
    EXPECT_EQ(parse_number_in_text("9007199254740993"), 9007199254740992.0);  // ties to even
    const std::string huge = "1" + std::string(400, '0');
    EXPECT_EQ(parse_number_in_text(huge), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_number_in_text(huge + "K"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_number_in_text("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(parse_number_in_text(std::string(400, '9') + ".5"), std::numeric_limits<double>::infinity());
}

TEST(NormalizeWhitespace, CollapsesUnicodeWhiteSpaceAndLowerCases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Play\tNOW \n", "play now"},
        {"", ""},
        {" \t\r\n", ""},
        {"one", "one"},
        {"a\xC2\xA0" "b", "a b"},               // no-break space
        {"a\xE3\x80\x80" "B", "a b"},           // ideographic space
        {"a\xE2\x80\xA8" "b\xC2\x85" "c", "a b c"},  // line separator, next line
        {"a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},  // zero-width space is no White_Space
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ: final sigma
        {"STRASSE \xC3\x9F", "strasse \xC3\x9F"},
        {"\xC4\xB0" "X", "i\xCC\x87x"},         // İ lower-cases to i and a combining dot
        {"\xE2\x84\xAA", "k"},                  // Kelvin sign
        {"a\xFF  B", "a\xFF b"},                // a stray byte is kept, not dropped
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(normalize_whitespace(in), out);
    }
}

TEST(IsBlank, OnlyWhiteSpaceIsBlank) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank("   "));
    EXPECT_TRUE(is_blank("\t\n\xC2\xA0\xE2\x80\x83"));
    EXPECT_FALSE(is_blank(" x "));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
    EXPECT_FALSE(is_blank(" \xFF"));
}

TEST(JoinWords, JoinsEveryItemWithOneSpace) {
    auto item = [](std::string t, float confidence) {
        TextItem i;
        i.text = std::move(t);
        i.confidence = confidence;
        return i;
    };
    EXPECT_EQ(join_words({}), "");
    EXPECT_EQ(join_words({item("Play", 0.9F)}), "Play");
    EXPECT_EQ(join_words({item(" Play ", 0.9F), item("now", 0.0F), item("", 0.5F), item("!", 0.1F)}),
              " Play  now  !");
}

TEST(FindLabelIndex, FindsTheFirstLabelOfExactlyThatName) {
    const std::vector<Step> steps = {step::Jump{},        step::Label{"Start"}, step::Goto{"Start"},
                                     step::Label{"Start "}, step::Label{"Start"}, step::Label{"end"}};
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"Start", 1}, {"Start ", 3}, {"start", std::nullopt}, {" Start", std::nullopt},
        {"end", 5},   {"", std::nullopt},
    };
    for (const auto& [name, index] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find_label_index(steps, name), index);
    }
    EXPECT_EQ(find_label_index({}, "Start"), std::nullopt);
    EXPECT_EQ(find_label_index({step::Goto{"x"}, step::Label{""}}, ""), 1U);
}

TEST(CondLooksAtBox, FollowsNotToAnyDepthAndIgnoresVariables) {
    auto nots = [](Cond c, int depth) {
        for (int i = 0; i < depth; ++i) c = cond::Not{c};
        return c;
    };
    const std::vector<std::tuple<Cond, std::string, bool>> cases = {
        {cond::TextContains{"B", "go"}, "B", true},
        {cond::TextContains{"B", "go"}, "b", false},
        {cond::Number{"B", Cmp::eq, 1}, "B", true},
        {cond::Color{"B", {1, 2, 3}, 4}, "B", true},
        {cond::Image{"B", "", 24}, "B", true},
        {cond::Image{"B ", "", 24}, "B", false},
        {cond::Var{"B", Cmp::eq, 1}, "B", false},
        {nots(cond::Number{"B", Cmp::gt, 2}, 2), "B", true},
        {nots(cond::Number{"B", Cmp::gt, 2}, 2), "C", false},
        {nots(cond::Var{"B", Cmp::gt, 2}, 3), "B", false},
        {nots(cond::TextContains{"B", ""}, 200), "B", true},
    };
    for (const auto& [c, box, expected] : cases) {
        SCOPED_TRACE(box);
        EXPECT_EQ(cond_looks_at_box(c, box), expected);
    }
}

TEST(RecipeOtherApp, NamesOnlyAnotherApplicationThanTheGame) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\t\xC2\xA0", std::nullopt},
        {"Roblox", std::nullopt},
        {"ROBLOX", std::nullopt},
        {"roblox", std::nullopt},
        {" Roblox", " Roblox"},
        {"Roblox ", "Roblox "},
        {"Terminal", "Terminal"},
        {"R\xC3\xB6" "blox", "R\xC3\xB6" "blox"},
    };
    for (const auto& [target, expected] : cases) {
        SCOPED_TRACE(target.value_or("(none)"));
        Recipe r;
        r.target = target;
        EXPECT_EQ(recipe_other_app(r), expected);
    }
}

TEST(LowercaseFull, UsesFullCaseMappingWithoutLocaleRules) {
    EXPECT_EQ(lowercase_full("SPACE"), "space");
    EXPECT_EQ(lowercase_full("\xE2\x84\xAA"), "k");
    EXPECT_EQ(lowercase_full("I"), "i");  // not the Turkish dotless i
    EXPECT_EQ(lowercase_full("\xC3\x84\xC3\x96"), "\xC3\xA4\xC3\xB6");
    EXPECT_EQ(lowercase_full(std::string("A\0B", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace vornik
