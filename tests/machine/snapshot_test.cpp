// Snapshots of the whole machine: a copy runs on frame for frame as the machine it came from, two
// machines side by side never see each other, and a block that does not fit is refused unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/rom_image.h"
#include "machine/machine.h"
#include "machine/snapshot.h"

namespace {

using bytes = std::vector<uint8_t>;

std::unique_ptr<machine> machine_on(const std::string& path) {
    auto m = std::make_unique<machine>();
    if (m->ready != 1 || load_rom(*m, path.c_str()) != 0) return nullptr;
    m->pad_state = pad_released;
    return m;
}

std::string demo() { return VORN_DEMO_BIN; }
std::string program(const char* name) { return std::string(VORN_TEST_PROGRAMS) + "/" + name + ".bin"; }

bytes snapshot_of(const machine& m) {
    bytes b(snapshot_bytes(m));
    EXPECT_EQ(save_snapshot(m, b.data(), b.size()), 0);
    return b;
}

// The pad moves every few frames, so the copy has to follow input as well as time.
int32_t pad_at(int frame) { return (frame / 7) % 2 != 0 ? pad_released & ~0x10 : pad_released; }

void run_frame_with_pad(machine& m, int frame) {
    m.pad_state = pad_at(frame);
    m.run_frame();
}

// What the picture shows: its lines, their palettes and pixels (not the renderer's scratch).
bytes picture_of(const machine& m) {
    const frame_picture& p = m.picture;
    bytes b(p.palette_of_line, p.palette_of_line + sizeof p.palette_of_line);
    const auto* palettes = &p.palettes[0][0];
    const auto* pixels = &p.pixels[0][0];
    b.insert(b.end(), palettes, palettes + sizeof p.palettes);
    b.insert(b.end(), pixels, pixels + sizeof p.pixels);
    b.push_back(static_cast<uint8_t>(p.lines));
    return b;
}

// What the machine holds, read around the snapshot: the sound chips (kept without padding, so
// their bytes are their state), the 68000's registers, the processors' memories.
bytes held_by(const machine& m) {
    const auto* ym = reinterpret_cast<const uint8_t*>(&m.sound.ym);
    const auto* psg = reinterpret_cast<const uint8_t*>(&m.sound.psg);
    bytes b(ym, ym + sizeof m.sound.ym);
    b.insert(b.end(), psg, psg + sizeof m.sound.psg);
    const m68k_context c = m.m68k.context();
    const auto* d = reinterpret_cast<const uint8_t*>(c.dreg);
    b.insert(b.end(), d, d + sizeof c.dreg + sizeof c.areg);
    b.insert(b.end(), m.m68k_ram, m.m68k_ram + 0x10000);
    b.insert(b.end(), m.z80_ram, m.z80_ram + 0x10000);
    b.insert(b.end(), m.vdp.vram, m.vdp.vram + vdp_vram_bytes);
    return b;
}

TEST(snapshot, a_copy_runs_on_frame_for_frame_as_the_original) {
    auto original = machine_on(demo());
    auto copy = machine_on(demo());
    ASSERT_NE(original, nullptr);
    ASSERT_NE(copy, nullptr);
    for (int f = 0; f < 90; ++f) run_frame_with_pad(*original, f);
    // The copy has run frames of its own first: nothing of them may survive the copy.
    for (int f = 0; f < 13; ++f) run_frame_with_pad(*copy, f + 1000);
    ASSERT_EQ(copy_machine_state(*copy, *original), 0);
    EXPECT_EQ(snapshot_of(*copy), snapshot_of(*original));
    for (int f = 90; f < 150; ++f) {
        run_frame_with_pad(*original, f);
        run_frame_with_pad(*copy, f);
        ASSERT_EQ(snapshot_of(*copy), snapshot_of(*original)) << "frame " << f;
        ASSERT_EQ(picture_of(*copy), picture_of(*original)) << "frame " << f;
        ASSERT_EQ(held_by(*copy), held_by(*original)) << "frame " << f;
    }
}

TEST(snapshot, a_machine_taken_back_to_a_snapshot_repeats_itself) {
    auto m = machine_on(demo());
    ASSERT_NE(m, nullptr);
    for (int f = 0; f < 40; ++f) run_frame_with_pad(*m, f);
    const bytes at_40 = snapshot_of(*m);
    std::vector<bytes> first;
    for (int f = 40; f < 80; ++f) {
        run_frame_with_pad(*m, f);
        first.push_back(snapshot_of(*m));
    }
    ASSERT_EQ(load_snapshot(*m, at_40.data(), at_40.size()), 0);
    for (int f = 40; f < 80; ++f) {
        run_frame_with_pad(*m, f);
        ASSERT_EQ(snapshot_of(*m), first[static_cast<size_t>(f - 40)]) << "frame " << f;
    }
}

TEST(snapshot, two_machines_on_two_cartridges_never_see_each_other) {
    auto a = machine_on(demo());
    auto b = machine_on(program("z80_bus_test"));
    auto a_alone = machine_on(demo());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a_alone, nullptr);
    for (int f = 0; f < 60; ++f) {
        run_frame_with_pad(*a, f);
        run_frame_with_pad(*b, f);
        run_frame_with_pad(*a_alone, f);
    }
    EXPECT_EQ(snapshot_of(*a), snapshot_of(*a_alone));
    EXPECT_EQ(b->m68k_read_word(0xFF0000), 1u) << "the second cartridge's own checks";
}

struct refusal {
    const char* name;
    void (*spoil)(bytes& block);
};

TEST(snapshot, blocks_that_do_not_fit_are_refused_and_change_nothing) {
    const refusal rows[] = {
        {"empty", [](bytes& b) { b.clear(); }},
        {"one byte short", [](bytes& b) { b.pop_back(); }},
        {"another tag", [](bytes& b) { b[0] = 'X'; }},
        {"another format", [](bytes& b) { b[4] ^= 0x80; }},
        {"another cartridge's size", [](bytes& b) { b[12] ^= 1; }},
        {"another cartridge's checksum", [](bytes& b) { b[16] ^= 1; }},
        {"a payload byte changed", [](bytes& b) { b[b.size() / 2] ^= 0x20; }},
    };
    auto m = machine_on(demo());
    ASSERT_NE(m, nullptr);
    for (int f = 0; f < 20; ++f) run_frame_with_pad(*m, f);
    const bytes good = snapshot_of(*m);
    for (int f = 20; f < 30; ++f) run_frame_with_pad(*m, f);
    const bytes now = snapshot_of(*m);
    for (const refusal& r : rows) {
        bytes block = good;
        r.spoil(block);
        EXPECT_EQ(load_snapshot(*m, block.data(), block.size()), 1) << r.name;
        EXPECT_EQ(snapshot_of(*m), now) << r.name;
    }
    // A snapshot of one cartridge is refused by a machine running another.
    auto other = machine_on(program("vint_test"));
    ASSERT_NE(other, nullptr);
    const bytes before = snapshot_of(*other);
    bytes same_size = good;
    same_size.resize(snapshot_bytes(*other));
    EXPECT_EQ(load_snapshot(*other, good.data(), good.size()), 1);
    EXPECT_EQ(snapshot_of(*other), before);
}

// A block whose checks pass may still hold values the machine could never be in (a peer's or a
// front end's bytes): they are brought back into range as they are taken. Each row spoils a running
// machine, takes a snapshot of it (saving copies what it finds), loads that into the machine back
// at a good state, checks what the load left, and runs a frame on it (the sanitizer build sees any
// index out of range).
struct out_of_range {
    const char* name;
    void (*spoil)(machine& m);
    bool (*in_range)(machine& m);
};

// Sets the sound's time line as a block would.
void move_timeline(machine& m, int64_t frame_base, int64_t ym_samples, int64_t psg_ticks) {
    sound::timeline t = m.sound.save_timeline();
    t.frame_base += frame_base;
    t.ym_samples += ym_samples;
    t.psg_ticks += psg_ticks;
    m.sound.load_timeline(t);
}

bool timeline_in_range(machine& m) {
    const sound::timeline t = m.sound.save_timeline();
    const int64_t ym_at_base = (t.frame_base + ym_master_per_sample - 1) / ym_master_per_sample;
    const int64_t psg_at_ym = (t.ym_samples * ym_master_per_sample + psg_master_per_tick - 1) / psg_master_per_tick;
    return t.frame_base >= 0 && t.frame_base <= (int64_t{1} << 52) && t.ym_samples >= ym_at_base &&
           t.ym_samples <= ym_at_base + 2048 && t.psg_ticks >= psg_at_ym - 8 && t.psg_ticks <= psg_at_ym + 1;
}

TEST(snapshot, values_out_of_range_are_bounded_as_they_are_loaded) {
    const out_of_range rows[] = {
        {"PSG bytes all set: volumes past the table, tone periods past 10 bits",
         [](machine& m) { std::memset(static_cast<void*>(&m.sound.psg), 0xFF, sizeof m.sound.psg); },
         [](machine& m) {
             for (int c = 0; c < 4; ++c)
                 if (m.sound.psg.volume(c) > 15 || (c < 3 && m.sound.psg.tone(c) > 0x3FF)) return false;
             return m.sound.psg.noise() <= 7;
         }},
        {"YM2612 bytes all set: envelope states, flags, LFO divider and timers out of range",
         [](machine& m) { std::memset(static_cast<void*>(&m.sound.ym), 0xFF, sizeof m.sound.ym); },
         [](machine& m) { return (m.sound.read_ym_status(0) & 0x7C) == 0; }},
        {"YM2612 bytes 0x80: negative levels and counts",
         [](machine& m) { std::memset(static_cast<void*>(&m.sound.ym), 0x80, sizeof m.sound.ym); },
         [](machine& m) { return (m.sound.read_ym_status(0) & 0x7C) == 0; }},
        {"sound time line a billion samples behind its frame",
         [](machine& m) { move_timeline(m, 0, -1000000000, -4200000000); }, timeline_in_range},
        {"sound time line's frame base near the end of the clock",
         [](machine& m) { move_timeline(m, INT64_MAX / 2, 0, 0); }, timeline_in_range},
        {"sound time line's frame base negative", [](machine& m) { move_timeline(m, INT64_MIN / 2, 0, 0); },
         timeline_in_range},
        {"PSG a billion steps ahead of the YM2612", [](machine& m) { move_timeline(m, 0, 0, 1000000000); },
         timeline_in_range},
        {"Z80 balance of two billion cycles", [](machine& m) { m.z80.ctx.cycle_balance = INT32_MAX - 5; },
         [](machine& m) { return m.z80.ctx.cycle_balance <= 100000; }},
        {"Z80 debt of two billion cycles", [](machine& m) { m.z80.ctx.cycle_balance = INT32_MIN + 5; },
         [](machine& m) { return m.z80.ctx.cycle_balance >= -(1 << 22); }},
        {"VDP FIFO entry done at the end of time", [](machine& m) { m.vdp.fifo_done[m.vdp.fifo_next] = INT64_MAX; },
         [](machine& m) {
             for (int64_t done : m.vdp.fifo_done)
                 if (done > (int64_t{1} << 27) || done < -(int64_t{1} << 27)) return false;
             return true;
         }},
        {"line counter below any interval", [](machine& m) { m.vdp.line_counter = INT32_MIN; },
         [](machine& m) { return m.vdp.line_counter >= 0 && m.vdp.line_counter <= 255; }},
        {"68000 held by the VDP for ever", [](machine& m) { m.vdp.stall = INT64_MAX - 1; },
         [](machine& m) { return m.vdp.stall <= (int64_t{1} << 27); }},
        {"68000 clock origin at the start of time", [](machine& m) { m.m68k_clock_origin = INT64_MIN + 1; },
         [](machine& m) { return m.m68k_clock_origin >= -(int64_t{1} << 27); }},
        {"Z80 waits owed past any frame", [](machine& m) { m.z80_wait_owed = INT32_MAX; },
         [](machine& m) { return m.z80_wait_owed <= (1 << 22); }},
        {"pad TH edge at the start of time", [](machine& m) { m.pad_th_edge[0] = INT64_MIN; },
         [](machine& m) { return m.pad_th_edge[0] >= -(int64_t{1} << 52); }},
    };
    auto m = machine_on(demo());
    ASSERT_NE(m, nullptr);
    for (int f = 0; f < 20; ++f) run_frame_with_pad(*m, f);
    const bytes good = snapshot_of(*m);
    for (const out_of_range& r : rows) {
        ASSERT_EQ(load_snapshot(*m, good.data(), good.size()), 0) << r.name;
        r.spoil(*m);
        const bytes spoilt = snapshot_of(*m);
        ASSERT_EQ(load_snapshot(*m, good.data(), good.size()), 0) << r.name;
        ASSERT_EQ(load_snapshot(*m, spoilt.data(), spoilt.size()), 0) << r.name;
        EXPECT_TRUE(r.in_range(*m)) << r.name;
        // What the load left is a state the machine can be in: taking it again changes nothing.
        const bytes once = snapshot_of(*m);
        ASSERT_EQ(load_snapshot(*m, once.data(), once.size()), 0) << r.name;
        EXPECT_EQ(snapshot_of(*m), once) << r.name;
        run_frame_with_pad(*m, 20);
    }
}

}  // namespace
