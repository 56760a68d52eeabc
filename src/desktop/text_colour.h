// Telling a line of text from the scene behind it by colour. Game texts are drawn in one flat
// colour (with an outline or shadow of another); the scene behind them has many, and a grey
// threshold cuts letters wherever the scene is as light as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/image.h"

namespace vornik {

struct LabColour {
    float l = 0, a = 0, b = 0;  // CIELAB, D65
};

LabColour lab_of(uint8_t r, uint8_t g, uint8_t b);

// The colour of the picture's text: of the picture's main colours, the one whose shapes look most
// like a line of glyphs (alike in height, on one baseline, side by side, clear of the picture's
// edge); `rank` 1 gives the next likeliest (the fill inside an outline's rings, say). None when no
// such colour draws a glyph. A fill drawn as a gradient spans several main colours; the centre
// given is that of the likeliest.
std::optional<LabColour> find_text_colour(const Image& picture, int rank = 0);

// Each pixel's nearness to the text's colours (with a gradient's other parts), width * height:
// 0 at them, under 128 where a pixel is nearer to them than to any other of the picture's main
// colours, up to 255 far from them. All 255 when the picture has no such colour.
std::vector<uint8_t> text_colour_plane(const Image& picture, int rank = 0);

}  // namespace vornik
