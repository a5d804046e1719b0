// Exception processing: group 0 (address error), groups 1 and 2 (traps, illegal opcodes,
// privilege violations, interrupts).
#include <csetjmp>

#include "m68k/core.h"
#include "m68k/timing.h"

namespace m68k {

namespace {
// Set while a frame is being built: a fault then is a double fault, which halts the chip. The
// core stops as after STOP and ends the run.
bool building_frame = false;

[[noreturn]] void halt() {
    building_frame = false;
    cpu.stopped = 1;
    cpu.budget -= cpu.remaining;
    cpu.remaining = 0;
    std::longjmp(cpu.abort, 1);
}
}  // namespace

void set_sr(uint16_t value) {
    value &= 0xA71F;
    if ((value ^ cpu.sr_system) & flag_s) {
        uint32_t t = cpu.r[15];
        cpu.r[15] = cpu.other_sp;
        cpu.other_sp = t;
    }
    cpu.sr_system = value & 0xFF00;
    set_ccr(value);
    update_slow();
}

void exception(int vector, uint32_t stacked_pc) {
    uint16_t old = get_sr();
    set_sr(static_cast<uint16_t>((old | flag_s) & ~flag_t));
    building_frame = true;
    push32(stacked_pc);
    push16(old);
    cpu.pc = read<4>(static_cast<uint32_t>(vector) * 4);
    building_frame = false;
    update_slow();
}

void address_error(uint32_t address, unsigned info) {
    if (building_frame) halt();
    uint32_t base = (info >> 14 & 3) == fault_pc_from_target ? address : cpu.pc;
    uint32_t stacked_pc = base + (info >> 8 & 63) - 32;
    uint16_t old = get_sr();
    set_sr(static_cast<uint16_t>((old | flag_s) & ~flag_t));
    unsigned fc = (old & flag_s ? 4 : 0) | (info & access_program ? 2 : 1);
    uint16_t ir = info & fault_ir_next ? static_cast<uint16_t>(fetch_word_at(cpu.pc)) : cpu.ir;
    uint16_t status = static_cast<uint16_t>((ir & 0xFFE0) | (info & access_read ? 0x10 : 0) | fc);
    building_frame = true;
    push32(stacked_pc);
    push16(old);
    push16(ir);
    push32(address);
    push16(status);
    cpu.pc = read<4>(3 * 4);
    building_frame = false;
    update_slow();
    // The faulting bus cycle, the frame's seven writes, the vector and two prefetches.
    cpu.remaining -= static_cast<int>(info & 0xFF) + address_error_time;
    std::longjmp(cpu.abort, 1);
}

// These exceptions stack the address of the instruction; none has fetched an extension word.
int illegal_instruction(uint32_t) {
    exception(4, cpu.pc - 2);
    return exception_time;
}

int privilege_violation() {
    exception(8, cpu.pc - 2);
    return exception_time;
}

int line_a(uint32_t) {
    exception(10, cpu.pc - 2);
    return exception_time;
}

int line_f(uint32_t) {
    exception(11, cpu.pc - 2);
    return exception_time;
}

int take_interrupt(int level) {
    uint16_t old = get_sr();
    set_sr(static_cast<uint16_t>(((old | flag_s) & ~flag_t & ~0x0700) | (level & 7) << 8));
    building_frame = true;
    push32(cpu.pc);
    push16(old);
    cpu.pc = read<4>(static_cast<uint32_t>(24 + level) * 4);
    building_frame = false;
    cpu.stopped = 0;
    update_slow();
    return interrupt_time;
}

}  // namespace m68k
