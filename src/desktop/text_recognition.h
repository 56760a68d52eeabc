// Reading the text in a picture (normally the crop of one box) and finding where a given text is.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/recipe.h"
#include "desktop/image.h"
#include "desktop/text_engine.h"

namespace vornik {

struct RecognitionResult {
    std::vector<TextItem> items;
    std::optional<Rect> match;  // where the looked-for text is, fractions of the picture
    bool operator==(const RecognitionResult&) const = default;
};

// Set once by the warm-up when recognition without the processor-only restriction worked.
extern std::atomic<bool> GPU_OK;

// The size a picture is drawn at before recognition: enlarged until it is about 320 pixels
// high, never more than three times, and never shrunk.
PixelSize recognition_size(uint32_t width, uint32_t height);

// One engine run; with `look_for`, also the box of its first occurrence in a line.
Result<RecognitionResult> run_text_recognition(TextEngine& engine, const Image& picture, bool cpu_only,
                                               std::optional<std::string_view> look_for);

// Draws the picture at its recognition size and runs the engine, once more with the other
// processor setting if the first run fails.
Result<RecognitionResult> recognize_text(TextEngine& engine, const Image& picture,
                                         std::optional<std::string_view> look_for = std::nullopt);

// One recognition of a blank picture without the processor-only restriction; sets GPU_OK when it
// works. The start function runs it on a detached thread of its own and returns at once.
void warm_up_text_recognition(const TextEngineSource& engines);
void start_text_recognition_warm_up(TextEngineSource engines);

// The current frame's crop of a box (window fractions); its failures ("Empty box" among them)
// are the user's sentences.
using BoxCropper = std::function<Result<Image>(const Rect& box)>;

// Where to click `text` inside `box`, in window fractions; nothing when it is not there.
Result<std::optional<Point>> locate_text_in_box(TextEngine& engine, const BoxCropper& crop, const Rect& box,
                                                std::string_view text);

}  // namespace vornik
