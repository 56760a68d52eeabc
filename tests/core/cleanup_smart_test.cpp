// The "smart" level: tidy, then neighbouring like steps merge and hints follow
// their waits to the merged positions.
#include "cleanup_test_support.h"

namespace vornik::cleanup_test {
namespace {

const Rect kBox{0.1, 0.2, 0.3, 0.05};

const std::vector<CleanupCase> kSmartCases = {
    {"EmptyRecording", {}, {}, {}, {}},

    // ---- clicks
    {"TwoClicksAtOnePointBecomeADoubleClick",
     seq({lclick(0, 50, 0.5, 0.5), lclick(150, 200, 0.505, 0.5)}), {},
     {click(0.5, 0.5, Button::left, 2)}, {}},
    {"ThreeClicksBecomeATripleClick",
     seq({lclick(0, 50, 0.5, 0.5), lclick(150, 200, 0.5, 0.5), lclick(300, 350, 0.5, 0.5)}), {},
     {click(0.5, 0.5, Button::left, 3)}, {}},
    {"ClicksAHundredthApartStaySeparate",
     seq({lclick(0, 50, 0, 0.5), lclick(150, 200, 0.01, 0.5)}), {},
     {click(0, 0.5), click(0.01, 0.5)}, {}},
    {"ClicksJustUnderAHundredthApartMerge",
     seq({lclick(0, 50, 0, 0.5), lclick(150, 200, 0.0099, 0.5)}), {},
     {click(0, 0.5, Button::left, 2)}, {}},
    {"ClicksOfDifferentButtonsStaySeparate",
     {press(L, 0, 0.5, 0.5), rel(L, 50, 0.5, 0.5), press(R, 150, 0.5, 0.5), rel(R, 200, 0.5, 0.5)}, {},
     {click(0.5, 0.5), click(0.5, 0.5, Button::right)}, {}},
    {"ClicksAcrossAPauseStaySeparate",
     seq({lclick(0, 50, 0.5, 0.5), lclick(1050, 1100, 0.5, 0.5)}), {},
     {click(0.5, 0.5), wait(1000), click(0.5, 0.5)}, {}},

    // ---- walks and looks
    {"WalksOfOneDirectionAddUp",
     seq({tap("w", 0, 300), tap("w", 400, 600), tap("s", 700, 800)}), {},
     {walk(WalkDir::forward, 500), walk(WalkDir::back, 100)}, {}},
    {"LooksOfOneDirectionAddUp",
     {press(R, 0, 0.5, 0.5), look_end(200, 47, 0), press(R, 300, 0.5, 0.5), look_end(600, 23.5, 4.7),
      press(R, 700, 0.5, 0.5), look_end(900, -47, 0)},
     {},
     {look(LookDir::right, 15, 500, 1.0), look(LookDir::left, 10, 200)}, {}},
    {"JumpInsideHeldWalkKey",
     {down(0, "w"), down(400, "space"), up(500, "space"), up(1000, "w")}, {},
     {hold("w"), wait(400), jump(), wait(520), let_go("w")}, {}},

    // ---- what smart shares with tidy
    {"NoLeadingWaitAndNoHintForIt",
     seq({lclick(2000, 2050, 0.5, 0.5), lclick(2100, 2150, 0.5, 0.5)}), {seen("Start", 2000)},
     {click(0.5, 0.5, Button::left, 2)}, {}},
    {"MovedPressOf401msDragsAndDoesNotMergeWithAClick",
     {press(L, 0, 0.5, 0.5), rel(L, 401, 0.52, 0.5), press(L, 500, 0.52, 0.5), rel(L, 550, 0.52, 0.5)},
     {},
     {drag(0.5, 0.5, 0.52, 0.5, 401), click(0.52, 0.5)}, {}},
    {"StillPointerWith30PointsGlides",
     {mv(0, 0.5, 0.5, 10, -5), mv(100, 0.5, 0.5, 5, -10), mv(200, 0.5, 0.5, 0, 0)}, {},
     {glide(15, -15, 200)}, {}},

    // ---- hints through the merge
    {"HintsFollowTheirWaitsPastAMerge",
     seq({lclick(0, 50, 0.2, 0.2), lclick(1050, 1070, 0.5, 0.5), lclick(1200, 1220, 0.5, 0.5),
          lclick(2300, 2320, 0.8, 0.8)}),
     {seen("Ready", 1100), seen("Done", 2350)},
     {click(0.2, 0.2), wait(1000), click(0.5, 0.5, Button::left, 2), wait(1100), click(0.8, 0.8)},
     {{1, 1000, "Ready", kBox}, {3, 1100, "Done", kBox}}},
    {"WalkMergeMovesTheHintIndex",
     seq({tap("w", 0, 300), tap("w", 400, 600), lclick(1600, 1650, 0.5, 0.5)}),
     {seen("Open", 1700)},
     {walk(WalkDir::forward, 500), wait(1000), click(0.5, 0.5)},
     {{1, 1000, "Open", kBox}}},
};

class SmartCleanup : public ::testing::TestWithParam<CleanupCase> {};
TEST_P(SmartCleanup, GivesTheMergedSteps) { expect_cleaned(GetParam(), CleanupLevel::smart); }
INSTANTIATE_TEST_SUITE_P(Table, SmartCleanup, ::testing::ValuesIn(kSmartCases), case_name);

}  // namespace
}  // namespace vornik::cleanup_test
