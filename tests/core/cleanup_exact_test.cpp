// The "exact" level: every pause of 50 ms or more is a wait to the ms, every
// key is a plain key step, overlapping keys become hold and release.
#include "cleanup_test_support.h"

namespace vornik::cleanup_test {
namespace {

const Rect kBox{0.1, 0.2, 0.3, 0.05};

const std::vector<CleanupCase> kExactCases = {
    {"EmptyRecording", {}, {}, {}, {}},

    // ---- clicks against drags
    {"StillPressClicksAtReleasePoint",
     {press(L, 0, 0.3, 0.3), rel(L, 2000, 0.305, 0.3)}, {},
     {click(0.305, 0.3)}, {}},
    {"MovedLeftPressOf400msClicks",
     {press(L, 0, 0, 0.5), rel(L, 400, 0.012, 0.5)}, {},
     {click(0.012, 0.5)}, {}},
    {"MovedLeftPressOf401msDrags",
     {press(L, 0, 0, 0.5), rel(L, 401, 0.012, 0.5)}, {},
     {drag(0, 0.5, 0.012, 0.5, 401)}, {}},
    {"JustUnderClickSlopStaysAClick",
     {press(L, 0, 0, 0.5), rel(L, 1000, 0.0119, 0.5)}, {},
     {click(0.0119, 0.5)}, {}},
    {"ReleaseOfOtherButtonDropsThePress",
     {press(L, 0, 0.5, 0.5), rel(R, 100, 0.5, 0.5), rel(L, 200, 0.5, 0.5)}, {},
     {}, {}},
    {"MovesDuringAPressAreIgnored",
     {press(L, 0, 0.5, 0.5), mv(100, 0.6, 0.5, 50, 0), rel(L, 200, 0.5, 0.5)}, {},
     {click(0.5, 0.5)}, {}},
    {"ReleaseStampedBeforePressClicks",
     {press(L, 500, 0, 0.5), rel(L, 400, 0.5, 0.5)}, {},
     {wait(500), click(0.5, 0.5)}, {}},

    // ---- right-button looks
    {"RightDragRightTurns14Degrees",
     {press(R, 0, 0.5, 0.5), rel(R, 300, 0.55, 0.5)}, {},
     {look(LookDir::right, 14, 300)}, {}},
    {"RightDragUpTurns27Degrees",
     {press(R, 0, 0.5, 0.5), rel(R, 200, 0.5, 0.4)}, {},
     {look(LookDir::up, 27, 200)}, {}},
    {"RightDragTieTurnsSideways",
     {press(R, 0, 0.5, 0.5), rel(R, 100, 0.25, 0.75)}, {},
     {look(LookDir::left, 68, 100)}, {}},
    {"RightPressWithoutMovingClicksRight",
     {press(R, 0, 0.5, 0.5), rel(R, 100, 0.5, 0.5)}, {},
     {click(0.5, 0.5, Button::right)}, {}},
    {"LookWithSmallCrossLeavesItOut",
     {press(R, 0, 0.5, 0.5), look_end(500, -47, 4.2)}, {},
     {look(LookDir::left, 10, 500)}, {}},
    {"LookWithCrossOfOneKeepsIt",
     {press(R, 0, 0.5, 0.5), look_end(500, -47, 4.7)}, {},
     {look(LookDir::left, 10, 500, 1.0)}, {}},
    {"UpwardLookWithNegativeCross",
     {press(R, 0, 0.5, 0.5), look_end(400, -9.4, -47)}, {},
     {look(LookDir::up, 10, 400, -2.0)}, {}},
    {"LookWithoutPressIsIgnored",
     {look_end(500, 47, 0)}, {},
     {}, {}},

    // ---- glides: any raw travel of 4 points, wherever the pointer went
    {"MovesOfFourPointsGlide",
     {mv(0, 0.5, 0.5, 1, 0), mv(100, 0.6, 0.5, 1, -1), mv(200, 0.7, 0.5, 1, 0)}, {},
     {glide(3, -1, 200)}, {}},
    {"MovesUnderFourPointsLeaveNothing",
     {mv(0, 0.5, 0.5, 1, 0), mv(100, 0.6, 0.5, 1, -0.9), mv(200, 0.7, 0.5, 1, 0)}, {},
     {}, {}},
    {"SingleMoveGlidesForAtLeast16ms",
     {mv(0, 0.5, 0.5, 10, 0)}, {},
     {glide(10, 0, 16)}, {}},
    {"Moves300msApartAreOneRun",
     {mv(0, 0.5, 0.5, 4, 0), mv(300, 0.5, 0.5, 4, 0)}, {},
     {glide(8, 0, 300)}, {}},
    {"Moves301msApartStartANewRun",
     {mv(0, 0.5, 0.5, 4, 0), mv(301, 0.5, 0.5, 4, 0)}, {},
     {glide(4, 0, 16), wait(301), glide(4, 0, 16)}, {}},
    {"ScrollDoesNotBreakAMoveRun",
     {mv(0, 0.5, 0.5, 2, 0), wheel(3, 100), mv(200, 0.5, 0.5, 2, 0)}, {},
     {glide(4, 0, 200), scroll(3)}, {}},
    {"PressClosesTheMoveRun",
     {mv(0, 0.5, 0.5, 5, 0), press(L, 100, 0.5, 0.5), rel(L, 150, 0.5, 0.5)}, {},
     {glide(5, 0, 16), wait(100), click(0.5, 0.5)}, {}},

    // ---- keys stay keys
    {"GameKeysArePlainKeys",
     seq({tap("w", 0, 260), tap("space", 400, 500), tap("1", 600, 650), tap("e", 700, 780)}), {},
     {key("w", 260), wait(140), key("space", 100), wait(100), key("1", 50), wait(50), key("e", 80)}, {}},
    {"GapOf49msIsNoWait",
     seq({tap("f", 0, 100), tap("g", 149, 200)}), {},
     {key("f", 100), key("g", 51)}, {}},
    {"ZeroLengthKeyHoldsOneMs",
     tap("f", 0, 0), {},
     {key("f", 1)}, {}},
    {"KeyUpStampedBeforeDownHoldsOneMs",
     {down(300, "f"), up(200, "f")}, {},
     {wait(300), key("f", 1)}, {}},
    {"AutoRepeatDownsAreIgnored",
     {down(0, "w"), down(100, "w"), down(200, "w"), up(260, "w")}, {},
     {key("w", 260)}, {}},
    {"UnmatchedKeyUpAndKeyStillDownLeaveNothing",
     {up(0, "f"), down(100, "g")}, {},
     {}, {}},

    // ---- overlapping entries
    {"KeyTappedInsideHeldKeyIsHoldAndRelease",
     {down(0, "w"), down(400, "space"), up(500, "space"), up(1000, "w")}, {},
     {hold("w"), wait(400), hold("space"), wait(100), let_go("space"), wait(500), let_go("w")}, {}},
    {"ReleaseGoesFirstAtTheSameMs",
     {down(0, "f"), down(0, "h"), up(200, "f"), down(200, "g"), up(300, "g"), up(400, "h")}, {},
     {hold("f"), hold("h"), wait(200), let_go("f"), hold("g"), wait(100), let_go("g"), wait(100),
      let_go("h")}, {}},
    {"ClickInsideHeldKey",
     {down(0, "f"), press(L, 100, 0.5, 0.5), rel(L, 150, 0.5, 0.5), up(300, "f")}, {},
     {hold("f"), wait(100), click(0.5, 0.5), wait(70), let_go("f")}, {}},
    {"ClickDurationRunsPastTheKeyRelease",
     {down(0, "f"), press(L, 100, 0.5, 0.5), rel(L, 120, 0.5, 0.5), up(150, "f")}, {},
     {hold("f"), wait(100), click(0.5, 0.5), let_go("f")}, {}},
    {"EarlierReleaseDoesNotPullTheCursorBack",
     {down(0, "f"), down(0, "h"), press(L, 100, 0.5, 0.5), rel(L, 120, 0.5, 0.5), up(150, "f"),
      up(300, "h")},
     {},
     {hold("f"), hold("h"), wait(100), click(0.5, 0.5), let_go("f"), wait(70), let_go("h")}, {}},
    {"KeyUpInTheMsItWentDownIsReleasedAfterItsHold",
     {down(0, "f"), down(200, "g"), up(200, "g"), up(500, "f")}, {},
     {hold("f"), wait(200), hold("g"), let_go("g"), wait(300), let_go("f")}, {}},
    {"EntriesJustTouchingAreSeparate",
     seq({tap("f", 0, 200), lclick(200, 250, 0.5, 0.5)}), {},
     {key("f", 200), click(0.5, 0.5)}, {}},

    // ---- leading waits
    {"FirstActionAt50msGetsALeadingWait",
     lclick(50, 60, 0.5, 0.5), {},
     {wait(50), click(0.5, 0.5)}, {}},
    {"FirstActionAt49msGetsNone",
     lclick(49, 60, 0.5, 0.5), {},
     {click(0.5, 0.5)}, {}},
    {"FirstActionTwoSecondsIn",
     lclick(2000, 2050, 0.5, 0.5), {},
     {wait(2000), click(0.5, 0.5)}, {}},

    // ---- hints
    {"LeadingWaitGetsAHint",
     lclick(2000, 2050, 0.5, 0.5), {seen("Start", 2100)},
     {wait(2000), click(0.5, 0.5)}, {{0, 2000, "Start", kBox}}},
    {"TextSeen800msAfterTheActionGivesAHint",
     seq({lclick(0, 50, 0.2, 0.2), lclick(1050, 1100, 0.5, 0.5)}), {seen("Ready", 1850)},
     {click(0.2, 0.2), wait(1000), click(0.5, 0.5)}, {{1, 1000, "Ready", kBox}}},
    {"TextsJustOutOfReachGiveNoHint",
     seq({lclick(0, 50, 0.2, 0.2), lclick(1050, 1100, 0.5, 0.5)}),
     {seen("Early", 249), seen("Late", 1851)},
     {click(0.2, 0.2), wait(1000), click(0.5, 0.5)}, {}},
    {"FirstTextInCaptureOrderWins",
     seq({lclick(0, 50, 0.2, 0.2), lclick(1050, 1100, 0.5, 0.5)}),
     {seen("Early", 249), seen("Go", 1500, {0.5, 0.5, 0.2, 0.1}), seen("Ready", 250)},
     {click(0.2, 0.2), wait(1000), click(0.5, 0.5)}, {{1, 1000, "Go", {0.5, 0.5, 0.2, 0.1}}}},
};

class ExactCleanup : public ::testing::TestWithParam<CleanupCase> {};
TEST_P(ExactCleanup, GivesTheRecordedSteps) { expect_cleaned(GetParam(), CleanupLevel::exact); }
INSTANTIATE_TEST_SUITE_P(Table, ExactCleanup, ::testing::ValuesIn(kExactCases), case_name);

}  // namespace
}  // namespace vornik::cleanup_test
