// Whether a reading accounts for the ink of the line it read: an engine can read part of a line
// confidently and pass over a glyph beside it ("x4" read "4"), and then its confidence says nothing
// about the whole text.
#pragma once

#include <vector>

#include "desktop/text_marks.h"
#include "desktop/text_preparation.h"

namespace vornik {

// Whether the prepared line holds ink as large as a glyph that none of the read glyphs' boxes
// covers: at least half as high as the read glyphs (their median) and a fifth as wide, on the rows
// of the line read. Ink within a tenth of a glyph's height around a read box is that glyph's, and
// specks do not count; a letter in pieces (cut by a shadow) counts by the columns it spans. With
// no glyph read, any ink is unread.
bool ink_left_unread(const PreparedText& p, const std::vector<GlyphBox>& read);

}  // namespace vornik
