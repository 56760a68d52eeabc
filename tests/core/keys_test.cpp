#include "core/keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vornik {
namespace {

TEST(KeyTable, HasEveryNameAndPositionOnceInTheFixedOrder) {
    std::set<std::string_view> names, positions;
    for (const auto& row : KEY_TABLE) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_TRUE(positions.insert(row.code.xkb).second) << row.code.xkb;
        EXPECT_NE(row.code.keysym, 0U) << row.name;
    }
    EXPECT_EQ(names.size(), 76U);
    // Spot checks of the order: the first, the last and the rows around the gaps.
    const std::vector<std::pair<std::size_t, std::string_view>> order = {
        {0, "a"},  {10, "b"},     {41, "\\"},    {47, "tab"},  {48, "space"},  {49, "`"}, {50, "delete"},
        {51, "escape"}, {52, "cmd"}, {57, "rightshift"}, {59, "rightcontrol"}, {60, "f5"}, {71, "f1"},
        {75, "up"},
    };
    for (const auto& [index, name] : order) EXPECT_EQ(KEY_TABLE[index].name, name) << index;
}

TEST(KeyCodeForName, LowerCasesFullyAndMatchesExactly) {
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {"space", "SPCE"},
        {"SPACE", "SPCE"},
        {"Space", "SPCE"},
        {"spacebar", std::nullopt},
        {" space", std::nullopt},
        {"Return", "RTRN"},
        {"enter", std::nullopt},
        {"W", "AD02"},
        {"F5", "FK05"},
        {"f13", std::nullopt},
        {"\xE2\x84\xAA", "AC08"},           // the Kelvin sign lower-cases to k
        {"\xC4\xB0", std::nullopt},         // İ lower-cases to two characters, no key
        {"\\", "BKSL"},
        {"`", "TLDE"},
        {"delete", "BKSP"},
        {"cmd", "LWIN"},
        {"RightOption", "RALT"},
        {"CAPSLOCK", "CAPS"},
        {"", std::nullopt},
    };
    for (const auto& [name, xkb] : cases) {
        SCOPED_TRACE(name);
        const auto code = key_code_for_name(name);
        ASSERT_EQ(code.has_value(), xkb.has_value());
        if (xkb) {
            EXPECT_EQ(code->xkb, *xkb);
        }
    }
    EXPECT_EQ(key_code_for_name("space")->keysym, 0x20U);
    EXPECT_EQ(key_code_for_name("left")->keysym, 0xff51U);
}

TEST(KeyNameForCode, GivesTheNameOfAPhysicalPosition) {
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {"LWIN", "cmd"},   {"AC01", "a"},      {"SPCE", "space"}, {"RTSH", "rightshift"},
        {"FK12", "f12"},   {"AB11", std::nullopt}, {"ac01", std::nullopt}, {"FK13", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [xkb, name] : cases) {
        SCOPED_TRACE(xkb);
        EXPECT_EQ(key_name_for_code(xkb), name);
    }
    for (const auto& row : KEY_TABLE) EXPECT_EQ(key_name_for_code(row.code.xkb), row.name);
}

TEST(ModifierFlag, LeftAndRightShareAMaskAndOrdinaryKeysHaveNone) {
    const std::vector<std::pair<std::string, uint64_t>> cases = {
        {"cmd", 0x100000},    {"shift", 0x20000},       {"rightshift", 0x20000},
        {"option", 0x80000},  {"rightoption", 0x80000}, {"control", 0x40000},
        {"rightcontrol", 0x40000}, {"capslock", 0},     {"a", 0},
        {"SHIFT", 0},  // the name must already be lower-cased
        {"", 0},
    };
    for (const auto& [name, mask] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(modifier_flag(name), mask);
    }
}

TEST(CheckStepKeys, ReportsUnknownKeysOfKeyHoldAndReleaseSteps) {
    const std::vector<std::tuple<std::size_t, Step, std::optional<std::string>>> cases = {
        {4, step::Key{"Enter", 80}, "Step 5: unknown key “Enter”"},
        {0, step::Hold{"spacebar"}, "Step 1: unknown key “spacebar”"},
        {9, step::Release{""}, "Step 10: unknown key “”"},
        {0, step::Key{"SPACE", 80}, std::nullopt},
        {0, step::Hold{"Shift"}, std::nullopt},
        {0, step::Release{"\xE2\x84\xAA"}, std::nullopt},
        {0, step::Type{"not a key"}, std::nullopt},
        {0, step::Label{"enter"}, std::nullopt},
    };
    for (const auto& [index, step, message] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(check_step_keys(index, step), message);
    }
}

}  // namespace
}  // namespace vornik
