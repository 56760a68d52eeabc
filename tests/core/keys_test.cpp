#include "core/keys.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace vornik {
namespace {

TEST(KeyTable, HasEveryNameAndPositionOnceInTheFixedOrder) {
    // The order of the classic virtual key codes; rows are looked up first-match, and the
    // recorder hands these names back, so a swapped pair is a fault even when both exist.
    constexpr std::array<std::string_view, 76> kOrder = {
        "a", "s", "d", "f", "h", "g", "z", "x", "c", "v", "b", "q", "w", "e", "r", "y", "t", "1", "2",
        "3", "4", "6", "5", "=", "9", "7", "-", "8", "0", "]", "o", "u", "[", "i", "p", "return", "l", "j",
        "'", "k", ";", "\\", ",", "/", "n", "m", ".", "tab", "space", "`", "delete", "escape", "cmd", "shift",
        "capslock", "option", "control", "rightshift", "rightoption", "rightcontrol", "f5", "f6", "f7", "f3",
        "f8", "f9", "f11", "f10", "f12", "f4", "f2", "f1", "left", "right", "down", "up",
    };
    std::set<std::string_view> positions;
    for (std::size_t i = 0; i < KEY_TABLE.size(); ++i) {
        const KeyRow& row = KEY_TABLE[i];
        EXPECT_EQ(row.name, kOrder[i]) << i;
        EXPECT_TRUE(positions.insert(row.code.xkb).second) << row.code.xkb;
        EXPECT_NE(row.code.keysym, 0U) << row.name;
        // A printable key's fallback keysym is its own character.
        if (row.name.size() == 1) {
            EXPECT_EQ(row.code.keysym, static_cast<uint32_t>(row.name[0])) << row.name;
        }
    }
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
