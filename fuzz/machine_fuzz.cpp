// The whole machine on an arbitrary cartridge: the input is the ROM image in 68000 order, followed
// (when it is longer than its trailer) by a 24-byte trailer that drives the run. Trailer: the frame
// count (1 + byte % 2), a pad word for each of three frames, the switches, two bytes of each of
// the four colour values' bits, then the pads: a byte whose bit 0 plugs in six-button pads, and
// seven steps of the pad protocol done from outside before each frame (pad_steps). Switches: bit 0
// enhance, bit 1 force 15 bits (the picture); bits 2-7 the Z80's lines, set from outside before
// each frame as a cartridge sets them (bus_lines). After the last frame (the only one that draws its
// picture line by line) the picture is drawn at one of 8, 15, 16, 24 and 32 bits per pixel, chosen
// by the frame count byte (the depths take turns across inputs), into exactly sized 336 x 240
// buffers. The machine is built once; an input runs at most two frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "machine/machine.h"

namespace {

constexpr size_t trailer_bytes = 24;
constexpr size_t pad_step_count = 7;

fuzz::picture_buffers* pictures = nullptr;
machine* fuzzed = nullptr;   // the target's own machine, built once for every input

// Before frame f, from the switches: bit 2 gives the Z80's bus to the 68000 on odd frames and back
// on even ones; bit 3 holds the Z80 in reset for frame 0 and bit 4 lets it go before frame 1; bit 5
// pulses the reset line before every frame after the first; bits 6-7 set the bank register to the
// cartridge (0), work RAM, the I/O block or the VDP, for a Z80 reaching through its window.
void bus_lines(machine& m, uint8_t switches, int f) {
    constexpr uint32_t banks[4] = {0x000, 0xFF0000 >> 15, 0xA10000 >> 15, 0xC00000 >> 15};
    if ((switches & 0x04) != 0) m.m68k_write_word(0xA11100, (f & 1) != 0 ? 0x0100 : 0x0000);
    if ((switches & 0x08) != 0 && f == 0) m.m68k_write_word(0xA11200, 0x0000);
    if ((switches & 0x10) != 0 && f == 1) m.m68k_write_word(0xA11200, 0x0100);
    if ((switches & 0x20) != 0 && f > 0) {
        m.m68k_write_word(0xA11200, 0x0000);
        m.m68k_write_word(0xA11200, 0x0100);
    }
    if (f == 0) {
        const uint32_t bank = banks[switches >> 6];
        for (int i = 0; i < 9; ++i) m.z80_bus_write(0x6000, bank >> i & 1);
    }
}

// The pad protocol from outside, as a cartridge drives it: each step sets the port's TH as an
// output at the level of bit 7, then (bit 6) reads the data port; bit 5 chooses port 2 over port
// 1. Six-button pads count the falls of TH and answer with their extra buttons on the fourth.
void pad_steps(machine& m, const uint8_t* steps) {
    for (size_t i = 0; i < pad_step_count; ++i) {
        const uint8_t step = steps[i];
        const uint32_t data = (step & 0x20) != 0 ? 0xA10005 : 0xA10003;
        m.m68k_write_byte(data + 6, 0x40);   // TH an output
        m.m68k_write_byte(data, (step & 0x80) != 0 ? 0x40 : 0x00);
        if ((step & 0x40) != 0) {
            const uint32_t value = m.m68k_read_byte(data);
            if (value > 0xFF) {
                std::fprintf(stderr, "machine_fuzz: a pad read of more than a byte\n");
                std::abort();
            }
        }
    }
}

float colour_value(uint16_t high_bits) {
    const uint32_t bits = static_cast<uint32_t>(high_bits) << 16;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pictures = new fuzz::picture_buffers;
    fuzzed = new machine;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!pictures) LLVMFuzzerInitialize(nullptr, nullptr);
    size_t rom_bytes = size;
    uint8_t trailer[trailer_bytes] = {};
    if (size > trailer_bytes) {
        rom_bytes = size - trailer_bytes;
        std::memcpy(trailer, data + rom_bytes, trailer_bytes);
    }
    machine& m = *fuzzed;
    fuzz::attach_copy(m, data, rom_bytes);
    fuzz::power_on(m);

    fuzz::byte_reader in(trailer, trailer_bytes);
    const uint8_t count = in.u8();
    const int frames = 1 + count % 2;
    uint16_t pads[3];
    for (uint16_t& p : pads) p = in.u16();
    const uint8_t switches = in.u8();
    fuzz::picture_choice.enhance_picture = switches & 1;
    fuzz::picture_choice.force_15bit = (switches >> 1) & 1;
    fuzz::picture_choice.colour_params.u_gain = colour_value(in.u16());
    fuzz::picture_choice.colour_params.v_gain = colour_value(in.u16());
    fuzz::picture_choice.colour_params.luma_offset = colour_value(in.u16());
    fuzz::picture_choice.colour_params.luma_gain = colour_value(in.u16());
    m.pad_buttons = (in.u8() & 1) != 0 ? 6 : 3;
    m.pad2_connected = 1;
    uint8_t steps[pad_step_count];
    for (uint8_t& step : steps) step = in.u8();

    for (int f = 0; f < frames; ++f) {
        bus_lines(m, switches, f);
        m.pad_state = pads[f];
        m.pad2_state = pads[(f + 1) % 3];
        pad_steps(m, steps);
        m.picture_wanted = f + 1 == frames ? 1 : 0;
        m.run_frame();
    }
    pictures->draw(m, count / 2 % 5);
    return 0;
}
