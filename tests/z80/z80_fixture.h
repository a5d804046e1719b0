// A 64 KB block, configurable handler lists that record every call, and helpers to set up and run
// one engine on them. The handlers reach the fixture through the engine's owner pointer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "z80/z80.h"

// One recorded handler call, in the order the engine made them. Reads and port inputs record a
// value of 0, since the byte is only fetched afterwards; writes and outputs record the low 8 bits.
struct handler_call {
    char kind;   // 'r', 'w' memory; 'i', 'o' port
    uint32_t address;
    uint32_t value;
    // A full copy, so registers that change later in the run do not alter what a test finds here.
    z80_context seen;   // the context as the handler saw it
};

class z80_fixture : public ::testing::Test {
public:
    // Zero-filled, so addresses that no test pokes hold NOPs.
    std::vector<uint8_t> block = std::vector<uint8_t>(65536, 0);
    std::vector<handler_call> calls;
    uint8_t port_value = 0x5A;
    z80_memory_range read_list[4] = {};
    z80_memory_range write_list[4] = {};
    z80_port_range in_list[3] = {};
    z80_port_range out_list[3] = {};
    z80_engine cpu;
    z80_context& context = cpu.ctx;

    // The engine must have been given a z80_fixture pointer as owner. SetUp passes this from the
    // base class, so the cast also holds for the parameterized fixtures derived from it.
    static z80_fixture& of(void* owner) { return *static_cast<z80_fixture*>(owner); }
    // The address is recorded as the engine passed it; only the index into the block is masked to
    // 16 bits.
    static uint32_t on_read(void* owner, uint32_t address, const z80_memory_range*) {
        of(owner).record('r', address, 0);
        return of(owner).block[address & 0xFFFF];
    }
    static void on_write(void* owner, uint32_t address, uint32_t value, const z80_memory_range*) {
        of(owner).record('w', address, value & 0xFF);
        of(owner).block[address & 0xFFFF] = static_cast<uint8_t>(value);
    }
    static uint32_t on_in(void* owner, uint32_t port, const z80_port_range*) {
        of(owner).record('i', port, 0);
        return of(owner).port_value;
    }
    static void on_out(void* owner, uint32_t port, uint32_t value, const z80_port_range*) {
        of(owner).record('o', port, value & 0xFF);
    }
    void record(char kind, uint32_t address, uint32_t value) { calls.push_back({kind, address, value, context}); }

    // The engine keeps pointers to the lists, so a test may rewrite them later without setting the
    // engine up again. By default both memory lists are empty and accesses go to the block.
    void SetUp() override {
        set_lists({}, {});
        set_ports(false, false);
        z80_set_up(&cpu, block.data(), read_list, write_list, in_list, out_list, this);
    }

    struct span {
        uint32_t first, last;
    };
    // Memory lists with the given ranges (each to the recording handlers), closed by a terminator.
    void set_lists(std::initializer_list<span> reads, std::initializer_list<span> writes) {
        // Each list has four slots: at most three ranges plus the terminator.
        int n = 0;
        for (const span& s : reads) read_list[n++] = {s.first, s.last, {.read = on_read}, nullptr};
        read_list[n] = {0xFFFFFFFF, 0xFFFFFFFF, {.read = nullptr}, nullptr};
        n = 0;
        for (const span& s : writes) write_list[n++] = {s.first, s.last, {.write = on_write}, nullptr};
        write_list[n] = {0xFFFFFFFF, 0xFFFFFFFF, {.write = nullptr}, nullptr};
    }
    void set_ports(bool in, bool out) {
        in_list[0] = {0x00, 0xFF, {.in = on_in}, nullptr};
        out_list[0] = {0x00, 0xFF, {.out = on_out}, nullptr};
        if (!in) in_list[0] = {0xFFFF, 0xFFFF, {.in = nullptr}, nullptr};
        if (!out) out_list[0] = {0xFFFF, 0xFFFF, {.out = nullptr}, nullptr};
        in_list[1] = {0xFFFF, 0xFFFF, {.in = nullptr}, nullptr};
        out_list[1] = {0xFFFF, 0xFFFF, {.out = nullptr}, nullptr};
    }

    // The address is 16 bits wide, so bytes poked past 0xFFFF go on at 0x0000.
    void poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) block[address++] = b;
    }
    uint32_t run(int32_t budget) { return z80_exec(&cpu, budget); }
    // Reading clears the count, so each call gives the cycles charged since the last one.
    uint32_t elapsed() { return z80_cycles_elapsed(&cpu, 1); }
    uint8_t a() const { return static_cast<uint8_t>(context.af >> 8); }
    uint8_t f() const { return static_cast<uint8_t>(context.af); }
};
