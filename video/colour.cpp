// The colour pipeline: CRAM words to 8-bit channels, the luma/chroma adjustment, host pixel
// packing and the 5-6-5 neighbour blend.
#include "video/colour.h"

#include <cstddef>

#include "video/render.h"

int convert_cram(const vdp* source, palette_entry* palette_rgb) {
    if (!palette_rgb || !source || !source->cram) return 1;
    for (int i = 0; i < palette_entries; ++i) {
        const uint8_t hi = source->cram[2 * i];
        const uint8_t lo = source->cram[2 * i + 1];
        palette_rgb[i].red = static_cast<uint8_t>((lo & 0x0E) << 4);
        palette_rgb[i].green = static_cast<uint8_t>(lo & 0xE0);
        palette_rgb[i].blue = static_cast<uint8_t>((hi & 0x0E) << 4);
    }
    return 0;
}

int convert_cram_levels(const uint8_t* cram, palette_entry* levels) {
    if (!levels || !cram) return 1;
    for (int i = 0; i < palette_entries; ++i) convert_cram_entry(cram, i, levels);
    return 0;
}

void convert_cram_entry(const uint8_t* cram, int i, palette_entry* levels) {
    const uint8_t hi = cram[2 * i];
    const uint8_t lo = cram[2 * i + 1];
    const int red = (lo >> 1) & 7, green = (lo >> 5) & 7, blue = (hi >> 1) & 7;
    palette_entry& normal = levels[i];
    palette_entry& shadow = levels[palette_entries + i];
    palette_entry& highlight = levels[2 * palette_entries + i];
    normal.red = static_cast<uint8_t>(32 * red);
    normal.green = static_cast<uint8_t>(32 * green);
    normal.blue = static_cast<uint8_t>(32 * blue);
    shadow.red = static_cast<uint8_t>(16 * red);
    shadow.green = static_cast<uint8_t>(16 * green);
    shadow.blue = static_cast<uint8_t>(16 * blue);
    highlight.red = static_cast<uint8_t>(16 * red + 112);
    highlight.green = static_cast<uint8_t>(16 * green + 112);
    highlight.blue = static_cast<uint8_t>(16 * blue + 112);
}

namespace {

// 255 x value, truncated toward zero and held to 0..255 (NaN becomes 0). The clamp comes before
// the conversion so that no out-of-range double is ever converted to an integer.
uint8_t to_channel(double value) {
    const double scaled = value * 255.0;
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 255.0) return 255;
    return static_cast<uint8_t>(scaled);
}

}  // namespace

int adjust_colours(palette_entry* palette_rgb, const picture_settings& settings, int32_t count) {
    if (!palette_rgb) return 1;
    if (!settings.enhance_picture) return 0;
    const double u_gain = settings.colour_params.u_gain;
    const double v_gain = settings.colour_params.v_gain;
    const double luma_offset = settings.colour_params.luma_offset;
    const double luma_gain = settings.colour_params.luma_gain;
    for (int i = 0; i < count; ++i) {
        palette_entry& entry = palette_rgb[i];
        double r = entry.red / 255.0;
        double g = entry.green / 255.0;
        double b = entry.blue / 255.0;
        double y = 0.3 * r + 0.59 * g + 0.11 * b;
        double u = 0.49 * (b - y);
        double v = 0.88 * (r - y);
        u = u_gain * u;
        v = v_gain * v;
        y = luma_gain * y + luma_offset;
        r = y + v / 0.88;
        b = y + u / 0.49;
        g = (y - 0.3 * r - 0.11 * b) / 0.59;
        entry.red = to_channel(r);
        entry.green = to_channel(g);
        entry.blue = to_channel(b);
    }
    return 0;
}

uint32_t pack_host_colour(int index, const palette_entry& entry, int bits_per_pixel) {
    const uint32_t r = entry.red, g = entry.green, b = entry.blue;
    if (bits_per_pixel <= 8) return static_cast<uint32_t>(index);
    if (bits_per_pixel <= 15) return ((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3);
    if (bits_per_pixel == 16) return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
    return (r << 16) | (g << 8) | b;   // 17 bits and up
}

namespace {

// The mean of two 5-6-5 pixels, channel by channel, rounded down: green is moved out of the way
// into the upper half so that one addition and one shift average all three channels.
inline uint32_t blend_565(uint32_t p, uint32_t q) {
    const uint32_t sp = (p & 0xF81F) | ((p & 0x07E0) << 16);
    const uint32_t sq = (q & 0xF81F) | ((q & 0x07E0) << 16);
    const uint32_t s = (sp + sq) >> 1;
    return (s & 0xF81F) | ((s >> 16) & 0x07E0);
}

}  // namespace

int blend_pixels(const render_target& target, const picture_settings& settings, int32_t lines) {
    if (target.bits_per_pixel != 16 || !target.pixels) return 1;
    if (!settings.enhance_picture) return 0;
    lines = lines < 0 ? 0 : lines > max_picture_lines ? max_picture_lines : lines;
    for (int row = picture_margin; row < picture_margin + lines; ++row) {
        uint8_t* p = target.pixels + static_cast<ptrdiff_t>(row) * target.pitch + 2 * picture_margin;
        // Walking left to right, the right-hand neighbour is always still unprocessed.
        uint32_t right = p[0] | p[1] << 8;
        for (int column = 0; column < picture_width - 1; ++column, p += 2) {
            const uint32_t left = right;
            right = p[2] | p[3] << 8;
            const uint32_t mixed = blend_565(left, right);
            p[0] = static_cast<uint8_t>(mixed);
            p[1] = static_cast<uint8_t>(mixed >> 8);
        }
    }
    return 0;
}
