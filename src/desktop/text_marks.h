// Marks the engine confuses although the picture draws them apart: an ellipsis drawn as one
// glyph, whose dots nearly touch, against three full stops; a comma against a full stop.
#pragma once

#include <array>
#include <optional>

#include "desktop/text_preparation.h"

namespace vornik {

// A glyph's box in prepared pixels: left and top included, right and bottom excluded.
struct GlyphBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Whether the three dots in these boxes (three full stops as the engine read them) are one
// ellipsis: three alike dots whose gaps are under a quarter of their width. Three full stops keep
// wider gaps in every typeface we measured; many typefaces draw their ellipsis as wide as full
// stops, so a "false" says nothing. Dots under 4 prepared pixels, or touching, are not measured.
bool dots_form_an_ellipsis(const PreparedText& p, const std::array<GlyphBox, 3>& dots);

// Whether the mark between two digits (read as a comma or a full stop) reaches below the
// digits' line as a comma's tail does; nothing when the boxes hold no ink to measure. A comma's
// tail reaches 7 to 30 % of a digit's height below the line in every typeface the sets use, a
// full stop sits on it.
std::optional<bool> mark_has_a_tail(const PreparedText& p, const GlyphBox& before, const GlyphBox& mark,
                                    const GlyphBox& after);

// Whether a glyph the engine read as "G" is drawn open on its right at mid-height, as a "C" is: the
// letter's own shape (its largest) holds no ink in the right part of its middle rows, where a
// "G" has its bar. Scenery seen through a "C"'s opening, a separate speck, makes the engine read
// a "G"; only such a speck makes the answer "true". Nothing when the box holds no letter to
// measure (no ink, under 10 prepared pixels high, or in pieces).
std::optional<bool> glyph_open_like_c(const PreparedText& p, const GlyphBox& glyph);

}  // namespace vornik
