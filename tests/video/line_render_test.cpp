// The line renderer line by line: random scenes whose state changes at random lines against the
// per-line reference of reference_picture.h, the lines of a frame nobody will see, stated pixels
// and flags for shadow/highlight, the sprite limits and masking, column and line scroll, display
// enable, the blanked column and double resolution, and the packing of lines with their own colours.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tests/video/reference_picture.h"
#include "tests/video/scene.h"
#include "video/colour.h"
#include "video/render.h"

namespace {

using namespace scene;

// Returns a gtest result instead of asserting, so the caller picks ASSERT or EXPECT. The count
// covers the whole line, but only the first four differences are written out: wrong++ runs only
// for a pixel that differs. Both got and want must hold at least picture_width codes.
testing::AssertionResult same_line(const uint8_t* got, const std::vector<uint8_t>& want, int y) {
    int wrong = 0;
    testing::Message first;
    for (int x = 0; x < picture_width; ++x)
        if (got[x] != want[x] && wrong++ < 4)
            first << " (" << x << "," << y << ") got " << int(got[x]) << " want " << int(want[x]) << ";";
    if (!wrong) return testing::AssertionSuccess();
    return testing::AssertionFailure() << wrong << " pixels of line " << y << " differ:" << first;
}

// One change a cartridge might make between two lines.
void random_change(vdp& chip, std::mt19937& rng) {
    // Each case consumes a different number of rng values, so adding or reordering cases changes
    // every scene drawn after it in the run. Case 9 falls to the default and changes nothing.
    switch (rng() % 10) {
    case 0: {   // a colour
        const uint32_t i = rng() % 64;
        // The even byte holds blue in bits 1-3; the odd byte holds green in bits 5-7 and red in
        // bits 1-3. The masks keep just those three bits of each component.
        chip.cram[2 * i] = static_cast<uint8_t>(rng() & 0x0E);
        chip.cram[2 * i + 1] = static_cast<uint8_t>(rng() & 0xEE);
        break;
    }
    case 1: chip.vsram[rng() % 80] = static_cast<uint8_t>(rng()); break;
    // An entry is four bytes per line: the word for plane A, then the word for plane B. The added
    // 0 or 2 picks the plane, and the value is cut to 10 bits.
    case 2: put_word(chip, scroll_table + 4 * (rng() % 240) + 2 * (rng() & 1), rng() & 0x3FF); break;
    case 3: {   // a register the picture reads
        switch (rng() % 9) {
        // The cases with ^= flip a bit, so the effect is switched on and off again within one
        // frame. The others replace the whole register.
        case 0: chip.regs[0] ^= 0x20; break;
        case 1: chip.regs[1] ^= 0x40; break;
        case 2: chip.regs[7] = static_cast<uint8_t>(rng()); break;
        case 3: chip.regs[11] = static_cast<uint8_t>(rng() & 7); break;
        case 4: chip.regs[12] ^= 0x08; break;
        // Both width bits flip together. A scene that starts with 0x00, 0x87 or 0x89 therefore
        // only moves between 32 and 40 cells and never has just one of the bits set.
        case 5: chip.regs[12] ^= 0x81; break;
        case 6: chip.regs[17] = static_cast<uint8_t>(rng() & 0x9F); break;
        case 7: chip.regs[18] = static_cast<uint8_t>(rng() & 0x9F); break;
        default: {
            // The two hex digits are the plane's height and width codes. The list stops at 4096
            // cells, so 128 cells one way is paired only with 32 the other way.
            static const uint8_t sizes[] = {0x00, 0x01, 0x10, 0x11, 0x03, 0x30};
            chip.regs[16] = sizes[rng() % std::size(sizes)];
            break;
        }
        }
        break;
    }
    case 4:   // a sprite moves
        // Offset 0 of the eight-byte entry is the vertical position and offset 6 the horizontal
        // one. Both count from 128, so the value runs from 98 to 397, which is -30 to 269 on the
        // picture.
        put_word(chip, sprite_table + 8 * (rng() % 81) + (rng() & 1 ? 0 : 6), 128 + rng() % 300 - 30);
        break;
    // A random link can point back to a sprite already visited and close a loop, or point past the
    // end of the table (values reach 89), so following the list has to end by itself.
    case 5: chip.vram[sprite_table + 8 * (rng() % 81) + 3] = static_cast<uint8_t>(rng() % 90); break;   // a link
    case 6: chip.vram[rng() % 0x8000] = static_cast<uint8_t>(rng()); break;                          // a pattern byte
    case 7: put_word(chip, (rng() & 1 ? plane_a : plane_b) + 2 * (rng() % 2048), rng()); break;      // a name
    case 8: chip.vram[sprite_table + 8 * (rng() % 81) + 2] = static_cast<uint8_t>(rng() & 15); break;   // a size
    default: break;
    }
    chip.memories_changed();   // written directly, not through the ports
}

// The picture is large: one per test, on the heap.
std::unique_ptr<frame_picture> new_picture() { return std::make_unique<frame_picture>(); }

// One scene of the random tests. The pairs in regs are register and value, written over the
// standard registers; field is 0 for the even and 1 for the odd field and goes to both the
// renderer and the reference.
struct scene_row {
    const char* why;
    std::vector<std::pair<int, int>> regs;
    int sprites;
    int field;
};

const scene_row scene_rows[] = {
    {"40 cells, full scroll", {}, 30, 0},
    {"per-line scroll and column scroll", {{11, 0x07}}, 40, 0},
    {"32 cells with the window", {{12, 0x00}, {17, 0x85}, {18, 0x06}}, 40, 0},
    {"shadow and highlight", {{12, 0x89}}, 60, 0},
    {"the left column blanked, cell-row scroll", {{0, 0x20}, {11, 0x02}}, 30, 0},
    {"many sprites: limits, masks and collisions", {}, 120, 0},
    {"double resolution, even field", {{12, 0x87}}, 40, 0},
    {"double resolution, odd field", {{12, 0x87}, {11, 0x05}}, 40, 1},
};

// A random scene: random memories, patterned sprites and, for the sprite row, masks among them.
void random_scene(vdp& chip, std::mt19937& rng, const scene_row& r) {
    // The order matters: the row's registers must follow standard_registers to override it, and
    // the sprites come last because their table lies in the same VRAM that holds the random data.
    standard_registers(chip);
    random_memories(chip, rng);
    for (uint32_t i = 0; i < 128; ++i) chip.cram[i] = static_cast<uint8_t>(rng() & (i & 1 ? 0xEE : 0x0E));
    for (auto [reg, value] : r.regs) chip.regs[reg] = static_cast<uint8_t>(value);
    // Sprites 0 to n - 1 in order, so that the limits are reached; some at x = 0.
    for (int n = 0; n < r.sprites; ++n) {
        // Positions are stored with 128 added, so -128 becomes a stored x of 0, which is what
        // makes a sprite a mask. About one sprite in eight gets it; the others lie between -30 and
        // 329, partly over both edges.
        const int x = rng() % 8 == 0 ? -128 : static_cast<int>(rng() % 360) - 30;
        sprite(chip, n, x, static_cast<int>(rng() % 250) - 20, static_cast<int>(rng() & 15), rng() & 0xFFFF,
               n + 1 < r.sprites ? n + 1 : 0);
    }
}

// One generator runs through all rows and seeds, so each scene depends on everything drawn before
// it: removing a row or adding a draw changes the scenes that follow. An ASSERT leaves the whole
// test at the first bad line, so later rows are then not run.
TEST(line_renderer, a_state_changed_at_random_lines_matches_the_reference) {
    vdp chip;
    ASSERT_EQ(chip.ready, 1);
    std::mt19937 rng(4242);
    auto picture = new_picture();
    for (const scene_row& r : scene_rows) {
        SCOPED_TRACE(r.why);
        for (int seed = 0; seed < 2; ++seed) {
            random_scene(chip, rng, r);
            start_picture(*picture);
            picture->odd_field = r.field;
            // The carry passes what one line leaves for the next in the reference, so it lives as
            // long as the frame and the lines must be taken in order from 0. A new one starts with
            // each scene.
            reference::carry carry;
            line_status status;
            // The reference reports flags for a single line, while status gathers them over the
            // frame. These two gather the reference's flags in the same way, so a flag that was
            // cleared or set late shows up at its line.
            bool overflow = false, collision = false;
            std::vector<std::array<uint8_t, 128>> colours;
            for (int y = 0; y < max_picture_lines; ++y) {
                // About one line in three gets one to three changes. They are made before the
                // renderer and the reference look at line y, so both see the same state.
                if (rng() % 3 == 0)
                    for (int n = 1 + rng() % 3; n > 0; --n) random_change(chip, rng);
                ASSERT_EQ(draw_line(&chip, *picture, y, 1, status), 0);
                const reference::line_result want = reference::line(chip, y, carry, r.field);
                ASSERT_TRUE(same_line(picture->pixels[y], want.codes, y)) << "seed " << seed;
                overflow |= want.sprite_overflow;
                collision |= want.sprite_collision;
                ASSERT_EQ(status.sprite_overflow, overflow) << "line " << y;
                ASSERT_EQ(status.sprite_collision, collision) << "line " << y;
                // CRAM may be rewritten before the next line, so the 128 bytes are kept as they
                // stood when this line was drawn. The packing check below needs them once the
                // frame is finished.
                colours.emplace_back();
                std::memcpy(colours.back().data(), chip.cram, 128);
            }
            EXPECT_EQ(picture->lines, max_picture_lines);

            // Packed, every line takes the colours its CRAM held when it was drawn.
            std::vector<uint8_t> buffer(static_cast<size_t>(frame_buffer_width) * frame_buffer_height * 4);
            const render_target target{buffer.data(), frame_buffer_width, frame_buffer_height, frame_buffer_width * 4, 32};
            ASSERT_EQ(show_picture(*picture, target, picture_settings{}), 0);
            palette_entry levels[level_entries];
            int wrong = 0;
            for (int y = 0; y < max_picture_lines; ++y) {
                // Gives the 64 colours of this line's CRAM at all three levels, indexed by the
                // full pixel code: code 81 is colour 17 in shadow, since 81 = 64 + 17.
                convert_cram_levels(colours[y].data(), levels);
                for (int x = 0; x < picture_width; ++x) {
                    const uint8_t code = picture->pixels[y][x];
                    uint32_t got;
                    // The picture starts 8 pixels in and 8 lines down in the frame buffer, so
                    // pixel (0, 0) is read at 8 * pitch + 32. The memcpy avoids reading a byte
                    // buffer through a uint32_t pointer.
                    std::memcpy(&got, &buffer[(y + 8) * target.pitch + (x + 8) * 4], 4);
                    if (got != pack_host_colour(code, levels[code], 32) && wrong++ < 3)
                        ADD_FAILURE() << "colour of " << x << "," << y;
                }
            }
        }
    }
}

// The same chip state is drawn twice per line, with and without pixels, and nothing is changed in
// between. The flags must agree after each line, because a game can read them even when the frame
// is skipped.
TEST(line_renderer, lines_nobody_sees_give_the_flags_and_leave_the_picture) {
    vdp chip;
    std::mt19937 rng(99);
    auto drawn = new_picture(), unseen = new_picture();
    for (const scene_row& r : scene_rows) {
        SCOPED_TRACE(r.why);
        random_scene(chip, rng, r);
        start_picture(*drawn);
        start_picture(*unseen);
        // Takes a copy of the whole pixel array, not just the lines in use, so a stray write
        // anywhere in it is found. This relies on pixels being a true array of bytes inside
        // frame_picture: for a pointer, sizeof would give the wrong length.
        const std::vector<uint8_t> before(&unseen->pixels[0][0], &unseen->pixels[0][0] + sizeof unseen->pixels);
        line_status with_pixels, without;
        for (int y = 0; y < picture_height; ++y) {
            draw_line(&chip, *drawn, y, 1, with_pixels);
            draw_line(&chip, *unseen, y, 0, without);
            ASSERT_EQ(without.sprite_overflow, with_pixels.sprite_overflow) << "line " << y;
            ASSERT_EQ(without.sprite_collision, with_pixels.sprite_collision) << "line " << y;
        }
        EXPECT_EQ(unseen->lines, 0);
        EXPECT_EQ(unseen->palette_count, 0);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), &unseen->pixels[0][0]));
    }
}

// Codes: colour index + 64 x level (1 shadow, 2 highlight).
constexpr int shadow = 64, highlight = 128;

struct probe {
    int x, y, code;
};

// One stated scene: setup changes the prepared chip, the whole frame is drawn, then the probes and
// flags are checked. Flags left out default to 0, so such a row also demands that neither overflow
// nor collision is set.
struct stated_row {
    const char* why;
    std::function<void(vdp&)> setup;
    std::vector<probe> probes;
    int overflow = 0, collision = 0, field = 0;
};

// A sprite whose cells are all pattern `pattern` (solid colour), for the sprite rows.
void solid_sprite(vdp& c, int n, int x, int y, int size, uint32_t attributes, int pattern, int link) {
    // The pattern number is or-ed into the attributes, so their low 11 bits must be zero.
    sprite(c, n, x, y, size, attributes | static_cast<uint32_t>(pattern), link);
    // Bits 2-3 of the size are the width in cells less one and bits 0-1 the height less one: 0x08
    // is 3 x 1, so 24 pixels wide and 8 lines tall, and 0x01 is 8 pixels wide and 16 tall.
    const int cells = (((size >> 2) & 3) + 1) * ((size & 3) + 1);
    // The cells of a sprite use consecutive patterns, so the solid one is copied over those that
    // follow it. A size of 0x08 with pattern 1 overwrites patterns 2 and 3, which a row must not
    // use for something else.
    for (int i = 1; i < cells; ++i) std::memcpy(c.vram + (pattern + i) * 32, c.vram + pattern * 32, 32);
}

// A colour index is 16 x palette line + pattern colour, and bits 13-14 of a name or sprite
// attribute give the line. Solid pattern 1 thus reads 17 with 0x2000 and 33 with 0x4000. Bit 15
// (0x8000) is the priority.
const stated_row stated_rows[] = {
    // Shadow and highlight.
    {"shadow: a low plane pixel and the backdrop without a high tile",
     [](vdp& c) {
         c.regs[12] = 0x89;
         name_entry(c, plane_a, 64, 0, 0, 0x2001);
     },
     {{0, 0, 17 + shadow}, {7, 7, 17 + shadow}, {100, 100, 0 + shadow}}},
    {"a high tile keeps its pixels normal, even where it is transparent",
     [](vdp& c) {
         c.regs[12] = 0x89;
         // Column 2 covers x 16-23. The cell has no opaque pixel, so the backdrop shows, but its
         // priority bit alone lifts the shadow: code 0 there, against 64 at x = 32.
         name_entry(c, plane_b, 64, 2, 0, 0x8005);   // pattern 5 is empty
         name_entry(c, plane_a, 64, 3, 0, 0xA001);
     },
     {{16, 0, 0}, {24, 0, 17}, {32, 0, 0 + shadow}}},
    {"a low sprite is shadowed, a high one normal, colour 14 of lines 0-2 always normal",
     [](vdp& c) {
         c.regs[12] = 0x89;
         solid_pattern(c, 3, 3);
         solid_pattern(c, 4, 14);
         solid_sprite(c, 0, 40, 40, 0, 0x2000, 3, 1);
         solid_sprite(c, 1, 60, 40, 0, 0xA000, 3, 2);
         solid_sprite(c, 2, 80, 40, 0, 0x4000, 4, 0);
     },
     {{40, 40, 19 + shadow}, {60, 40, 19}, {80, 40, 46}}},
    {"operators: highlight lifts shadowed to normal and normal to highlight, shadow darkens",
     [](vdp& c) {
         c.regs[12] = 0x89;
         solid_pattern(c, 4, 14);
         solid_pattern(c, 5, 15);
         fill_names(c, plane_a, 64 * 32, 0x2001);
         for (int column = 20; column < 64; ++column) name_entry(c, plane_b, 64, column, 10, 0x8006);   // high, empty
         solid_sprite(c, 0, 8, 80, 0, 0x6000, 4, 1);      // highlight over shadowed plane A
         solid_sprite(c, 1, 168, 80, 0, 0x6000, 4, 2);    // highlight over normal plane A
         solid_sprite(c, 2, 200, 80, 0, 0x6000, 5, 3);    // shadow over normal
         solid_sprite(c, 3, 232, 80, 0, 0xE000, 5, 0);    // a high shadow operator the same
     },
     {{8, 80, 17}, {168, 80, 17 + highlight}, {200, 80, 17 + shadow}, {232, 80, 17 + shadow}, {100, 80, 17 + shadow}}},
    {"a low operator under a high plane pixel changes nothing; a shadowed pixel stays shadowed",
     [](vdp& c) {
         c.regs[12] = 0x89;
         solid_pattern(c, 5, 15);
         name_entry(c, plane_a, 64, 5, 5, 0xA001);
         solid_sprite(c, 0, 40, 40, 0, 0x6000, 5, 1);   // shadow over the high tile
         // Shadow is a single step: code 64 over the backdrop stays 64 and is not darkened again.
         solid_sprite(c, 1, 80, 40, 0, 0x6000, 5, 0);   // shadow over the shadowed backdrop
     },
     {{40, 40, 17}, {80, 40, 0 + shadow}}},
    {"in 32 cells the side strips are border: never shadowed",
     [](vdp& c) {
         // Without the 0x81 bits the active area is 256 pixels wide and centred, x 32 to 287. The
         // probes sit on both sides of each edge.
         c.regs[12] = 0x08;
     },
     {{10, 10, 0}, {31, 10, 0}, {32, 10, 0 + shadow}, {287, 10, 0 + shadow}, {288, 10, 0}}},

    // Sprite limits and masking.
    {"21 sprites on a line in 40 cells: the 21st is not shown and sets the overflow",
     [](vdp& c) {
         // A spacing of 12 keeps the 8-pixel sprites apart, so no collision arises, and 21 x 8 =
         // 168 pixels is far below the 320-pixel budget. Only the count of 20 can stop the last
         // one.
         for (int n = 0; n < 21; ++n) solid_sprite(c, n, 12 * n, 100, 0, 0x2000, 1, n < 20 ? n + 1 : 0);
     },
     {{12 * 19, 100, 17}, {12 * 20, 100, 0}, {12 * 20, 99, 0}},
     1},
    {"20 sprites on a line: all shown, no overflow",
     [](vdp& c) {
         for (int n = 0; n < 20; ++n) solid_sprite(c, n, 12 * n, 100, 0, 0x2000, 1, n < 19 ? n + 1 : 0);
     },
     {{12 * 19, 100, 17}}},
    {"17 sprites on a line in 32 cells: the 17th is not shown",
     [](vdp& c) {
         // The limit drops to 16 sprites, and sprite x now counts from the left edge of the active
         // area, so the probes add 32: the 16th sprite starts at 32 + 180 = 212.
         c.regs[12] = 0x00;
         for (int n = 0; n < 17; ++n) solid_sprite(c, n, 12 * n, 100, 0, 0x2000, 1, n < 16 ? n + 1 : 0);
     },
     {{32 + 12 * 15, 100, 17}, {32 + 12 * 16, 100, 0}},
     1},
    {"the pixel budget: after 13 sprites of 24 pixels the 14th shows 8 of its pixels",
     [](vdp& c) {
         // 13 x 24 = 312 of the 320 pixels are spent although none is visible, which leaves 8 for
         // the next sprite: x 100-107. The row expects the overflow flag to stay clear, since 14
         // sprites are within the count.
         for (int n = 0; n < 13; ++n) solid_sprite(c, n, -100, 100, 0x08, 0x2000, 1, n + 1);   // off the picture, counted
         solid_sprite(c, 13, 100, 100, 0x08, 0x4000, 1, 0);
     },
     {{100, 100, 33}, {107, 107, 33}, {108, 100, 0}, {123, 100, 0}}},
    {"a sprite at x = 0 after one with another x hides the later ones on its lines",
     [](vdp& c) {
         solid_sprite(c, 0, 50, 50, 0, 0x2000, 1, 1);
         solid_sprite(c, 1, -128, 50, 0, 0x2000, 1, 2);   // x = 0: the mask
         solid_sprite(c, 2, 100, 50, 0x01, 0x4000, 1, 0);  // 16 lines tall
     },
     {{50, 50, 17}, {100, 50, 0}, {100, 57, 0}, {100, 58, 33}, {100, 65, 33}}},
    {"a mask first on its line does nothing",
     [](vdp& c) {
         solid_sprite(c, 0, -128, 50, 0, 0x2000, 1, 1);
         solid_sprite(c, 1, 100, 50, 0, 0x4000, 1, 0);
     },
     {{100, 50, 33}}},
    {"a mask first on its line works after a line that ran out of sprite pixels",
     [](vdp& c) {
         for (int n = 0; n < 11; ++n) solid_sprite(c, n, 300, 42, 0x0C, 0x2000, 1, n + 1);   // 352 pixels, lines 42-49
         solid_sprite(c, 11, -128, 50, 0, 0x2000, 1, 12);
         solid_sprite(c, 12, 100, 50, 0x01, 0x4000, 1, 0);
     },
     {{100, 50, 0}, {100, 51, 33}, {100, 57, 33}},
     0, 1},
    {"two opaque sprite pixels meeting set the collision flag",
     [](vdp& c) {
         solid_sprite(c, 0, 50, 50, 0, 0x2000, 1, 1);
         // The sprites share x 54-57. The one earlier in the list stays in front, so x = 54 keeps
         // 17 and the second appears alone from x = 58.
         solid_sprite(c, 1, 54, 50, 0, 0x4000, 1, 0);
     },
     {{54, 50, 17}, {58, 50, 33}},
     0, 1},
    {"sprites meeting only in transparent pixels, or off the picture, do not collide",
     [](vdp& c) {
         std::memset(c.vram + 3 * 32, 0, 32);
         // A pattern row is four bytes with two pixels each, so setting the first byte gives
         // opaque pixels 0-1 and leaves 2-7 clear. Sprite 1 at x = 54 then meets only clear pixels
         // of sprite 0 and shows through them.
         for (int row = 0; row < 8; ++row) c.vram[3 * 32 + 4 * row] = 0x11;   // pixels 0-1 only
         solid_sprite(c, 0, 50, 50, 0, 0x2000, 3, 1);
         solid_sprite(c, 1, 54, 50, 0, 0x4000, 1, 2);
         solid_sprite(c, 2, -8, 80, 0, 0x2000, 1, 3);
         // Sprites 2 and 3 are both opaque at x -6 to -1, which is off the picture. Only sprite 3
         // reaches x 0-1, so nothing visible overlaps.
         solid_sprite(c, 3, -6, 80, 0, 0x2000, 1, 0);
     },
     {{50, 50, 17}, {54, 50, 33}, {0, 80, 17}}},

    // Scrolling.
    {"column scroll: each 16-pixel column takes its own pair, the partial one at the left none",
     [](vdp& c) {
         c.regs[11] = 0x04;
         for (int p = 1; p <= 4; ++p) solid_pattern(c, p, p);
         for (int row = 0; row < 32; ++row)
             for (int column = 0; column < 64; ++column) name_entry(c, plane_a, 64, column, row, 0x2000 | (1 + row % 4));
         put_word(c, scroll_table, 5);   // plane A 5 pixels right: the partial column is x 0-4
         for (int u = 0; u < 20; ++u) c.vsram[4 * u + 1] = static_cast<uint8_t>(8 * (u + 1));   // row u + 1
     },
     {{0, 0, 17}, {4, 0, 17}, {5, 0, 18}, {21, 0, 19}, {37, 0, 20}, {53, 0, 17}, {69, 0, 18}, {309, 0, 17}}},
    {"line scroll: only the line whose entry changed moves",
     [](vdp& c) {
         c.regs[11] = 0x03;
         put_word(c, scroll_table + 4 * 3, 8);
         name_entry(c, plane_a, 64, 0, 0, 0x2001);
     },
     {{0, 2, 17}, {0, 3, 0}, {8, 3, 17}, {0, 4, 17}}},
    {"cell-row scroll: the entry of the line's cell row, not of the line",
     [](vdp& c) {
         c.regs[11] = 0x02;
         put_word(c, scroll_table + 4 * 8, 8);
         put_word(c, scroll_table + 4 * 9, 100);   // ignored
         c.vsram[1] = 4;                           // rows do not follow the vertical scroll
         fill_names(c, plane_a, 64 * 32, 0x0000);
         for (int row = 0; row < 3; ++row) name_entry(c, plane_a, 64, 0, row, 0x2001);
     },
     {{0, 7, 17}, {0, 8, 0}, {8, 8, 17}, {8, 15, 17}, {0, 16, 17}}},
    {"the prohibited scroll mode repeats the first eight lines' entries",
     [](vdp& c) {
         c.regs[11] = 0x01;
         put_word(c, scroll_table + 4 * 2, 8);
         put_word(c, scroll_table + 4 * 10, 16);   // ignored
         for (int row = 0; row < 3; ++row) name_entry(c, plane_a, 64, 0, row, 0x2001);
     },
     {{0, 2, 0}, {8, 2, 17}, {8, 10, 17}, {0, 10, 0}, {0, 11, 17}}},

    // Blanking.
    {"display off: the backdrop, and no sprite is looked at",
     [](vdp& c) {
         // Clears the display enable bit, 0x40. The 21 sprites below would set the overflow flag
         // with the display on; the row's default of 0 shows that they are not counted.
         c.regs[1] = 0x04;
         c.regs[7] = 0x23;
         name_entry(c, plane_a, 64, 0, 0, 0x2001);
         for (int n = 0; n < 21; ++n) solid_sprite(c, n, 12 * n, 100, 0, 0x2000, 1, n < 20 ? n + 1 : 0);
     },
     {{0, 0, 0x23}, {12, 100, 0x23}}},
    {"the blanked left column in 40 cells",
     [](vdp& c) {
         c.regs[0] = 0x20;
         c.regs[7] = 0x05;
         fill_names(c, plane_a, 64 * 32, 0x2001);
     },
     {{0, 0, 5}, {7, 223, 5}, {8, 0, 17}}},
    {"the blanked left column in 32 cells is the first 8 of its 256",
     [](vdp& c) {
         c.regs[0] = 0x20;
         c.regs[12] = 0x00;
         c.regs[7] = 0x05;
         fill_names(c, plane_a, 64 * 32, 0x2001);
     },
     {{24, 0, 17}, {32, 0, 5}, {39, 0, 5}, {40, 0, 17}}},

    // Double resolution: 8 x 16 cells, alternate lines in the two fields.
    {"double resolution, even field: lines 0-3 show cell rows 0, 2, 4, 6",
     [](vdp& c) {
         c.regs[12] = 0x87;
         std::memset(c.vram + 2 * 32, 0x11, 32);
         std::memset(c.vram + 3 * 32, 0x22, 32);
         name_entry(c, plane_a, 64, 0, 0, 0x2002);
         name_entry(c, plane_a, 64, 1, 0, 0x3003);   // vertical flip: the second half first
     },
     {{0, 3, 17}, {0, 4, 18}, {0, 7, 18}, {0, 8, 0}, {8, 0, 18}, {8, 4, 17}}},
    {"double resolution, odd field: line 3 shows row 7, line 4 row 9",
     [](vdp& c) {
         c.regs[12] = 0x87;
         std::memset(c.vram + 2 * 32, 0x11, 32);
         std::memset(c.vram + 3 * 32, 0x22, 32);
         name_entry(c, plane_a, 64, 0, 0, 0x2003);   // index bit 0 is ignored: pattern 2
     },
     {{0, 3, 17}, {0, 4, 18}},
     0, 0, 1},
    {"double resolution sprites: 16-line cells counted from 256",
     [](vdp& c) {
         c.regs[12] = 0x87;
         // An empty name uses patterns 0 and 1 together in this mode. The test fills pattern 1
         // with a solid colour beforehand, which would otherwise appear in the lower half of each
         // empty cell.
         std::memset(c.vram + 32, 0, 32);   // pattern 0 of this mode (64 bytes) left empty
         std::memset(c.vram + 4 * 32, 0x33, 64);
         put_word(c, sprite_table, 256 + 40);   // raster line 40: field line 20
         c.vram[sprite_table + 2] = 0;
         c.vram[sprite_table + 3] = 0;
         put_word(c, sprite_table + 4, 0x2004);
         put_word(c, sprite_table + 6, 128 + 60);
     },
     {{60, 19, 0}, {60, 20, 19}, {60, 27, 19}, {60, 28, 0}}},
};

TEST(line_renderer, stated_pixels_and_flags) {
    vdp chip;
    auto picture = new_picture();
    for (const stated_row& r : stated_rows) {
        SCOPED_TRACE(r.why);
        // The chip is shared by all rows, so what a setup may have changed is put back before the
        // next one. Pattern 1 must be made after the clear. CRAM is left alone, as codes do not
        // depend on it.
        std::memset(chip.vram, 0, vdp_vram_bytes);
        std::memset(chip.vsram, 0, vdp_vsram_bytes);
        standard_registers(chip);
        solid_pattern(chip, 1, 1);
        r.setup(chip);
        start_picture(*picture);
        picture->odd_field = r.field;
        line_status status;
        reference::carry carry;
        for (int y = 0; y < picture_height; ++y) {
            draw_line(&chip, *picture, y, 1, status);
            EXPECT_TRUE(same_line(picture->pixels[y], reference::line(chip, y, carry, r.field).codes, y));
        }
        // The probes are fixed numbers, independent of the reference, so a mistake made alike in
        // the renderer and the reference is still caught.
        for (const probe& p : r.probes)
            EXPECT_EQ(picture->pixels[p.y][p.x], p.code) << "at " << p.x << "," << p.y;
        EXPECT_EQ(status.sprite_overflow, r.overflow);
        EXPECT_EQ(status.sprite_collision, r.collision);
    }
}

// Two colour states: lines 0-99 with red backdrop, 100 on with green, and 240 lines.
TEST(line_renderer, lines_are_packed_with_their_own_colours_at_every_depth) {
    vdp chip;
    standard_registers(chip);
    std::memset(chip.vram, 0, vdp_vram_bytes);
    chip.regs[7] = 0x01;
    auto picture = new_picture();
    start_picture(*picture);
    line_status status;
    for (int y = 0; y < max_picture_lines; ++y) {
        chip.cram[2] = 0x00;
        chip.cram[3] = y < 100 ? 0x0E : 0xE0;
        chip.memories_changed();
        draw_line(&chip, *picture, y, 1, status);
    }
    EXPECT_EQ(picture->palette_count, 2) << "one copy of CRAM for each change";
    struct row {
        int bits;
        uint32_t red, green;
    };
    // Full red or green is level 224. At 16 bits red keeps 5 bits, 28 << 11 = 0xE000, and green 6
    // bits, 56 << 5 = 0x0700; at 15 bits green is 28 << 5 = 0x0380. At 8 bits the values are
    // palette entries, not colours.
    const row rows[] = {{8, 1, 192}, {15, 0x7000, 0x0380}, {16, 0xE000, 0x0700}, {24, 0xE00000, 0x00E000}, {32, 0xE00000, 0x00E000}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bits << " bits");
        const int bytes = r.bits <= 8 ? 1 : r.bits <= 16 ? 2 : r.bits <= 24 ? 3 : 4;
        // The buffer is filled with 0xEE so that any write above or below the picture can be seen
        // afterwards.
        std::vector<uint8_t> buffer(static_cast<size_t>(frame_buffer_width) * frame_buffer_height * bytes, 0xEE);
        const render_target target{buffer.data(), frame_buffer_width, frame_buffer_height, frame_buffer_width * bytes, r.bits};
        ASSERT_EQ(show_picture(*picture, target, picture_settings{}), 0);
        auto pixel = [&](int x, int row) {
            uint32_t v = 0;
            // Pixels are put together lowest byte first, which lets one reader serve 1 to 4 bytes
            // per pixel.
            for (int b = 0; b < bytes; ++b) v |= buffer[row * target.pitch + x * bytes + b] << (8 * b);
            return v;
        };
        EXPECT_EQ(pixel(8, 8), r.red);
        EXPECT_EQ(pixel(327, 8 + 99), r.red);
        EXPECT_EQ(pixel(8, 8 + 100), r.green);
        EXPECT_EQ(pixel(327, 8 + 239), r.green) << "the 240th line";
        EXPECT_EQ(buffer[(8 + 240) * target.pitch + 8 * bytes], 0xEE) << "nothing below the picture";
        EXPECT_EQ(buffer[7 * target.pitch + 8 * bytes], 0xEE) << "nothing above it";
    }
    // The 8-bit screen palette: the first line's colours at the three intensities in entries
    // 0-191, then the colours the second palette changed, in the order of their indices.
    palette_entry screen[screen_colours];
    ASSERT_EQ(picture_colours(*picture, picture_settings{}, screen), 0);
    struct entry_row {
        int entry, red, green, blue;
    };
    const entry_row entries[] = {{1, 224, 0, 0},     {65, 112, 0, 0},  {129, 224, 112, 112},
                                 {192, 0, 224, 0},   {193, 0, 112, 0}, {194, 112, 224, 112}};
    for (const entry_row& e : entries) {
        EXPECT_EQ(screen[e.entry].red, e.red) << "entry " << e.entry;
        EXPECT_EQ(screen[e.entry].green, e.green) << "entry " << e.entry;
        EXPECT_EQ(screen[e.entry].blue, e.blue) << "entry " << e.entry;
    }
}

// More changed colours than the screen palette has room for: the rest take the nearest entry.
TEST(line_renderer, at_8_bits_a_full_screen_palette_gives_the_nearest_colour) {
    vdp chip;
    standard_registers(chip);
    std::memset(chip.vram, 0, vdp_vram_bytes);
    auto picture = new_picture();
    start_picture(*picture);
    line_status status;
    for (int y = 0; y < 100; ++y) {
        for (int i = 0; i < 64; ++i) {   // every line a new palette of greys and one blue
            chip.cram[2 * i] = static_cast<uint8_t>(y % 8 * 2);
            chip.cram[2 * i + 1] = static_cast<uint8_t>((y / 8) % 8 * 0x22);
        }
        chip.memories_changed();
        // With VRAM empty the whole line is backdrop, so its code is y % 64. The wanted colour is
        // looked up below by the same index.
        chip.regs[7] = static_cast<uint8_t>(y % 64);
        draw_line(&chip, *picture, y, 1, status);
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(frame_buffer_width) * frame_buffer_height);
    const render_target target{buffer.data(), frame_buffer_width, frame_buffer_height, frame_buffer_width, 8};
    ASSERT_EQ(show_picture(*picture, target, picture_settings{}), 0);
    palette_entry screen[screen_colours];
    ASSERT_EQ(picture_colours(*picture, picture_settings{}, screen), 0);
    palette_entry levels[level_entries];
    auto distance = [](const palette_entry& a, const palette_entry& b) {
        return (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
               (a.blue - b.blue) * (a.blue - b.blue);
    };
    for (int y = 0; y < 100; ++y) {
        convert_cram_levels(picture->palettes[picture->palette_of_line[y]], levels);
        const palette_entry& want = levels[y % 64];
        const palette_entry& got = screen[buffer[(y + 8) * frame_buffer_width + 8]];
        // Each line's palette is one colour at three levels: the 64 spare entries hold 21 of them.
        if (y <= 21) {
            EXPECT_EQ(distance(got, want), 0) << "line " << y << " before the palette is full";
        }
        // Compares against the complete screen palette, so each line must have received an entry
        // that no other entry beats. Ties are allowed, because equal colours may occur twice.
        for (const palette_entry& other : screen) ASSERT_LE(distance(got, want), distance(other, want)) << "line " << y;
    }
}

// Refused calls return 1 and must leave the line count at 0. Both ends of the line range are
// tried: -1, and max_picture_lines, the first number past the last line.
TEST(line_renderer, bad_arguments_draw_nothing) {
    vdp chip;
    auto picture = new_picture();
    line_status status;
    EXPECT_EQ(draw_line(nullptr, *picture, 0, 1, status), 1);
    EXPECT_EQ(draw_line(&chip, *picture, -1, 1, status), 1);
    EXPECT_EQ(draw_line(&chip, *picture, max_picture_lines, 1, status), 1);
    EXPECT_EQ(picture->lines, 0);
    const render_target none{nullptr, 0, 0, 0, 16};
    EXPECT_EQ(show_picture(*picture, none, picture_settings{}), 1);
    EXPECT_EQ(picture_colours(*picture, picture_settings{}, nullptr), 1);
    EXPECT_EQ(picture_of_state(nullptr, *picture), nullptr);
}

}  // namespace
