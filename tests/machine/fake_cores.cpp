#include "tests/machine/fake_cores.h"

#include <map>

#include "machine/machine.h"

fake_cores fake;

void fake_clear() {
    fake.calls.clear();
    fake.overrun = 0;
    fake.on_run = nullptr;
    fake.seen_during_run = nullptr;
    fake.m68k_resets = 0;
    fake.z80_resets = 0;
    fake.prefetch = 0;
}

// Masked interrupts count under 'i' as well; their entries differ only in having taken at 0.
int fake_count(char kind) {
    int n = 0;
    for (const fake_call& c : fake.calls) n += c.kind == kind;
    return n;
}

// One stand-in 68000: its context, its interrupt input (sampled at the start of every run and after
// on_run, as the real core samples it before every instruction; a level above the mask is taken
// as an instant handler) and its owner.
struct m68k::state {
    m68k_context context{};
    int irq_level = 0;
    m68k_irq_acknowledge acknowledge = nullptr;
    void* owner = nullptr;
};

namespace {

// Every live stand-in, so that tests reach the registers of a machine's 68000.
std::map<const m68k_core*, m68k::state*>& cores() {
    static std::map<const m68k_core*, m68k::state*> all;
    return all;
}

// Word read through the live word-read list, as the real core reads its vectors.
uint32_t fake_read_word(m68k::state& s, uint32_t address) {
    address &= 0xFFFFFF;
    for (const m68k_data_region* r = s.context.read_word_list; r != nullptr && r->first != m68k_list_end; ++r) {
        if (address < r->first || address > r->last) continue;
        if (r->handler.read != nullptr) return r->handler.read(s.owner, address, r) & 0xFFFF;
        const uint8_t* p = r->memory + (address - r->first);
        return static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    return 0xFFFF;
}

// Takes what the interrupt input shows while the mask allows it.
void sample_irq(m68k::state& s) {
    for (int guard = 0; guard < 8; ++guard) {
        const int level = s.irq_level;
        const int mask = (s.context.sr >> 8) & 7;
        if (level == 0 || (level <= mask && level != 7)) return;
        fake.calls.push_back({'i', level, s.context.cycle_count, 1});
        s.context.cycle_count += 44;
        s.context.stopped = 0;
        if (s.acknowledge != nullptr) s.acknowledge(s.owner, level);
        if (s.irq_level == level) return;   // still shown: taken again only after a change
    }
}

// The 68000 counter of the machine whose Z80 is in the engine.
uint32_t m68k_cycles_now() { return current_machine != nullptr ? current_machine->m68k.cycles() : 0; }

}  // namespace

m68k_context& fake_m68k(const m68k_core& core) { return cores().at(&core)->context; }

int m68k_core_build_table() {
    ++fake.m68k_inits;
    return fake.m68k_init_result;
}

m68k_core::m68k_core(void* owner) : s_(new m68k::state) {
    s_->owner = owner;
    cores()[this] = s_;
}

m68k_core::~m68k_core() {
    cores().erase(this);
    delete s_;
}

void m68k_core::set_irq_level(int level) {
    if (level >= 0 && level <= 7) s_->irq_level = level;
}

void m68k_core::set_irq_acknowledge(m68k_irq_acknowledge callback) { s_->acknowledge = callback; }

void m68k_core::set_context(const m68k_context& context) { s_->context = context; }
void m68k_core::lists_changed() {}
m68k_context m68k_core::context() const { return s_->context; }

int m68k_core::reset() {
    m68k_context& c = s_->context;
    ++fake.m68k_resets;
    for (uint32_t& d : c.dreg) d = 0;
    for (int i = 0; i < 7; ++i) c.areg[i] = 0;
    c.other_sp = 0;
    c.sr = 0x2700;
    c.stopped = 0;
    c.areg[7] = fake_read_word(*s_, 0) << 16 | fake_read_word(*s_, 2);
    c.pc = fake_read_word(*s_, 4) << 16 | fake_read_word(*s_, 6);
    return 0;
}

int32_t m68k_core::run(int32_t cycles) {
    fake.seen_during_run = current_machine;
    sample_irq(*s_);
    fake.calls.push_back({'r', cycles, s_->context.cycle_count, 0});
    fake.m68k_in_run = &s_->context;
    if (fake.on_run != nullptr) fake.on_run(cycles);
    fake.m68k_in_run = nullptr;
    sample_irq(*s_);
    // At least one instruction of 4 cycles, as the real core runs at least one.
    const int32_t used = (cycles > 0 ? cycles : 4) + fake.overrun;
    s_->context.cycle_count += static_cast<uint32_t>(used);
    return used;
}

int m68k_core::interrupt(int level) {
    m68k_context& c = s_->context;
    const int mask = (c.sr >> 8) & 7;
    const int taken = level > mask || level == 7;
    fake.calls.push_back({'i', level, c.cycle_count, taken});
    if (!taken) return 1;
    c.cycle_count += 44;
    c.stopped = 0;
    return 0;
}

uint32_t m68k_core::cycles() const { return s_->context.cycle_count; }

uint32_t m68k_core::prefetch() const { return fake.prefetch; }

// The stand-in runs no instructions, so it has no loops to skip.
void m68k_core::set_idle_skip(bool) {}
void m68k_core::set_read_horizon(m68k_read_horizon) {}
uint64_t m68k_core::skipped_cycles() const { return 0; }

uint32_t m68k_core::restart_cycles() {
    const uint32_t n = s_->context.cycle_count;
    s_->context.cycle_count = 0;
    return n;
}

void z80_read_context(z80_context* destination) { *destination = fake.z80; }
void z80_write_context(const z80_context* source) { fake.z80 = *source; }
int z80_context_bytes() { return static_cast<int>(sizeof(z80_context)); }
uint32_t z80_cycles_elapsed(int) { return 0; }
void z80_end_slice() {}

int z80_reset() {
    ++fake.z80_resets;
    fake.z80.pc = 0;
    fake.z80.sp = 0;
    fake.z80.irq_enabled = 0;
    fake.z80.halted = 0;
    return 0;
}

int z80_raise_irq(uint32_t vector) {
    fake.calls.push_back({'q', static_cast<int32_t>(vector), m68k_cycles_now(), 1});
    return 0;
}

int z80_raise_nmi() { return 0; }

uint32_t z80_exec(int32_t budget) {
    fake.calls.push_back({'z', budget, m68k_cycles_now(), 0});
    return z80_run_complete;
}
