/*
 * Draws boxes, text and small pictures into a frame buffer of 8 to 32 bits per pixel, and keeps a
 * ring of timed messages to show there. Boxes and glyphs are set pixel by pixel through put, which
 * stores a palette index at 8 bits and otherwise hands an RGB colour to put_rgb for packing.
 * Dimming instead changes the pixels already there. put and put_rgb check the picture's bounds
 * themselves, while at and darken rely on their callers for that.
 */
#include "frontend/osd.h"

#include <algorithm>
#include <cstddef>

#include "frontend/font.h"

namespace {

// Indexed by overlay_colour, each 0xRRGGBB, so the order must follow the enum.
constexpr uint32_t colour_rgb[static_cast<int32_t>(overlay_colour::count)] = {
    0x000000, 0xFFFFFF, 0xA0A0A0, 0xFFD040, 0x182040,
};
// At 8 bits per pixel the overlay's colours are the palette's last entries.
constexpr int32_t first_overlay_entry = screen_palette_entries - static_cast<int32_t>(overlay_colour::count);

}  // namespace

// The canvas borrows pixels and palette, so both must outlive it. Each new canvas writes the
// palette again at its first 8-bit pixel.
overlay_canvas::overlay_canvas(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, int32_t bits,
                               palette_colour* palette)
    : pixels_(pixels), pitch_(pitch), width_(width), height_(height), bits_(bits), palette_(palette) {}

uint8_t* overlay_canvas::at(int32_t x, int32_t y) const {
    // The depth is rounded up to whole bytes: 15 bits give 22 / 8 = 2. Nothing is checked here, so
    // (x, y) must lie in the picture.
    return pixels_ + static_cast<ptrdiff_t>(y) * pitch_ + x * ((bits_ + 7) / 8);
}

void overlay_canvas::put_rgb(int32_t x, int32_t y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !pixels_) return;
    uint8_t* p = at(x, y);
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    switch (bits_) {
    case 15: {
        // Five bits a colour: 0xFFD040 gives 31, 26 and 8, packed as 0x7F48.
        const uint32_t v = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 16: {
        // Green keeps six bits here: 0xFFD040 gives 31, 52 and 8, packed as 0xFE88.
        const uint32_t v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 24: p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r); break;
    case 32: p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r), p[3] = 0; break;
    default: break;
    }
}

void overlay_canvas::put(int32_t x, int32_t y, overlay_colour colour) {
    if (bits_ == 8) {
        // Checked before the palette is touched, so a pixel off the picture costs it no entries.
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || !pixels_) return;
        // The overlay's colours take the palette's last entries only while it draws something.
        if (!palette_taken_ && palette_) {
            for (int32_t i = 0; i < static_cast<int32_t>(overlay_colour::count); ++i) {
                const uint32_t c = colour_rgb[i];
                palette_[first_overlay_entry + i] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                                     static_cast<uint8_t>(c), 0};
            }
            palette_taken_ = true;
        }
        *at(x, y) = static_cast<uint8_t>(first_overlay_entry + static_cast<int32_t>(colour));
        return;
    }
    put_rgb(x, y, colour_rgb[static_cast<int32_t>(colour)]);
}

// Half as bright; at 8 bits, where a colour cannot be halved, every other pixel goes black.
void overlay_canvas::darken(int32_t x, int32_t y) {
    uint8_t* p = at(x, y);
    switch (bits_) {
    case 8:
        if ((x + y) & 1) put(x, y, overlay_colour::black);
        break;
    case 15:
    case 16: {
        // One shift halves all three fields but drops each field's lowest bit into its neighbour;
        // the mask clears those top bits. At 16 bits white, 0xFFFF, becomes 0x7FFF and then
        // 0x7BEF.
        const uint32_t mask = bits_ == 15 ? 0x3DEF : 0x7BEF;
        const uint32_t v = ((static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8) >> 1) & mask;
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    default:
        for (int32_t i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(p[i] >> 1);
        break;
    }
}

void overlay_canvas::fill(int32_t x, int32_t y, int32_t w, int32_t h, overlay_colour colour) {
    // A rectangle wholly outside gets an end at or before its start, and the loops do nothing.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    for (int32_t j = y0; j < y1; ++j)
        for (int32_t i = x0; i < x1; ++i) put(i, j, colour);
}

void overlay_canvas::dim(int32_t x, int32_t y, int32_t w, int32_t h) {
    // darken reads the pixels without a check, unlike put, so a null picture must stop here.
    if (!pixels_) return;
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    for (int32_t j = y0; j < y1; ++j)
        for (int32_t i = x0; i < x1; ++i) darken(i, j);
}

int32_t overlay_canvas::text_width(const std::string& text) {
    return static_cast<int32_t>(text.size()) * font_cell_width;
}

int32_t overlay_canvas::text(int32_t x, int32_t y, const std::string& text, overlay_colour colour) {
    int32_t left = x;
    for (const char c : text) {
        // The width returned counts only the cells begun before the right edge, so it can be less
        // than text_width.
        if (left >= width_) break;
        const uint8_t* rows = font_glyph(c);
        for (int32_t row = 0; row < glyph_height; ++row)
            for (int32_t column = 0; column < glyph_width; ++column)
                if (rows[row] >> (glyph_width - 1 - column) & 1) put(left + column, y + row, colour);
        left += font_cell_width;
    }
    return left - x;
}

void overlay_canvas::boxed_text(int32_t x, int32_t y, const std::string& text, overlay_colour colour) {
    fill(x - 2, y - 2, text_width(text) + 3, font_cell_height + 3, overlay_colour::panel);
    this->text(x, y, text, colour);
}

void overlay_canvas::image(int32_t x, int32_t y, const uint8_t* rgb, int32_t w, int32_t h) {
    if (!rgb) return;
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const uint8_t* p = rgb + (static_cast<ptrdiff_t>(j) * w + i) * 3;
            const uint32_t c = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            if (bits_ == 8) {
                // No room in an 8-bit palette for a picture's colours: grey levels of the overlay's own.
                const uint32_t level = (uint32_t{p[0]} + p[1] + p[2]) / 3;
                // The average is split in thirds: (200, 100, 60) gives 120, which is grey.
                put(x + i, y + j, level > 170 ? overlay_colour::white : level > 85 ? overlay_colour::grey
                                                                                    : overlay_colour::black);
            } else {
                put_rgb(x + i, y + j, c);
            }
        }
}

void on_screen_messages::show(const std::string& text, int64_t now_ns) {
    // With four messages and first_ at 0, first_ moves to 1 and the new text lands in (1 + 3) % 4
    // = 0, the oldest one's place.
    if (count_ == kept) {
        first_ = (first_ + 1) % kept;
        --count_;
    }
    const int32_t at = (first_ + count_) % kept;
    texts_[at] = text;
    shown_ns_[at] = now_ns;
    ++count_;
}

int32_t on_screen_messages::living(int64_t now_ns) const {
    // Messages die in the order they came: the living ones are the newest.
    int32_t n = 0;
    // Walks from the newest back and stops at the first expired one, so the times given to show
    // must not go backwards.
    for (int32_t i = count_; i-- > 0;) {
        if (now_ns - shown_ns_[(first_ + i) % kept] >= message_lifetime_ns) break;
        ++n;
    }
    return n;
}

void on_screen_messages::draw(overlay_canvas& canvas, int64_t now_ns) const {
    const int32_t n = living(now_ns);
    const int32_t line = font_cell_height + 4;
    // The block is anchored at the bottom, so older messages move up as new ones come.
    int32_t y = canvas.height() - 4 - n * line;
    for (int32_t i = count_ - n; i < count_; ++i, y += line) {
        const std::string& t = texts_[(first_ + i) % kept];
        // Long messages keep their end in view: the cause of a failure is at the end.
        const int32_t room = (canvas.width() - 8) / font_cell_width;
        // With room for 20, a text of 30 becomes the dots and its last 17 characters. At a room of
        // 3 or less nothing would be left after the dots, so the text is drawn whole and clipped.
        if (static_cast<int32_t>(t.size()) <= room || room <= 3)
            canvas.boxed_text(4, y + 2, t, overlay_colour::white);
        else
            canvas.boxed_text(4, y + 2, "..." + t.substr(t.size() - (room - 3)), overlay_colour::white);
    }
}
