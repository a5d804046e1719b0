// m68k-conformance [-v|-vv] [-a|-n] [file.json.bin.gz ...]: runs single-instruction 68000 tests
// through the interpreter and compares registers, memory and cycle totals. With no files it runs
// the whole test folder. Prints a line per file and "N passed, M failed"; exits 1 when a failure is
// not one of the known generator quirks below. -v shows the first ten failures of each file (-vv
// all of them), -a only those that end in an address error, -n only the others.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "m68k/m68k.h"
#include "m68k/region_lists.h"

namespace {

// Tests whose expected results come from known weak spots of the test generator, one row per
// test: file, test name, reason. Every test passes today, so the table is empty.
struct quirk {
    const char* file;
    const char* test;
    const char* reason;
};
constexpr std::array<quirk, 0> quirks{};

// The file must be given without its folder, as main passes only the last part of the path.
bool is_quirk(const std::string& file, const std::string& test) {
    for (const quirk& q : quirks)
        if (file == q.file && test == q.test) return true;
    return false;
}

// ---- test memory: 16 MB in host word order, reached only through handlers ----

std::vector<uint8_t> memory(1u << 24);
// Holds addresses as the 68000 sees them, not indexes into memory, and may hold one address
// several times. run_test uses it to find and undo stray writes.
std::vector<uint32_t> written;   // byte addresses written during a test

// Each word is stored low byte first, while the 68000 has its high byte at the even address, so
// byte accesses flip bit 0. With 0x1234 at 0x1000, memory[0x1000] is 0x34 and a byte read of
// 0x1000 takes 0x12 from memory[0x1001].
uint32_t read_byte(void*, uint32_t a, const m68k_data_region*) { return memory[(a & 0xFFFFFF) ^ 1]; }
uint32_t read_word(void*, uint32_t a, const m68k_data_region*) {
    // Keeps 24 address bits and drops bit 0, so a word access starts at an even index.
    a &= 0xFFFFFE;
    return memory[a] | memory[a + 1] << 8;
}
void write_byte(void*, uint32_t a, uint32_t v, const m68k_data_region*) {
    a &= 0xFFFFFF;
    memory[a ^ 1] = static_cast<uint8_t>(v);
    written.push_back(a);
}
void write_word(void*, uint32_t a, uint32_t v, const m68k_data_region*) {
    a &= 0xFFFFFE;
    memory[a] = static_cast<uint8_t>(v);
    memory[a + 1] = static_cast<uint8_t>(v >> 8);
    written.push_back(a);
    written.push_back(a + 1);
}

// These two bypass the handlers, so preparing and checking a test adds nothing to the written
// list.
uint8_t byte_at(uint32_t a) { return memory[(a & 0xFFFFFF) ^ 1]; }
void set_byte(uint32_t a, uint8_t v) { memory[(a & 0xFFFFFF) ^ 1] = v; }

m68k_region_lists lists;
m68k_core core;

// Instruction fetches get the memory itself, data accesses go through the handlers. Both see the
// same bytes, which is why the handlers must keep the host word order.
void build_lists() {
    lists.add_fetch(0, 0xFFFFFF, memory.data());
    lists.add_handlers(0, 0xFFFFFF, read_byte, read_word, write_byte, write_word);
}

// ---- the file format ----

struct ram_word {
    // The high byte of the value belongs at this address, the low byte at the next.
    uint32_t address;
    uint16_t value;
};

struct cpu_state {
    // There is no A7 here: it is ssp or usp, depending on the supervisor bit in sr.
    uint32_t d[8], a[7], usp, ssp, sr, pc;
    // Read only to keep the reader in step with the file; run_test neither loads nor compares it.
    uint32_t prefetch[2];
    std::vector<ram_word> ram;
};

struct test {
    std::string name;
    cpu_state initial, final;
    uint32_t cycles;
    bool address_error;   // the test ends in an address error exception
};

// A little-endian cursor over the unpacked file. A read past the end returns 0, stays where it is
// and clears ok for good, so callers can read several fields and check once. The data must outlive
// the reader.
struct reader {
    const std::vector<uint8_t>& data;
    size_t at = 0;
    bool ok = true;

    uint32_t u32() {
        if (at + 4 > data.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
        at += 4;
        return v;
    }
    uint16_t u16() {
        if (at + 2 > data.size()) {
            ok = false;
            return 0;
        }
        uint16_t v = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
        at += 2;
        return v;
    }
    // Reads a block header, skipping its byte count. A wrong magic clears ok, just as running out
    // of data does.
    bool expect(uint32_t magic) {
        u32();   // byte count
        if (u32() != magic) ok = false;
        return ok;
    }
};

bool read_state(reader& r, cpu_state& s) {
    if (!r.expect(0x01234567)) return false;
    for (uint32_t& v : s.d) v = r.u32();
    for (uint32_t& v : s.a) v = r.u32();
    s.usp = r.u32();
    s.ssp = r.u32();
    s.sr = r.u32();
    s.pc = r.u32();
    s.prefetch[0] = r.u32();
    s.prefetch[1] = r.u32();
    uint32_t n = r.u32();
    // A word takes 6 bytes in the file, so a count above the file size can only be damage; it is
    // refused before the resize allocates for it.
    if (!r.ok || n > r.data.size()) return false;
    s.ram.resize(n);
    for (ram_word& w : s.ram) {
        w.address = r.u32();
        w.value = r.u16();
    }
    return r.ok;
}

// Unpacks the whole file, then parses it test by test. On failure the tests parsed so far stay in
// the vector, so the caller must go by the result.
bool load_file(const std::string& path, std::vector<test>& tests) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> data;
    uint8_t chunk[1 << 16];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + n);
    gzclose(f);
    // gzread gives 0 at the end and a negative number on an error, so a file that breaks off while
    // unpacking is refused, not parsed in part.
    if (n < 0) return false;
    reader r{data};
    if (r.u32() != 0x1A3F5D71) return false;
    uint32_t count = r.u32();
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        size_t start = r.at;
        uint32_t length = r.u32();
        if (r.u32() != 0xABC12367) return false;
        test t;
        if (!r.expect(0x89ABCDEF)) return false;
        uint32_t name_length = r.u32();
        // The name is copied straight from the buffer, past the reader's own bounds checks, so its
        // length is checked here.
        if (r.at + name_length > data.size()) return false;
        t.name.assign(reinterpret_cast<const char*>(data.data() + r.at), name_length);
        r.at += name_length;
        if (!read_state(r, t.initial) || !read_state(r, t.final)) return false;
        if (!r.expect(0x456789AB)) return false;
        t.cycles = r.u32();
        uint32_t transactions = r.u32();
        t.address_error = false;
        // An entry takes 5 bytes for kind 0 and 25 for the others. Only the kind matters here: 4
        // or 5 marks the test as ending in an address error.
        for (uint32_t k = 0; k < transactions && r.ok; ++k) {
            if (r.at + 5 > data.size()) return false;
            uint8_t kind = data[r.at];
            r.at += 5;
            if (kind != 0) r.at += 20;
            if (kind == 4 || kind == 5) t.address_error = true;
        }
        // The length counts from its own field: a test at 8 with length 300 is followed by one at
        // 308. Jumping there skips whatever was left unread.
        r.at = start + length;
        tests.push_back(std::move(t));
    }
    return r.ok;
}

// ---- running one test ----

void put_ram(const std::vector<ram_word>& ram) {
    for (const ram_word& w : ram) {
        set_byte(w.address, static_cast<uint8_t>(w.value >> 8));
        set_byte(w.address + 1, static_cast<uint8_t>(w.value));
    }
}

// Runs one instruction and returns the differences as text, empty for a pass. Memory must be all
// zero on entry, and the clearing steps at the end restore that for the next test.
std::string run_test(const test& t) {
    written.clear();
    put_ram(t.initial.ram);
    m68k_context c{};
    lists.attach(&c);
    const cpu_state& in = t.initial;
    for (int i = 0; i < 8; ++i) c.dreg[i] = in.d[i];
    for (int i = 0; i < 7; ++i) c.areg[i] = in.a[i];
    // Bit 13 of SR is the supervisor bit. It decides which stack pointer is the active A7; the
    // other one waits in other_sp.
    bool super = in.sr & 0x2000;
    c.areg[7] = super ? in.ssp : in.usp;
    c.other_sp = super ? in.usp : in.ssp;
    c.sr = static_cast<uint16_t>(in.sr);
    // The test's pc is past the two prefetched words, the core's is at the instruction. A test pc
    // of 0xC04 starts the core at 0xC00, and the final check adds the 4 back.
    c.pc = in.pc - 4;
    core.set_context(c);
    // A budget of one cycle lets a single instruction start; the result is its full charge,
    // compared with the test's cycles below.
    int32_t used = core.run(1);
    c = core.context();

    std::string diff;
    char line[160];
    auto check = [&](const char* what, uint32_t got, uint32_t want) {
        if (got != want) {
            std::snprintf(line, sizeof line, " %s=%08X(want %08X)", what, got, want);
            diff += line;
        }
    };
    const cpu_state& out = t.final;
    static const char* dnames[8] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
    static const char* anames[7] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6"};
    for (int i = 0; i < 8; ++i) check(dnames[i], c.dreg[i], out.d[i]);
    for (int i = 0; i < 7; ++i) check(anames[i], c.areg[i], out.a[i]);
    // Taken from the resulting SR, not the initial one, because an exception or a write to SR can
    // swap the two stack pointers.
    bool super_out = c.sr & 0x2000;
    check("USP", super_out ? c.other_sp : c.areg[7], out.usp);
    check("SSP", super_out ? c.areg[7] : c.other_sp, out.ssp);
    check("SR", c.sr, out.sr);
    // A stopped chip has not refilled its prefetch: the test's pc is then the next instruction.
    check("PC", c.stopped ? c.pc : c.pc + 4, out.pc);
    check("cycles", static_cast<uint32_t>(used), t.cycles);
    for (const ram_word& w : out.ram) {
        uint32_t got = static_cast<uint32_t>(byte_at(w.address) << 8 | byte_at(w.address + 1));
        if (got != w.value) {
            std::snprintf(line, sizeof line, " [%06X]=%04X(want %04X)", w.address & 0xFFFFFF, got, w.value);
            diff += line;
        }
        // Expected words are cleared once compared, so the scan of written addresses below finds
        // only bytes the test did not expect.
        set_byte(w.address, 0);
        set_byte(w.address + 1, 0);
    }
    // Whatever was written outside the expected words must have stayed zero.
    for (uint32_t a : written) {
        if (byte_at(a) != 0) {
            std::snprintf(line, sizeof line, " [%06X] written %02X", a, byte_at(a));
            diff += line;
        }
        // Clearing also keeps an address that was written twice from being reported twice.
        set_byte(a, 0);
    }
    // Initial words that were only read are in neither of the lists cleared above, and would leak
    // into the next test.
    for (const ram_word& w : in.ram) {
        set_byte(w.address, 0);
        set_byte(w.address + 1, 0);
    }
    return diff;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false, verbose_all = false;
    int only = 0;   // -a: show address-error tests only, -n: show the others only
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // Anything that is not an option counts as a file name, so a mistyped option ends up as an
        // unreadable file and a failure.
        if (std::strcmp(argv[i], "-v") == 0) verbose = true;
        else if (std::strcmp(argv[i], "-vv") == 0) verbose = verbose_all = true;
        else if (std::strcmp(argv[i], "-a") == 0) only = 1;
        else if (std::strcmp(argv[i], "-n") == 0) only = 2;
        else files.push_back(argv[i]);
    }
    if (files.empty()) {
        // With the error code, a missing folder gives an empty range instead of an exception, and
        // the message below is reached.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(VORN_M68K_TESTDATA, ec))
            if (e.path().string().ends_with(".json.bin.gz")) files.push_back(e.path().string());
        if (ec || files.empty()) {
            std::fprintf(stderr, "m68k-conformance: no test files in %s\n", VORN_M68K_TESTDATA);
            return 1;
        }
        // Directory order is unspecified; sorting keeps the output the same from run to run.
        std::sort(files.begin(), files.end());
    }
    // The core is asked whether it is ready only after the instruction table has been built.
    if (m68k_core_build_table() != 0 || !core.ready()) {
        std::fprintf(stderr, "m68k-conformance: the 68000 core cannot be set up\n");
        return 1;
    }
    build_lists();
    long passed = 0, failed = 0, known = 0, unexpected = 0;
    for (const std::string& path : files) {
        std::vector<test> tests;
        std::string file = std::filesystem::path(path).filename().string();
        // A file that holds no test checks nothing: that is a failure too.
        if (!load_file(path, tests) || tests.empty()) {
            std::printf("%s: cannot read the tests\n", file.c_str());
            ++failed;
            ++unexpected;
            continue;
        }
        long file_passed = 0, file_failed = 0, file_known = 0, shown = 0;
        for (const test& t : tests) {
            std::string diff = run_test(t);
            if (diff.empty()) {
                ++file_passed;
                continue;
            }
            ++file_failed;
            if (is_quirk(file, t.name)) ++file_known;
            // With -a the test (only == 1) is true and matches address errors; with -n it is false
            // and matches the rest. The filter affects only what is printed, not the totals, and
            // skipped tests do not use up the ten.
            if (verbose && shown < (verbose_all ? 100000 : 10) && (only == 0 || (only == 1) == t.address_error)) {
                ++shown;
                std::printf("  FAIL %s:%s\n", t.name.c_str(), diff.c_str());
            }
        }
        std::printf("%s: %ld passed, %ld failed", file.c_str(), file_passed, file_failed);
        if (file_known) std::printf(" (%ld known generator quirks)", file_known);
        std::printf("\n");
        passed += file_passed;
        failed += file_failed;
        known += file_known;
        // Only these decide the exit code: three failures of which one is a known quirk leave two,
        // and main returns 1.
        unexpected += file_failed - file_known;
    }
    std::printf("%ld passed, %ld failed\n", passed, failed);
    if (known) std::printf("%ld of the failures are known generator quirks\n", known);
    return unexpected ? 1 : 0;
}
