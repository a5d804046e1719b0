// Exception processing: group 0 (address error), groups 1 and 2 (traps, illegal opcodes,
// privilege violations, interrupts).
#include <csetjmp>

#include "m68k/core.h"
#include "m68k/timing.h"

namespace m68k {

namespace {
// A fault while a frame is being built is a double fault, which halts the chip. The core stops as
// after STOP and ends the run.
[[noreturn]] void halt(state& s) {
    s.building_frame = false;
    s.stopped = 1;
    s.budget -= s.remaining;
    s.remaining = 0;
    std::longjmp(s.abort, 1);
}
}  // namespace

void set_sr(state& s, uint16_t value) {
    end_loop_measure(s);   // every exception comes through here
    value &= 0xA71F;
    if ((value ^ s.sr_system) & flag_s) {
        uint32_t t = s.r[15];
        s.r[15] = s.other_sp;
        s.other_sp = t;
    }
    s.sr_system = value & 0xFF00;
    set_ccr(s, value);
    update_slow(s);
}

void exception(state& s, int vector, uint32_t stacked_pc) {
    uint16_t old = get_sr(s);
    set_sr(s, static_cast<uint16_t>((old | flag_s) & ~flag_t));
    s.building_frame = true;
    push32(s, stacked_pc);
    push16(s, old);
    s.pc = read<4>(s, static_cast<uint32_t>(vector) * 4);
    s.building_frame = false;
    update_slow(s);
}

void address_error(state& s, uint32_t address, unsigned info) {
    if (s.building_frame) halt(s);
    uint32_t base = (info >> 14 & 3) == fault_pc_from_target ? address : s.pc;
    uint32_t stacked_pc = base + (info >> 8 & 63) - 32;
    uint16_t old = get_sr(s);
    set_sr(s, static_cast<uint16_t>((old | flag_s) & ~flag_t));
    unsigned fc = (old & flag_s ? 4 : 0) | (info & access_program ? 2 : 1);
    uint16_t ir = info & fault_ir_next ? static_cast<uint16_t>(fetch_word_at(s, s.pc)) : s.ir;
    uint16_t status = static_cast<uint16_t>((ir & 0xFFE0) | (info & access_read ? 0x10 : 0) | fc);
    s.building_frame = true;
    push32(s, stacked_pc);
    push16(s, old);
    push16(s, ir);
    push32(s, address);
    push16(s, status);
    s.pc = read<4>(s, 3 * 4);
    s.building_frame = false;
    update_slow(s);
    // The faulting bus cycle, the frame's seven writes, the vector and two prefetches.
    s.remaining -= static_cast<int>(info & 0xFF) + address_error_time;
    std::longjmp(s.abort, 1);
}

// These exceptions stack the address of the instruction; none has fetched an extension word.
int illegal_instruction(state& s, uint32_t) {
    exception(s, 4, s.pc - 2);
    return exception_time;
}

int privilege_violation(state& s) {
    exception(s, 8, s.pc - 2);
    return exception_time;
}

int line_a(state& s, uint32_t) {
    exception(s, 10, s.pc - 2);
    return exception_time;
}

int line_f(state& s, uint32_t) {
    exception(s, 11, s.pc - 2);
    return exception_time;
}

int take_interrupt(state& s, int level) {
    uint16_t old = get_sr(s);
    set_sr(s, static_cast<uint16_t>(((old | flag_s) & ~flag_t & ~0x0700) | (level & 7) << 8));
    s.building_frame = true;
    push32(s, s.pc);
    push16(s, old);
    s.pc = read<4>(s, static_cast<uint32_t>(24 + level) * 4);
    s.building_frame = false;
    s.stopped = 0;
    update_slow(s);
    return interrupt_time;
}

}  // namespace m68k
