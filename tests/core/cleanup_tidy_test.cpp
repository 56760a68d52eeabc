// The "tidy" level: pauses of 700 ms or more become waits rounded to 100 ms,
// game keys become game steps, a short key tapped inside a held key stays one
// step, and only raw motion with the pointer in place glides.
#include <limits>

#include "cleanup_test_support.h"

namespace vornik::cleanup_test {
namespace {

const Rect kBox{0.1, 0.2, 0.3, 0.05};
constexpr uint64_t kEnd = std::numeric_limits<uint64_t>::max();

const std::vector<CleanupCase> kTidyCases = {
    {"EmptyRecording", {}, {}, {}, {}},

    // ---- clicks against drags
    {"MovedPressOf100msClicksAtReleasePoint",
     {press(L, 0, 0.5, 0.5), rel(L, 100, 0.52, 0.5)}, {},
     {click(0.52, 0.5)}, {}},
    {"MovedPressOf400msClicks",
     {press(L, 0, 0.5, 0.5), rel(L, 400, 0.52, 0.5)}, {},
     {click(0.52, 0.5)}, {}},
    {"MovedPressOf401msDrags",
     {press(L, 0, 0.5, 0.5), rel(L, 401, 0.52, 0.5)}, {},
     {drag(0.5, 0.5, 0.52, 0.5, 401)}, {}},
    {"ReleaseWithoutPressIsIgnored",
     {rel(L, 100, 0.5, 0.5)}, {},
     {}, {}},

    // ---- right-button looks
    {"RightDragRightTurns14Degrees",
     {press(R, 0, 0.5, 0.5), rel(R, 300, 0.55, 0.5)}, {},
     {look(LookDir::right, 14, 300)}, {}},
    {"LookWithCross",
     {press(R, 0, 0.5, 0.5), look_end(250, 47, 4.7)}, {},
     {look(LookDir::right, 10, 250, 1.0)}, {}},
    {"LookWithoutCross",
     {press(R, 0, 0.5, 0.5), look_end(250, 47, -4.2)}, {},
     {look(LookDir::right, 10, 250)}, {}},

    // ---- glides: 30 raw points while the pointer stays in place
    {"StillPointerWith29PointsLeavesNothing",
     {mv(0, 0.5, 0.5, 10, 0), mv(100, 0.5, 0.5, 10, 0), mv(200, 0.5, 0.5, 9, 0)}, {},
     {}, {}},
    {"StillPointerWith30PointsGlides",
     {mv(0, 0.5, 0.5, 10, -5), mv(100, 0.5, 0.5, 5, -10)}, {},
     {glide(15, -15, 100)}, {}},
    {"PointerTravelOf001LeavesNothing",
     {mv(0, 0, 0.5, 20, 0), mv(100, 0.01, 0.5, 20, 0)}, {},
     {}, {}},
    {"PointerTravelJustUnder001Glides",
     {mv(0, 0, 0.5, 20, 0), mv(100, 0.0099, 0.5, 20, 0)}, {},
     {glide(40, 0, 100)}, {}},
    {"Moves300msApartAddUp",
     {mv(0, 0.5, 0.5, 20, 0), mv(300, 0.5, 0.5, 20, 0)}, {},
     {glide(40, 0, 300)}, {}},
    {"Moves301msApartDoNotAddUp",
     {mv(0, 0.5, 0.5, 20, 0), mv(301, 0.5, 0.5, 20, 0)}, {},
     {}, {}},

    // ---- keys mapped to game steps
    {"GameKeysBecomeGameSteps",
     seq({tap("w", 0, 260), tap("s", 400, 449), tap("a", 600, 650), tap("d", 800, 1000),
          tap("space", 1100, 1150), tap("e", 1200, 1250), tap("3", 1300, 1350), tap("f", 1400, 1480),
          tap("0", 1500, 1550), tap("9", 1600, 1650)}),
     {},
     {walk(WalkDir::forward, 300), walk(WalkDir::back, 0), walk(WalkDir::left, 100),
      walk(WalkDir::right, 200), jump(), interact(), tool(3), key("f", 80), tool(0), tool(9)},
     {}},
    {"WalkRoundsToHundredsHalfUp",
     seq({tap("w", 0, 249), tap("w", 300, 550)}), {},
     {walk(WalkDir::forward, 200), walk(WalkDir::forward, 300)}, {}},

    // ---- a key tapped inside a held key
    {"JumpInsideHeldWalkKey",
     {down(0, "w"), down(400, "space"), up(500, "space"), up(1000, "w")}, {},
     {hold("w"), wait(400), jump(), wait(520), let_go("w")}, {}},
    {"TapOf250msIsOneStep",
     {down(0, "w"), down(400, "space"), up(650, "space"), up(1000, "w")}, {},
     {hold("w"), wait(400), jump(), wait(520), let_go("w")}, {}},
    {"TapOf251msIsHoldAndRelease",
     {down(0, "w"), down(400, "space"), up(651, "space"), up(1000, "w")}, {},
     {hold("w"), wait(400), hold("space"), wait(250), let_go("space"), wait(350), let_go("w")}, {}},
    {"OverlapWithoutEnclosingIsHoldAndRelease",
     {down(0, "shift"), down(200, "space"), up(300, "shift"), up(400, "space")}, {},
     {hold("shift"), wait(200), hold("space"), wait(100), let_go("shift"), wait(100), let_go("space")},
     {}},
    {"KeyUpInTheMsItWentDownDuringADragIsReleasedAfterItsHold",
     {press(L, 0, 0.2, 0.2), down(200, "f"), up(200, "f"), rel(L, 1000, 0.6, 0.6)}, {},
     {drag(0.2, 0.2, 0.6, 0.6, 1000), hold("f"), let_go("f")}, {}},
    {"WalkTappedInsideHeldKey",
     {down(0, "shift"), down(300, "w"), up(420, "w"), up(1000, "shift")}, {},
     {hold("shift"), wait(300), walk(WalkDir::forward, 100), wait(600), let_go("shift")}, {}},

    // ---- inside a group, the next step waits for the one before to have run its course:
    // tool 60 ms, interact 80, a key its hold, a look its ms and 150
    {"ToolRunsFor60msInAGroup",
     seq({{down(0, "shift")}, tap("3", 100, 180), {wheel(1, 1000), up(3000, "shift")}}), {},
     {hold("shift"), wait(100), tool(3), wait(840), scroll(1), wait(2000), let_go("shift")}, {}},
    {"InteractRunsFor80msInAGroup",
     seq({{down(0, "shift")}, tap("e", 100, 180), {wheel(1, 1000), up(3000, "shift")}}), {},
     {hold("shift"), wait(100), interact(), wait(820), scroll(1), wait(2000), let_go("shift")}, {}},
    {"KeyRunsForItsHoldInAGroup",
     seq({{down(0, "shift")}, tap("q", 100, 230), {wheel(1, 1000), up(3000, "shift")}}), {},
     {hold("shift"), wait(100), key("q", 130), wait(770), scroll(1), wait(2000), let_go("shift")}, {}},
    {"LookRunsForItsMsAnd150InAGroup",
     {down(0, "shift"), press(R, 100, 0.5, 0.5), look_end(400, 47, 0), wheel(1, 1000), up(3000, "shift")},
     {},
     {hold("shift"), wait(100), look(LookDir::right, 10, 300), wait(450), scroll(1), wait(2000),
      let_go("shift")},
     {}},

    // ---- overlapping entries: 60 ms slack, in-group waits of 20 ms rounded to 10
    {"EntryStarting61msBeforeGroupEndJoins",
     {down(0, "f"), press(L, 139, 0.5, 0.5), rel(L, 160, 0.5, 0.5), up(200, "f")}, {},
     {hold("f"), wait(140), click(0.5, 0.5), let_go("f")}, {}},
    {"EntryStarting60msBeforeGroupEndStaysApart",
     {down(0, "f"), press(L, 140, 0.5, 0.5), rel(L, 160, 0.5, 0.5), up(200, "f")}, {},
     {key("f", 200), click(0.5, 0.5)}, {}},
    {"InGroupGapOf19msIsDropped",
     {down(0, "f"), press(L, 19, 0.5, 0.5), rel(L, 19, 0.5, 0.5), up(500, "f")}, {},
     {hold("f"), click(0.5, 0.5), wait(350), let_go("f")}, {}},
    {"InGroupGapOf20msIsKept",
     {down(0, "f"), press(L, 20, 0.5, 0.5), rel(L, 20, 0.5, 0.5), up(500, "f")}, {},
     {hold("f"), wait(20), click(0.5, 0.5), wait(350), let_go("f")}, {}},
    {"InGroupGapsRoundToTensHalfUp",
     {down(0, "f"), press(L, 24, 0.5, 0.5), rel(L, 24, 0.5, 0.5), press(L, 199, 0.6, 0.6),
      rel(L, 210, 0.6, 0.6), up(500, "f")},
     {},
     {hold("f"), wait(20), click(0.5, 0.5), wait(50), click(0.6, 0.6), wait(170), let_go("f")}, {}},
    {"NearTheEndOfTheClockNothingWraps",
     {down(kEnd - 200, "f"), press(L, kEnd - 100, 0.5, 0.5), rel(L, kEnd - 90, 0.5, 0.5), up(kEnd, "f")},
     {},
     {hold("f"), wait(100), click(0.5, 0.5), let_go("f")}, {}},

    // ---- pauses
    {"PausesFrom700msRoundedToHundreds",
     seq({lclick(0, 50, 0.1, 0.1), lclick(800, 820, 0.2, 0.2), lclick(1519, 1530, 0.3, 0.3),
          lclick(2230, 2240, 0.4, 0.4), lclick(2989, 3000, 0.5, 0.5)}),
     {},
     {click(0.1, 0.1), wait(800), click(0.2, 0.2), click(0.3, 0.3), wait(700), click(0.4, 0.4),
      wait(700), click(0.5, 0.5)},
     {}},
    {"NoLeadingWait",
     lclick(2000, 2050, 0.5, 0.5), {},
     {click(0.5, 0.5)}, {}},
    {"ClicksAtOnePointAreNotMerged",
     seq({lclick(0, 50, 0.5, 0.5), lclick(150, 200, 0.5, 0.5)}), {},
     {click(0.5, 0.5), click(0.5, 0.5)}, {}},

    // ---- hints
    {"NoHintWithoutLeadingWait",
     lclick(2000, 2050, 0.5, 0.5), {seen("Start", 2100)},
     {click(0.5, 0.5)}, {}},
    {"TextNearTheActionAfterAPauseGivesAHint",
     seq({lclick(0, 50, 0.2, 0.2), lclick(1050, 1070, 0.5, 0.5)}), {seen("Ready", 1850)},
     {click(0.2, 0.2), wait(1000), click(0.5, 0.5)}, {{1, 1000, "Ready", kBox}}},
    {"TextsOutsideReachAreSkippedForTheFirstInside",
     seq({lclick(0, 50, 0.2, 0.2), lclick(1050, 1070, 0.5, 0.5)}),
     {seen("Early", 249), seen("Late", 1851), seen("Go", 250)},
     {click(0.2, 0.2), wait(1000), click(0.5, 0.5)}, {{1, 1000, "Go", kBox}}},
    {"EachPauseGetsItsOwnHint",
     seq({lclick(0, 50, 0.2, 0.2), lclick(1050, 1070, 0.5, 0.5), lclick(2170, 2180, 0.6, 0.6)}),
     {seen("A", 1100), seen("B", 2200)},
     {click(0.2, 0.2), wait(1000), click(0.5, 0.5), wait(1100), click(0.6, 0.6)},
     {{1, 1000, "A", kBox}, {3, 1100, "B", kBox}}},
    {"ShortPauseGetsNoHint",
     seq({lclick(0, 50, 0.2, 0.2), lclick(749, 760, 0.5, 0.5)}), {seen("Ready", 750)},
     {click(0.2, 0.2), click(0.5, 0.5)}, {}},
};

class TidyCleanup : public ::testing::TestWithParam<CleanupCase> {};
TEST_P(TidyCleanup, GivesTheTidiedSteps) { expect_cleaned(GetParam(), CleanupLevel::tidy); }
INSTANTIATE_TEST_SUITE_P(Table, TidyCleanup, ::testing::ValuesIn(kTidyCases), case_name);

}  // namespace
}  // namespace vornik::cleanup_test
