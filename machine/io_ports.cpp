// The I/O block (version register, the two pad ports and the extension port, Z80 bus request and
// reset, the battery RAM register) and cartridge space (ROM and the cartridge's battery RAM).
//
// A port's data register reads its output latch on the bits its control register makes outputs,
// and its pins on the inputs: the pins a pad drives, TH (which the pad only listens to) and every
// pin of an empty port read high through the pull-ups. The pad shows one half of its buttons for
// each level of TH; a six-button pad also counts TH falls and shows its extra buttons and its
// identification on the third and fourth round, until TH holds still for about 1.5 ms.
#include <cstring>
#include <new>

#include "machine/cartridge_header.h"
#include "machine/io_ports.h"
#include "machine/machine.h"

namespace {

// The pins a pad drives (bits 0-5, active low) for a level of TH and the TH falls counted.
uint32_t pad_pins(uint32_t pad, bool th_high, int32_t falls, bool six_buttons) {
    const uint32_t a_start = (pad >> 8) & 0x30;   // A (bit 12) and Start (bit 13) to bits 4-5
    const uint32_t extra = (pad >> 8) & 0x0F;     // Z, Y, X, Mode (bits 8-11) to bits 0-3
    if (th_high) {
        if (six_buttons && falls == 3) return (pad & 0x30) | extra;   // C B Mode X Y Z
        return pad & 0x3F;                                            // C B Right Left Down Up
    }
    if (six_buttons && falls == 3) return a_start;          // D3-D0 all low: a six-button pad
    if (six_buttons && falls == 4) return a_start | 0x0F;   // D3-D0 all high
    return a_start | (pad & 0x03);                          // Start A 0 0 Down Up
}

// Port index (0 pad 1, 1 pad 2, 2 extension) and whether the register is the control register, for
// an address in 0xA10002-0xA1000D; -1 for any other address.
int32_t port_of(uint32_t a, bool* control) {
    const uint32_t reg = (a - io_space_first) >> 1;   // 1-3 data, 4-6 control
    if (a < io_space_first || reg < 1 || reg > 2 * io_port_count) return -1;
    *control = reg > io_port_count;
    return static_cast<int32_t>((reg - 1) % io_port_count);
}

int32_t& port_latch(machine& m, int32_t port) {
    return port == 0 ? m.pad1_latch : port == 1 ? m.pad2_latch : m.ext_latch;
}

// TH as a pad sees it: the latch while TH is an output, the pull-up while it is an input.
bool th_high(machine& m, int32_t port) {
    return (m.port_control[port] & port_th) == 0 || (port_latch(m, port) & port_th) != 0;
}

// Past the fourth fall every read is a plain one; the count stops there.
constexpr int32_t pad_th_falls_max = 5;

// A pad's count lapses once TH has held still past the timeout (or the clock went back: a reset).
bool count_lapsed(const machine& m, int32_t port, int64_t now) {
    const int64_t still = now - m.pad_th_edge[port];
    return still < 0 || still > pad_th_timeout_cycles;
}

}  // namespace

int64_t machine::io_clock() const { return io_clock_base + static_cast<int64_t>(m68k_cycles()); }

void machine::io_frame_ended() { io_clock_base += static_cast<int64_t>(m68k_cycles()); }

void machine::io_state_loaded() {
    for (int32_t port = 0; port < 2; ++port) {
        if (port_control[port] == 0) port_control[port] = port_th;
    }
}

uint32_t machine::io_read_byte(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    bool control = false;
    const int32_t port = port_of(a, &control);
    if (port >= 0) {
        const uint32_t ctrl = static_cast<uint32_t>(port_control[port]);
        if (control) return ctrl & 0xFF;
        const uint32_t latch = static_cast<uint32_t>(port_latch(*this, port));
        uint32_t pins = port_pins_idle;
        if (port == 0 || (port == 1 && pad2_connected != 0)) {
            const int32_t falls = count_lapsed(*this, port, io_clock()) ? 0 : pad_th_falls[port];
            const uint32_t word = static_cast<uint32_t>(port == 0 ? pad_state : pad2_state);
            pins = port_th | pad_pins(word, th_high(*this, port), falls, pad_buttons == 6);
        }
        return (latch & ~static_cast<uint32_t>(port_lines) & 0xFF) | (latch & ctrl & port_lines) |
               (pins & ~ctrl & port_lines);
    }
    switch (a) {
    case version_port:
        return version_register();
    case z80_bus_request:
        // Bit 0: 1 until the 68000 has the Z80's bus (never while the Z80 is held in reset). The
        // other bits are not driven.
        return (open_bus_byte(a) & 0xFE) | (z80_running != 0 || z80_reset_held != 0 ? 1 : 0);
    case z80_bus_request + 1:
    case z80_reset_register + 1:
        return 0;
    default:
        // The serial registers read 0; from 0xA10020 on, what no register answers is open bus (the
        // memory mode and Z80 reset registers are write only).
        return a < io_open_bus_first ? 0 : open_bus_byte(a);
    }
}

void machine::io_write_byte(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFF;
    const uint32_t v = value & 0xFF;
    bool control = false;
    const int32_t port = port_of(a, &control);
    if (port >= 0) {
        if ((a & 1) == 0) return;
        const bool before = th_high(*this, port);
        (control ? port_control[port] : port_latch(*this, port)) = static_cast<int32_t>(v);
        // A pad counts the falls of TH; the count starts again after TH has held still a while.
        if (port < 2 && th_high(*this, port) != before) {
            const int64_t now = io_clock();
            if (count_lapsed(*this, port, now)) pad_th_falls[port] = 0;
            pad_th_edge[port] = now;
            if (before && pad_th_falls[port] < pad_th_falls_max) ++pad_th_falls[port];
        }
        return;
    }
    switch (a) {
    case z80_bus_request:
        z80_running = v == 1 ? 0 : 1;
        break;
    case z80_reset_register:
        z80_reset_line(v);
        break;
    case sram_register:
        sram_control = v & (sram_register_mapped | sram_register_protect);
        break;
    default:
        if (board.write_register(a, v) != 0) build_m68k_map();   // a bank register chose a page
        break;
    }
}

// ---- Cartridge space ----

namespace {

// The battery RAM byte at a 68000 address, or -1 when the RAM does not answer there.
int64_t sram_index(const machine& m, uint32_t a) {
    if (m.sram_bytes == 0 || m.sram_serial != 0 || a < m.sram_first || a > m.sram_last) return -1;
    // Over ROM, the RAM shows only while the register selects it; past the ROM it always does.
    if (static_cast<int64_t>(m.sram_first) < m.rom_size && (m.sram_control & sram_register_mapped) == 0) return -1;
    uint32_t offset = a - m.sram_first;
    if (m.sram_odd_only != 0) {
        if ((offset & 1) != 0) return -1;
        offset >>= 1;
    }
    return offset < m.sram_bytes ? static_cast<int64_t>(offset) : -1;
}

}  // namespace

uint32_t machine::cartridge_read_byte(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    const int64_t i = sram_index(*this, a);
    if (i >= 0) return sram[i];
    uint32_t value = 0;
    if (board.read_byte(*this, a, &value) != 0) return value;
    if (a < cartridge_space_end && rom != nullptr && static_cast<int64_t>(a ^ 1) < rom_size) return rom[a ^ 1];
    if (a >= expansion_space_first && a < expansion_space_end) return (a & 1) != 0 ? 0 : open_bus_byte(a);
    if (a >= expansion_space_end) return open_bus_byte(a);
    return 0;
}

void machine::cartridge_write_byte(uint32_t address, uint32_t value) {
    if (board.write(address, value & 0xFF, false) != 0) return;
    const int64_t i = sram_index(*this, address & 0xFFFFFF);
    if (i < 0 || (sram_control & sram_register_protect) != 0) return;   // ROM and protected RAM ignore it
    const uint8_t v = static_cast<uint8_t>(value);
    if (sram[i] != v) {
        sram[i] = v;
        ++sram_writes;
    }
}

int machine::setup_sram(const uint8_t* image, int32_t length) {
    release_sram();
    sram_layout layout;
    if (sram_from_header(image, length, &layout) != 0) return 1;
    sram = new (std::nothrow) uint8_t[layout.bytes];
    if (sram == nullptr) return 1;
    // Battery RAM never written reads as erased bytes.
    std::memset(sram, 0xFF, layout.bytes);
    sram_first = layout.first;
    sram_last = layout.last;
    sram_bytes = layout.bytes;
    sram_odd_only = layout.odd_only;
    return 0;
}

void machine::release_sram() {
    delete[] sram;
    sram = nullptr;
    sram_first = 0;
    sram_last = 0;
    sram_bytes = 0;
    sram_writes = 0;
    sram_odd_only = 0;
    sram_control = 0;
    sram_serial = 0;
}
