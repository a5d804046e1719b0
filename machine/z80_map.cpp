// The Z80's view of the console: its 64 KB block, the handler lists installed in its engine, and
// the bus handlers behind them, shared with the 68000's window at 0xA00000 (repeated from
// 0xA08000). The Z80 sees its 8 KB of RAM twice (0x0000 and 0x2000), the YM2612 at 0x4000-0x5FFF,
// the bank register at 0x6000, the VDP's ports at 0x7F00-0x7F1F and, through the bank window at
// 0x8000-0xFFFF, 68000 space by way of the 68000 byte handlers, waiting for the 68000's bus on
// every access. Instruction fetches and the direct stack traffic see the block as it is: code
// runs from the first 8 KB.
#include "machine/io_ports.h"
#include "machine/machine.h"

namespace {

constexpr uint32_t z80_memory_end = 0xFFFFFFFF;
constexpr uint16_t z80_port_end = 0xFFFF;

constexpr z80_memory_range z80_read_ranges[] = {
    {0x2000, 0xFFFF, {.read = z80_read_hook}, nullptr},
    {z80_memory_end, z80_memory_end, {.read = nullptr}, nullptr},
};

constexpr z80_memory_range z80_write_ranges[] = {
    {0x2000, 0xFFFF, {.write = z80_write_hook}, nullptr},
    {z80_memory_end, z80_memory_end, {.write = nullptr}, nullptr},
};

// Every IN reads 0xFF and every OUT is dropped: no port is decoded.
constexpr z80_port_range z80_in_ports[] = {
    {z80_port_end, z80_port_end, {.in = nullptr}, nullptr},
};

constexpr z80_port_range z80_out_ports[] = {
    {z80_port_end, z80_port_end, {.out = nullptr}, nullptr},
};

}  // namespace

// The lists are shared by every machine; the handlers find theirs through the engine's owner.
int machine::install_z80_map() {
    return z80_set_up(z80_ram, z80_read_ranges, z80_write_ranges, z80_in_ports, z80_out_ports, this);
}

uint32_t machine::z80_bus_read(uint32_t address) {
    const uint32_t a = address & 0xFFFF;
    if (a < z80_sound_first) {
        return z80_ram[a & z80_ram_mask];
    }
    if ((a & z80_sound_mask) == z80_sound_first) {
        return ym_read(a & 3, z80_master_clock());
    }
    if (a >= z80_bank_window) {
        // Through the bank window; a bank showing the 68000's Z80 window comes back here below 0x8000.
        z80_bank_wait();
        return m68k_read_byte((static_cast<uint32_t>(z80_bank) << z80_bank_shift) + (a & z80_window_mask)) & 0xFF;
    }
    if (a >= z80_vdp_first && a <= z80_vdp_last) {
        // A byte of the port's word: the high byte at the even address.
        const uint32_t word = vdp_port_read_word(a & 0x1E);
        return (a & 1) != 0 ? word & 0xFF : word >> 8;
    }
    if (a > z80_vdp_last) {
        z80_hang();
    }
    // 0x6000-0x7EFF: the bank register takes writes only, and nothing else answers.
    return 0xFF;
}

void machine::z80_bus_write(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFF;
    const uint32_t v = value & 0xFF;
    if (a < z80_sound_first) {
        z80_ram[a & z80_ram_mask] = static_cast<uint8_t>(v);
        return;
    }
    if ((a & z80_sound_mask) == z80_sound_first) {
        ym_write(a & 3, v, z80_master_clock());
        return;
    }
    if (a >= z80_bank_window) {
        z80_bank_wait();
        m68k_write_byte((static_cast<uint32_t>(z80_bank) << z80_bank_shift) + (a & z80_window_mask), v);
        z80_ram[a] = static_cast<uint8_t>(v);   // the block keeps it too, unseen by reads
        return;
    }
    if (a <= z80_bank_register_last) {
        z80_bank = static_cast<int32_t>(((static_cast<uint32_t>(z80_bank) >> 1) | (v & 1) << 8) & z80_bank_bits);
        return;
    }
    if (a >= z80_vdp_first && a <= z80_vdp_last) {
        if ((a & z80_psg_port_mask) == z80_psg_port) {
            psg_write(v, z80_master_clock());
        } else if ((a & 0x1F) < 0x08) {
            vdp_port_write_word(a & 0x1E, v << 8 | v);   // the byte on both halves, as from the 68000
        }
        return;
    }
    if (a > z80_vdp_last) {
        z80_hang();
    }
    // 0x6100-0x7EFF: nothing there.
}

// ---- The Z80's waits for the 68000's bus, its reset line and its hang ----

namespace {

// Every Z80 access through the bank window waits for the 68000 to hand over its bus, and the 68000
// is stopped while the Z80 has it (the hardware notes on I/O and the bus, section 6, bus sharing;
// they leave the cost open). Chosen: the Z80 waits 3 of its cycles more per access, and the 68000
// loses that same time, 45 master clocks (6 3/7 of its cycles, kept exact in master clocks).
constexpr int32_t z80_bank_wait_cycles = 3;
constexpr int64_t m68k_bank_stall_clocks = static_cast<int64_t>(z80_bank_wait_cycles) * z80_clock_divider;

}  // namespace

void machine::z80_bank_wait() {
    // Only the Z80's own accesses wait: tests and tools reach the handlers from outside its runs.
    if (z80_in_slice == 0) return;
    z80_wait_cycles += z80_bank_wait_cycles;
    m68k_clock_origin += m68k_bank_stall_clocks;
}

void machine::z80_reset_line(uint32_t value) {
    if ((value & 1) != 0) {
        z80_reset_held = 0;   // released: the Z80 starts from the reset state it was put in
        return;
    }
    z80_reset();
    z80_reset_held = 1;
    z80_hung = 0;
    z80_wait_owed = 0;
    sound_reset_line(m68k_master_clock());
}

// 0x7F20-0x7FFF: the Z80 waits for an answer that never comes, until it is reset.
void machine::z80_hang() {
    z80_hung = 1;
    if (z80_in_slice != 0) z80_end_slice();
}

uint32_t z80_read_hook(void* owner, uint32_t address, const z80_memory_range*) {
    machine* m = static_cast<machine*>(owner);
    return m != nullptr ? m->z80_bus_read(address & 0xFFFF) & 0xFF : 0;
}

void z80_write_hook(void* owner, uint32_t address, uint32_t value, const z80_memory_range*) {
    machine* m = static_cast<machine*>(owner);
    if (m != nullptr) m->z80_bus_write(address & 0xFFFF, value & 0xFF);
}
