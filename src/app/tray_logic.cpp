#include "app/tray_logic.h"

#include <algorithm>

namespace vornik::app {

TrayStep TrayAnimator::poll(TrayImage look) {
    TrayStep step;
    if (look == TrayImage::frame) {
        step.image = TrayImage::frame;
        step.frame = index_;
        step.wait = kTrayFrameEvery;
        index_ = index_ + 1 >= std::max(frames_, 1) ? 0 : index_ + 1;
        shown_ = look;
        return step;
    }
    if (shown_ != look) step.image = look;
    step.wait = kTrayPollEvery;
    shown_ = look;
    return step;
}

void run_tray_animator(const std::function<TrayImage()>& look, Shell& shell,
                       const std::function<void(std::chrono::milliseconds)>& sleep) {
    TrayAnimator animator;
    while (true) {
        TrayStep step = animator.poll(look());
        if (step.image) shell.set_tray_image(*step.image, step.frame);
        sleep(step.wait);
    }
}

}  // namespace vornik::app
