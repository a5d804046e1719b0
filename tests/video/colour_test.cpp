// The colour pipeline: CRAM conversion, the luma/chroma adjustment, host packing and the blend.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "video/colour.h"
#include "video/render.h"

namespace {

// Every test starts from the default picture settings.
class colour_test : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so switches set in one test never reach
    // another. Tests that want the adjustment or the blend must turn enhance_picture on
    // themselves.
    picture_settings settings;
};

// Channels are plain ints so that expected values can be written without casts; entry_of narrows
// them to bytes.
struct rgb {
    int r, g, b;
};

// The spare byte gets the marker 0x5A, which the adjustment test looks for afterwards to prove
// that the byte was not written.
palette_entry entry_of(rgb c) {
    return {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b), 0x5A};
}

TEST_F(colour_test, cram_words_become_channels) {
    struct row {
        uint16_t word;
        rgb expected;
        const char* why;
    };
    // Each channel is a 3-bit level times 32. In 0x0642 the blue digit 6 is level 3 (96), the
    // green digit 4 is level 2 (64) and the red digit 2 is level 1 (32).
    const row rows[] = {
        {0x0EEE, {224, 224, 224}, "every channel at level 7"},
        {0x000E, {224, 0, 0}, "red is bits 3-1"},
        {0x00E0, {0, 224, 0}, "green is bits 7-5"},
        {0x0E00, {0, 0, 224}, "blue is bits 11-9"},
        {0xF111, {0, 0, 0}, "bits 0, 4, 8 and 12-15 are ignored"},
        {0x0642, {32, 64, 96}, "levels 1, 2 and 3 become 32 n"},
        {0xFFFF, {224, 224, 224}, "ignored bits beside level 7"},
    };
    vdp chip;
    ASSERT_EQ(chip.ready, 1);
    // The seven rows repeat over the 64 colours, so each word is converted at several positions.
    // The checking loop must use the same i % size rule to find its row.
    for (int i = 0; i < 64; ++i) {
        const uint16_t w = rows[i % std::size(rows)].word;
        // CRAM holds each word high byte first, whatever the byte order of the host.
        chip.cram[2 * i] = static_cast<uint8_t>(w >> 8);
        chip.cram[2 * i + 1] = static_cast<uint8_t>(w);
    }
    palette_entry palette[64];
    for (auto& e : palette) e.spare = 0x77;
    ASSERT_EQ(convert_cram(&chip, palette), 0);
    for (int i = 0; i < 64; ++i) {
        const row& r = rows[i % std::size(rows)];
        SCOPED_TRACE(r.why);
        EXPECT_EQ(palette[i].red, r.expected.r);
        EXPECT_EQ(palette[i].green, r.expected.g);
        EXPECT_EQ(palette[i].blue, r.expected.b);
        EXPECT_EQ(palette[i].spare, 0x77) << "the spare byte is left alone";
    }
    // A null chip or a null palette is refused with 1, where success is 0.
    EXPECT_EQ(convert_cram(&chip, nullptr), 1);
    EXPECT_EQ(convert_cram(nullptr, palette), 1);
}

// The three intensities share one ladder of 16 per step: shadow n, normal 2n, highlight n + 7.
TEST_F(colour_test, cram_words_at_three_intensities) {
    struct row {
        uint16_t word;
        rgb normal, shadow, highlight;
    };
    // Level 1 shows the ladder: normal 2 x 16 = 32, shadow 16, highlight (1 + 7) x 16 = 128. At
    // level 7 highlight is 14 x 16 = 224, the same as normal, and at level 0 highlight still gives
    // 112.
    const row rows[] = {
        {0x0000, {0, 0, 0}, {0, 0, 0}, {112, 112, 112}},
        {0x0EEE, {224, 224, 224}, {112, 112, 112}, {224, 224, 224}},
        {0x0642, {32, 64, 96}, {16, 32, 48}, {128, 144, 160}},
        {0xF11F, {224, 0, 0}, {112, 0, 0}, {224, 112, 112}},
    };
    uint8_t cram[128] = {};
    for (int i = 0; i < 64; ++i) {
        const uint16_t w = rows[i % std::size(rows)].word;
        cram[2 * i] = static_cast<uint8_t>(w >> 8);
        cram[2 * i + 1] = static_cast<uint8_t>(w);
    }
    palette_entry levels[level_entries];
    ASSERT_EQ(convert_cram_levels(cram, levels), 0);
    for (int i = 0; i < 64; ++i) {
        const row& r = rows[i % std::size(rows)];
        SCOPED_TRACE(testing::Message() << "word " << std::hex << r.word);
        // The order here must match the block order of the converted table: normal, then shadow,
        // then highlight.
        const rgb want[3] = {r.normal, r.shadow, r.highlight};
        for (int level = 0; level < palette_levels; ++level) {
            // The table holds one block of colours per intensity, so colour i at a level sits at
            // level * palette_entries + i.
            const palette_entry& e = levels[level * palette_entries + i];
            EXPECT_EQ(e.red, want[level].r) << "level " << level;
            EXPECT_EQ(e.green, want[level].g) << "level " << level;
            EXPECT_EQ(e.blue, want[level].b) << "level " << level;
        }
    }
    EXPECT_EQ(convert_cram_levels(cram, nullptr), 1);
    EXPECT_EQ(convert_cram_levels(nullptr, levels), 1);
}

TEST_F(colour_test, adjustment_results) {
    struct row {
        const char* why;
        colour_settings params;
        rgb in, out;
    };
    const colour_settings defaults{};
    // In the parameters the first two numbers scale the colour differences, the third is the luma
    // offset and the fourth the luma gain. The default grey rows lie on one line: 0 gives 25, and
    // a slope of about 0.8 takes 96 to 102 and 224 to 204. In the inverted row, green reaches 134
    // only if it is worked out from the negative red before that is clamped to 0. The 1e30 rows
    // need the clamp before the conversion to an integer, because such a float does not fit one.
    const row rows[] = {
        {"black gains the luma offset", defaults, {0, 0, 0}, {25, 25, 25}},
        {"white loses some luma", defaults, {224, 224, 224}, {204, 204, 204}},
        {"red saturates", defaults, {224, 0, 0}, {255, 0, 0}},
        {"green saturates", defaults, {0, 224, 0}, {0, 255, 0}},
        {"blue saturates, pulling red and green up", defaults, {0, 0, 224}, {5, 9, 255}},
        {"grey stays grey", defaults, {96, 96, 96}, {102, 102, 102}},
        // Y = 67.2: R' = Y - (224 - Y) < 0, B' = Y + Y = 134.4, G' from the luma equation.
        {"negative gains invert the colour difference", {-1.0f, -1.0f, 0.0f, 1.0f}, {224, 0, 0}, {0, 134, 134}},
        {"huge gains clamp at both ends", {1e30f, 1e30f, 0.0f, 1.0f}, {224, 0, 0}, {255, 0, 0}},
        {"a huge offset clamps every channel high", {1.0f, 1.0f, 1e30f, 1.0f}, {10, 20, 30}, {255, 255, 255}},
        {"a huge negative luma gain clamps low", {1.0f, 1.0f, 0.0f, -1e30f}, {10, 20, 30}, {0, 0, 0}},
    };
    settings.enhance_picture = 1;
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        settings.colour_params = r.params;
        palette_entry palette[64];
        // The adjustment works in place, so the palette is filled again for each row.
        for (auto& e : palette) e = entry_of(r.in);
        ASSERT_EQ(adjust_colours(palette, settings), 0);
        for (const auto& e : palette) {
            EXPECT_EQ(e.red, r.out.r);
            EXPECT_EQ(e.green, r.out.g);
            EXPECT_EQ(e.blue, r.out.b);
            EXPECT_EQ(e.spare, 0x5A);
        }
    }
    EXPECT_EQ(adjust_colours(nullptr, settings), 1);
}

// The switch keeps its default here, and the call still returns 0: having nothing to do is not an
// error.
TEST_F(colour_test, adjustment_off_leaves_palette_unchanged) {
    palette_entry palette[64], before[64];
    for (int i = 0; i < 64; ++i) palette[i] = entry_of({i * 4, 255 - i, (i * 37) & 255});
    std::memcpy(before, palette, sizeof palette);
    // These gains are far from neutral, so an adjustment made by mistake would show in the
    // comparison.
    settings.colour_params = {3.0f, -2.0f, 0.5f, 0.1f};
    ASSERT_EQ(adjust_colours(palette, settings), 0);
    EXPECT_EQ(std::memcmp(before, palette, sizeof palette), 0);
}

TEST_F(colour_test, packing_at_every_depth) {
    struct row {
        rgb colour;
        int index, bits;
        uint32_t expected;
    };
    const rgb grey{224, 224, 224}, mixed{255, 132, 15};
    // Depths up to 8 return the index, 9 to 15 pack 5-5-5, 16 packs 5-6-5 and larger ones 8-8-8.
    // For the mixed colour at 16 bits, 255 >> 3 = 31, 132 >> 2 = 33 and 15 >> 3 = 1 give 0xF800 +
    // 0x0420 + 1 = 0xFC21.
    const row rows[] = {
        {grey, 37, 8, 37},          {grey, 37, 1, 37},           {grey, 37, 0, 37},
        {grey, 5, 15, 0x739C},      {grey, 5, 9, 0x739C},        {grey, 5, 16, 0xE71C},
        {grey, 5, 24, 0xE0E0E0},    {grey, 5, 32, 0xE0E0E0},     {grey, 5, 17, 0xE0E0E0},
        {mixed, 5, 15, 0x7E01},     {mixed, 5, 16, 0xFC21},      {mixed, 5, 24, 0xFF840F},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "bits " << r.bits << " red " << r.colour.r);
        EXPECT_EQ(pack_host_colour(r.index, entry_of(r.colour), r.bits), r.expected);
    }
}

// A 16-bit buffer of the full frame size, every pixel preset, with one row's pixels to test.
struct picture16 {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(frame_buffer_width * frame_buffer_height * 2);
    // The target points into bytes, so bytes must be declared first. A copy of this struct would
    // still point at the buffer of the original.
    render_target target{bytes.data(), frame_buffer_width, frame_buffer_height, frame_buffer_width * 2, 16};
    uint16_t get(int x, int y) const {
        const uint8_t* p = &bytes[(y * frame_buffer_width + x) * 2];
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    void set(int x, int y, uint16_t v) {
        uint8_t* p = &bytes[(y * frame_buffer_width + x) * 2];
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    void fill(uint16_t v) {
        for (int y = 0; y < frame_buffer_height; ++y)
            for (int x = 0; x < frame_buffer_width; ++x) set(x, y, v);
    }
};

TEST_F(colour_test, blend_averages_each_pixel_with_its_right_neighbour) {
    struct row {
        uint16_t left, right, expected;
        const char* why;
    };
    // The green row tells a true average from halving each side first: (63 + 1) / 2 is 32, or
    // 0x0400, while 31 + 0 would give 0x03E0.
    const row rows[] = {
        {0xF800, 0x0000, 0x7800, "red halves, its low bit dropped"},
        {0x001F, 0x001E, 0x001E, "blue rounds down"},
        {0x07E0, 0x0020, 0x0400, "green averages in its own field"},
        {0xFFFF, 0x0000, 0x7BEF, "all three channels at once"},
        {0x1234, 0x1234, 0x1234, "equal pixels are unchanged"},
    };
    settings.enhance_picture = 1;
    picture16 pic;
    pic.fill(0xAAAA);
    // Row 8 + i holds pair i at columns 20 and 21 over a black row.
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The black run covers the visible columns, so the pixel to the right of column 21 is
        // known to be 0.
        for (int x = 8; x < 328; ++x) pic.set(x, 8 + static_cast<int>(i), 0);
        pic.set(20, 8 + static_cast<int>(i), rows[i].left);
        pic.set(21, 8 + static_cast<int>(i), rows[i].right);
    }
    ASSERT_EQ(blend_pixels(pic.target, settings), 0);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].why);
        const int y = 8 + static_cast<int>(i);
        EXPECT_EQ(pic.get(20, y), rows[i].expected);
        // The shift moves the low bit of a field into the top of the one below, and the mask
        // 0x7BEF clears those top bits. Column 21 is averaged from its original value, and column
        // 20 also needs that value, so an in-place blend must go from left to right.
        EXPECT_EQ(pic.get(21, y), (rows[i].right >> 1) & 0x7BEF) << "blended with the black to its right";
    }
    // The uniform rows stay as they were, the last visible column is kept, the margin untouched.
    for (int y = 0; y < frame_buffer_height; ++y)
        for (int x = 0; x < frame_buffer_width; ++x) {
            const bool visible = x >= 8 && x < 328 && y >= 8 && y < 232;
            // Uniform visible rows are blended too, but the average of two equal pixels is the
            // pixel itself.
            if (!visible || y >= 8 + static_cast<int>(std::size(rows))) {
                ASSERT_EQ(pic.get(x, y), 0xAAAA) << x << "," << y;
            }
        }
    pic.set(326, 100, 0x0000);
    pic.set(327, 100, 0xFFFF);
    ASSERT_EQ(blend_pixels(pic.target, settings), 0);
    EXPECT_EQ(pic.get(326, 100), 0x7BEF);
    EXPECT_EQ(pic.get(327, 100), 0xFFFF) << "column 327 has no right neighbour and keeps its value";
}

TEST_F(colour_test, blend_only_at_16_bits_with_the_switch_on) {
    picture16 pic;
    // Horizontal neighbours differ by 977, so a blend that ran by mistake would change the bytes.
    for (int y = 0; y < frame_buffer_height; ++y)
        for (int x = 0; x < frame_buffer_width; ++x) pic.set(x, y, static_cast<uint16_t>(x * 977 + y * 131));
    const std::vector<uint8_t> before = pic.bytes;

    EXPECT_EQ(blend_pixels(pic.target, settings), 0) << "16 bits with the switch off: nothing to do";
    settings.enhance_picture = 1;
    settings.force_15bit = 1;   // the display then reports the surface as 15 bits
    for (int bits : {15, 8, 24, 32, 0}) {
        // The copy changes only the stated depth and shares the pixels with pic, so the byte
        // comparison below would catch a write made before the refusal.
        render_target t = pic.target;
        t.bits_per_pixel = bits;
        EXPECT_EQ(blend_pixels(t, settings), 1) << bits;
    }
    EXPECT_EQ(pic.bytes, before);
    render_target none = pic.target;
    none.pixels = nullptr;
    EXPECT_EQ(blend_pixels(none, settings), 1);
}

}  // namespace
