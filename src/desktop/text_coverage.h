// Whether a reading accounts for the ink of the line it read: an engine can read part of a line
// confidently and pass over a glyph beside it ("x4" read "4"), and then its confidence says nothing
// about the whole text.
#pragma once

#include <vector>

#include "desktop/image.h"
#include "desktop/text_marks.h"
#include "desktop/text_preparation.h"

namespace vornik {

// Whether the prepared line holds ink as large as a glyph before or after the glyphs read: at
// least half as high as the read glyphs (their median) and a fifth as wide, on the rows of the
// line read. Ink within a tenth of a glyph's height around a read box is that glyph's, specks do
// not count, and a letter in pieces (cut by a shadow) counts by the columns it spans. Ink between
// read glyphs does not count: the engine's spacing there is mostly right (a button's rim, a
// glyph's stray part). With no glyph read, any ink is unread.
bool ink_left_unread(const PreparedText& p, const std::vector<GlyphBox>& read);

// The same for the picture's pixels of the text's colour (the median under the read glyphs' ink in
// the preparation `p`, with a tolerance as wide as that ink's own spread), clear of the picture's
// edge: a grey threshold can cut a glyph away with the scene behind it, its colour keeps it.
bool colour_left_unread(const Image& picture, const PreparedText& p, const std::vector<GlyphBox>& read);

}  // namespace vornik
