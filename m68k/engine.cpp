// The interface of m68k.h: the shared opcode table, context exchange, reset, the run loop,
// interrupts and cycle counts.
#include <csetjmp>
#include <new>

#include "m68k/core.h"
#include "m68k/table.h"
#include "m68k/timing.h"

namespace m68k {

handler table[65536];

namespace {

// Built once; constant afterwards. 0 untried, 1 built, -1 the builder refused.
int table_state = 0;

// Ends the run in progress: what is left of its count is not used.
void end_run(state& s) {
    s.budget -= s.remaining;
    s.remaining = 0;
}

// Takes the interrupt the input asks for, at the level it presents.
void take_requested_interrupt(state& s) {
    int level = s.irq_level;
    if (level == 7) s.nmi_edge = false;
    s.remaining -= take_interrupt(s, level);
    if (s.acknowledge) s.acknowledge(s.owner, level);
}

// The careful path, one step at a time: STOP, a pending trace, an interrupt to take, an odd pc or
// T set.
__attribute__((noinline)) void execute_one(state& s) {
    if (s.stopped) {
        // Only an interrupt leaves STOP; without one the run ends here.
        if (irq_requested(s)) take_requested_interrupt(s);
        else end_run(s);
        return;
    }
    if (s.trace_pending) {
        s.trace_pending = false;
        exception(s, 9, s.pc);
        s.remaining -= exception_time;
        return;
    }
    if (irq_requested(s)) {
        take_requested_interrupt(s);
        return;
    }
    if (s.pc & 1) address_error(s, s.pc, default_fault | access_read | access_program);
    // An instruction started with T set is followed by the trace exception, taken before the next
    // instruction begins.
    bool traced = s.sr_system & flag_t;
    uint32_t op = fetch16(s);
    s.ir = static_cast<uint16_t>(op);
    s.single = true;   // come back here after this one instruction
    s.slow = true;
    table[op](s, op);
    s.single = false;
    s.trace_pending = traced;
    update_slow(s);
}

__attribute__((noinline)) void run_loop(state& s) {
    while (s.remaining > 0) {
        if (s.slow) [[unlikely]] {
            execute_one(s);
            continue;
        }
        uint32_t op = fetch16(s);
        s.ir = static_cast<uint16_t>(op);
        table[op](s, op);
    }
}

}  // namespace

}  // namespace m68k

using namespace m68k;

int m68k_core_build_table() {
    if (table_state == 0) table_state = build_table(table) == 0 ? 1 : -1;
    return table_state == 1 ? 0 : 1;
}

m68k_core::m68k_core(void* owner) : s_(new (std::nothrow) state{}) {
    if (s_ == nullptr) return;
    s_->owner = owner;
    derive_caches(*s_);
}

m68k_core::~m68k_core() { delete s_; }

void m68k_core::set_context(const m68k_context& c) {
    if (s_ == nullptr) return;
    state& s = *s_;
    s.fetch_list = c.fetch_list;
    s.read_byte_list = c.read_byte_list;
    s.read_word_list = c.read_word_list;
    s.write_byte_list = c.write_byte_list;
    s.write_word_list = c.write_word_list;
    s.reset_handler = c.reset_handler;
    for (int i = 0; i < 8; ++i) {
        s.r[i] = c.dreg[i];
        s.r[8 + i] = c.areg[i];
    }
    s.other_sp = c.other_sp;
    s.pc = c.pc;
    s.cycle_count = c.cycle_count;
    s.sr_system = c.sr & 0xA700;
    set_ccr(s, c.sr);
    s.stopped = c.stopped;
    s.spare = c.spare;
    s.trace_pending = false;
    forget_loop(s);
    update_slow(s);
    derive_caches(s);
}

void m68k_core::lists_changed() {
    if (s_ == nullptr) return;
    forget_loop(*s_);
    derive_caches(*s_);
}

m68k_context m68k_core::context() const {
    m68k_context c{};
    if (s_ == nullptr) return c;
    state& s = *s_;
    c.fetch_list = s.fetch_list;
    c.read_byte_list = s.read_byte_list;
    c.read_word_list = s.read_word_list;
    c.write_byte_list = s.write_byte_list;
    c.write_word_list = s.write_word_list;
    c.reset_handler = s.reset_handler;
    for (int i = 0; i < 8; ++i) {
        c.dreg[i] = s.r[i];
        c.areg[i] = s.r[8 + i];
    }
    c.other_sp = s.other_sp;
    c.pc = s.pc;
    c.cycle_count = cycles();
    c.sr = get_sr(s);
    c.stopped = s.stopped;
    c.spare = s.spare;
    return c;
}

int m68k_core::reset() {
    if (s_ == nullptr || table_state != 1) return 0;
    state& s = *s_;
    for (uint32_t& r : s.r) r = 0;
    s.other_sp = 0;
    s.sr_system = 0x2700;
    set_ccr(s, 0);
    s.stopped = 0;
    s.trace_pending = false;
    forget_loop(s);
    s.r[15] = read_word_aligned(s, 0) << 16 | read_word_aligned(s, 2);
    s.pc = read_word_aligned(s, 4) << 16 | read_word_aligned(s, 6);
    update_slow(s);
    return 0;
}

int32_t m68k_core::run(int32_t cycles) {
    if (s_ == nullptr || table_state != 1) return 0;
    state& s = *s_;
    if (s.stopped && !irq_requested(s)) {
        int32_t used = cycles > 0 ? cycles : 0;
        s.cycle_count += static_cast<uint32_t>(used);
        return used;
    }
    // A count of 0 or less still runs one instruction; it is taken as 0 so that the count left
    // cannot overflow.
    if (cycles < 0) cycles = 0;
    s.budget = cycles;
    s.remaining = cycles;
    s.running = true;
    end_loop_measure(s);
    // An address error leaves the instruction through here and the run goes on.
    // The first instruction runs whatever the count.
    if (setjmp(s.abort) == 0 && (s.remaining <= 0 || s.slow)) execute_one(s);
    s.single = false;   // after an address error, too
    update_slow(s);
    run_loop(s);
    s.running = false;
    int32_t used = static_cast<int32_t>(static_cast<uint32_t>(s.budget) - static_cast<uint32_t>(s.remaining));
    s.cycle_count += static_cast<uint32_t>(used);
    return used;
}

int m68k_core::interrupt(int level) {
    if (s_ == nullptr || table_state != 1) return 1;
    state& s = *s_;
    // Levels 1-7; 7 cannot be masked. Anything else is refused like a masked request.
    int mask = (s.sr_system >> 8) & 7;
    if (level < 1 || level > 7 || (level <= mask && level != 7)) return 1;
    s.budget = 0;
    s.remaining = 0;
    bool was_running = s.running;
    s.running = true;
    if (setjmp(s.abort) == 0) s.remaining -= take_interrupt(s, level);
    s.running = was_running;
    s.cycle_count += static_cast<uint32_t>(s.budget - s.remaining);
    return 0;
}

void m68k_core::set_irq_level(int level) {
    if (s_ == nullptr || level < 0 || level > 7) return;
    state& s = *s_;
    // A rise to 7 is kept until taken; falling back before the core has sampled it drops it.
    s.nmi_edge = level == 7 && (s.irq_level != 7 || s.nmi_edge);
    s.irq_level = static_cast<uint8_t>(level);
    update_slow(s);
}

void m68k_core::set_irq_acknowledge(m68k_irq_acknowledge callback) {
    if (s_ != nullptr) s_->acknowledge = callback;
}

void m68k_core::set_idle_skip(bool on) {
    if (s_ == nullptr || s_->skip_idle == on) return;
    s_->skip_idle = on;
    forget_loop(*s_);
}

void m68k_core::set_read_horizon(m68k_read_horizon horizon) {
    if (s_ != nullptr) s_->read_horizon = horizon;
}

uint64_t m68k_core::skipped_cycles() const { return s_ != nullptr ? s_->skipped_cycles : 0; }

uint32_t m68k_core::cycles() const {
    if (s_ == nullptr) return 0;
    const state& s = *s_;
    if (!s.running) return s.cycle_count;
    return s.cycle_count + (static_cast<uint32_t>(s.budget) - static_cast<uint32_t>(s.remaining));
}

uint32_t m68k_core::restart_cycles() {
    if (s_ == nullptr) return 0;
    uint32_t v = cycles();
    state& s = *s_;
    // Inside a run the cycles still to be added at its end are already counted in v.
    s.cycle_count = s.running ? 0u - (static_cast<uint32_t>(s.budget) - static_cast<uint32_t>(s.remaining)) : 0;
    return v;
}

uint32_t m68k_core::prefetch() const {
    if (s_ == nullptr) return 0xFFFF;
    return fetch_word_at(*s_, s_->pc & ~1u) & 0xFFFF;
}
