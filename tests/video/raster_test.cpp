// A cartridge changes CRAM, VSRAM and a horizontal-scroll entry from its line interrupt (raster.s):
// the machine draws each line as the beam reaches it, so the picture shows seven bands. Checked by
// stated pixels and against a golden picture.
//
// Regenerating the golden: VORN_UPDATE_GOLDENS=1 build/bin/raster_tests writes the picture afresh
// into tests/video/golden/ instead of comparing; look at it before keeping it (it must show what
// the comment at the golden's name says). A failed comparison leaves the picture it got in the
// build's tests/video/failed/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/rom_image.h"
#include "machine/machine.h"
#include "tools/vorn_run/png_file.h"
#include "video/render.h"

namespace {

// raster-3.png, the third frame: seven bands of 32 lines. Band k (k = 0 to 6): bars of colour k
// of white, red, green, yellow, magenta, cyan, orange, shifted 4k pixels right, over plane B's
// blue bands (a shade per line, darkest first) scrolled up 3k lines; black between the bars
// where plane B's shade is 0.
const char* const golden_name = "raster-3.png";

bool updating_goldens() {
    const char* v = std::getenv("VORN_UPDATE_GOLDENS");
    return v && *v && std::string(v) != "0";
}

// The machine's last picture as 8-bit RGB.
std::vector<uint8_t> picture_rgb(const machine& m) {
    std::vector<uint8_t> buffer(static_cast<size_t>(frame_buffer_width) * frame_buffer_height * 4);
    const render_target target{buffer.data(), frame_buffer_width, frame_buffer_height, frame_buffer_width * 4, 32};
    EXPECT_EQ(show_picture(m.picture, target, picture_settings{}), 0);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < m.picture.lines; ++y)
        for (int x = 0; x < picture_width; ++x) {
            const uint8_t* p = &buffer[(y + picture_margin) * target.pitch + (x + picture_margin) * 4];
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

uint32_t rgb_at(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * picture_width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

TEST(raster, line_interrupt_changes_show_from_the_next_line) {
    auto m = std::make_unique<machine>();
    ASSERT_EQ(m->ready, 1);
    ASSERT_EQ(load_rom(*m, VORN_RASTER_BIN), 0);
    for (int frame = 0; frame < 3; ++frame) m->run_frame();
    ASSERT_EQ(m->picture.lines, picture_height);
    EXPECT_EQ(m->m68k_read_word(0xFF0002), 3u) << "a frame interrupt in each frame";
    const std::vector<uint8_t> rgb = picture_rgb(*m);

    struct probe {
        int x, y;
        uint32_t colour;
        const char* why;
    };
    const probe probes[] = {
        {0, 0, 0xE0E0E0, "white bars first"},
        {0, 31, 0xE0E0E0, "the line of the first interrupt is drawn before it"},
        {4, 31, 0x0000E0, "plane B between the bars: the last shade of its cell"},
        {0, 32, 0x000060, "then the bars move 4 right: plane B (scrolled 3 lines: shade 3) at x 0"},
        {4, 32, 0xE00000, "red bars from line 32"},
        {8, 64, 0x00E000, "green, 8 right, from line 64"},
        {7, 64, 0x0000C0, "plane B scrolled 6 lines: shade 6 on line 64"},
        {24, 192, 0xE06000, "orange, 24 right, on the last band"},
        {24, 223, 0xE06000, "down to the last line"},
    };
    for (const probe& p : probes) EXPECT_EQ(rgb_at(rgb, p.x, p.y), p.colour) << p.why << " at " << p.x << "," << p.y;

    const std::string golden = std::string(VORN_GOLDEN_DIR) + "/" + golden_name;
    std::vector<uint8_t> work;
    if (updating_goldens()) {
        ASSERT_EQ(write_png(golden.c_str(), rgb.data(), picture_width, picture_height, work, nullptr), 0);
        return;
    }
    std::vector<uint8_t> expected;
    int32_t width = 0, height = 0;
    std::string error;
    ASSERT_EQ(read_png(golden.c_str(), expected, width, height, error), 0) << golden << ": " << error;
    ASSERT_EQ(width, picture_width);
    ASSERT_EQ(height, picture_height);
    if (expected != rgb) {
        std::filesystem::create_directories(VORN_FAILED_DIR);
        const std::string kept = std::string(VORN_FAILED_DIR) + "/" + golden_name;
        write_png(kept.c_str(), rgb.data(), picture_width, picture_height, work, nullptr);
        ADD_FAILURE() << "the picture differs from " << golden << " (the picture made is " << kept << ")";
    }
}

// A PAL console in its 30-row mode draws 240 lines: the last 16 show the band after the
// interrupt of line 223 (grey bars, 28 pixels right).
TEST(raster, a_pal_console_in_30_row_mode_draws_240_lines) {
    auto m = std::make_unique<machine>();
    ASSERT_EQ(m->ready, 1);
    m->region_choice = console_region::europe;
    ASSERT_EQ(load_rom(*m, VORN_RASTER_BIN), 0);
    ASSERT_TRUE(m->pal());
    for (int frame = 0; frame < 2; ++frame) m->run_frame();
    m->vdp.regs[1] |= 0x08;
    m->run_frame();
    ASSERT_EQ(m->picture.lines, max_picture_lines);
    const std::vector<uint8_t> rgb = picture_rgb(*m);
    EXPECT_EQ(rgb_at(rgb, 24, 223), 0xE06000u) << "orange still on line 223";
    EXPECT_EQ(rgb_at(rgb, 28, 224), 0x808080u) << "grey from line 224";
    EXPECT_EQ(rgb_at(rgb, 28, 239), 0x808080u) << "down to line 239";
}

}  // namespace
