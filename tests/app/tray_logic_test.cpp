#include <gtest/gtest.h>

#include <vector>

#include "app/tray_logic.h"
#include "fake_shell.h"

namespace vornik::app {
namespace {

using namespace std::chrono_literals;

// The application's phases by their names.
enum class Phase { idle, armed, running, paused, recording, countdown };

TEST(TrayImage, OneStillImagePerPhaseAndFramesOnlyWhileRunning) {
    EXPECT_EQ(tray_image_for(Phase::idle), TrayImage::idle);
    EXPECT_EQ(tray_image_for(Phase::armed), TrayImage::armed);
    EXPECT_EQ(tray_image_for(Phase::countdown), TrayImage::armed);
    EXPECT_EQ(tray_image_for(Phase::running), TrayImage::frame);
    EXPECT_EQ(tray_image_for(Phase::paused), TrayImage::paused);
    EXPECT_EQ(tray_image_for(Phase::recording), TrayImage::recording);
    for (TrayImage i : {TrayImage::armed, TrayImage::paused, TrayImage::recording, TrayImage::frame})
        EXPECT_FALSE(tray_image_is_template(i));
    EXPECT_TRUE(tray_image_is_template(TrayImage::idle));
}

TEST(TrayAnimator, StillImagesAreSetOnlyOnAChange) {
    TrayAnimator a;
    TrayStep first = a.poll(TrayImage::idle);  // the first poll always sets an image
    EXPECT_EQ(first.image, TrayImage::idle);
    EXPECT_EQ(first.wait, 150ms);
    TrayStep again = a.poll(TrayImage::idle);
    EXPECT_EQ(again.image, std::nullopt);
    EXPECT_EQ(again.wait, 150ms);
    EXPECT_EQ(a.poll(TrayImage::armed).image, TrayImage::armed);
    EXPECT_EQ(a.poll(TrayImage::armed).image, std::nullopt);
}

TEST(TrayAnimator, FramesTurn90msApartAndGoOnWhereAPauseStoppedThem) {
    TrayAnimator a;
    std::vector<int> frames;
    for (int i = 0; i < 14; ++i) {
        TrayStep s = a.poll(TrayImage::frame);
        ASSERT_EQ(s.image, TrayImage::frame);
        EXPECT_EQ(s.wait, 90ms);
        frames.push_back(s.frame);
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}));
    TrayStep paused = a.poll(TrayImage::paused);
    EXPECT_EQ(paused.image, TrayImage::paused);
    EXPECT_EQ(paused.wait, 150ms);
    EXPECT_EQ(a.poll(TrayImage::frame).frame, 2);
    EXPECT_EQ(a.poll(TrayImage::frame).frame, 3);
    // Back to running after idle: the frame still carries on, and idle is set again after.
    EXPECT_EQ(a.poll(TrayImage::idle).image, TrayImage::idle);
    EXPECT_EQ(a.poll(TrayImage::frame).frame, 4);
    EXPECT_EQ(a.poll(TrayImage::idle).image, TrayImage::idle);
}

TEST(TrayAnimator, WithoutFramesTheIndexStaysZero) {
    TrayAnimator a(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.poll(TrayImage::frame).frame, 0);
}

TEST(TrayAnimatorThread, HandsEachChosenImageToTheShell) {
    testing::RecordingShell shell;
    // The phase over the polls: idle twice, running for three frames, paused, running again.
    std::vector<Phase> phases{Phase::idle, Phase::idle, Phase::running, Phase::running,
                              Phase::running, Phase::paused, Phase::running};
    size_t poll = 0;
    std::vector<std::chrono::milliseconds> waits;
    struct Done {};
    try {
        run_tray_animator([&] { return tray_image_for(phases[poll]); }, shell,
                          [&](std::chrono::milliseconds d) {
                              waits.push_back(d);
                              if (++poll == phases.size()) throw Done{};
                          });
    } catch (Done) {
    }
    auto image = [](TrayImage i, int frame) { return fmt::format("tray {} {}", static_cast<int>(i), frame); };
    EXPECT_EQ(shell.log, (std::vector<std::string>{image(TrayImage::idle, 0), image(TrayImage::frame, 0),
                                                   image(TrayImage::frame, 1), image(TrayImage::frame, 2),
                                                   image(TrayImage::paused, 0), image(TrayImage::frame, 3)}));
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{150ms, 150ms, 90ms, 90ms, 90ms, 150ms, 90ms}));
}

}  // namespace
}  // namespace vornik::app
