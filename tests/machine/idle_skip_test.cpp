// The 68000's idle-loop skip changes nothing but the speed: cartridges run side by side on two
// machines, one skipping and one running every iteration, must agree after every frame on the
// state file, the processors' registers and cycle counts, every memory, the picture and the sound.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/rom_image.h"
#include "frontend/state_file.h"
#include "machine/machine.h"

namespace {

void collect(void* context, const int16_t* samples, int32_t frames) {
    auto* out = static_cast<std::vector<int16_t>*>(context);
    out->insert(out->end(), samples, samples + 2 * static_cast<size_t>(frames));
}

// One machine of the pair, with the sound it has made.
struct side {
    std::unique_ptr<machine> m = std::make_unique<machine>();
    std::vector<int16_t> sound;
    std::vector<uint8_t> state = std::vector<uint8_t>(state_file_bytes);

    bool load(const std::string& path, int32_t skip) {
        if (m->ready != 1 || load_rom(*m, path.c_str()) != 0) return false;
        m->skip_idle_loops = skip;
        m->pad_state = pad_released;
        m->sound.set_tap(collect, &sound);
        return true;
    }
    ~side() {
        if (m) m->sound.set_tap(nullptr, nullptr);
    }
};

// Runs both for the frames, comparing after each; gives the share of the 68000's cycles skipped.
void expect_same_runs(const std::string& path, int frames, double* share = nullptr) {
    side on, off;
    ASSERT_TRUE(on.load(path, 1)) << path;
    ASSERT_TRUE(off.load(path, 0)) << path;
    uint64_t cycles = 0;
    for (int f = 0; f < frames; ++f) {
        on.m->run_frame();
        off.m->run_frame();
        const m68k_context a = on.m->m68k.context(), b = off.m->m68k.context();
        cycles += a.cycle_count;
        const std::string where = path + ", frame " + std::to_string(f);
        ASSERT_EQ(a.cycle_count, b.cycle_count) << where;
        ASSERT_EQ(a.pc, b.pc) << where;
        ASSERT_EQ(a.sr, b.sr) << where;
        ASSERT_EQ(a.other_sp, b.other_sp) << where;
        ASSERT_EQ(std::memcmp(a.dreg, b.dreg, sizeof a.dreg), 0) << where;
        ASSERT_EQ(std::memcmp(a.areg, b.areg, sizeof a.areg), 0) << where;
        ASSERT_EQ(on.m->m68k_clock_origin, off.m->m68k_clock_origin) << where;
        ASSERT_EQ(std::memcmp(on.m->ram_block, off.m->ram_block, ram_block_bytes), 0) << where;
        ASSERT_EQ(std::memcmp(on.m->vdp.block, off.m->vdp.block, vdp_block_bytes), 0) << where;
        ASSERT_EQ(save_state(*on.m, on.state.data()), 0) << where;
        ASSERT_EQ(save_state(*off.m, off.state.data()), 0) << where;
        ASSERT_EQ(on.state, off.state) << where;
        ASSERT_EQ(on.m->picture.lines, off.m->picture.lines) << where;
        ASSERT_EQ(std::memcmp(on.m->picture.pixels, off.m->picture.pixels, sizeof on.m->picture.pixels), 0) << where;
        ASSERT_EQ(on.sound, off.sound) << where;
    }
    EXPECT_EQ(off.m->m68k.skipped_cycles(), 0u) << path;
    if (share != nullptr && cycles > 0)
        *share = static_cast<double>(on.m->m68k.skipped_cycles()) / static_cast<double>(cycles);
}

std::string program(const char* name) { return std::string(VORN_TEST_PROGRAMS) + "/" + name + ".bin"; }

// Our own cartridge of idle loops: every form is skipped, and the program still passes its checks
// (it counts its rounds through all of them).
TEST(idle_skip, loops_of_every_form_skip_and_change_nothing) {
    double share = 0;
    expect_same_runs(program("idle_loops_test"), 40, &share);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(share, 0.5) << "most of the 68000's time is spent waiting";
    machine m;
    ASSERT_EQ(load_rom(m, program("idle_loops_test").c_str()), 0);
    for (int f = 0; f < 40 && m.m68k_read_word(0xFF0000) == 0; ++f) m.run_frame();
    EXPECT_EQ(m.m68k_read_word(0xFF0000), 1u) << "check " << m.m68k_read_word(0xFF0002);
    EXPECT_EQ(m.m68k_read_word(0xFF0108 + 2), 12u) << "rounds";
}

// Every other cartridge at hand: the machine's test programs, the demo and the machine fuzzer's
// corpus (ROM images with a trailer, loaded whole).
TEST(idle_skip, other_cartridges_run_the_same_with_and_without_it) {
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::directory_iterator(VORN_TEST_PROGRAMS))
        if (e.path().extension() == ".bin" && e.path().stem().string().ends_with("_test")) paths.push_back(e.path());
    paths.push_back(VORN_DEMO_BIN);
    for (const auto& e : std::filesystem::directory_iterator(VORN_MACHINE_CORPUS)) paths.push_back(e.path());
    ASSERT_GT(paths.size(), 20u);
    for (const std::string& p : paths) {
        expect_same_runs(p, 90);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
