// The 68000's view of the console: the five region lists that give the core direct access to ROM
// and work RAM, and the handlers that decode the rest of the 24-bit space (cartridge space below
// 0xA00000, Z80 window, the I/O block, VDP ports, status bytes and HV counter).
#include <cstdint>

#include "machine/io_ports.h"
#include "machine/machine.h"

namespace {

// Constant-initialised: a machine may build its map during static initialisation.
constexpr m68k_data_region data_record(uint32_t first, uint32_t last, uint8_t* memory) {
    return m68k_data_region{first, last, {.read = nullptr}, memory};
}

constexpr m68k_data_region read_handler_record(uint32_t first, uint32_t last, m68k_read_handler handler) {
    return m68k_data_region{first, last, {.read = handler}, nullptr};
}

constexpr m68k_data_region write_handler_record(uint32_t first, uint32_t last, m68k_write_handler handler) {
    return m68k_data_region{first, last, {.write = handler}, nullptr};
}

constexpr m68k_data_region data_end = data_record(m68k_list_end, m68k_list_end, nullptr);

// The VDP answers at 0xC00000-0xC0001F and at its mirrors up to 0xDFFFFF: every address whose bits
// 23-21 are 110 and whose bits 18-16 and 7-5 are 0.
constexpr bool is_vdp_port(uint32_t a) { return (a & 0xE700E0) == 0xC00000; }

constexpr bool is_z80_window(uint32_t a) { return a >= z80_window_first && a <= z80_window_last; }

}  // namespace

int machine::build_m68k_map() {
    if (fetch_regions == nullptr || read_byte_regions == nullptr || read_word_regions == nullptr ||
        write_byte_regions == nullptr || write_word_regions == nullptr) {
        return 1;
    }
    uint32_t size = 0;
    if (rom_size > 0) {
        size = static_cast<uint32_t>(rom_size) > cartridge_space_end ? cartridge_space_end
                                                                     : static_cast<uint32_t>(rom_size);
    }
    // The core reaches a byte through the host address with bit 0 inverted and a word as two host
    // bytes, so an odd last byte cannot be mapped directly: it is left to the byte handler.
    size &= ~1u;
    if (rom == nullptr) {
        size = 0;
    }
    // Battery RAM over the ROM shows or hides at the cartridge's register: data accesses from its
    // first address on go to the handlers, which decide. Instructions still come from the ROM.
    const uint32_t fetch_size = size;
    if (sram_bytes > 0 && sram_serial == 0 && sram_first < size) {
        size = sram_first & ~1u;
    }
    // The board's EEPROM and pads are reached through the handlers as well.
    size = board.direct_data_limit(size) & ~1u;
    // A bank-switched board maps its eight areas itself; the handlers take all the rest from 0.
    const bool banked = board.kind.banked && rom != nullptr;
    int banked_fetch = 0, banked_data = 0;
    if (banked) {
        const uint32_t data_limit = sram_bytes > 0 && sram_serial == 0 ? sram_first & ~1u : banked_space_end;
        banked_data = board.bank_records(rom, rom_size, data_limit, fetch_regions, &banked_fetch, read_byte_regions,
                                         read_word_regions);
        size = 0;
    }

    const uintptr_t ram = reinterpret_cast<uintptr_t>(m68k_ram);
    int n = banked_fetch;
    if (!banked && fetch_size > 0) {
        fetch_regions[n++] = {0, fetch_size - 1, reinterpret_cast<uintptr_t>(rom)};
    }
    fetch_regions[n++] = {0xFF0000, 0xFFFFFF, ram - 0xFF0000u};
    // Sign-extended short addresses of work RAM: base + 0xFFFF0000 is the first RAM byte.
    fetch_regions[n++] = {0xFFFF0000u, 0xFFFFFFFFu, ram - 0xFFFF0000u};
    fetch_regions[n] = {m68k_list_end, m68k_list_end, 0};

    n = banked_data;
    if (size > 0) {
        read_byte_regions[n] = data_record(0, size - 1, rom);
        read_word_regions[n] = data_record(0, size - 1, rom);
        ++n;
    }
    read_byte_regions[n] = read_handler_record(size, 0xFEFFFF, m68k_read_byte_hook);
    read_word_regions[n] = read_handler_record(size, 0xFEFFFF, m68k_read_word_hook);
    ++n;
    read_byte_regions[n] = data_record(0xFF0000, 0xFFFFFF, m68k_ram);
    read_word_regions[n] = data_record(0xFF0000, 0xFFFFFF, m68k_ram);
    ++n;
    read_byte_regions[n] = data_end;
    read_word_regions[n] = data_end;

    write_byte_regions[0] = write_handler_record(size, 0xFEFFFF, m68k_write_byte_hook);   // size is 0 when banked
    write_word_regions[0] = write_handler_record(size, 0xFEFFFF, m68k_write_word_hook);
    write_byte_regions[1] = data_record(0xFF0000, 0xFFFFFF, m68k_ram);
    write_word_regions[1] = data_record(0xFF0000, 0xFFFFFF, m68k_ram);
    write_byte_regions[2] = data_end;
    write_word_regions[2] = data_end;
    // The 68000 holds these lists (once install_regions has handed them over) and derives its page
    // caches from them again.
    m68k_lists_changed();
    return 0;
}

uint32_t machine::m68k_read_byte(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    if (a < cartridge_space_end) {
        return cartridge_read_byte(a);
    }
    if (a >= 0xE00000) {
        return m68k_ram[(a ^ 1) & 0xFFFF];
    }
    if (is_vdp_port(a)) {
        // A byte read is a word read of which the 68000 keeps one half.
        const uint32_t word = vdp_port_read_word(a & 0x1E);
        return (a & 1) != 0 ? word & 0xFF : word >> 8;
    }
    if (a >= z80_window_first && a <= z80_window_last) {
        return z80_window_read_byte(a);
    }
    if (a >= io_space_first && a <= io_space_last) {
        return io_read_byte(a);
    }
    return open_bus_byte(a);
}

uint32_t machine::m68k_read_word(uint32_t address) {
    if (is_vdp_port(address & 0xFFFFFF)) {
        return vdp_port_read_word(address & 0x1E);
    }
    if (is_z80_window(address & 0xFFFFFF)) {
        // The Z80's bus is 8 bits wide: one byte, at the even address, shows on both halves.
        if (!z80_area_open()) return open_bus_word();
        const uint32_t b = z80_window_read_byte(address & 0xFFFFFE);
        return b << 8 | b;
    }
    // Low byte first: it decides the order of side effects.
    const uint32_t lo = m68k_read_byte(address + 1);
    const uint32_t hi = m68k_read_byte(address);
    return hi << 8 | lo;
}

void machine::m68k_write_byte(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFF;
    const uint32_t v = value & 0xFF;
    if (a < cartridge_space_end) {
        cartridge_write_byte(a, v);
        return;
    }
    if (a >= 0xE00000) {
        m68k_ram[(a ^ 1) & 0xFFFF] = static_cast<uint8_t>(v);
        return;
    }
    if ((a & psg_port_mask) == psg_port) {
        psg_write(v, m68k_master_clock());
        return;
    }
    if (is_vdp_port(a)) {
        // The 68000 puts a written byte on both halves of the bus: the VDP sees it twice.
        if ((a & 0x1F) < 0x08) vdp_port_write_word(a & 0x1E, v << 8 | v);
        return;
    }
    if (a >= z80_window_first && a <= z80_window_last) {
        z80_window_write_byte(a, v);
        return;
    }
    if (a >= io_space_first && a <= io_space_last) {
        io_write_byte(a, v);
    }
}

void machine::m68k_write_word(uint32_t address, uint32_t value) {
    const uint32_t v = value & 0xFFFF;
    if ((address & psg_port_mask) == (psg_port & ~1u)) {   // a word at 0x10-0x16: its low byte
        psg_write(v & 0xFF, m68k_master_clock());
        return;
    }
    if (is_vdp_port(address & 0xFFFFFF)) {
        vdp_port_write_word(address & 0x1E, v);
        return;
    }
    if (is_z80_window(address & 0xFFFFFF)) {
        z80_window_write_byte(address & 0xFFFFFE, v >> 8);   // a word stores its high byte only
        return;
    }
    // A board's lines see the whole word at once, not two byte writes.
    if ((address & 0xFFFFFF) < cartridge_space_end && board.write(address, v, true) != 0) return;
    m68k_write_byte(address, v >> 8);
    m68k_write_byte(address + 1, v & 0xFF);
}

uint32_t machine::m68k_read_horizon(uint32_t address, int size, uint32_t* state) const {
    const uint32_t a = address & 0xFFFFFF;
    if (z80_in_slice != 0) return 0;
    if (a >= 0xE00000) {
        // Work RAM: only the 68000 writes it during its run.
        const uint32_t byte = m68k_ram[(a ^ 1) & 0xFFFF];
        *state = size == 1 ? byte : byte << 8 | m68k_ram[((a + 1) ^ 1) & 0xFFFF];
        return 0xFFFFFFFF;
    }
    if (!is_vdp_port(a) || (a & 0x1E) < 0x04 || (a & 0x1E) >= 0x08) return 0;
    // A status read clears the sprite flags and a half-written command: while one is left, the
    // next read would change something.
    if (vdp.sprite_overflow != 0 || vdp.sprite_collision != 0 || cmd_pending != 0) return 0;
    // The rest of the word is the open bus, which the reading instruction decides. The read at
    // 68000 cycle c sees master clock origin + 7c: the same status for every c below the first one
    // at or past the change.
    const int64_t cycles = static_cast<int64_t>(m68k.cycles());
    int64_t change = 0;
    *state = vdp.status_steady(m68k_clock_origin + cycles * m68k_clock_divider, &change);
    const int64_t first_changed = (change - m68k_clock_origin + m68k_clock_divider - 1) / m68k_clock_divider;
    const int64_t left = first_changed - cycles;
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

uint32_t machine::vdp_port_read_word(uint32_t port) {
    if (port < 0x04) {
        cmd_pending = 0;   // any data-port access ends a half-written command
        return vdp.read_data_word();
    }
    if (port < 0x08) {
        cmd_pending = 0;   // so does a status read
        // Bits 15-10 are not driven: they show what is left on the bus.
        return (vdp.read_status() & 0x03FF) | (open_bus_word() & 0xFC00);
    }
    if (port < 0x10) {
        return vdp.read_hv_counter();
    }
    return open_bus_word();
}

void machine::vdp_port_write_word(uint32_t port, uint32_t value) {
    if (port < 0x04) {
        cmd_pending = 0;
        vdp.write_data_word(value);
    } else if (port < 0x08) {
        if (cmd_pending != 0) {
            cmd_latch |= value;
            cmd_pending = 0;
            vdp.write_command(cmd_latch);
        } else if ((value & 0xC000) == 0x8000) {
            vdp.write_register((value >> 8) & 0x1F, value & 0xFF);
            update_irq_level();   // an enable set while its request is pending raises it at once
        } else {
            cmd_latch = value << 16;
            cmd_pending = 1;
            vdp.write_control_first(value);
        }
    }
    // 0x08-0x1F: the HV counter takes no writes; the PSG and the debug register are not modelled.

    // A 68000-to-VDP transfer, or a write into a full FIFO, held the 68000: it resumes that much later.
    m68k_clock_origin += vdp.stall;
    vdp.stall = 0;
}

// ---- The Z80's area seen from the 68000, and open bus ----

uint32_t machine::z80_window_read_byte(uint32_t address) {
    // While the Z80 has its bus nothing answers the 68000 here, the YM2612 included.
    if (!z80_area_open()) return open_bus_byte(address);
    const uint32_t p = address & z80_window_mask;
    if ((p & z80_sound_mask) == z80_sound_first) return ym_read(p & 3, m68k_master_clock());
    // The VDP's ports are not reached back through the Z80's bus (the console hangs).
    if (p >= z80_vdp_first) return 0xFF;
    return z80_bus_read(p) & 0xFF;
}

void machine::z80_window_write_byte(uint32_t address, uint32_t value) {
    if (!z80_area_open()) return;
    const uint32_t p = address & z80_window_mask;
    if ((p & z80_sound_mask) == z80_sound_first) {
        ym_write(p & 3, value, m68k_master_clock());
        return;
    }
    if (p >= z80_vdp_first) return;
    z80_bus_write(p, value);
}

uint32_t machine::open_bus_word() const {
    return z80_in_slice != 0 ? 0xFFFF : m68k_prefetch() & 0xFFFF;
}

uint32_t machine::open_bus_byte(uint32_t address) const {
    const uint32_t word = open_bus_word();
    return (address & 1) != 0 ? word & 0xFF : word >> 8;
}

uint32_t m68k_read_byte_hook(void* owner, uint32_t address, const m68k_data_region*) {
    auto* m = static_cast<machine*>(owner);
    return m != nullptr ? m->m68k_read_byte(address) : 0;
}

uint32_t m68k_read_word_hook(void* owner, uint32_t address, const m68k_data_region*) {
    auto* m = static_cast<machine*>(owner);
    return m != nullptr ? m->m68k_read_word(address) : 0;
}

void m68k_write_byte_hook(void* owner, uint32_t address, uint32_t value, const m68k_data_region*) {
    auto* m = static_cast<machine*>(owner);
    if (m != nullptr) m->m68k_write_byte(address, value);
}

void m68k_write_word_hook(void* owner, uint32_t address, uint32_t value, const m68k_data_region*) {
    auto* m = static_cast<machine*>(owner);
    if (m != nullptr) m->m68k_write_word(address, value);
}
