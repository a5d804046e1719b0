// The Z80 engine alone, on arbitrary code and memory, with its own handler lists:
//   reads   0x4000-0x7FFF through a handler (a value made from the address), and an overlapping
//           0x6000-0x9FFF record behind it that only ever sees 0x8000-0x9FFF
//   writes  0x4000-0xBFFF through a handler into a separate 64 KB bus image; a write to 0x7FFF
//           ends the slice
//   ports   0x00-0x7F in through a handler, 0x80-0xFF out through a handler; the rest unmatched
// The block at ram_base is allocated to exactly 65,536 bytes, so any access past it is caught.
// Input: a control byte (runs minus one, bits 0-1), then for each run a budget (signed 16 bits) and
// an event byte (bit 0: raise the interrupt, bit 1: the NMI, the rest the vector), then the
// registers, interrupt state and the 64 KB block.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "z80/z80.h"

const char* const fuzz::target_name = "z80_fuzz";
using fuzz::fail;

namespace {

z80_engine cpu;
uint8_t* block = nullptr;
uint8_t* bus = nullptr;
uint32_t seed = 0;
uint32_t port_sum = 0;

uint32_t read_window(void*, uint32_t address, const z80_memory_range*) { return ((address * 0x9E3779B1u) >> 24) ^ seed; }
uint32_t read_behind(void*, uint32_t address, const z80_memory_range*) { return address >> 3; }

void write_window(void* owner, uint32_t address, uint32_t value, const z80_memory_range*) {
    bus[address & 0xFFFF] = static_cast<uint8_t>(value);
    if ((address & 0xFFFF) == 0x7FFF) z80_end_slice(static_cast<z80_engine*>(owner));
}

uint32_t port_in(void*, uint32_t port, const z80_port_range*) { return (port * 7 + seed) & 0xFF; }
void port_out(void*, uint32_t port, uint32_t value, const z80_port_range*) { port_sum = port_sum * 31 + (port ^ value); }

const z80_memory_range read_ranges[] = {
    {0x4000, 0x7FFF, {.read = read_window}, nullptr},
    {0x6000, 0x9FFF, {.read = read_behind}, nullptr},
    {0xFFFF, 0xFFFF, {.read = nullptr}, nullptr},
};
const z80_memory_range write_ranges[] = {
    {0x4000, 0xBFFF, {.write = write_window}, nullptr},
    {0xFFFF, 0xFFFF, {.write = nullptr}, nullptr},
};
const z80_port_range in_ports[] = {
    {0x00, 0x7F, {.in = port_in}, nullptr},
    {0xFFFF, 0xFFFF, {.in = nullptr}, nullptr},
};
const z80_port_range out_ports[] = {
    {0x80, 0xFF, {.out = port_out}, nullptr},
    {0xFFFF, 0xFFFF, {.out = nullptr}, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    block = new uint8_t[0x10000];
    bus = new uint8_t[0x10000];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!block) LLVMFuzzerInitialize(nullptr, nullptr);
    fuzz::byte_reader in(data, size);
    const int runs = 1 + (in.u8() & 3);
    int32_t budgets[4];
    uint8_t events[4];
    for (int i = 0; i < runs; ++i) {
        budgets[i] = static_cast<int16_t>(in.u16());
        events[i] = in.u8();
    }

    // The engine is its own handlers' owner, so that a handler can end its slice.
    z80_set_up(&cpu, block, read_ranges, write_ranges, in_ports, out_ports, &cpu);
    z80_context& ctx = cpu.ctx;
    ctx.af = in.u16();
    ctx.bc = in.u16();
    ctx.de = in.u16();
    ctx.hl = in.u16();
    ctx.af_alt = in.u16();
    ctx.bc_alt = in.u16();
    ctx.de_alt = in.u16();
    ctx.hl_alt = in.u16();
    ctx.ix = in.u16();
    ctx.iy = in.u16();
    ctx.sp = in.u16();
    ctx.pc = in.u16();
    ctx.i = in.u8();
    ctx.r = in.u8();
    const uint8_t state = in.u8();
    ctx.irq_mode = state & 3;   // 3 behaves as mode 2; IM only ever sets 0, 1 or 2
    ctx.irq_enabled = (state >> 2) & 1;
    ctx.halted = (state >> 3) & 1;
    ctx.irq_in_service = (state >> 4) & 1;
    seed = in.u8();
    port_sum = 0;

    std::memset(block, 0, 0x10000);
    std::memset(bus, 0, 0x10000);
    const size_t image = in.left() < 0x10000 ? in.left() : 0x10000;
    std::memcpy(block, in.here(), image);
    z80_cycles_elapsed(&cpu, 1);

    for (int i = 0; i < runs; ++i) {
        const uint32_t result = z80_exec(&cpu, budgets[i]);
        if (result != z80_run_complete && (result > 0xFFFF || result != ctx.pc))
            fail("a stopped run did not leave PC on the undefined instruction");
        if (ctx.ram_base != block || ctx.mem_read_ranges != read_ranges) fail("the context's lists changed");
        if (events[i] & 1) z80_raise_irq(&cpu, events[i] >> 2);
        if (events[i] & 2) z80_raise_nmi(&cpu);
    }
    return 0;
}
