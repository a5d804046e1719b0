#include "tests/machine/fake_cores.h"

void fake_cores::clear() {
    calls.clear();
    overrun = 0;
    on_run = nullptr;
    seen_during_run = nullptr;
    m68k_resets = 0;
    z80_resets = 0;
    prefetch = 0;
}

int fake_cores::count(char kind) const {
    int n = 0;
    for (const fake_call& c : calls) n += c.kind == kind;
    return n;
}

// Word read through the word-read list, as the real core reads its vectors.
uint32_t fake_cores::read_word(uint32_t address) {
    address &= 0xFFFFFF;
    for (const m68k_data_region* r = m68k.read_word_list; r != nullptr && r->first != m68k_list_end; ++r) {
        if (address < r->first || address > r->last) continue;
        if (r->handler.read != nullptr) return r->handler.read(owner, address, r) & 0xFFFF;
        const uint8_t* p = r->memory + (address - r->first);
        return static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    return 0xFFFF;
}

// Takes what the interrupt input shows while the mask allows it, as an instant handler. The input
// is sampled at the start of every run and after on_run, as the real core samples it before every
// instruction.
void fake_cores::sample_irq() {
    for (int guard = 0; guard < 8; ++guard) {
        const int level = irq_level;
        const int mask = (m68k.sr >> 8) & 7;
        if (level == 0 || (level <= mask && level != 7)) return;
        calls.push_back({'i', level, m68k.cycle_count, 1});
        m68k.cycle_count += 44;
        m68k.stopped = 0;
        if (acknowledge != nullptr) acknowledge(owner, level);
        if (irq_level == level) return;   // still shown: taken again only after a change
    }
}

int fake_cores::m68k_build_table() {
    ++m68k_inits;
    return m68k_init_result;
}

int fake_cores::m68k_reset() {
    ++m68k_resets;
    for (uint32_t& d : m68k.dreg) d = 0;
    for (int i = 0; i < 7; ++i) m68k.areg[i] = 0;
    m68k.other_sp = 0;
    m68k.sr = 0x2700;
    m68k.stopped = 0;
    m68k.areg[7] = read_word(0) << 16 | read_word(2);
    m68k.pc = read_word(4) << 16 | read_word(6);
    return 0;
}

int32_t fake_cores::m68k_run(int32_t cycles) {
    seen_during_run = static_cast<machine*>(owner);
    sample_irq();
    calls.push_back({'r', cycles, m68k.cycle_count, 0});
    if (on_run != nullptr) on_run(*this, cycles);
    sample_irq();
    // At least one instruction of 4 cycles, as the real core runs at least one.
    const int32_t used = (cycles > 0 ? cycles : 4) + overrun;
    m68k.cycle_count += static_cast<uint32_t>(used);
    return used;
}

void fake_cores::m68k_set_irq_level(int level) {
    if (level >= 0 && level <= 7) irq_level = level;
}

uint32_t fake_cores::m68k_restart_cycles() {
    const uint32_t n = m68k.cycle_count;
    m68k.cycle_count = 0;
    return n;
}

int fake_cores::z80_set_up(uint8_t* ram_base, const z80_memory_range* mem_read_ranges,
                           const z80_memory_range* mem_write_ranges, const z80_port_range* port_read_ranges,
                           const z80_port_range* port_write_ranges, void* z80_owner) {
    z80.ctx.ram_base = ram_base;
    z80.ctx.mem_read_ranges = mem_read_ranges;
    z80.ctx.mem_write_ranges = mem_write_ranges;
    z80.ctx.port_read_ranges = port_read_ranges;
    z80.ctx.port_write_ranges = port_write_ranges;
    z80.owner = z80_owner;
    return z80_reset();
}

int fake_cores::z80_reset() {
    ++z80_resets;
    z80.ctx.pc = 0;
    z80.ctx.sp = 0;
    z80.ctx.irq_enabled = 0;
    z80.ctx.halted = 0;
    return 0;
}

int fake_cores::z80_raise_irq(uint32_t vector) {
    calls.push_back({'q', static_cast<int32_t>(vector), m68k.cycle_count, 1});
    return 0;
}

uint32_t fake_cores::z80_exec(int32_t budget) {
    calls.push_back({'z', budget, m68k.cycle_count, 0});
    return z80_run_complete;
}
