// A session of the program on the headless platform, recorded with --record: pads pressed, the
// console reset, a state saved and loaded, a stretch rewound. vorn-run --replay plays the movie to
// the same frame, and its picture and saved state are the session's. A movie of another cartridge
// is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/movie.h"
#include "frontend/session.h"
#include "frontend/shell.h"
#include "frontend/state_file.h"
#include "platform/headless.h"
#include "tests/e2e/e2e_support.h"
#include "tests/frontend/test_cartridge.h"

namespace {

// The stream-buffer iterators take every byte, whitespace included; a file that cannot be opened
// gives an empty vector.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Shared between the test, which fills in the screen and the paths before the run, and after_pass,
// which fills in the rest for the checks afterwards.
struct session {
    headless_platform* screen;
    std::string state_path;
    std::string mid_state_path;   // the state after pass 45: after the load, before the reset
    // Handed to the replay as its --frames limit, so that it stops where the mid state was saved.
    int64_t mid_frames = 0;
    picture last;
    int64_t frames = 0;
    int64_t before_rewind = 0;
    int64_t after_rewind = 0;
};

// The keys held from each emulated pass on; the session ends after the last.
struct step {
    int64_t pass;
    std::vector<platform_key> keys;
};
// Passes are matched by equality and must lie below last_pass, since after_pass returns on that
// pass before it looks at the steps. The passes 45, 70 and 80 in after_pass are tied to this
// table: 45 lies between the load and the reset, while 70 and 80 bracket the rewind.
const step steps[] = {
    {5, {platform_key::right}},
    {15, {platform_key::f5}},                             // save the state
    {16, {platform_key::right, platform_key::a}},
    {35, {platform_key::f7}},                             // load it again
    {36, {platform_key::left}},
    {50, {platform_key::alt, platform_key::r}},          // reset
    {51, {platform_key::down, platform_key::s}},
    {61, {platform_key::up, platform_key::enter}},
    {70, {platform_key::backspace}},                      // rewind ten frames
    {80, {platform_key::right, platform_key::d}},
    {110, {}},
};
constexpr int64_t last_pass = 120;

// Counts the emulated passes, takes the snapshots due at this count, then sets the keys for what
// follows. Returning 1 on the last pass ends the session; 0 lets it go on.
int after_pass(void* context, const shell_pass& pass) {
    session& s = *static_cast<session*>(context);
    if (!pass.emulated) return 0;
    // The count is static and outlives a session, so an emulated pass numbered 1 or 2 starts it
    // again from one.
    static int64_t emulated = 0;
    if (pass.number <= 2) emulated = 0;
    ++emulated;
    s.frames = pass.frames_run;
    if (emulated == 45) {
        safe_file_error error;
        EXPECT_EQ(save_state_to(pass.program->console(), s.mid_state_path.c_str(), &error), 0) << error.text;
        s.mid_frames = pass.frames_run;
    }
    // Both frame counts are taken before the keys change below. Backspace goes down after pass 70
    // and up after pass 80, so the passes 71 to 80 lie between the two readings.
    if (emulated == 70) s.before_rewind = pass.frames_run;
    if (emulated == 80) s.after_rewind = pass.frames_run;
    if (emulated == last_pass) {
        safe_file_error error;
        EXPECT_EQ(save_state_to(pass.program->console(), s.state_path.c_str(), &error), 0) << error.text;
        s.last.width = headless_platform::picture_width;
        s.last.height = s.screen->presented_height();
        for (int32_t y = 0; y < s.last.height; ++y)
            for (int32_t x = 0; x < s.last.width; ++x) {
                // The colour is packed as 0xRRGGBB, and each cast keeps the low byte: 0x204060
                // gives 20, 40, 60, the byte order read_picture produces.
                const uint32_t c = s.screen->presented_rgb(x, y);
                s.last.rgb.insert(s.last.rgb.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                                     static_cast<uint8_t>(c)});
            }
        return 1;
    }
    for (const step& st : steps)
        if (st.pass == emulated) {
            // Each step replaces the whole set of held keys, so F5, set at pass 15, is let go at
            // 16, and a key that stays down, such as right, has to be listed again.
            s.screen->release_keys();
            for (platform_key k : st.keys) s.screen->set_key(k, true);
        }
    return 0;
}

TEST(movie, a_recorded_session_replays_in_vorn_run_to_the_same_state_and_picture) {
    scratch_dir dir;
    session s;
    headless_platform screen;
    s.screen = &screen;
    s.state_path = dir.file("session.gsx");
    s.mid_state_path = dir.file("session-mid.gsx");
    shell_options options;
    options.display = display_configuration{1, 320, 240, 16};
    options.play.record = dir.file("session.movie");
    options.play.tools.rewind = true;
    // 8 << 20 is 8,388,608 bytes.
    options.play.tools.rewind_budget = size_t{8} << 20;
    // The current folder belongs to the whole process, so it is put back before the first ASSERT,
    // which could leave the test early.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());   // F5 and F7 use save/ here
    const shell_hooks hooks{&s, after_pass};
    const int code = run_program(screen, VORN_DEMO_BIN, &hooks, options);
    std::filesystem::current_path(before);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(s.after_rewind, s.before_rewind - 10) << "ten passes of rewinding, a frame back each";

    movie recorded;
    std::string error;
    ASSERT_EQ(read_movie(dir.file("session.movie").c_str(), recorded, error), 0) << error;
    EXPECT_EQ(recorded.frames, s.frames);
    // Without a reset and a loaded state in the movie, the comparisons below could agree without
    // replaying either.
    bool reset = false, loaded = false;
    for (const movie_line& line : recorded.lines) {
        reset = reset || line.reset;
        loaded = loaded || !line.state.empty();
    }
    EXPECT_TRUE(reset);
    EXPECT_TRUE(loaded);

    // No --frames is given here, so the length of the run has to come from the movie.
    const tool_output run = run_vorn_run(dir, std::string("'") + VORN_DEMO_BIN +
                                                  "' --replay session.movie --save-state replay.gsx --screenshot replay.png");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The comma ends the number, so a count of 24 is not found in a report of 240.
    EXPECT_NE(run.out.find("frames " + std::to_string(s.frames) + ","), std::string::npos) << run.out;
    // The state files are compared byte for byte, which also covers what the picture does not
    // show.
    EXPECT_EQ(read_bytes(dir.file("replay.gsx")), read_bytes(s.state_path)) << "the state at the last frame";
    EXPECT_EQ(compare_pictures(read_picture(dir.file("replay.png")), s.last), "");
    // Part of the way: the state after the load (the reset that came later starts the demo again).
    const tool_output mid = run_vorn_run(dir, std::string("'") + VORN_DEMO_BIN + "' --replay session.movie --frames " +
                                                  std::to_string(s.mid_frames) + " --save-state replay-mid.gsx");
    ASSERT_EQ(mid.exit_code, 0) << mid.err;
    EXPECT_EQ(read_bytes(dir.file("replay-mid.gsx")), read_bytes(s.mid_state_path)) << "the state after the load";
}

TEST(movie, a_movie_of_another_cartridge_is_refused) {
    scratch_dir dir;
    write_file(dir.file("counter.bin"), counting_cartridge());
    movie m;
    // These made-up values differ from the counting cartridge's and come back in the message, the
    // CRC in hexadecimal and the size in decimal.
    m.cartridge_crc = 0x12345678;
    m.cartridge_size = 4096;
    m.frames = 10;
    std::string error;
    ASSERT_EQ(write_movie(dir.file("other.movie").c_str(), m, error), 0) << error;
    const tool_output run = run_vorn_run(dir, "counter.bin --replay other.movie");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Vorn Movie: the movie was recorded with another cartridge (CRC-32 12345678, 4096 bytes), "
                           "not this one"),
              std::string::npos)
        << run.err;
    // A movie that cannot be read ends with the same exit code as a refused one, so only the
    // message tells the two apart.
    const tool_output missing = run_vorn_run(dir, "counter.bin --replay none.movie");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("cannot read the movie 'none.movie'"), std::string::npos) << missing.err;
}

}  // namespace
