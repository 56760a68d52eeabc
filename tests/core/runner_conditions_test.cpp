// Conditions answer true, false or cannot check (none).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/conditions.h"
#include "fake_host.h"

namespace vornik {
namespace {

using namespace fakes::names;

const Region kBox{"B", 0.1, 0.2, 0.3, 0.1, false};
const Region kSame{"Same", 0.1, 0.2, 0.3, 0.1, false};  // the same rectangle, another name
const Region kBlank{"Blank", 0.5, 0.5, 0.1, 0.1, false};
const Region kGone{"Gone", 0.7, 0.7, 0.1, 0.1, false};  // the host cannot read it

class Conditions : public ::testing::Test {
protected:
    Conditions() {
        recipe.regions = {kBox, kSame, kBlank, kGone};
        host.set_text(kBox.rect(), "Let’s go!");
        host.texts[FakeHost::key_of(kBlank.rect())] = {};
        host.colors[FakeHost::key_of(kBox.rect())] = {100, 150, 200};
        host.thumbs[FakeHost::key_of(kBox.rect())] = std::vector<uint8_t>(1728, 10);
    }
    std::optional<bool> eval(const Cond& c) {
        Runner r = Runner::for_check(host, recipe);
        r.vars = vars;
        return eval_cond(r, c);
    }
    static std::string hex(size_t bytes, const std::string& pair) {
        std::string s;
        for (size_t i = 0; i < bytes; ++i) s += pair;
        return s;
    }
    FakeHost host;
    Recipe recipe;
    std::map<std::string, double, std::less<>> vars;
};

struct Case {
    const char* name;
    Cond cond;
    std::optional<bool> answer;
};

TEST_F(Conditions, EveryKind) {
    const std::optional<bool> none;
    const Case cases[] = {
        {"text in any case", cond::TextContains{"B", "GO"}, true},
        {"text missing", cond::TextContains{"B", "stop"}, false},
        {"empty text is always contained", cond::TextContains{"B", ""}, true},
        {"empty text on an unreadable box", cond::TextContains{"Gone", ""}, none},
        {"no words", cond::TextContains{"Blank", "go"}, false},
        {"unknown box", cond::TextContains{"Nope", "go"}, none},
        {"number without a number", cond::Number{"B", Cmp::eq, 5}, none},
        {"number on no words", cond::Number{"Blank", Cmp::eq, 0}, none},
        {"var never set is 0", cond::Var{"never", Cmp::lt, 1}, true},
        {"var set", cond::Var{"gold", Cmp::ge, 12.5}, true},
        {"colour within tolerance", cond::Color{"B", {124, 126, 176}, 24}, true},
        {"colour one channel off", cond::Color{"B", {100, 150, 225}, 24}, false},
        {"colour exact with tolerance 0", cond::Color{"B", {100, 150, 200}, 0}, true},
        {"colour unreadable", cond::Color{"Gone", {0, 0, 0}, 255}, none},
        {"colour unknown box", cond::Color{"Nope", {0, 0, 0}, 255}, none},
        {"picture equal", cond::Image{"B", hex(1728, "0a"), 0}, true},
        {"picture upper-case hex", cond::Image{"B", hex(1728, "0A"), 0}, true},
        {"picture mean difference at tolerance", cond::Image{"B", hex(1728, "22"), 24}, true},
        {"picture mean difference over it", cond::Image{"B", hex(1728, "23"), 24}, false},
        // The mean difference is a whole number, rounded down: 24.5 and 24.9994 count as 24.
        {"picture mean 24.5 rounds down", cond::Image{"B", hex(864, "2223"), 24}, true},
        {"picture mean just under 25 rounds down", cond::Image{"B", "22" + hex(1727, "23"), 24}, true},
        {"picture mean 24.5 over 23", cond::Image{"B", hex(864, "2223"), 23}, false},
        {"picture odd length", cond::Image{"B", hex(1727, "0a") + "0", 255}, none},
        {"picture not hex", cond::Image{"B", "zz" + hex(1727, "0a"), 255}, none},
        {"picture other size", cond::Image{"B", hex(100, "0a"), 255}, none},
        {"picture none saved", cond::Image{"B", "", 255}, none},
        {"not of true", cond::Not{Cond{cond::TextContains{"B", "go"}}}, false},
        {"not of false", cond::Not{Cond{cond::TextContains{"B", "stop"}}}, true},
        {"not of cannot check", cond::Not{Cond{cond::TextContains{"Nope", "go"}}}, none},
    };
    vars["gold"] = 12.5;
    for (const Case& c : cases) EXPECT_EQ(eval(c.cond), c.answer) << c.name;
}

TEST_F(Conditions, NumbersFromTheBoxText) {
    struct Row {
        const char* text;
        Cmp cmp;
        double value;
        std::optional<bool> answer;
    };
    const Row rows[] = {
        {"x5", Cmp::eq, 5, true},        {"five", Cmp::eq, 5, std::nullopt},
        {"Coins: 12.5K", Cmp::ge, 12500, true}, {"1,234", Cmp::lt, 1234, false},
        {"HP 30", Cmp::ne, 30, false},
    };
    for (const Row& row : rows) {
        host.set_text(kBox.rect(), row.text);
        EXPECT_EQ(eval(cond::Number{"B", row.cmp, row.value}), row.answer) << row.text;
    }
}

TEST_F(Conditions, WatcherReadsTheLiveWatcherAndBoxesShareOneReading) {
    Runner r = Runner::for_check(host, recipe);
    r.in_watcher = true;
    const Cond go = cond::TextContains{"B", "go"};
    EXPECT_EQ(eval_cond(r, go), std::nullopt);  // the first look registers the box
    EXPECT_EQ(eval_cond(r, go), true);
    EXPECT_EQ(eval_cond(r, cond::TextContains{"Same", "go"}), true);
    EXPECT_EQ(host.reads, 0u);  // no recognition on the run thread
    // Colours are captured even in a watcher.
    EXPECT_EQ(eval_cond(r, cond::Color{"B", {100, 150, 200}, 0}), true);
    EXPECT_EQ(host.reads, 1u);
}

TEST(CompareOp, NanIsFalseForAllButNe) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Cmp c : {Cmp::lt, Cmp::le, Cmp::eq, Cmp::ge, Cmp::gt}) {
        EXPECT_FALSE(compare_op(c, nan, 1));
        EXPECT_FALSE(compare_op(c, 1, nan));
    }
    EXPECT_TRUE(compare_op(Cmp::ne, nan, nan));
    struct Row {
        Cmp cmp;
        bool less, equal, greater;  // 1 vs 2, 2 vs 2, 3 vs 2
    };
    const Row rows[] = {{Cmp::lt, true, false, false}, {Cmp::le, true, true, false},
                        {Cmp::eq, false, true, false}, {Cmp::ne, true, false, true},
                        {Cmp::ge, false, true, true},  {Cmp::gt, false, false, true}};
    for (const Row& row : rows) {
        EXPECT_EQ(compare_op(row.cmp, 1, 2), row.less);
        EXPECT_EQ(compare_op(row.cmp, 2, 2), row.equal);
        EXPECT_EQ(compare_op(row.cmp, 3, 2), row.greater);
    }
}

TEST(BoxText, JoinsEveryItemAndDropsReadingFailures) {
    FakeHost host;
    Recipe recipe;
    recipe.regions = {kBox, kGone};
    host.texts[FakeHost::key_of(kBox.rect())] = {TextItem{"Gold", 0, 0, 0, 0, 0.1f},
                                                 TextItem{" 12 ", 0, 0, 0, 0, 0.9f}};
    Runner r = Runner::for_check(host, recipe);
    EXPECT_EQ(box_text(r, "B"), "Gold  12 ");
    EXPECT_EQ(box_text(r, "Gone"), std::nullopt);
    EXPECT_EQ(box_text(r, "b"), std::nullopt);  // names are compared byte for byte
}

}  // namespace
}  // namespace vornik
