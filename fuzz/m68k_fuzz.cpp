// The 68000 interpreter alone, on arbitrary code and memory, through its own region lists:
//   0x000000-0x00FFFF  64 KB of memory (fetch and data), filled from the input
//   0x100000-0x1FFFFF  handlers: reads give a value made from the address, writes are summed
//   0x200000-0x2003FF  1 KB of memory (fetch and data) that covers only part of its page
//   0xFF0000-0xFFFFFF  64 KB of memory, as work RAM is mapped, with its sign-extended fetch alias
//   the rest           uncovered: reads all ones, writes dropped
// Every block is allocated to its exact size, so an access past a region's end is caught.
// Input: a control byte (bit 0: reset from the vectors instead of loading registers; bits 1-2: runs
// minus one), then for each run a signed 16-bit cycle count and an interrupt level, then D0-D7,
// A0-A7, other_sp, pc, sr and stopped, then the 64 KB image (68000 order).
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "m68k/m68k.h"
#include "m68k/region_lists.h"
#include "machine/swap_bytes.h"

const char* const fuzz::target_name = "m68k_fuzz";
using fuzz::fail;

namespace {

constexpr uint32_t low_bytes = 0x10000;
constexpr uint32_t small_first = 0x200000;
constexpr uint32_t small_bytes = 0x400;
constexpr uint32_t high_first = 0xFF0000;

uint8_t* low = nullptr;
uint8_t* small = nullptr;
uint8_t* high = nullptr;
uint32_t handler_seed = 0;
uint32_t written_sum = 0;

m68k_region_lists lists;

uint32_t handler_read(void*, uint32_t address, const m68k_data_region*) {
    return ((address * 0x9E3779B1u) >> 8) ^ handler_seed;
}

void handler_write(void*, uint32_t address, uint32_t value, const m68k_data_region*) {
    written_sum = written_sum * 31 + (address ^ value);
}

void build_lists() {
    low = new uint8_t[low_bytes];
    small = new uint8_t[small_bytes];
    high = new uint8_t[0x10000];
    lists.add_fetch(0, low_bytes - 1, low);
    lists.add_fetch(small_first, small_first + small_bytes - 1, small);
    lists.add_fetch(high_first, 0xFFFFFF, high);
    lists.add_fetch(0xFFFF0000u, 0xFFFFFFFFu, high);
    lists.add_memory(0, low_bytes - 1, low);
    lists.add_handlers(0x100000, 0x1FFFFF, handler_read, handler_read, handler_write, handler_write);
    lists.add_memory(small_first, small_first + small_bytes - 1, small);
    lists.add_memory(high_first, 0xFFFFFF, high);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (m68k_core_build_table() != 0) fail("the opcode table cannot be built");
    build_lists();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!low) LLVMFuzzerInitialize(nullptr, nullptr);
    fuzz::byte_reader in(data, size);
    const uint8_t control = in.u8();
    const int runs = 1 + ((control >> 1) & 3);
    int32_t budgets[4];
    int levels[4];
    for (int i = 0; i < runs; ++i) {
        budgets[i] = static_cast<int16_t>(in.u16());
        levels[i] = in.u8() & 7;
    }
    m68k_context ctx{};
    for (uint32_t& d : ctx.dreg) d = in.u32();
    for (uint32_t& a : ctx.areg) a = in.u32();
    ctx.other_sp = in.u32();
    ctx.pc = in.u32();
    ctx.sr = in.u16();
    ctx.stopped = in.u8() & 1;
    handler_seed = in.u32();
    written_sum = 0;

    std::memset(low, 0, low_bytes);
    std::memset(small, 0, small_bytes);
    std::memset(high, 0, 0x10000);
    const size_t image = in.left() < low_bytes ? in.left() : low_bytes;
    std::memcpy(low, in.here(), image);
    swap_bytes(low, low_bytes);
    std::memcpy(small, low, small_bytes);
    std::memcpy(high, low, 0x10000);

    lists.attach(&ctx);
    m68k_core core;   // a fresh core for every input: nothing carries over from the last one
    if (!core.ready()) fail("the core cannot be set up");
    core.set_context(ctx);
    if (control & 1) core.reset();

    for (int i = 0; i < runs; ++i) {
        const uint32_t before = core.cycles();
        const int32_t used = core.run(budgets[i]);
        if (used < 0) fail("a run used a negative number of cycles");
        if (core.cycles() != before + static_cast<uint32_t>(used)) fail("cycle count out of step with the run");
        if (levels[i] != 0) core.interrupt(levels[i]);
    }
    const m68k_context out = core.context();
    if (out.stopped > 1) fail("stopped is neither 0 nor 1");
    if (out.fetch_list != lists.fetch || out.read_word_list != lists.read_word) fail("the region lists changed");
    return 0;
}
