// The front end's own bitmap font: the printable ASCII characters 0x20 to 0x7E, each a 5 x 7
// glyph in a 6 x 8 cell (one column and one row of space). Anything else is drawn as '?'.
#pragma once

#include <cstdint>

constexpr int32_t glyph_width = 5;
constexpr int32_t glyph_height = 7;
constexpr int32_t font_cell_width = 6;
constexpr int32_t font_cell_height = 8;

// The seven rows of a character, top first; bit 4 is the leftmost column.
const uint8_t* font_glyph(char c);
