// The pieces of the clean-up on their own: level names, merging with its
// index map, hints through the map, and invariants over random recordings.
#include <random>

#include "cleanup_test_support.h"

namespace vornik::cleanup_test {
namespace {

TEST(CleanupLevelFromStr, ReadsTheThreeNamesExactly) {
    EXPECT_EQ(cleanup_level_from_str("exact"), CleanupLevel::exact);
    EXPECT_EQ(cleanup_level_from_str("tidy"), CleanupLevel::tidy);
    EXPECT_EQ(cleanup_level_from_str("smart"), CleanupLevel::smart);
    for (const char* bad : {"Exact", "", "smart ", "clever"}) {
        const auto level = cleanup_level_from_str(bad);
        ASSERT_FALSE(level.has_value()) << bad;
        EXPECT_EQ(level.error(), fmt::format("unknown variant `{}`, expected one of `exact`, `tidy`, `smart`", bad));
    }
}

struct MergeCase {
    std::string name;
    std::vector<Step> in;
    std::vector<Step> out;
    std::vector<std::size_t> map;
};

const std::vector<MergeCase> kMergeCases = {
    {"Nothing", {}, {}, {}},
    {"LookWithoutMsCounts120",
     {look(LookDir::right, 10, std::nullopt), look(LookDir::right, 5, 300, 2.0)},
     {look(LookDir::right, 15, 420, 2.0)}, {0, 0}},
    {"LooksWithoutMsOrCross",
     {look(LookDir::up, 1, std::nullopt), look(LookDir::up, 2, std::nullopt)},
     {look(LookDir::up, 3, 240)}, {0, 0}},
    {"CrossesAddUp",
     {look(LookDir::down, 1, 100, -1.5), look(LookDir::down, 2, 100, 4.0), look(LookDir::down, 3, 100)},
     {look(LookDir::down, 6, 300, 2.5)}, {0, 0, 0}},
    {"LooksOfOtherDirectionsStay",
     {look(LookDir::left, 1, 100), look(LookDir::right, 1, 100)},
     {look(LookDir::left, 1, 100), look(LookDir::right, 1, 100)}, {0, 1}},
    {"WaitsAddUp",
     {wait(100), wait(200), click(0.5, 0.5), wait(5)},
     {wait(300), click(0.5, 0.5), wait(5)}, {0, 0, 1, 2}},
    {"ClickJoinsAKeptMultiClick",
     {click(0.5, 0.5, Button::left, 3), click(0.5, 0.5)},
     {click(0.5, 0.5, Button::left, 4)}, {0, 0}},
    {"DoubleClickDoesNotJoin",
     {click(0.5, 0.5), click(0.5, 0.5, Button::left, 2)},
     {click(0.5, 0.5), click(0.5, 0.5, Button::left, 2)}, {0, 1}},
    {"ClicksOnABoxDoNotJoin",
     {step::Click{target::Region{"b"}, Button::left, 1}, step::Click{target::Region{"b"}, Button::left, 1}},
     {step::Click{target::Region{"b"}, Button::left, 1}, step::Click{target::Region{"b"}, Button::left, 1}},
     {0, 1}},
    {"OnlyNeighboursMerge",
     {walk(WalkDir::left, 100), jump(), walk(WalkDir::left, 100), walk(WalkDir::left, 50)},
     {walk(WalkDir::left, 100), jump(), walk(WalkDir::left, 150)}, {0, 1, 2, 2}},
    {"WalksOfOtherDirectionsStay",
     {walk(WalkDir::left, 100), walk(WalkDir::right, 100)},
     {walk(WalkDir::left, 100), walk(WalkDir::right, 100)}, {0, 1}},
};

class MergeLikeSteps : public ::testing::TestWithParam<MergeCase> {};
TEST_P(MergeLikeSteps, MergesNeighboursAndMapsIndexes) {
    const MergeCase& c = GetParam();
    const MergedSteps got = merge_like_steps(c.in);
    EXPECT_TRUE(got.steps == c.out) << "steps:" << describe(got.steps) << "\nexpected:" << describe(c.out);
    EXPECT_EQ(got.map, c.map);
}
INSTANTIATE_TEST_SUITE_P(Table, MergeLikeSteps, ::testing::ValuesIn(kMergeCases),
                         [](const auto& row) { return row.param.name; });

TEST(NextHint, KeepsHintsThatStillPointAtAWaitAndDropsTheRest) {
    // Before merging: click, wait 1000, wait 500, click, click; after: click,
    // wait 1500, click x2 (index 2).
    const std::vector<Step> steps = {click(0.5, 0.5), wait(1500), click(0.5, 0.5, Button::left, 2)};
    const std::vector<std::size_t> map = {0, 1, 1, 2, 2};
    const TextCapture ready = seen("Ready", 1000, {0.5, 0.6, 0.2, 0.1});

    EXPECT_EQ(next_hint({1, ready}, map, steps), (Hint{1, 1500, "Ready", {0.5, 0.6, 0.2, 0.1}}));
    EXPECT_EQ(next_hint({2, ready}, map, steps), (Hint{1, 1500, "Ready", {0.5, 0.6, 0.2, 0.1}}));
    EXPECT_EQ(next_hint({3, ready}, map, steps), std::nullopt);  // now part of a click
    EXPECT_EQ(next_hint({5, ready}, map, steps), std::nullopt);  // past the map
}

// A random recording of plausible input over a few seconds.
std::vector<RecordedItem> random_recording(std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 6), step_ms(0, 900), count(0, 40);
    std::uniform_real_distribution<double> pos(-0.1, 1.1), delta(-60, 60);
    const std::array<const char*, 6> keys = {"w", "space", "e", "3", "f", "shift"};
    std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
    std::vector<RecordedItem> items;
    uint64_t t = 0;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        t += static_cast<uint64_t>(step_ms(rng));
        const uint8_t b = (i % 3 == 0) ? R : L;
        switch (kind(rng)) {
            case 0: items.push_back(mv(t, pos(rng), pos(rng), delta(rng), delta(rng))); break;
            case 1: items.push_back(press(b, t, pos(rng), pos(rng))); break;
            case 2: items.push_back(rel(b, t, pos(rng), pos(rng))); break;
            case 3: items.push_back(down(t, keys[pick(rng)])); break;
            case 4: items.push_back(up(t, keys[pick(rng)])); break;
            case 5: items.push_back(wheel(static_cast<int32_t>(delta(rng)), t)); break;
            default: items.push_back(look_end(t, delta(rng), delta(rng))); break;
        }
    }
    return items;
}

TEST(CleanRecording, HintsPointAtTheirWaitsAndSmartLeavesNothingToMerge) {
    std::mt19937 rng(20261212);
    for (int round = 0; round < 400; ++round) {
        const std::vector<RecordedItem> items = random_recording(rng);
        std::vector<TextCapture> texts;
        for (uint64_t t = 500; t < 20000; t += 1300) texts.push_back(seen(fmt::format("t{}", t), t));
        for (CleanupLevel level : {CleanupLevel::exact, CleanupLevel::tidy, CleanupLevel::smart}) {
            const CleanedRecording got = clean_recording(items, texts, level);
            for (const Hint& h : got.hints) {
                ASSERT_LT(h.index, got.steps.size());
                const auto* w = std::get_if<step::Wait>(&got.steps[h.index].v);
                ASSERT_NE(w, nullptr) << "round " << round << describe(got.steps);
                EXPECT_EQ(w->ms, h.ms);
            }
            for (const Step& s : got.steps) {
                if (const auto* w = std::get_if<step::Wait>(&s.v)) {
                    EXPECT_GT(w->ms, 0u);
                }
            }
            if (level == CleanupLevel::smart) {
                EXPECT_EQ(merge_like_steps(got.steps).steps.size(), got.steps.size()) << describe(got.steps);
            }
        }
    }
}

// Smart is tidy with neighbours merged: the same pauses, the same hints, each
// moved to where its wait ended up. No pause wait ever follows another wait, so
// no hint is lost on the way.
TEST(CleanRecording, SmartIsTidyMergedWithEveryHintKept) {
    std::mt19937 rng(1212);
    std::vector<TextCapture> texts;
    for (uint64_t t = 300; t < 40000; t += 700) texts.push_back(seen(fmt::format("t{}", t), t));
    for (int round = 0; round < 400; ++round) {
        const std::vector<RecordedItem> items = random_recording(rng);
        const CleanedRecording tidy = clean_recording(items, texts, CleanupLevel::tidy);
        const CleanedRecording smart = clean_recording(items, texts, CleanupLevel::smart);
        const MergedSteps merged = merge_like_steps(tidy.steps);
        ASSERT_TRUE(smart.steps == merged.steps) << "round " << round << "\nsmart:" << describe(smart.steps)
                                                 << "\ntidy merged:" << describe(merged.steps);
        ASSERT_EQ(smart.hints.size(), tidy.hints.size()) << "round " << round << describe(tidy.steps);
        for (std::size_t i = 0; i < tidy.hints.size(); ++i) {
            const Hint& t = tidy.hints[i];
            const Hint& s = smart.hints[i];
            EXPECT_EQ(s.index, merged.map[t.index]) << "round " << round;
            EXPECT_EQ(s.ms, t.ms);
            EXPECT_EQ(s.text, t.text);
        }
    }
}

}  // namespace
}  // namespace vornik::cleanup_test
