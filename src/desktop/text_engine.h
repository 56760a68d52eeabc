// The text engine the recognition logic drives: one recognition of one picture.
// The X11 build backs it with Tesseract (desktop/x11/tesseract_engine.h); tests use fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/host.h"
#include "core/recipe.h"
#include "desktop/image.h"

namespace vornik {

// One recognised line. Boxes are fractions of the picture handed to the engine, origin top left.
struct RecognizedLine {
    TextItem item;  // text (valid UTF-8), line box, confidence 0..1
    // One entry per Unicode character of item.text: the box of the glyph that character came
    // from, or nothing where the engine drew no glyph (the space between two words).
    std::vector<std::optional<Rect>> chars;
    bool operator==(const RecognizedLine&) const = default;
};

struct PixelSize {
    uint32_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The picture drawn at another size: bilinear, sampling pixel centres, every channel separately.
Image draw_scaled(const Image& picture, PixelSize to);

class TextEngine {
public:
    virtual ~TextEngine() = default;
    // Reads every line of the picture, in reading order; nothing found is an empty list.
    // `cpu_only` is the platform's processor switch; an engine with a single path ignores it.
    // A failure carries the engine's reason, or an empty text when it gave none.
    virtual Result<std::vector<RecognizedLine>> recognize(const Image& picture, bool cpu_only) = 0;

    // The same reading of the picture drawn at `size` first (boxes are fractions, so they do not
    // change). This one draws it and reads the drawing; an engine that resamples the picture
    // anyway overrides it to go from the picture to its own size in one step.
    virtual Result<std::vector<RecognizedLine>> recognize_drawn(const Image& picture, PixelSize size,
                                                                bool cpu_only);
};

// The calling thread's engine, made on its first use and kept for the thread's life, because
// making one costs far more than a recognition. Each platform supplies one.
using TextEngineSource = std::function<Result<TextEngine*>()>;

}  // namespace vornik
