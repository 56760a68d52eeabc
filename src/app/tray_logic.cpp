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

}  // namespace vornik::app
