// z80-conformance [--verbose] [folder | file.json.gz ...]
//
// Runs the single-instruction tests of a real Z80 (one gzip JSON file per opcode) through the engine
// and compares registers, the whole 64 KB block, port traffic and cycles. Where this system defines
// a result differently from the chip, the comparison is relaxed by one entry of the `relaxations`
// table below, which names the rule that calls for it; everything else must match exactly. Prints
// how often each relaxation was needed and ends with "N passed, M failed". Exit code 0 when nothing
// failed, 1 otherwise.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "z80/z80.h"

namespace {

using nlohmann::json;

// --- what the test is --------------------------------------------------------------------------

enum class table { main_ops, cb_ops, ed_ops, dd_ops, fd_ops, index_bit_ops };

struct instruction {
    // For "dd cb __ 06" the last byte, 0x06, becomes op and the table is index_bit_ops; for "ed
    // b0" op is 0xB0 in ed_ops.
    std::string key;   // the file's name without ".json.gz", e.g. "ed b0" or "dd cb __ 06"
    table where = table::main_ops;
    int op = 0;        // the byte that selects the handler in its table
};

// Both ends of a range are included, so a single code is written as a pair of equal numbers.
bool in_ranges(int op, std::initializer_list<std::pair<int, int>> ranges) {
    for (const auto& r : ranges)
        if (op >= r.first && op <= r.second) return true;
    return false;
}

// The codes this system defines in each prefixed table; everything else stops a run.
bool defined(const instruction& in) {
    switch (in.where) {
    case table::main_ops:
    case table::cb_ops:
        return true;
    case table::ed_ops:
        return in_ranges(in.op, {{0x40, 0x4B}, {0x4D, 0x4D}, {0x4F, 0x53}, {0x56, 0x5B}, {0x5E, 0x63}, {0x67, 0x6B},
                                 {0x6F, 0x6F}, {0x72, 0x73}, {0x78, 0x7B}, {0xA0, 0xA3}, {0xA8, 0xAB}, {0xB0, 0xB3},
                                 {0xB8, 0xBB}});
    case table::dd_ops:
    case table::fd_ops:
        return in_ranges(in.op, {{0x09, 0x09}, {0x19, 0x19}, {0x21, 0x26}, {0x29, 0x2E}, {0x34, 0x36}, {0x39, 0x39},
                                 {0x44, 0x46}, {0x4C, 0x4E}, {0x54, 0x56}, {0x5C, 0x5E}, {0x60, 0x75}, {0x77, 0x77},
                                 {0x7C, 0x7E}, {0x84, 0x86}, {0x8C, 0x8E}, {0x94, 0x96}, {0x9C, 0x9E}, {0xA4, 0xA6},
                                 {0xAC, 0xAE}, {0xB4, 0xB6}, {0xBC, 0xBE}, {0xCB, 0xCB}, {0xE1, 0xE1}, {0xE3, 0xE3},
                                 {0xE5, 0xE5}, {0xE9, 0xE9}, {0xF9, 0xF9}});
    case table::index_bit_ops:
        // Only the plain memory forms, whose low three bits are 6, are defined: 0x06 is, 0x00
        // (which also copies the result to a register) is not. 0x36, the SLL form, is left out
        // here although the CB table has it.
        return (in.op & 7) == 6 && in.op != 0x36;
    }
    return false;
}

bool is_ed(const instruction& in, std::initializer_list<int> ops) {
    return in.where == table::ed_ops && std::find(ops.begin(), ops.end(), in.op) != ops.end();
}
// The mask ignores bits 0, 1 and 3, so it matches 0xB0 to 0xB3 and 0xB8 to 0xBB: the four kinds of
// repeat in both directions.
bool repeating_block(const instruction& in) { return in.where == table::ed_ops && (in.op & 0xF4) == 0xB0; }
// Bits 0, 3 and 4 are free, which takes in input and output, both directions, and the single and
// repeating forms: 0xA2, 0xA3, 0xAA, 0xAB, 0xB2, 0xB3, 0xBA and 0xBB.
bool block_io(const instruction& in) { return in.where == table::ed_ops && (in.op & 0xE6) == 0xA2; }

// The undocumented forms on IXh / IXl (IYh / IYl) that replace H or L, not (HL).
bool half_register(const instruction& in) {
    if (in.where != table::dd_ops && in.where != table::fd_ops) return false;
    const int op = in.op;
    // INC, DEC and LD with an immediate byte, for the high half (0x24 to 0x26) and the low half
    // (0x2C to 0x2E).
    if (op == 0x24 || op == 0x25 || op == 0x26 || op == 0x2C || op == 0x2D || op == 0x2E) return true;
    if (op >= 0x40 && op < 0xC0 && op != 0x76) {
        // Register codes 4 and 5 are H and L, and 6 is the memory operand. So 0x44 (LD B,IXh) has
        // source 4 and counts, while 0x66 (LD H,(IX+d)) has source 6 and does not. From 0x80 on
        // the middle bits select the operation, so only the source is looked at.
        const int dst = (op >> 3) & 7, src = op & 7;
        if (op >= 0x80) return src == 4 || src == 5;
        if (src == 6 || dst == 6) return false;   // (IX+d) forms keep H and L
        return src == 4 || src == 5 || dst == 4 || dst == 5;
    }
    return false;
}

// Group A instructions form S, Z and P/V from a result and clear bits 5 and 3 of F; all others keep
// them (POP AF and EX AF,AF' move F whole).
bool group_a(const instruction& in) {
    const int op = in.op;
    switch (in.where) {
    case table::main_ops:
        // In order: INC and DEC of an 8-bit operand, the four rotates of A, the arithmetic and
        // logic block on A, and its immediate forms (0xC6, 0xCE up to 0xFE).
        return (op & 0xC6) == 0x04 || op == 0x07 || op == 0x0F || op == 0x17 || op == 0x1F ||
               (op >= 0x80 && op < 0xC0) || (op & 0xC7) == 0xC6;
    case table::cb_ops:
    case table::index_bit_ops:
        // Rotates and shifts only; BIT, RES and SET from 0x40 on keep bits 5 and 3.
        return op < 0x40;
    case table::ed_ops:
        // NEG, the 16-bit SBC and ADC on HL, and the four block compares. Other ED codes that set
        // flags, such as RLD at 0x6F, count as keeping bits 5 and 3.
        return op == 0x44 || (op & 0xC7) == 0x42 || op == 0xA1 || op == 0xA9 || op == 0xB1 || op == 0xB9;
    case table::dd_ops:
    case table::fd_ops:
        return op == 0x24 || op == 0x25 || op == 0x2C || op == 0x2D || op == 0x34 || op == 0x35 ||
               (op >= 0x80 && op < 0xC0);
    }
    return false;
}
bool moves_f_whole(const instruction& in) { return in.where == table::main_ops && (in.op == 0xF1 || in.op == 0x08); }

// Cycles one dispatch of a repeating block instruction charges when it makes a single step.
int repeat_single_step_cycles(const instruction& in) {
    // The low two bits give the kind of block instruction and bit 3 only the direction, so 0xB0
    // and 0xB8 get the same count.
    switch (in.op & 3) {
    case 0: return 42;   // LDIR, LDDR: 21 plus 21 for the byte moved
    case 1: return 21;   // CPIR, CPDR
    case 2: return 21;   // INIR, INDR
    default: return 16;  // OTIR, OTDR
    }
}

// --- the relaxations ---------------------------------------------------------------------------

enum field : unsigned {
    // The fields up to fld_iff1 are also the indexes of registers::v, and loops over registers run
    // up to fld_iff1. A new register must go before that end, with its place in field_names and in
    // from_json's name list kept in step; the fields after it are results that are not registers.
    fld_a, fld_f, fld_b, fld_c, fld_d, fld_e, fld_h, fld_l, fld_i, fld_r, fld_ix, fld_iy, fld_sp, fld_pc,
    fld_af_alt, fld_bc_alt, fld_de_alt, fld_hl_alt, fld_im, fld_iff1, fld_ram, fld_ports, fld_port_high,
    fld_cycles, field_count
};
const char* const field_names[field_count] = {"a",   "f",   "b",    "c",    "d",    "e",    "h",   "l",
                                              "i",   "r",   "ix",   "iy",   "sp",   "pc",   "af_", "bc_",
                                              "de_", "hl_", "im",   "iff1", "ram",  "ports", "port high byte",
                                              "cycles"};

// With 24 fields, a set of them fits in one unsigned value.
constexpr unsigned bit(field f) { return 1u << f; }

// Entries of kind none are merged into masks for the full comparison. The other two stand for
// branches of run_test that use a comparison of their own, and are in the table so that their use
// is counted and printed.
enum class special { none, undefined, repeat_in_progress };

// One permitted difference from the chip. Whether it applies depends on the instruction alone,
// never on the outcome of a test, so it cannot widen itself to hide a failure in another
// instruction.
struct relaxation {
    const char* name;
    const char* rule;   // this system's rule that makes the result differ from the chip
    bool (*applies)(const instruction&);
    // F is relaxed bit by bit: 0x28 is bits 5 and 3, and the 0xBF of the block I/O entry leaves
    // only Z (0x40) compared.
    uint8_t f_bits;     // bits of F not compared
    unsigned fields;    // whole fields not compared
    special kind;
    long used;          // tests in which the relaxation was needed
};

// Several entries can apply to one instruction and their masks add up, so the order does not
// matter. For LD A,R the bits 0x28, 0xC0 and 0x04 make 0xEC, which leaves H, N and carry of F
// compared, while A, R and the upper port byte are excused as whole fields.
relaxation relaxations[] = {
    {"F bits 5 and 3", "bits 5 and 3 are never computed from a result: group A clears them, group B keeps them "
                       "(checked against that rule instead)",
     [](const instruction& in) { return !moves_f_whole(in); }, 0x28, 0, special::none, 0},
    {"R register", "R is not counted by instruction fetches; it changes only through LD R,A and LD A,R",
     [](const instruction& in) { return !is_ed(in, {0x4F}); }, 0, bit(fld_r), special::none, 0},
    {"LD A,R value", "LD A,R loads the R of this system, which does not count, with S and Z from it",
     [](const instruction& in) { return is_ed(in, {0x5F}); }, 0xC0, bit(fld_a), special::none, 0},
    {"LD A,I / LD A,R P/V", "P/V is 1 when no interrupt is in service (there is no IFF2)",
     [](const instruction& in) { return is_ed(in, {0x57, 0x5F}); }, 0x04, 0, special::none, 0},
    {"BIT P/V", "BIT sets P/V to 0",
     [](const instruction& in) {
         // BIT fills 0x40 to 0x7F in both tables; RES and SET follow from 0x80.
         return (in.where == table::cb_ops && in.op >= 0x40 && in.op < 0x80) ||
                (in.where == table::index_bit_ops && in.op >= 0x40 && in.op < 0x80);
     },
     0x04, 0, special::none, 0},
    {"SLL flags", "SLL forms S, Z and P/V from the shifted value before bit 0 is set",
     [](const instruction& in) { return in.where == table::cb_ops && in.op >= 0x30 && in.op < 0x38; }, 0x44, 0,
     special::none, 0},
    {"DAA H", "DAA sets H when it adds or subtracts 0x06, and clears it otherwise",
     [](const instruction& in) { return in.where == table::main_ops && in.op == 0x27; }, 0x10, 0, special::none, 0},
    {"block I/O flags", "INI/IND/OUTI/OUTD and their repeats set Z from B and N to 1 and keep the other flags",
     block_io, 0xBF, 0, special::none, 0},
    {"RETN / RETI enable flag", "there is no second enable flag for RETN or RETI to copy back",
     [](const instruction& in) { return is_ed(in, {0x45, 0x4D}); }, 0, bit(fld_iff1), special::none, 0},
    {"port upper byte", "port numbers are 8 bits with 0 as the upper byte (neither A nor B is put there)",
     [](const instruction&) { return true; }, 0, bit(fld_port_high), special::none, 0},
    {"half-register cycles", "every undocumented IXh/IXl/IYh/IYl instruction charges 9 cycles",
     half_register, 0, bit(fld_cycles), special::none, 0},
    {"repeating block cycles", "one dispatch runs the whole loop and charges the table's count (LDxR 21 + 21 per "
                               "byte, CPxR 21 per step, INxR 21, OTxR 16)",
     repeating_block, 0, bit(fld_cycles), special::none, 0},
    {"repeating block in progress", "the whole loop runs in one dispatch; the test shows one iteration, so only "
                                    "its first step's writes and port traffic are compared",
     repeating_block, 0, 0, special::repeat_in_progress, 0},
    {"undefined code", "the engine stops at codes it does not define: it must return the prefix address, charge "
                       "nothing and change nothing",
     [](const instruction& in) { return !defined(in); }, 0, 0, special::undefined, 0},
};

// run_test uses the result without a check, so the table must keep an entry for each of the two
// special kinds.
relaxation* find_special(special kind) {
    for (relaxation& r : relaxations)
        if (r.kind == kind) return &r;
    return nullptr;
}

// --- the machine around the engine ------------------------------------------------------------

uint8_t ram[65536];

// Reads matter only to the check that an undefined code touches nothing; the other comparisons
// pick out writes and port traffic.
struct access {
    char kind;   // 'r' / 'w' memory, 'i' / 'o' port
    uint32_t address;
    uint8_t value;
};
// In the order the engine made them, and emptied before each test. The comparison of a repeating
// block's first step relies on that order.
std::vector<access> accesses;
// Points into the JSON of the test being run, so it is valid only while run_test works on that
// test.
const json* port_inputs = nullptr;
size_t next_port_input = 0;

uint32_t logged_read(void*, uint32_t address, const z80_memory_range*) {
    accesses.push_back({'r', address, ram[address & 0xFFFF]});
    return ram[address & 0xFFFF];
}
// The log keeps the address as the engine passed it; only the index into ram is cut to 16 bits.
void logged_write(void*, uint32_t address, uint32_t value, const z80_memory_range*) {
    accesses.push_back({'w', address, static_cast<uint8_t>(value)});
    ram[address & 0xFFFF] = static_cast<uint8_t>(value);
}
uint32_t port_in(void*, uint32_t port, const z80_port_range*) {
    uint8_t v = 0xFF;
    // Each input takes the next recorded read and skips recorded writes on the way, so a list of a
    // write followed by a read of 0x5A gives 0x5A. The port number is not checked here but
    // afterwards, from the log. Once the list is used up, as in the later steps of a whole INIR
    // loop, the value is 0xFF.
    while (port_inputs && next_port_input < port_inputs->size()) {
        const json& p = (*port_inputs)[next_port_input++];
        if (p[2] == "r") {
            v = p[1].get<uint8_t>();
            break;
        }
    }
    accesses.push_back({'i', port, v});
    return v;
}
void port_out(void*, uint32_t port, uint32_t value, const z80_port_range*) {
    accesses.push_back({'o', port, static_cast<uint8_t>(value)});
}

// One range spans all 64 KB, so the handlers apply alike to every address in it.
const z80_memory_range read_list[] = {{0x0000, 0xFFFF, {.read = logged_read}, nullptr},
                                      {0xFFFFFFFF, 0xFFFFFFFF, {.read = nullptr}, nullptr}};
const z80_memory_range write_list[] = {{0x0000, 0xFFFF, {.write = logged_write}, nullptr},
                                       {0xFFFFFFFF, 0xFFFFFFFF, {.write = nullptr}, nullptr}};
const z80_port_range in_list[] = {{0x00, 0xFF, {.in = port_in}, nullptr}, {0xFFFF, 0xFFFF, {.in = nullptr}, nullptr}};
const z80_port_range out_list[] = {{0x00, 0xFF, {.out = port_out}, nullptr},
                                   {0xFFFF, 0xFFFF, {.out = nullptr}, nullptr}};

// Indexed by field, which lets from_json, from_context and the comparison share one numbering.
struct registers {
    unsigned v[fld_iff1 + 1];
};

registers from_json(const json& s) {
    registers r{};
    // Must stand in the order of the field enum. The object is const, so looking up a key does not
    // create it: every name has to be present in the test's state.
    const char* names[] = {"a", "f", "b", "c", "d", "e", "h", "l", "i", "r", "ix", "iy", "sp", "pc",
                           "af_", "bc_", "de_", "hl_", "im", "iff1"};
    for (unsigned k = 0; k <= fld_iff1; ++k) r.v[k] = s[names[k]].get<unsigned>();
    return r;
}

registers from_context(const z80_context& c) {
    registers r{};
    // The context holds register pairs, the tests single registers: an af of 0x12D7 becomes a =
    // 0x12 and f = 0xD7. to_context joins them again.
    r.v[fld_a] = c.af >> 8;
    r.v[fld_f] = c.af & 0xFF;
    r.v[fld_b] = c.bc >> 8;
    r.v[fld_c] = c.bc & 0xFF;
    r.v[fld_d] = c.de >> 8;
    r.v[fld_e] = c.de & 0xFF;
    r.v[fld_h] = c.hl >> 8;
    r.v[fld_l] = c.hl & 0xFF;
    r.v[fld_i] = c.i;
    r.v[fld_r] = c.r;
    r.v[fld_ix] = c.ix;
    r.v[fld_iy] = c.iy;
    r.v[fld_sp] = c.sp;
    r.v[fld_pc] = c.pc;
    r.v[fld_af_alt] = c.af_alt;
    r.v[fld_bc_alt] = c.bc_alt;
    r.v[fld_de_alt] = c.de_alt;
    r.v[fld_hl_alt] = c.hl_alt;
    r.v[fld_im] = c.irq_mode;
    r.v[fld_iff1] = c.irq_enabled;
    return r;
}

void to_context(const registers& r, z80_context& c) {
    c.af = static_cast<uint16_t>(r.v[fld_a] << 8 | r.v[fld_f]);
    c.bc = static_cast<uint16_t>(r.v[fld_b] << 8 | r.v[fld_c]);
    c.de = static_cast<uint16_t>(r.v[fld_d] << 8 | r.v[fld_e]);
    c.hl = static_cast<uint16_t>(r.v[fld_h] << 8 | r.v[fld_l]);
    c.i = static_cast<uint8_t>(r.v[fld_i]);
    c.r = static_cast<uint8_t>(r.v[fld_r]);
    c.ix = static_cast<uint16_t>(r.v[fld_ix]);
    c.iy = static_cast<uint16_t>(r.v[fld_iy]);
    c.sp = static_cast<uint16_t>(r.v[fld_sp]);
    c.pc = static_cast<uint16_t>(r.v[fld_pc]);
    c.af_alt = static_cast<uint16_t>(r.v[fld_af_alt]);
    c.bc_alt = static_cast<uint16_t>(r.v[fld_bc_alt]);
    c.de_alt = static_cast<uint16_t>(r.v[fld_de_alt]);
    c.hl_alt = static_cast<uint16_t>(r.v[fld_hl_alt]);
    c.irq_mode = r.v[fld_im];
    c.irq_enabled = r.v[fld_iff1];
    c.irq_in_service = 0;
    c.halted = 0;
}

// --- one test ----------------------------------------------------------------------------------

struct outcome {
    bool passed = true;
    std::string why;
    void fail(const std::string& text) {
        // Only the first reason is kept, so the order of the checks in run_test decides which
        // message is printed.
        if (passed) why = text;
        passed = false;
    }
};

std::string hex(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Runs one instruction from the test's initial state and judges it in one of three ways: an
// undefined code must have no effect, a repeating block that the chip has not finished is compared
// for its first step, and anything else is compared in full, with the differences then held
// against the relaxations.
outcome run_test(const json& t, const instruction& in) {
    outcome result;
    const json& initial = t["initial"];
    const json& final = t["final"];
    const registers start = from_json(initial);

    // A test lists only the cells it uses; the rest are made zero so that nothing remains from the
    // test before.
    std::memset(ram, 0, sizeof ram);
    for (const json& m : initial["ram"]) ram[m[0].get<unsigned>() & 0xFFFF] = m[1].get<uint8_t>();
    static uint8_t before[65536];
    std::memcpy(before, ram, sizeof ram);
    static uint8_t expected_ram[65536];
    // Starting from the initial memory means that a write to a cell the test does not list shows
    // up as a difference.
    std::memcpy(expected_ram, ram, sizeof ram);
    for (const json& m : final["ram"]) expected_ram[m[0].get<unsigned>() & 0xFFFF] = m[1].get<uint8_t>();

    static z80_engine cpu;
    z80_set_up(&cpu, ram, read_list, write_list, in_list, out_list, nullptr);
    // Comes after the engine's set-up, so the registers of the test are the ones the run starts
    // with.
    to_context(start, cpu.ctx);
    accesses.clear();
    static const json no_ports = json::array();
    port_inputs = t.contains("ports") ? &t["ports"] : &no_ports;
    next_port_input = 0;
    // The result is dropped: this call makes the count taken after z80_exec cover this run alone.
    z80_cycles_elapsed(&cpu, 1);

    const int test_cycles = t["cycles"].get<int>();
    const bool repeat = repeating_block(in);
    const bool half = half_register(in) && defined(in);
    // Enough for one dispatch and no more. A repeating block gets the cost of one step, and a
    // half-register form the 9 cycles this system charges rather than the chip's count.
    const int budget = repeat ? ((in.op & 3) == 3 ? 16 : 21) : half ? 9 : test_cycles;
    const uint32_t stop = z80_exec(&cpu, budget);
    const uint32_t charged = z80_cycles_elapsed(&cpu, 1);
    const registers got = from_context(cpu.ctx);

    // The chip's final state is of no use here, since the engine refuses the code; the starting
    // state is what must come back.
    if (!defined(in)) {
        const registers unchanged = start;
        if (stop != start.v[fld_pc]) result.fail("an undefined code returned " + hex(stop) + ", not its address");
        if (charged != 0) result.fail("an undefined code charged " + std::to_string(charged) + " cycles");
        if (std::memcmp(got.v, unchanged.v, sizeof got.v) != 0) result.fail("an undefined code changed registers");
        // Even a logged read fails the test, not only a change of memory.
        if (std::memcmp(ram, before, sizeof ram) != 0 || !accesses.empty())
            result.fail("an undefined code accessed memory or ports");
        if (result.passed) find_special(special::undefined)->used++;
        return result;
    }
    if (stop != z80_run_complete) {
        result.fail("the run stopped at " + hex(stop));
        return result;
    }
    // The R relaxation excuses any difference from the chip, so the rule that R stands still is
    // checked here against the starting value. LD R,A and LD A,R are exempt.
    if (!is_ed(in, {0x4F, 0x5F}) && got.v[fld_r] != start.v[fld_r]) result.fail("R changed");

    const registers want = from_json(final);
    if (!moves_f_whole(in)) {
        // With a starting F of 0xFF, INC B must give 0 in these two bits and LD B,C must give
        // 0x28. The relaxation takes them out of the comparison with the chip, so this is the only
        // place where they are checked.
        const unsigned bits53 = group_a(in) ? 0 : start.v[fld_f] & 0x28;
        if ((got.v[fld_f] & 0x28) != bits53) result.fail("bits 5 and 3 of F break the group A / group B rule");
    }
    // A final PC equal to the starting one means the chip is about to repeat, while the engine has
    // already run the loop to its end. On the last iteration PC has moved on, both have done one
    // step, and the full comparison below applies.
    if (repeat && want.v[fld_pc] == start.v[fld_pc]) {
        // The chip repeats: compare the first step's memory writes and port traffic only.
        std::vector<access> mem_writes, ports;
        for (const access& a : accesses) {
            if (a.kind == 'w') mem_writes.push_back(a);
            if (a.kind == 'i' || a.kind == 'o') ports.push_back(a);
        }
        size_t w = 0;
        for (unsigned address = 0; address < 65536; ++address) {
            // One iteration stores at most one byte, so the cell that changed must match the first
            // logged write.
            if (expected_ram[address] == before[address]) continue;
            if (w >= mem_writes.size() || mem_writes[w].address != address || mem_writes[w].value != expected_ram[address])
                result.fail("first step: the write of " + hex(expected_ram[address]) + " at " + hex(address) + " is missing");
            ++w;
        }
        if (t.contains("ports")) {
            size_t k = 0;
            // Only as many accesses as the test lists are compared; those after them belong to
            // later steps of the loop.
            for (const json& p : t["ports"]) {
                const char kind = p[2] == "r" ? 'i' : 'o';
                if (k >= ports.size() || ports[k].kind != kind || ports[k].address != (p[0].get<unsigned>() & 0xFF) ||
                    ports[k].value != p[1].get<uint8_t>())
                    result.fail("first step: port traffic differs");
                ++k;
            }
        }
        if (result.passed) find_special(special::repeat_in_progress)->used++;
        return result;
    }

    // Full comparison: collect what differs, then let the applicable relaxations cover it.
    unsigned differing = 0;
    uint8_t f_diff = 0;
    std::string details[field_count];
    for (unsigned k = 0; k <= fld_iff1; ++k) {
        if (got.v[k] == want.v[k]) continue;
        if (k == fld_f) {
            // Kept apart from the other fields because F is excused by the bit: 0x44 against the
            // chip's 0x6C leaves 0x28, which the entry for bits 5 and 3 covers.
            f_diff = static_cast<uint8_t>(got.v[k] ^ want.v[k]);
        } else {
            differing |= 1u << k;
        }
        details[k] = std::string(field_names[k]) + " is " + hex(got.v[k]) + ", the chip's " + hex(want.v[k]);
    }
    for (unsigned address = 0; address < 65536; ++address) {
        if (ram[address] != expected_ram[address]) {
            differing |= bit(fld_ram);
 details[fld_ram] = "memory at " + hex(address) + " is " + hex(ram[address]) + ", the chip's " + hex(expected_ram[address]);
            // All of memory shares one bit, so the first differing address is enough for the
            // message.
            break;
        }
    }
    {
        std::vector<access> ports;
        for (const access& a : accesses)
            if (a.kind == 'i' || a.kind == 'o') ports.push_back(a);
        const json& want_ports = t.contains("ports") ? t["ports"] : no_ports;
        if (ports.size() != want_ports.size()) {
            differing |= bit(fld_ports);
 details[fld_ports] = "port accesses: " + std::to_string(ports.size()) + ", the chip's " + std::to_string(want_ports.size());
        } else {
            for (size_t k = 0; k < ports.size(); ++k) {
                const json& p = want_ports[k];
                const char kind = p[2] == "r" ? 'i' : 'o';
                const unsigned port = p[0].get<unsigned>();
                // Only the low byte of the port number has to match. A recorded port of 0x12FE
                // with a logged 0xFE passes this test and then sets fld_port_high, so the
                // relaxation for the upper byte is counted as needed.
                if (ports[k].kind != kind || ports[k].address != (port & 0xFF) || ports[k].value != p[1].get<uint8_t>())
                    differing |= bit(fld_ports);
                else if (port > 0xFF)
                    differing |= bit(fld_port_high);
            }
        }
    }
    int want_cycles = test_cycles;
    if (repeat || half) {
        // The last step of LDIR takes 16 cycles on the chip and 42 here, which marks the cycles as
        // differing; OTIR takes 16 in both and marks nothing.
        want_cycles = repeat ? repeat_single_step_cycles(in) : 9;
        if (want_cycles != test_cycles) differing |= bit(fld_cycles);
    }
    // This check is exact for all instructions. The cycle relaxations excuse only the gap between
    // this system's count and the chip's, not a wrong charge by the engine.
    if (charged != static_cast<uint32_t>(want_cycles)) {
        result.fail("charged " + std::to_string(charged) + " cycles, expected " + std::to_string(want_cycles));
        return result;
    }

    unsigned covered = 0;
    uint8_t f_covered = 0;
    for (const relaxation& r : relaxations)
        if (r.kind == special::none && r.applies(in)) {
            covered |= r.fields;
            f_covered |= r.f_bits;
        }
    // A single difference outside the masks fails the test: F bits of 0x2C with 0x28 covered leave
    // 0x04.
    if ((differing & ~covered) != 0 || (f_diff & ~f_covered) != 0) {
        std::string detail;
        if (f_diff & ~f_covered) detail = details[fld_f];
        // Reports F first, then the lowest uncovered field. A field marked without a text of its
        // own, such as port traffic of equal length but other content, falls back to its name.
        for (unsigned k = 0; k < field_count && detail.empty(); ++k)
            if (differing & ~covered & (1u << k))
                detail = details[k].empty() ? std::string(field_names[k]) + " differs" : details[k];
        result.fail(detail);
        return result;
    }
    // The checks of R and of bits 5 and 3 may have failed earlier without returning; such a test
    // must not count towards the relaxations.
    if (!result.passed) return result;
    // Counts an entry only if it covered a difference that really occurred. Masks may overlap, so
    // one difference can count for two entries, as bits 5 and 3 do in block I/O.
    for (relaxation& r : relaxations)
        if (r.kind == special::none && r.applies(in) && ((r.fields & differing) || (r.f_bits & f_diff))) r.used++;
    return result;
}

// --- files -------------------------------------------------------------------------------------

bool read_gzip(const std::string& path, std::string& text) {
    // zlib also reads a file that is not compressed, passing its bytes through unchanged.
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[1 << 16];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    // gzread gives 0 at the end of the data and a negative number on an error, so damaged data is
    // reported instead of being taken as a short file.
    const bool ok = n == 0;
    gzclose(file);
    return ok;
}

// Splits the name at its spaces and picks the table from the number of parts and the prefix. The
// third part of "dd cb __ 06" stands for the displacement and is not looked at.
bool parse_name(const std::string& key, instruction& in) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= key.size()) {
        const size_t space = key.find(' ', at);
        parts.push_back(key.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    auto byte = [](const std::string& s, int& out) {
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 16);
        // Takes exactly two characters that parse as hexadecimal to the end, so the empty part
        // left by a double or trailing space is refused.
        if (s.size() != 2 || *end != 0 || v < 0 || v > 255) return false;
        out = static_cast<int>(v);
        return true;
    };
    in.key = key;
    int first = 0;
    if (parts.empty() || !byte(parts[0], first)) return false;
    if (parts.size() == 1) {
        in.where = table::main_ops;
        return byte(parts[0], in.op);
    }
    if (parts.size() == 2) {
        // main_ops serves here as the mark of an unknown prefix, which the next statement turns
        // into a failure.
        in.where = first == 0xCB ? table::cb_ops : first == 0xED ? table::ed_ops : first == 0xDD ? table::dd_ops
                 : first == 0xFD ? table::fd_ops : table::main_ops;
        return in.where != table::main_ops && byte(parts[1], in.op);
    }
    // The second part is compared as text, so it must be in lower case.
    if (parts.size() == 4 && (first == 0xDD || first == 0xFD) && parts[1] == "cb") {
        in.where = table::index_bit_ops;
        return byte(parts[3], in.op);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    std::vector<std::string> files;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0) verbose = true;
        else inputs.push_back(argv[i]);
    }
    // Without a path, the folder set when the program is built is used.
    if (inputs.empty()) inputs.push_back(VORN_Z80_TESTDATA);
    for (const std::string& input : inputs) {
        std::error_code error;
        if (std::filesystem::is_directory(input, error)) {
            // Looks only at the folder itself, not at folders inside it.
            for (const auto& entry : std::filesystem::directory_iterator(input, error)) {
                const std::string name = entry.path().string();
                if (name.size() > 8 && name.compare(name.size() - 8, 8, ".json.gz") == 0) files.push_back(name);
            }
        } else {
            files.push_back(input);
        }
    }
    // Directory order is not defined; sorting gives the same report on each run.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::printf("z80-conformance: no test files in %s\n", inputs.front().c_str());
        return 1;
    }

    long passed = 0, failed = 0;
    for (const std::string& path : files) {
        std::string name = std::filesystem::path(path).filename().string();
        // Cuts off the 8 characters of ".json.gz", so "ed b0.json.gz" becomes "ed b0" for
        // parse_name.
        name = name.substr(0, name.size() - 8);
        instruction in;
        std::string text;
        if (!parse_name(name, in) || !read_gzip(path, text)) {
            std::printf("%s: cannot read this file\n", path.c_str());
            // A file that cannot be used counts as one failure, so the exit code shows it even
            // when all the other tests pass.
            ++failed;
            continue;
        }
        // With exceptions turned off, bad JSON gives a discarded value, which is not an array and
        // so is caught by the next check.
        const json tests = json::parse(text, nullptr, false);
        if (!tests.is_array()) {
            std::printf("%s: not a JSON array of tests\n", path.c_str());
            ++failed;
            continue;
        }
        int shown = 0;
        for (const json& t : tests) {
            const outcome o = run_test(t, in);
            if (o.passed) {
                ++passed;
            } else {
                ++failed;
                // Without --verbose only the first three failures of each file are printed, though
                // all are counted.
                if (verbose || shown < 3) std::printf("FAIL %s: %s\n", t["name"].get<std::string>().c_str(), o.why.c_str());
                ++shown;
            }
        }
    }
    std::printf("relaxations (tests in which each was needed):\n");
    // Entries with a count of 0 are printed too, which shows the relaxations that no test needed.
    for (const relaxation& r : relaxations) std::printf("  %7ld  %s: %s\n", r.used, r.name, r.rule);
    std::printf("%ld passed, %ld failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
