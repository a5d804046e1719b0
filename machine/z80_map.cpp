// The Z80's view of the console: its 64 KB block, the handler lists installed in its engine, and
// the bus handlers behind them, shared with the 68000's window at 0xA00000 (repeated from
// 0xA08000). The banked window at 0x8000-0xFFFF reaches 68000 space through the 68000 byte handlers.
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
    return z80_set_up(&z80, z80_ram, z80_read_ranges, z80_write_ranges, z80_in_ports, z80_out_ports, this);
}

uint32_t machine::z80_bus_read(uint32_t address) {
    if ((address & z80_sound_mask) == z80_sound_first) {
        return ym_read(address & 3, z80_master_clock());
    }
    if (address >= z80_bank_window) {
        // Through the bank window; a bank showing the 68000's Z80 window comes back here below 0x8000.
        return m68k_read_byte((static_cast<uint32_t>(z80_bank) << z80_bank_shift) + (address & z80_window_mask)) & 0xFF;
    }
    return z80_ram[address & 0xFFFF];
}

void machine::z80_bus_write(uint32_t address, uint32_t value) {
    const uint32_t v = value & 0xFF;
    if ((address & z80_sound_mask) == z80_sound_first) {
        ym_write(address & 3, v, z80_master_clock());
        return;
    }
    if ((address & z80_psg_port_mask) == z80_psg_port) {
        psg_write(v, z80_master_clock());
        return;
    }
    if (address == z80_bank_register) {
        z80_bank = static_cast<int32_t>(((static_cast<uint32_t>(z80_bank) >> 1) | (v & 1) << 8) & z80_bank_bits);
        return;
    }
    if (address >= z80_bank_window) {
        m68k_write_byte((static_cast<uint32_t>(z80_bank) << z80_bank_shift) + (address & z80_window_mask), v);
    }
    z80_ram[address & 0xFFFF] = static_cast<uint8_t>(v);
}

uint32_t z80_read_hook(void* owner, uint32_t address, const z80_memory_range*) {
    machine* m = static_cast<machine*>(owner);
    return m != nullptr ? m->z80_bus_read(address & 0xFFFF) & 0xFF : 0;
}

void z80_write_hook(void* owner, uint32_t address, uint32_t value, const z80_memory_range*) {
    machine* m = static_cast<machine*>(owner);
    if (m != nullptr) m->z80_bus_write(address & 0xFFFF, value & 0xFF);
}
