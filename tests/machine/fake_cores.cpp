#include "tests/machine/fake_cores.h"

#include "machine/machine.h"

fake_cores fake;

void fake_clear() {
    fake.calls.clear();
    fake.overrun = 0;
    fake.on_run = nullptr;
    fake.seen_during_run = nullptr;
    fake.m68k_resets = 0;
    fake.z80_resets = 0;
}

int fake_count(char kind) {
    int n = 0;
    for (const fake_call& c : fake.calls) n += c.kind == kind;
    return n;
}

namespace {

// Word read through the live word-read list, as the real core reads its vectors.
uint32_t fake_read_word(uint32_t address) {
    address &= 0xFFFFFF;
    for (const m68k_data_region* r = fake.m68k.read_word_list; r != nullptr && r->first != m68k_list_end; ++r) {
        if (address < r->first || address > r->last) continue;
        if (r->handler.read != nullptr) return r->handler.read(address, r) & 0xFFFF;
        const uint8_t* p = r->memory + (address - r->first);
        return static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    return 0xFFFF;
}

// Takes what the interrupt input shows while the mask allows it.
void sample_irq() {
    for (int guard = 0; guard < 8; ++guard) {
        const int level = fake.irq_level;
        const int mask = (fake.m68k.sr >> 8) & 7;
        if (level == 0 || (level <= mask && level != 7)) return;
        fake.calls.push_back({'i', level, fake.m68k.cycle_count, 1});
        fake.m68k.cycle_count += 44;
        fake.m68k.stopped = 0;
        if (fake.acknowledge != nullptr) fake.acknowledge(level);
        if (fake.irq_level == level) return;   // still shown: taken again only after a change
    }
}

}  // namespace

void m68k_core_set_irq_level(int level) {
    if (level >= 0 && level <= 7) fake.irq_level = level;
}

void m68k_core_set_irq_acknowledge(m68k_irq_acknowledge callback) { fake.acknowledge = callback; }

int s68000init() {
    ++fake.m68k_inits;
    return fake.m68k_init_result;
}

void m68k_core_set_context(const m68k_context* context) { fake.m68k = *context; }
void m68k_core_lists_changed() {}
void m68k_core_get_context(m68k_context* context) { *context = fake.m68k; }

int m68k_core_reset() {
    ++fake.m68k_resets;
    for (uint32_t& d : fake.m68k.dreg) d = 0;
    for (int i = 0; i < 7; ++i) fake.m68k.areg[i] = 0;
    fake.m68k.other_sp = 0;
    fake.m68k.sr = 0x2700;
    fake.m68k.stopped = 0;
    fake.m68k.areg[7] = fake_read_word(0) << 16 | fake_read_word(2);
    fake.m68k.pc = fake_read_word(4) << 16 | fake_read_word(6);
    return 0;
}

int32_t m68k_core_run(int32_t cycles) {
    fake.seen_during_run = current_machine;
    sample_irq();
    fake.calls.push_back({'r', cycles, fake.m68k.cycle_count, 0});
    if (fake.on_run != nullptr) fake.on_run(cycles);
    sample_irq();
    // At least one instruction of 4 cycles, as the real core runs at least one.
    const int32_t used = (cycles > 0 ? cycles : 4) + fake.overrun;
    fake.m68k.cycle_count += static_cast<uint32_t>(used);
    return used;
}

int m68k_core_interrupt(int level) {
    const int mask = (fake.m68k.sr >> 8) & 7;
    const int taken = level > mask || level == 7;
    fake.calls.push_back({'i', level, fake.m68k.cycle_count, taken});
    if (!taken) return 1;
    fake.m68k.cycle_count += 44;
    fake.m68k.stopped = 0;
    return 0;
}

uint32_t m68k_core_cycles() { return fake.m68k.cycle_count; }

uint32_t m68k_core_restart_cycles() {
    const uint32_t n = fake.m68k.cycle_count;
    fake.m68k.cycle_count = 0;
    return n;
}

int z80_context_bytes() { return static_cast<int>(sizeof(z80_context)); }
uint32_t z80_cycles_elapsed(z80_engine*, int) { return 0; }
void z80_end_slice(z80_engine*) {}

int z80_reset(z80_engine* cpu) {
    ++fake.z80_resets;
    cpu->ctx.pc = 0;
    cpu->ctx.sp = 0;
    cpu->ctx.irq_enabled = 0;
    cpu->ctx.halted = 0;
    return 0;
}

int z80_raise_irq(z80_engine*, uint32_t vector) {
    fake.calls.push_back({'q', static_cast<int32_t>(vector), fake.m68k.cycle_count, 1});
    return 0;
}

int z80_raise_nmi(z80_engine*) { return 0; }

uint32_t z80_exec(z80_engine*, int32_t budget) {
    fake.calls.push_back({'z', budget, fake.m68k.cycle_count, 0});
    return z80_run_complete;
}
