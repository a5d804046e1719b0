// The interface of m68k.h: context exchange, reset, the run loop, interrupts and cycle counts.
#include <csetjmp>

#include "m68k/core.h"
#include "m68k/table.h"
#include "m68k/timing.h"

namespace m68k {

state cpu;
handler table[65536];

namespace {

bool table_built = false;

// Ends the run in progress: what is left of its count is not used.
void end_run() {
    cpu.budget -= cpu.remaining;
    cpu.remaining = 0;
}

// Takes the interrupt the input asks for, at the level it presents.
void take_requested_interrupt() {
    int level = cpu.irq_level;
    if (level == 7) cpu.nmi_edge = false;
    cpu.remaining -= take_interrupt(level);
    if (cpu.acknowledge) cpu.acknowledge(level);
}

// The careful path, one step at a time: STOP, a pending trace, an interrupt to take, an odd pc or
// T set.
__attribute__((noinline)) void execute_one() {
    if (cpu.stopped) {
        // Only an interrupt leaves STOP; without one the run ends here.
        if (irq_requested()) take_requested_interrupt();
        else end_run();
        return;
    }
    if (cpu.trace_pending) {
        cpu.trace_pending = false;
        exception(9, cpu.pc);
        cpu.remaining -= exception_time;
        return;
    }
    if (irq_requested()) {
        take_requested_interrupt();
        return;
    }
    if (cpu.pc & 1) address_error(cpu.pc, default_fault | access_read | access_program);
    // An instruction started with T set is followed by the trace exception, taken before the next
    // instruction begins.
    bool traced = cpu.sr_system & flag_t;
    uint32_t op = fetch16();
    cpu.ir = static_cast<uint16_t>(op);
    cpu.single = true;   // come back here after this one instruction
    cpu.slow = true;
    table[op](op);
    cpu.single = false;
    cpu.trace_pending = traced;
    update_slow();
}

__attribute__((noinline)) void run_loop() {
    while (cpu.remaining > 0) {
        if (cpu.slow) [[unlikely]] {
            execute_one();
            continue;
        }
        uint32_t op = fetch16();
        cpu.ir = static_cast<uint16_t>(op);
        table[op](op);
    }
}

}  // namespace

}  // namespace m68k

using namespace m68k;

int s68000init() {
    if (!table_built) {
        if (build_table(table) != 0) return 1;
        table_built = true;
    }
    return 0;
}

void m68k_core_set_context(const m68k_context* c) {
    cpu.fetch_list = c->fetch_list;
    cpu.read_byte_list = c->read_byte_list;
    cpu.read_word_list = c->read_word_list;
    cpu.write_byte_list = c->write_byte_list;
    cpu.write_word_list = c->write_word_list;
    cpu.reset_handler = c->reset_handler;
    for (int i = 0; i < 8; ++i) {
        cpu.r[i] = c->dreg[i];
        cpu.r[8 + i] = c->areg[i];
    }
    cpu.other_sp = c->other_sp;
    cpu.pc = c->pc;
    cpu.cycle_count = c->cycle_count;
    cpu.sr_system = c->sr & 0xA700;
    set_ccr(c->sr);
    cpu.stopped = c->stopped;
    cpu.spare = c->spare;
    cpu.trace_pending = false;
    update_slow();
    derive_caches();
}

void m68k_core_lists_changed() { derive_caches(); }

void m68k_core_get_context(m68k_context* c) {
    c->fetch_list = cpu.fetch_list;
    c->read_byte_list = cpu.read_byte_list;
    c->read_word_list = cpu.read_word_list;
    c->write_byte_list = cpu.write_byte_list;
    c->write_word_list = cpu.write_word_list;
    c->reset_handler = cpu.reset_handler;
    for (int i = 0; i < 8; ++i) {
        c->dreg[i] = cpu.r[i];
        c->areg[i] = cpu.r[8 + i];
    }
    c->other_sp = cpu.other_sp;
    c->pc = cpu.pc;
    c->cycle_count = m68k_core_cycles();
    c->sr = get_sr();
    c->stopped = cpu.stopped;
    c->spare = cpu.spare;
}

int m68k_core_reset() {
    for (uint32_t& r : cpu.r) r = 0;
    cpu.other_sp = 0;
    cpu.sr_system = 0x2700;
    set_ccr(0);
    cpu.stopped = 0;
    cpu.trace_pending = false;
    cpu.r[15] = read_word_aligned(0) << 16 | read_word_aligned(2);
    cpu.pc = read_word_aligned(4) << 16 | read_word_aligned(6);
    update_slow();
    return 0;
}

int32_t m68k_core_run(int32_t cycles) {
    if (cpu.stopped && !irq_requested()) {
        int32_t used = cycles > 0 ? cycles : 0;
        cpu.cycle_count += static_cast<uint32_t>(used);
        return used;
    }
    // A count of 0 or less still runs one instruction; it is taken as 0 so that the count left
    // cannot overflow.
    if (cycles < 0) cycles = 0;
    cpu.budget = cycles;
    cpu.remaining = cycles;
    cpu.running = true;
    // An address error leaves the instruction through here and the run goes on.
    // The first instruction runs whatever the count.
    if (setjmp(cpu.abort) == 0 && (cpu.remaining <= 0 || cpu.slow)) execute_one();
    cpu.single = false;   // after an address error, too
    update_slow();
    run_loop();
    cpu.running = false;
    int32_t used = static_cast<int32_t>(static_cast<uint32_t>(cpu.budget) - static_cast<uint32_t>(cpu.remaining));
    cpu.cycle_count += static_cast<uint32_t>(used);
    return used;
}

int m68k_core_interrupt(int level) {
    // Levels 1-7; 7 cannot be masked. Anything else is refused like a masked request.
    int mask = (cpu.sr_system >> 8) & 7;
    if (level < 1 || level > 7 || (level <= mask && level != 7)) return 1;
    cpu.budget = 0;
    cpu.remaining = 0;
    bool was_running = cpu.running;
    cpu.running = true;
    if (setjmp(cpu.abort) == 0) cpu.remaining -= take_interrupt(level);
    cpu.running = was_running;
    cpu.cycle_count += static_cast<uint32_t>(cpu.budget - cpu.remaining);
    return 0;
}

void m68k_core_set_irq_level(int level) {
    if (level < 0 || level > 7) return;
    // A rise to 7 is kept until taken; falling back before the core has sampled it drops it.
    cpu.nmi_edge = level == 7 && (cpu.irq_level != 7 || cpu.nmi_edge);
    cpu.irq_level = static_cast<uint8_t>(level);
    update_slow();
}

void m68k_core_set_irq_acknowledge(m68k_irq_acknowledge callback) { cpu.acknowledge = callback; }

uint32_t m68k_core_cycles() {
    if (!cpu.running) return cpu.cycle_count;
    return cpu.cycle_count + (static_cast<uint32_t>(cpu.budget) - static_cast<uint32_t>(cpu.remaining));
}

uint32_t m68k_core_restart_cycles() {
    uint32_t v = m68k_core_cycles();
    // Inside a run the cycles still to be added at its end are already counted in v.
    cpu.cycle_count = cpu.running ? 0u - (static_cast<uint32_t>(cpu.budget) - static_cast<uint32_t>(cpu.remaining)) : 0;
    return v;
}

uint32_t m68k_core_prefetch() { return fetch_word_at(cpu.pc & ~1u) & 0xFFFF; }
