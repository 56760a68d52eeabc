// The runner's host on the desktop: sees the target through captures and the live watcher,
// drives it through the input poster, and reads the user's input watch for its status.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host.h"
#include "desktop/bell_descriptor.h"
#include "desktop/capture.h"
#include "desktop/input_poster.h"
#include "desktop/live_watcher.h"
#include "desktop/platform_input.h"
#include "desktop/tap_state.h"

namespace vornik {

// The desktop services a host uses; the X11 build gives its process-wide ones.
struct HostPlatform {
    PlatformWindows* windows = nullptr;
    PlatformCapture* capture = nullptr;
    TextEngineSource engines;
    std::function<std::expected<std::unique_ptr<InputBackend>, std::string>()> open_input;
    std::function<void(std::string)> notify;
};

class MacHost final : public Host {
public:
    // Looks the target up once before it returns and starts the host's live watcher.
    MacHost(std::vector<std::string> names, std::shared_ptr<TapState> tap, HostPlatform platform);
    // Ends the live watcher and releases every key and button the host still holds.
    ~MacHost() override;
    MacHost(const MacHost&) = delete;
    MacHost& operator=(const MacHost&) = delete;

    Instant clock_now() override;
    // Returns early when the input watch or the live watcher rings with news.
    void sleep_for(Duration d) override;
    std::shared_ptr<Doorbell> news_bell() override;
    HostStatus host_status() override;
    Status perform_input_action(const InputAction& action) override;
    void release_all_inputs() override;
    Result<std::vector<TextItem>> read_box_text(const Rect& box) override;
    Result<std::optional<Point>> locate_text_in_box(const Rect& box, std::string_view text) override;
    Result<std::array<uint8_t, 3>> box_mean_color(const Rect& box) override;
    Result<std::vector<uint8_t>> box_thumbnail_rgb(const Rect& box) override;
    std::optional<std::vector<TextItem>> watched_box_text(const Rect& box) override;
    uint64_t frame_fingerprint() override;
    void notify_in_background(std::string text) override;

    LiveState& live() { return *live_; }
    // Expires once both the host and its live watcher have let go of the live state.
    std::weak_ptr<LiveState> live_handle() const { return live_; }
    // Nothing when input cannot be posted on this display.
    InputPoster* poster() { return poster_.get(); }

private:
    void fresh_frames();
    bool sleep_looking_ahead(Duration d);

    HostPlatform platform_;
    std::shared_ptr<TapState> tap_;
    std::shared_ptr<LiveState> live_;
    std::unique_ptr<InputPoster> poster_;
    std::string no_input_;  // why input cannot be posted, when it cannot
    uint64_t news_seen_ = 0;  // the news bell's count when the last sleep ended
    // The desktop's last answer about the front, with the watch's change count it was asked at.
    std::optional<std::pair<uint64_t, std::optional<int32_t>>> asked_front_;
    std::optional<int32_t> asked_front();
    std::unique_ptr<FrameCache> frames_;
    // The next check's pixels asked for while a wait sleeps; made at the first wait that can use it.
    std::unique_ptr<CaptureAhead> ahead_;
    std::unique_ptr<BellDescriptor> news_fd_;
    bool ahead_tried_ = false;
};

}  // namespace vornik

namespace vornik {

// The X11 build's services: its window list, capture, Tesseract, XTest and notifications.
HostPlatform desktop_host_platform();

}  // namespace vornik
