// The menu-bar icon: an Ayatana AppIndicator with the four-item menu. Images are PNG files of
// the icons folder, one name per image so that hosts never keep a stale one.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell.h"

namespace vornik::shell {

inline constexpr int kTrayFrames = 12;

// The file name (without ".png") of an image; frame indexes wrap around the 12 frames.
std::string tray_icon_name(app::TrayImage image, int frame_index);

class TrayIcon {
public:
    using OnItem = std::function<void(std::string_view id)>;
    // Fails when an image is missing from `icons_dir`.
    static std::expected<std::unique_ptr<TrayIcon>, std::string> create(const std::filesystem::path& icons_dir,
                                                                       OnItem on_item);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Main thread.
    void set_image(app::TrayImage image, int frame_index);

private:
    TrayIcon() = default;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace vornik::shell
