// Movies as text, both ways, and the recorder's view of a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/movie.h"
#include "frontend/state_file.h"

namespace {

// Checks movies as text and as recorded. movie_text and parse_movie must be each other's inverse,
// parse_movie must name what it refuses, and movie_recorder must turn one call per frame into
// lines for the frames where something changes. Pad states are shared by all of these and are
// active low: pad_released has the button bits set and a press clears one, here bit 3 for right
// and bit 12 for A.
constexpr int32_t right_and_a = pad_released & ~(1 << 3) & ~(1 << 12);
constexpr int32_t start_only = pad_released & ~(1 << 13);

const char header[] = "vorn-movie 1\ncartridge 0A1B2C3D 1024\nregion eu\npads 6\nstart power-on\nframes 60\n";

TEST(movie, text_round_trip) {
    movie m;
    m.cartridge_crc = 0xDEADBEEF;
    m.cartridge_size = 131072;
    m.region = console_region::japan;
    m.pad_buttons = 6;
    // The full size of a state file: parse_movie refuses a state of another length.
    m.start_state.assign(state_file_bytes, 0x5A);
    m.sram = {1, 2, 3, 4, 5};
    m.cheats = {"SACA-BNTA", "FF0104:0063"};
    m.frames = 100;
    m.lines.resize(3);
    m.lines[0].frame = 0;
    m.lines[1].frame = 12;
    m.lines[1].pads[0] = right_and_a;
    m.lines[1].pads[1] = start_only;
    m.lines[2].frame = 45;
    m.lines[2].reset = true;
    m.lines[2].state.assign(state_file_bytes, 0xA5);
    const std::string text = movie_text(m);
    // The newlines at both ends make this the entire line: held buttons only, pad 1 first, and no
    // word for a reset or a state.
    EXPECT_NE(text.find("\n12 pad1.right pad1.a pad2.start\n"), std::string::npos) << text.substr(0, 200);

    movie back;
    std::string error;
    ASSERT_EQ(parse_movie(text, back, error), 0) << error;
    EXPECT_EQ(back.cartridge_crc, m.cartridge_crc);
    EXPECT_EQ(back.cartridge_size, m.cartridge_size);
    EXPECT_EQ(back.region, m.region);
    EXPECT_EQ(back.pad_buttons, 6);
    EXPECT_EQ(back.start_state, m.start_state);
    EXPECT_EQ(back.sram, m.sram);
    EXPECT_EQ(back.cheats, m.cheats);
    EXPECT_EQ(back.frames, 100);
    ASSERT_EQ(back.lines.size(), 3u);
    EXPECT_EQ(back.lines[1].pads[0], right_and_a);
    EXPECT_EQ(back.lines[1].pads[1], start_only);
    EXPECT_TRUE(back.lines[2].reset);
    EXPECT_EQ(back.lines[2].state, m.lines[2].state);
    EXPECT_EQ(back.line_at(11)->frame, 0);
    EXPECT_EQ(back.line_at(44)->frame, 12);
    EXPECT_EQ(back.line_at(1000)->frame, 45);
}

TEST(movie, bad_text_is_refused_naming_the_line) {
    struct bad_case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Each line is checked as it is read: the short state and the bad region are reported although
    // the cartridge line is absent too. QUJD is good base64 but holds only three bytes. Frame
    // numbers must rise, so a repeated 5 is refused.
    const bad_case cases[] = {
        {"a pad script", "0 up\n", "line 1: not a movie"},
        {"another version", "vorn-movie 2\n", "version '2'"},
        {"no cartridge line", "vorn-movie 1\nregion us\npads 3\nstart power-on\nframes 1\n", "no 'cartridge' line"},
        {"a third pad", std::string(header) + "0 pad3.a\n", "line 7: unknown word 'pad3.a'"},
        {"a program key", std::string(header) + "0 fast_forward\n", "unknown word 'fast_forward'"},
        {"frames going back", std::string(header) + "5\n5 pad1.up\n", "line 8: frame 5 does not come after frame 5"},
        {"a state that is not base64", std::string(header) + "3 state ***\n", "line 7: the state loaded at frame 3"},
        {"a short start state", "vorn-movie 1\nstart state QUJD\n", "line 2: the start state is not a state file"},
        {"a bad region", "vorn-movie 1\nregion mars\n", "the region is us, eu or jp, not 'mars'"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        movie m;
        std::string error;
        EXPECT_EQ(parse_movie(c.text, m, error), 1);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(movie, recorder_keeps_changes_events_and_is_cut_back_by_a_rewind) {
    machine console;
    movie_recorder r;
    r.start(console, nullptr, 0);
    r.frame(0, pad_released, pad_released);
    r.frame(1, pad_released, pad_released);   // no change: no line
    r.frame(2, right_and_a, pad_released);
    // Comes before frame 3 is recorded, so the reset and that frame's buttons share one line.
    r.reset(3);
    r.frame(3, right_and_a, pad_released);
    r.frame(4, start_only, pad_released);
    r.frame(5, start_only, pad_released);
    const movie& whole = r.finish();
    EXPECT_EQ(whole.frames, 6);
    // Lines for frames 0, 2, 3 and 4. Frames 1 and 5 repeat the buttons before them, and frame 3
    // has a line only because of the reset.
    ASSERT_EQ(whole.lines.size(), 4u);
    EXPECT_EQ(whole.lines[1].frame, 2);
    EXPECT_TRUE(whole.lines[2].reset);
    EXPECT_EQ(whole.lines[2].pads[0], right_and_a);   // the reset line keeps the buttons held

    r.cut(3);   // back to before frame 3, then played on differently
    r.frame(3, pad_released, pad_released);
    const movie& cut = r.finish();
    EXPECT_EQ(cut.frames, 4);
    // The cut drops the lines of frames 3 and 4 and keeps 0 and 2. The new frame 3 lets the
    // buttons go, which is a change from frame 2 and so makes the third line.
    ASSERT_EQ(cut.lines.size(), 3u);
    EXPECT_FALSE(cut.lines[2].reset);
    EXPECT_EQ(cut.lines[2].pads[0], pad_released);
}

TEST(movie, base64_both_ways) {
    // Lengths 0 to 6 cover the empty input and each remainder by three, so no padding, one '=' and
    // two.
    for (size_t n = 0; n < 7; ++n) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(0xF0 + 7 * i));
        std::vector<uint8_t> back;
        ASSERT_EQ(base64_decode(base64_encode(bytes.data(), bytes.size()), back), 0);
        EXPECT_EQ(back, bytes) << n;
    }
    EXPECT_EQ(base64_encode(reinterpret_cast<const uint8_t*>("Man"), 3), "TWFu");
    std::vector<uint8_t> out;
    // Refused for its length, which is not a multiple of four; the next for an '=' before the end.
    EXPECT_EQ(base64_decode("TWF", out), 1);
    EXPECT_EQ(base64_decode("T=Fu", out), 1);
}

}  // namespace
