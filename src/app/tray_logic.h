// The menu-bar icon's choice of image: a still image per phase, the running animation's frames
// 90 ms apart. The shell draws what the animator chooses; this part knows no toolkit.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "app/shell.h"

namespace vornik::app {

inline constexpr int kTrayFrames = 12;
inline constexpr std::chrono::milliseconds kTrayFrameEvery{90};
inline constexpr std::chrono::milliseconds kTrayPollEvery{150};

// The image of a phase; TrayImage::frame stands for the running animation. Armed and countdown
// share the still gradient. Takes the application's Phase (idle, armed, running, paused,
// recording, countdown).
template <class Phase>
constexpr TrayImage tray_image_for(Phase phase) {
    if (phase == Phase::running) return TrayImage::frame;
    if (phase == Phase::armed || phase == Phase::countdown) return TrayImage::armed;
    if (phase == Phase::paused) return TrayImage::paused;
    if (phase == Phase::recording) return TrayImage::recording;
    return TrayImage::idle;
}

// Only the idle image follows the menu bar's own colour.
constexpr bool tray_image_is_template(TrayImage image) { return image == TrayImage::idle; }

// One poll of the animator: what to show, and how long to wait before the next poll.
struct TrayStep {
    std::optional<TrayImage> image;  // nothing: leave the icon as it is
    int frame = 0;                   // the frame to show when image is TrayImage::frame
    std::chrono::milliseconds wait{0};
};

// The animator's memory: the image it last showed and the next frame. The frame index survives
// a pause, so the animation goes on where it stopped.
class TrayAnimator {
public:
    explicit TrayAnimator(int frames = kTrayFrames) : frames_(frames) {}

    // `look` is tray_image_for(the phase copy). The first poll always sets an image.
    TrayStep poll(TrayImage look);

private:
    int frames_;
    int index_ = 0;
    std::optional<TrayImage> shown_;
};

// The animator's thread body: polls `look` (tray_image_for of the phase copy, read without a
// lock) for ever and hands each chosen image to the shell.
[[noreturn]] void run_tray_animator(const std::function<TrayImage()>& look, Shell& shell,
                                    const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace vornik::app
