// Turning a box picture into the clean line a text engine reads best: dark text on a white
// ground at a comfortable height. Game texts (light on dark, outlined, shadowed, over busy
// scenes, beside icons) defeat the engines' own preparation; this one is measured on them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/recipe.h"
#include "desktop/image.h"
#include "desktop/text_engine.h"

namespace vornik {

// Each step can be switched off, so the set benchmark can show what it gains.
struct TextPreparation {
    bool polarity = true;     // dark text on a light ground, whatever the picture's
    int line_height = 56;     // pixels a one-line picture is scaled to (several lines are only
                              // enlarged, never shrunk); 0 keeps the size
    int margin = 10;          // ground added on every side, pixels
    bool binarise = true;     // ink and ground only, each pixel against its surroundings
    bool clear_edges = true;  // ink touching the picture's edge (button rims, scenery) is ground
    bool drop_icon = true;    // a solid shape before the text (coin, gem, heart) is ground
    bool soft = false;        // the ink and its edge keep their grey (stretched), the rest is ground
};

enum class Polarity { automatic, as_is, inverted };
// How ink is told from ground: against the pixel's surroundings, by one threshold for the
// picture, as the regions an outline of the darkest pixels encloses (outlined text on scenes), or
// as the pixels nearest to the text's own colour (text on a scene of many colours; polarity does
// not apply), or to the next likeliest colour (the fill where an outline looked likelier).
enum class Threshold { local, global, enclosed, colour, second_colour };

// The prepared picture and how its pixels map back to the picture it came from.
struct PreparedText {
    std::vector<uint8_t> grey;  // width * height, 0 is ink
    int width = 0, height = 0;
    int margin = 0;                   // ground pixels on every side
    double scale_x = 1, scale_y = 1;  // prepared pixels per picture pixel
    bool inverted = false;            // the picture's light pixels became the ink
    int lines = 1;                    // bands of text found; 0 when nothing but ground is left
};

PreparedText prepare_text(const Image& picture, const TextPreparation& steps, Polarity polarity,
                          Threshold threshold);
// The same for the picture drawn at `drawn` first (the scaling rule's size): sizes follow the
// drawing, pixels are resampled from the picture in one step, boxes map back to it alike.
PreparedText prepare_text(const Image& picture, PixelSize drawn, const TextPreparation& steps, Polarity polarity,
                          Threshold threshold);

// A box in prepared pixels (left, top, right, bottom) as fractions of the original picture.
Rect prepared_box_to_fractions(const PreparedText& p, int left, int top, int right, int bottom,
                               uint32_t picture_width, uint32_t picture_height);

}  // namespace vornik
