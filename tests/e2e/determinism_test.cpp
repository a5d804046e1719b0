// The demo cartridge (sound, Z80, DMA, sprites and a pad-driven cursor) run with pad input: twice
// plainly, once saved and restored at every frame, once handed between two machines at every frame,
// and once shown through run-ahead. Every frame the machines' whole state, and their sound, agree.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frontend/frame_tools.h"
#include "frontend/rom_image.h"
#include "machine/snapshot.h"
#include "machine/machine.h"

namespace {

constexpr int frames = 420;

// The pads for a frame: a fixed script of presses and releases, both pads, several buttons at once.
int32_t pad_at(int f, int pad) {
    struct change {
        int frame;
        int32_t word;
    };
    static const change script[2][5] = {
        {{0, pad_released}, {40, pad_released & ~(1 << 3)}, {90, pad_released & ~(1 << 3 | 1 << 12)},
         {200, pad_released & ~(1 << 1 | 1 << 13)}, {300, pad_released}},
        {{0, pad_released}, {60, pad_released & ~(1 << 2)}, {150, pad_released & ~(1 << 4 | 1 << 5)},
         {260, pad_released}, {350, pad_released & ~(1 << 0)}},
    };
    int32_t word = pad_released;
    for (const change& c : script[pad])
        if (f >= c.frame) word = c.word;
    return word;
}

std::vector<uint8_t> snapshot_of(machine& m) {
    std::vector<uint8_t> s(snapshot_bytes(m));
    EXPECT_EQ(save_snapshot(m, s.data(), s.size()), 0);
    return s;
}

// The demo at power-on. The sound chips are kept in snapshots as their bytes, padding included,
// and the padding of two machines built apart differs; so every machine takes the first one's
// power-on snapshot, and from then on their bytes compare.
std::unique_ptr<machine> demo() {
    static std::vector<uint8_t> power_on;
    auto m = std::make_unique<machine>();
    EXPECT_EQ(load_rom(*m, VORN_DEMO_BIN), 0);
    m->pad2_connected = 1;
    if (power_on.empty()) power_on = snapshot_of(*m);
    EXPECT_EQ(load_snapshot(*m, power_on.data(), power_on.size()), 0);
    return m;
}

std::vector<int16_t> drain_sound(machine& m) {
    std::vector<int16_t> out(2 * 4096);
    out.resize(2 * static_cast<size_t>(m.sound.read_output(out.data(), 4096)));
    return out;
}

void set_pads(machine& m, int f) {
    m.pad_state = pad_at(f, 0);
    m.pad2_state = pad_at(f, 1);
}

TEST(determinism, plain_runs_restored_runs_and_handed_over_runs_agree_at_every_frame) {
    auto a = demo(), b = demo(), restored = demo();
    std::unique_ptr<machine> pair[2] = {demo(), demo()};
    int current = 0;
    bool sound_heard = false;
    for (int f = 0; f < frames; ++f) {
        for (machine* m : {a.get(), b.get(), restored.get(), pair[current].get()}) set_pads(*m, f);
        // Saved and loaded in place before every frame.
        const std::vector<uint8_t> before = snapshot_of(*restored);
        ASSERT_EQ(load_snapshot(*restored, before.data(), before.size()), 0);
        a->run_frame();
        b->run_frame();
        restored->run_frame();
        pair[current]->run_frame();
        // Handed to the other machine after every frame.
        const std::vector<uint8_t> handed = snapshot_of(*pair[current]);
        current ^= 1;
        ASSERT_EQ(load_snapshot(*pair[current], handed.data(), handed.size()), 0);

        const std::vector<uint8_t> state = snapshot_of(*a);
        ASSERT_EQ(snapshot_of(*b), state) << "frame " << f << ": two plain runs";
        ASSERT_EQ(snapshot_of(*restored), state) << "frame " << f << ": restored before every frame";
        ASSERT_EQ(handed, state) << "frame " << f << ": handed between machines";
        const std::vector<int16_t> sound = drain_sound(*a);
        ASSERT_EQ(drain_sound(*b), sound) << "frame " << f;
        ASSERT_EQ(drain_sound(*restored), sound) << "frame " << f;
        drain_sound(*pair[0]);
        drain_sound(*pair[1]);
        for (int16_t s : sound) sound_heard = sound_heard || s != 0;
    }
    EXPECT_TRUE(sound_heard) << "the demo plays its tune, so the sound was really compared";
}

TEST(run_ahead, leaves_the_game_and_its_sound_as_a_plain_run_does) {
    for (const int32_t ahead : {1, 2}) {
        SCOPED_TRACE(ahead);
        auto plain = demo(), shown = demo();
        frame_tools plain_tools, ahead_tools;
        plain_tools.start(*plain, {});
        frame_tools_options options;
        options.run_ahead = ahead;
        ahead_tools.start(*shown, options);
        for (int f = 0; f < frames; ++f) {
            set_pads(*plain, f);
            set_pads(*shown, f);
            plain_tools.run_shown_frame(*plain);
            ahead_tools.run_shown_frame(*shown);
            const auto x = snapshot_of(*shown), y = snapshot_of(*plain);
            size_t first = 0;
            while (first < x.size() && first < y.size() && x[first] == y[first]) ++first;
            ASSERT_EQ(x, y) << "frame " << f << ", first difference at byte " << first << " of " << x.size();
            ASSERT_EQ(drain_sound(*shown), drain_sound(*plain)) << "frame " << f;
        }
        EXPECT_EQ(ahead_tools.frame, frames);
    }
}

TEST(run_ahead, shows_the_picture_of_the_frame_ahead) {
    // With run-ahead 2 the picture after frame f is the picture a plain run draws at frame f + 2.
    auto plain = demo(), shown = demo();
    frame_tools plain_tools, ahead_tools;
    plain_tools.start(*plain, {});
    frame_tools_options options;
    options.run_ahead = 2;
    ahead_tools.start(*shown, options);
    std::vector<std::vector<uint8_t>> plain_pictures;
    const auto picture_of = [](const machine& m) {
        const auto* p = &m.picture.pixels[0][0];
        return std::vector<uint8_t>(p, p + sizeof m.picture.pixels);
    };
    for (int f = 0; f < 120; ++f) {
        plain_tools.run_shown_frame(*plain);
        plain_pictures.push_back(picture_of(*plain));
    }
    for (int f = 0; f < 118; ++f) {
        ahead_tools.run_shown_frame(*shown);
        ASSERT_EQ(picture_of(*shown), plain_pictures[static_cast<size_t>(f + 2)]) << "frame " << f;
    }
}

}  // namespace
