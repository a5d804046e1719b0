// Save-state files against a machine of their own, each test in a fresh working directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/messages.h"
#include "frontend/state_file.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

// A failed save has two forms of text: this one with the hint to make the folder, or
// save_cause_prefix followed by the system's reason on a second line.
const char save_text[] = "Couldn't save to 'save/test.gsx'\nTry making a directory called 'save'\n";
const char save_cause_prefix[] = "Couldn't save to 'save/test.gsx'\n";
const char save_caption[] = "Vorn Couldn't Save State";

// What only the cartridge mark holds: a file without the mark leaves these as they were.
const std::vector<std::string> mark_only = {"Z80 in service", "Z80 halted", "Z80 R"};
const char load_text[] = "Couldn't load from 'save/test.gsx'\n";
const char load_refused_text[] = "Couldn't load from 'save/test.gsx'\nIt holds the state of another cartridge\n";
const char load_caption[] = "Vorn Couldn't Load State";

struct message {
    std::string text, caption;
    bool operator==(const message&) const = default;
};
std::vector<message> messages;
void PrintTo(const message& m, std::ostream* os) { *os << '{' << m.caption << ": " << m.text << '}'; }
void record_message(void*, const char* text, const char* caption) { messages.push_back({text, caption}); }

// Every piece of the machine a state file could touch, named, with whether the file holds it.
struct part {
    std::string name;
    // True when a load must replace this part with the file's bytes, false when the part must come
    // through a load unchanged.
    bool in_file;
    bytes content;
};
using snapshot = std::vector<part>;

// Copies the bytes out, so a snapshot stays as it was while the machine changes. The count is in
// elements of T, not bytes. A pointer field is compared as an address, not by what it points to.
template <typename T>
void add(snapshot& s, const char* name, bool in_file, const T* at, size_t count = 1) {
    const auto* p = reinterpret_cast<const uint8_t*>(at);
    s.push_back({name, in_file, bytes(p, p + sizeof(T) * count)});
}

// The bytes from the first field to the end of the last, for runs of fields of one record.
template <typename A, typename B>
size_t span(const A& first, const B& last) {
    // Both fields must belong to the same record and first must not lie after last. Everything
    // between them is included, so moving a field in the record changes what a span covers:
    // other_sp to cycle_count also takes in pc.
    return reinterpret_cast<const uint8_t*>(&last) + sizeof last - reinterpret_cast<const uint8_t*>(&first);
}
template <typename A, typename B>
void add_fields(snapshot& s, const char* name, const A& first, const B& last) {
    // Marks the run as not in the file, so this helper suits only fields that a load has to leave
    // alone.
    add(s, name, false, reinterpret_cast<const uint8_t*>(&first), span(first, last));
}

snapshot take_snapshot(const machine& m) {
    snapshot s;
    const m68k_context c = m.m68k.context();
    const z80_context& z = m.z80.ctx;
    const class vdp& v = m.vdp;
    add(s, "D0-D7", true, c.dreg, 8);
    add(s, "A0-A7", true, c.areg, 8);
    add(s, "pc", true, &c.pc);
    add(s, "sr", true, &c.sr);
    add(s, "stopped", true, &c.stopped);
    add(s, "spare", true, &c.spare);
    add(s, "VDP registers 0-23", true, v.regs, 24);
    add(s, "CRAM", true, v.cram, vdp_cram_bytes);
    add(s, "VSRAM 0-79", true, v.vsram, 80);
    add(s, "Z80 RAM 0-0x1FFF", true, m.z80_ram, 0x2000);
    add(s, "work RAM", true, m.m68k_ram, 0x10000);
    add(s, "VRAM", true, v.vram, vdp_vram_bytes);
    add(s, "Z80 register pairs", true, &z.af, 12);
    add(s, "Z80 PC and SP", true, &z.sp, 2);
    add(s, "Z80 I", true, &z.i);
    add(s, "Z80 interrupt mode", true, &z.irq_mode);
    add(s, "Z80 IFF", true, &z.irq_enabled);
    // Only in the mark, so a file without one leaves them as they were.
    add(s, "Z80 in service", true, &z.irq_in_service);
    add(s, "Z80 halted", true, &z.halted);
    add(s, "Z80 R", true, &z.r);
    add(s, "z80_bank", true, &m.z80_bank);
    add(s, "z80_running", true, &m.z80_running);

    add(s, "other_sp", false, &c.other_sp);
    add(s, "cycle_count", false, &c.cycle_count);
    add_fields(s, "68000 list pointers", c.fetch_list, c.reset_handler);
    add_fields(s, "Z80 context pointers", z.ram_base, z.port_write_ranges);
    add_fields(s, "Z80 interrupt addresses", z.nmi_address, z.irq_address);
    add(s, "Z80 RAM 0x2000-", false, m.z80_ram + 0x2000, 0x10000 - 0x2000);
    add(s, "VSRAM 80-", false, v.vsram + 80, vdp_vsram_bytes - 80);
    add(s, "VDP registers 24-31", false, v.regs + 24, 8);
    add_fields(s, "VDP latch", v.target, v.dma_pending);
    add(s, "VDP owner", false, &v.owner);
    add(s, "cmd_pending", false, &m.cmd_pending);
    add(s, "cmd_latch", false, &m.cmd_latch);
    add_fields(s, "pad latches", m.pad1_latch, m.pad2_latch);
    add(s, "pad_state", false, &m.pad_state);
    add(s, "ROM", false, &m.rom_size);
    add(s, "ROM pointer", false, &m.rom);
    add(s, "ROM contents", false, m.rom, m.rom_size);
    add(s, "68000 map", false, m.fetch_regions, 4);
    for (const m68k_data_region* list :
         {m.read_byte_regions, m.read_word_regions, m.write_byte_regions, m.write_word_regions})
        add(s, "68000 map", false, list, 4);
    add(s, "rom_path", false, m.rom_path, sizeof m.rom_path);
    return s;
}

// The names of the parts of actual that differ from what they should be: a part the file holds
// from from_file, every other part from kept; the parts named in ignored are not looked at.
std::string wrong_parts(const snapshot& actual, const snapshot& from_file, const snapshot& kept,
                        const std::vector<std::string>& ignored = {}) {
    // Collects names instead of stopping at the first difference, so one failed expectation lists
    // every wrong part; an empty string means that all is as expected.
    std::string wrong;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::find(ignored.begin(), ignored.end(), actual[i].name) != ignored.end()) continue;
        // The in_file flag picks the source for each part, and the index pairs it with the same
        // part of the other snapshot. That holds only while all three snapshots come from
        // take_snapshot.
        const snapshot& expected = actual[i].in_file ? from_file : kept;
        if (actual[i].content != expected[i].content) wrong += actual[i].name + "; ";
    }
    return wrong;
}
// Passing before as both sources means each part, in the file or not, has to be unchanged.
std::string changed_parts(const snapshot& before, const snapshot& after) { return wrong_parts(after, before, before); }

// Fills every field a state file could touch with a pattern of non-zero bytes; two seeds differ in
// every byte.
void fill(void* at, size_t count, int seed) {
    auto* p = static_cast<uint8_t*>(at);
    for (size_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>((seed * 37 + i * 151) % 255 + 1);
}
void scribble(machine& m, int seed) {
    m68k_context c = m.m68k.context();
    z80_context& z = m.z80.ctx;
    fill(c.dreg, sizeof c.dreg, seed);
    fill(c.areg, sizeof c.areg, seed + 1);
    fill(&c.other_sp, span(c.other_sp, c.cycle_count), seed + 2);   // other_sp, pc, cycle_count
    fill(&c.sr, span(c.sr, c.spare), seed + 3);
    m.m68k.set_context(c);
    fill(&z.irq_in_service, span(z.irq_in_service, z.r), seed + 4);
    fill(m.ram_block, ram_block_bytes, seed + 7);
    fill(m.vdp.block, vdp_block_bytes, seed + 8);
    fill(m.vdp.regs, sizeof m.vdp.regs, seed + 9);
    fill(&m.vdp.target, span(m.vdp.target, m.vdp.dma_pending), seed + 10);
    // The Z80's flags, mode, bank and running state take only the values they can have.
    z.irq_in_service = seed & 1;
    z.irq_mode = static_cast<uint32_t>(seed % 3);
    z.irq_enabled = (seed >> 1) & 1;
    z.halted = (seed >> 2) & 1;
    m.z80_bank = (seed * 0x5B) & 0x1FF;
    m.z80_running = (seed >> 3) & 1;
    fill(&m.cmd_pending, 4, seed + 14);
    fill(&m.cmd_latch, 4, seed + 15);
    fill(&m.pad1_latch, span(m.pad1_latch, m.pad2_latch), seed + 16);
    fill(&m.pad_state, 4, seed + 17);
}

bytes read_file(const fs::path& path) {
    // A file that cannot be opened gives an empty vector instead of an error, so a missing file
    // appears as a mismatch in the caller's comparison.
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path& path, const bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting makes the result comparable with a literal
    // list. Subdirectories and links are listed as well as files.
    std::sort(names.begin(), names.end());
    return names;
}

// The bytes a save of this machine should put in its file. Tests compare files with it, or alter
// it to make files that a load must refuse.
bytes image_of(const machine& m) {
    bytes image(state_file_bytes);
    save_state(m, image.data());
    return image;
}

class state_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "vorn-state-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::current_path(dir);
        messages.clear();
        m = std::make_unique<machine>();
        ASSERT_EQ(m->ready, 1);
        fs::create_directory("save");
        files.choose_dir(nullptr);
        set_rom_path("roms/test.bin");
    }
    void TearDown() override {
        files.choose_dir("save");
        fs::current_path(home);
        std::error_code ignored;
        if (fs::is_directory(dir / "save") && !fs::is_symlink(dir / "save"))
            fs::permissions(dir / "save", fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }
    void set_rom_path(const char* path) { std::snprintf(m->rom_path, sizeof m->rom_path, "%s", path); }

    fs::path home, dir;
    std::unique_ptr<machine> m;
    message_output recorded{record_message, nullptr};
    save_files files{recorded};
};

TEST_F(state_file_test, save_then_load_gives_back_what_the_file_holds_and_keeps_the_rest) {
    scribble(*m, 1);
    const snapshot saved = take_snapshot(*m);
    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    EXPECT_EQ(changed_parts(saved, take_snapshot(*m)), "") << "a save altered the machine";
    EXPECT_EQ(files_in("save"), std::vector<std::string>{"test.gsx"}) << "nothing else is left in save/";

    scribble(*m, 2);
    const snapshot scribbled = take_snapshot(*m);
    ASSERT_EQ(files.load_state_file(*m, 1), 0);
    EXPECT_EQ(wrong_parts(take_snapshot(*m), saved, scribbled), "");
    EXPECT_TRUE(messages.empty());
}

TEST_F(state_file_test, saved_file_has_the_fixed_layout) {
    auto* rom = new uint8_t[4]{0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(m->attach_rom(rom, 4), 0);   // held as 02 01 04 03; the mark's CRC-32 is of 01 02 03 04
    scribble(*m, 1);   // every byte non-zero, so the zero ranges must come from the writer
    m68k_context c = m->m68k.context();
    class vdp& v = m->vdp;
    z80_context& z = m->z80.ctx;
    c.dreg[0] = 0x12345678;
    c.areg[7] = 0x00FFFE00;
    c.pc = 0x01020304;
    c.sr = 0x2704;
    c.stopped = 1;
    c.spare = 0;
    m->m68k.set_context(c);
    v.regs[0] = 0x14;
    v.regs[23] = 0x97;
    v.cram[0] = 0x0E, v.cram[1] = 0xEE;         // CRAM word 0 = 0x0EEE
    v.vsram[0] = 0x01, v.vsram[1] = 0x23;       // VSRAM word 0 = 0x0123
    v.vsram[78] = 0x45, v.vsram[79] = 0x67;     // the last word held
    m->z80_ram[0] = 0xC3, m->z80_ram[0x1FFF] = 0x5A;
    m->m68k_ram[0] = 0x71, m->m68k_ram[1] = 0x4E;            // word 0x4E71 at 0xFF0000
    m->m68k_ram[0xFFFE] = 0xCD, m->m68k_ram[0xFFFF] = 0xAB;  // word 0xABCD at 0xFFFFFE
    v.vram[0] = 0x11, v.vram[1] = 0x22, v.vram[0xFFFF] = 0x99;
    m->sound.reset();
    m->sound.write_ym(0, 0x30, 0), m->sound.write_ym(1, 0x71, 0);   // part I 0x30
    m->sound.write_ym(2, 0xB6, 0), m->sound.write_ym(3, 0x80, 0);   // part II 0xB6
    z.af = 0x1234, z.bc = 0x5678, z.hl_alt = 0x9ABC, z.pc = 0x0123, z.sp = 0x1FF0, z.i = 0x47, z.r = 0x11;
    z.irq_mode = 2, z.irq_enabled = 1, z.irq_in_service = 0, z.halted = 1;
    m->z80_running = 1;
    m->z80_bank = 0x1A5;

    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    const bytes file = read_file("save/test.gsx");
    ASSERT_EQ(file.size(), 140408u);

    struct row {
        size_t offset;
        bytes expected;
        const char* why;
    };
    const row rows[] = {
        {0, {'G', 'S', 'T', 0, 0, 0, 0xE0, 0x40}, "header"},
        {64, {'V', 'O', 'R', 'N', 1, 0x05, 0x11, 0}, "mark: tag, format, Z80 halted and enabled, R"},
        {72, {0xCD, 0xFB, 0x3C, 0xB6, 4, 0, 0, 0}, "mark: CRC-32 of 01 02 03 04 (0xB63CFBCD), size 4"},
        {1028, {0x34, 0x12, 0, 0, 0x78, 0x56, 0, 0}, "Z80 AF, BC"},
        {1052, {0x23, 0x01, 0, 0, 0xF0, 0x1F, 0, 0}, "Z80 PC, SP"},
        {1072, {0xBC, 0x9A, 0, 0}, "Z80 HL'"},
        {1076, {0x47, 0, 0, 2, 1, 1, 0, 0}, "Z80 I, mode 2, IFF1, running"},
        {1084, {0xA5, 0x01, 0, 0}, "Z80 bank"},
        {128, {0x78, 0x56, 0x34, 0x12}, "D0, little-endian"},
        {188, {0x00, 0xFE, 0xFF, 0x00}, "A7"},
        {200, {0x04, 0x03, 0x02, 0x01}, "pc"},
        {208, {0x04, 0x27, 0x01, 0x00}, "sr low byte first, stopped, the spare byte"},
        {250, {0x14}, "VDP register 0"},
        {273, {0x97}, "VDP register 23"},
        {274, {0xEE, 0x0E}, "CRAM 0x0EEE low byte first"},
        {402, {0x23, 0x01}, "VSRAM word 0 low byte first"},
        {480, {0x67, 0x45}, "VSRAM word 39, the last held"},
        {484 + 0x30, {0x71}, "YM2612 part I register 0x30"},
        {484 + 0xB4, {0xC0, 0xC0}, "YM2612 part I 0xB4-0xB5: both pan bits from power-on"},
        {484 + 256 + 0xB6, {0x80}, "YM2612 part II register 0xB6"},
        {1140, {0xC3}, "Z80 RAM 0"},
        {9331, {0x5A}, "Z80 RAM 0x1FFF"},
        {9336, {0x4E, 0x71}, "work RAM 0xFF0000 high byte first"},
        {74870, {0xAB, 0xCD}, "work RAM 0xFFFFFE"},
        {74872, {0x11, 0x22}, "VRAM 0 as held"},
        {140407, {0x99}, "VRAM 0xFFFF"},
    };
    for (const row& r : rows)
        EXPECT_EQ(bytes(file.begin() + r.offset, file.begin() + r.offset + r.expected.size()), r.expected) << r.why;

    const std::pair<size_t, size_t> zero_ranges[] = {
        {8, 64}, {80, 128}, {192, 200}, {204, 208}, {212, 250}, {482, 484}, {996, 1028}, {1077, 1079}, {1082, 1084},
        {1088, 1140}, {9332, 9336}};
    for (auto [first, end] : zero_ranges)
        EXPECT_TRUE(std::all_of(file.begin() + first, file.begin() + end, [](uint8_t b) { return b == 0; }))
            << "bytes " << first << " to " << end - 1;

    // Loading brings the registers back.
    m->sound.reset();
    ASSERT_EQ(files.load_state_file(*m, 1), 0);
    EXPECT_EQ(m->sound.ym.register_image()[0x30], 0x71);
    EXPECT_EQ(m->sound.ym.register_image()[256 + 0xB6], 0x80);
}

// Every file a load may meet, with both settings of show_errors.
TEST_F(state_file_test, load_takes_a_whole_image_or_changes_nothing) {
    scribble(*m, 1);
    const snapshot saved = take_snapshot(*m);
    const bytes image = image_of(*m);

    struct row {
        const char* name;
        size_t length;   // of the file made from the image
        bool loads;
    };
    const row rows[] = {
        {"whole file", state_file_bytes, true},
        {"no GST header", state_file_bytes, true},
        {"no mark: a file of an older version or another program", state_file_bytes, true},
        {"marked for another cartridge", state_file_bytes, false},
        {"marked for a cartridge of another size", state_file_bytes, false},
        {"200,000 bytes: only the first 140,408 count", 200000, true},
        {"empty file", 0, false},
        {"1,000 bytes", 1000, false},
        {"one byte short", state_file_bytes - 1, false},
        {"no file", 0, false},
        {"a directory", 0, false},
    };
    for (const row& r : rows) {
        for (int show_errors : {0, 1}) {
            SCOPED_TRACE(std::string(r.name) + (show_errors ? ", errors shown" : ", silent"));
            fs::remove_all("save/test.gsx");
            const std::string name = r.name;
            if (name == "a directory") {
                fs::create_directory("save/test.gsx");
            } else if (name != "no file") {
                bytes content = image;
                content.resize(r.length, 0xA5);
                if (name == "no GST header") std::fill(content.begin(), content.begin() + 8, 0xFF);
                if (name.starts_with("no mark")) std::fill(content.begin() + 64, content.begin() + 128, 0);
                if (name == "marked for another cartridge") content[72] ^= 1;
                if (name == "marked for a cartridge of another size") content[76] ^= 2;
                write_file("save/test.gsx", content);
            }
            scribble(*m, 2);
            const snapshot before = take_snapshot(*m);
            messages.clear();

            EXPECT_EQ(files.load_state_file(*m, show_errors), r.loads ? 0 : 1);
            EXPECT_EQ(wrong_parts(take_snapshot(*m), r.loads ? saved : before, before,
                                  name.starts_with("no mark") ? mark_only : std::vector<std::string>{}),
                      "");
            std::vector<message> expected;
            if (!r.loads && show_errors)
                expected.push_back({name.starts_with("marked") ? load_refused_text : load_text, load_caption});
            EXPECT_EQ(messages, expected);
        }
    }
}

TEST_F(state_file_test, byte_images_shorter_than_a_file_change_nothing) {
    const bytes image = image_of(*m);
    scribble(*m, 2);
    const snapshot before = take_snapshot(*m);
    // One byte too few is refused even though the buffer really holds a whole image: the length
    // given decides. The next line passes a null image with a full length, which is refused too.
    EXPECT_EQ(load_state(*m, image.data(), state_file_bytes - 1, nullptr), 1);
    EXPECT_EQ(load_state(*m, static_cast<const uint8_t*>(nullptr), state_file_bytes, nullptr), 1);
    EXPECT_EQ(changed_parts(before, take_snapshot(*m)), "");
}

TEST_F(state_file_test, a_loaded_stop_halts_the_68000_until_it_takes_an_interrupt) {
    // A ROM whose reset vector, level 6 vector and resume address each hold BRA.S to itself.
    constexpr uint32_t reset_pc = 0x200, level6_handler = 0x240, stopped_pc = 0x300;
    const uint32_t longs[][2] = {{0, 0x00FFFE00}, {4, reset_pc}, {0x78, level6_handler}};
    auto* rom = new uint8_t[0x400]();
    for (const auto& [at, value] : longs)
        for (int i = 0; i < 4; ++i) rom[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    for (uint32_t at : {reset_pc, level6_handler, stopped_pc}) rom[at] = 0x60, rom[at + 1] = 0xFE;
    ASSERT_EQ(m->attach_rom(rom, 0x400), 0);

    bytes image = image_of(*m);
    image[200] = stopped_pc & 0xFF, image[201] = stopped_pc >> 8, image[202] = 0, image[203] = 0;
    image[208] = 0x00, image[209] = 0x20;   // sr 0x2000: supervisor, no interrupt masked
    image[210] = 1;
    ASSERT_EQ(load_state(*m, image.data(), image.size(), nullptr), 0);
    EXPECT_EQ(m->m68k.context().stopped, 1);

    m->m68k.run(1000);
    EXPECT_EQ(m->m68k.context().stopped, 1);
    EXPECT_EQ(m->m68k.context().pc, stopped_pc) << "nothing runs while stopped";

    EXPECT_EQ(m->m68k.interrupt(6), 0);
    m->m68k.run(100);
    EXPECT_EQ(m->m68k.context().stopped, 0);
    EXPECT_EQ(m->m68k.context().pc, level6_handler);
}

TEST_F(state_file_test, file_names_come_from_the_base_name_and_stay_in_save) {
    struct row {
        const char* rom_path;
        const char* file_name;
        const char* on_disk;   // inside save/
    };
    const row rows[] = {
        {"e:\\games\\my.first.game.bin", "save/my.first.game.gsx", "my.first.game.gsx"},   // less the last extension
        {"g.v1.bin", "save/g.v1.gsx", "g.v1.gsx"},
        {"roms/.bin", "save/.bin.gsx", ".bin.gsx"},             // a leading dot starts no extension
        {"roms/name.", "save/name.gsx", "name.gsx"},
        {"d:\\roms\\abcdefghij.smd", "save/abcdefghij.gsx", "abcdefghij.gsx"},   // the whole base name
        {"roms/Sonic.bin", "save/Sonic.gsx", "Sonic.gsx"},
        {"/home/u/roms/longromname", "save/longromname.gsx", "longromname.gsx"},   // no dot: the rest
        {"roms/Sonic The Hedgehog (USA, Europe).md", "save/Sonic The Hedgehog (USA, Europe).gsx",
         "Sonic The Hedgehog (USA, Europe).gsx"},
        {"roms.v2/game", "save/game.gsx", "game.gsx"},        // a dot before the separator does not count
        {"Sonic.bin", "save/Sonic.gsx", "Sonic.gsx"},         // no separator
        {"roms\\x/y.bin", "save/y.gsx", "y.gsx"},             // the last separator wins, of either kind
        {"roms/x\\y.bin", "save/y.gsx", "y.gsx"},
        {"\\abc.bin", "save/\\abc.gsx", "\\abc.gsx"},         // one in the first position does not count
        {"/abc.bin", "save//abc.gsx", "abc.gsx"},
        {"../../etc/x", "save/x.gsx", "x.gsx"},
        {"roms/", "save/.gsx", ".gsx"},
        {"", "save/.gsx", ".gsx"},
    };
    const std::string long_base(240, 'n');   // with ".gsx" near the longest name a folder holds
    const std::string long_path = "roms/" + long_base + ".bin", long_file = long_base + ".gsx";
    const std::string long_saved = "save/" + long_file;
    std::vector<row> all(std::begin(rows), std::end(rows));
    all.push_back({long_path.c_str(), long_saved.c_str(), long_file.c_str()});
    for (const row& r : all) {
        SCOPED_TRACE(r.rom_path);
        char name[save_name_bytes];
        files.state_file_name(r.rom_path, name, sizeof name);
        EXPECT_STREQ(name, r.file_name);

        set_rom_path(r.rom_path);
        ASSERT_EQ(files.save_state_file(*m, 1), 0);
        EXPECT_EQ(files_in("save"), std::vector<std::string>{r.on_disk});
        fs::remove(fs::path("save") / r.on_disk);
    }
    EXPECT_EQ(state_base_name("d:\\roms\\abcdefghij.smd"), "abcdefghij") << "the base name is not cut";
    char short_name[save_name_bytes];
    files.short_state_file_name("d:\\roms\\abcdefghij.smd", short_name, sizeof short_name);
    EXPECT_STREQ(short_name, "save/abcdefgh.gsx") << "the name of older versions";
    files.short_state_file_name("roms/my.first.game.bin", short_name, sizeof short_name);
    EXPECT_STREQ(short_name, "save/my.gsx") << "cut at the first dot, then to 8 characters";
    EXPECT_TRUE(messages.empty());
}

// Two versions of a cartridge that differ after the first dot keep apart; the file older versions
// named up to the first dot is loaded while the new name has none. A name held by a file marked
// for another cartridge (two cartridges of one name in two folders) is never written over: this
// cartridge's state goes to the name with its CRC, and is loaded from there.
TEST_F(state_file_test, names_keep_cartridges_apart_and_older_names_still_load) {
    scribble(*m, 4);   // what a file without the mark can say
    bytes old_image = image_of(*m);
    std::fill(old_image.begin() + 64, old_image.begin() + 128, 0);
    const snapshot old = take_snapshot(*m);
    write_file("save/g.gsx", old_image);   // an older version's name of g.v1.bin
    set_rom_path("roms/g.v1.bin");
    scribble(*m, 3);
    const snapshot before = take_snapshot(*m);
    ASSERT_EQ(files.load_state_file(*m, 1), 0);
    EXPECT_EQ(wrong_parts(take_snapshot(*m), old, before, mark_only), "");
    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    set_rom_path("roms/g.v2.bin");
    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    EXPECT_EQ(files_in("save"), (std::vector<std::string>{"g.gsx", "g.v1.gsx", "g.v2.gsx"}));
    EXPECT_EQ(read_file("save/g.gsx"), old_image) << "the old file is left as it was";

    fs::remove_all("save");
    fs::create_directory("save");
    bytes other = image_of(*m);
    std::memcpy(other.data() + 72, "\x12\x34\x56\x78", 4);   // another cartridge's CRC
    write_file("save/game.gsx", other);
    set_rom_path("b/game.bin");
    scribble(*m, 1);
    const snapshot mine = take_snapshot(*m);
    ASSERT_EQ(files.save_state_file(*m, 0), 0);
    char own[save_name_bytes];
    files.own_save_file_name(*m, ".gsx", own, sizeof own);
    const std::string own_name = fs::path(own).filename().string();
    EXPECT_EQ(files_in("save"), (std::vector<std::string>{own_name, "game.gsx"}));
    EXPECT_EQ(read_file("save/game.gsx"), other) << "another cartridge's file was written over";
    scribble(*m, 2);
    const snapshot scribbled = take_snapshot(*m);
    ASSERT_EQ(files.load_state_file(*m, 1), 0);
    EXPECT_EQ(wrong_parts(take_snapshot(*m), mine, scribbled, {}), "");
    EXPECT_TRUE(messages.empty());
}


// Two cartridges whose names share their first 8 characters keep apart; a file under the
// 8-character name of older versions is loaded until the next save, which goes to the new name.
TEST_F(state_file_test, names_sharing_8_characters_and_the_older_short_name) {
    const char first[] = "roms/Sonic The Hedgehog (USA, Europe).md";
    const char second[] = "roms/Sonic The Hedgehog 2 (World).md";
    set_rom_path(first);
    scribble(*m, 1);
    const snapshot one = take_snapshot(*m);
    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    set_rom_path(second);
    scribble(*m, 2);
    const snapshot two = take_snapshot(*m);
    EXPECT_EQ(files.load_state_file(*m, 0), 1) << "the second cartridge has no file yet";
    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    EXPECT_EQ(files_in("save"), (std::vector<std::string>{"Sonic The Hedgehog (USA, Europe).gsx",
                                                          "Sonic The Hedgehog 2 (World).gsx"}));
    set_rom_path(first);
    ASSERT_EQ(files.load_state_file(*m, 1), 0);
    EXPECT_EQ(wrong_parts(take_snapshot(*m), one, two, {"rom_path"}), "");

    // An older version's file: the 8-character name, no mark.
    fs::remove_all("save");
    fs::create_directory("save");
    scribble(*m, 4);   // interrupts disabled, none in service: what a file without the mark can say
    const snapshot old = take_snapshot(*m);
    bytes image = image_of(*m);
    std::fill(image.begin() + 64, image.begin() + 128, 0);
    write_file("save/Sonic Th.gsx", image);
    scribble(*m, 3);
    const snapshot before = take_snapshot(*m);
    ASSERT_EQ(files.load_state_file(*m, 1), 0);
    EXPECT_EQ(wrong_parts(take_snapshot(*m), old, before, mark_only), "");
    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    EXPECT_EQ(files_in("save"), (std::vector<std::string>{"Sonic Th.gsx", "Sonic The Hedgehog (USA, Europe).gsx"}));
    EXPECT_EQ(read_file("save/Sonic Th.gsx"), image) << "the old file is left as it was";
    EXPECT_TRUE(messages.empty());
}

// A file whose Z80 area is all zero (written before the Z80 was kept) restores the rest and
// leaves the Z80, its bank and its running state as they are.
TEST_F(state_file_test, a_file_without_the_z80_leaves_the_z80_alone) {
    scribble(*m, 1);
    bytes image = image_of(*m);
    // Clears the 60 bytes from the register pairs to the bank, which include I, the interrupt mode
    // and the running state. The Z80's RAM lies further on, at 1140, and keeps its contents.
    std::fill(image.begin() + 1028, image.begin() + 1088, 0);
    std::fill(image.begin() + 64, image.begin() + 128, 0);   // and no mark, as such files have
    const snapshot saved = take_snapshot(*m);
    scribble(*m, 2);
    const snapshot kept = take_snapshot(*m);
    ASSERT_EQ(load_state(*m, image.data(), image.size(), nullptr), 0);
    const snapshot now = take_snapshot(*m);
    for (size_t i = 0; i < now.size(); ++i) {
        // The prefix picks out the Z80's registers and flags, but also its RAM, which such a file
        // does hold and which must be restored; hence the exception. The bank and running state
        // have names without the prefix and are matched on the next line.
        const bool z80 = now[i].name.starts_with("Z80 ") && now[i].name != "Z80 RAM 0-0x1FFF";
        const bool latch = now[i].name == "z80_bank" || now[i].name == "z80_running";
        const snapshot& expected = now[i].in_file && !z80 && !latch ? saved : kept;
        EXPECT_EQ(now[i].content, expected[i].content) << now[i].name;
    }
}

// The Z80's interrupt state: the IFF byte other programs read says whether an interrupt can be
// taken now (enabled and none in service), and the mark keeps both flags for this program's loads.
TEST_F(state_file_test, the_z80_interrupt_state_survives_a_save_and_a_load) {
    struct row {
        uint32_t enabled, in_service;
        uint8_t iff_byte, mark_flags;
        const char* why;
    };
    const row rows[] = {
        {0, 0, 0, 0, "interrupts off"},
        {1, 0, 1, 4, "interrupts on, none in service"},
        {1, 1, 0, 6, "inside an interrupt: the IFF byte is clear, the mark holds the in-service bit"},
        {0, 1, 0, 2, "inside an interrupt with interrupts off"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        scribble(*m, 1);
        z80_context& z = m->z80.ctx;
        z.irq_enabled = r.enabled, z.irq_in_service = r.in_service, z.halted = 0;
        const bytes image = image_of(*m);
        EXPECT_EQ(image[1080], r.iff_byte);
        EXPECT_EQ(image[69], r.mark_flags);

        z.irq_enabled = 1 - r.enabled, z.irq_in_service = 1 - r.in_service;
        ASSERT_EQ(load_state(*m, image.data(), image.size(), nullptr), 0);
        EXPECT_EQ(z.irq_enabled, r.enabled);
        EXPECT_EQ(z.irq_in_service, r.in_service);
    }
}

// Every way a save can fail: the message, the machine untouched, the last good file kept.
struct save_fault {
    // Also becomes the end of the test's name, so it may hold only letters, digits and
    // underscores, and no two rows may share one.
    const char* name;
    bool previous_file;            // a good state file is there before the save
    // A plain function pointer, which the rows fill with lambdas that capture nothing. They use
    // relative paths and so depend on SetUp having moved into the test's own folder.
    void (*prepare)();             // after save/ and the previous file are made
    int make_directory;            // 1: as F5, 0: as the window's close
    const char* cause;             // the message's second line; nullptr: the hint to make save/;
                                   // "": any cause the system gives
    long file_size_limit;          // the largest file the save may write (a full disk); 0: none
    const char* left_in_save[3];   // what save/ holds afterwards (with previous_file: test.gsx)
};

void PrintTo(const save_fault& fault, std::ostream* os) { *os << fault.name; }

const save_fault save_faults[] = {
    {"save_is_a_file_at_close", false, [] {
         fs::remove("save");
         write_file("save", {1, 2, 3});
     }, 0, nullptr, 0, {}},
    {"save_is_a_file", false, [] {
         fs::remove("save");
         write_file("save", {1, 2, 3});
     }, 1, nullptr, 0, {}},
    {"read_only_save_directory", true, [] { fs::permissions("save", fs::perms::owner_read | fs::perms::owner_exec); },
     1, "Permission denied", 0, {"test.gsx"}},
    {"save_directory_nobody_can_write", false, [] {
         fs::remove("save");
         fs::create_directory_symlink("/proc/self", "save");
     }, 1, "", 0, {}},
    {"state_file_is_a_directory", false, [] { fs::create_directory("save/test.gsx"); }, 1, "Is a directory", 0,
     {"test.gsx"}},
    {"disk_full_part_way", true, [] {}, 1, "File too large", 70000, {"test.gsx"}},
};

// Joins the existing fixture to a parameter, so each fault runs with the same fresh folder and
// machine as the other tests.
class save_fault_test : public state_file_test, public ::testing::WithParamInterface<save_fault> {};

TEST_P(save_fault_test, keeps_the_machine_and_the_last_good_file) {
    const save_fault& fault = GetParam();
    if (std::string(fault.name) == "read_only_save_directory" && geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root from writing";
    scribble(*m, 3);
    const bytes previous = image_of(*m);
    if (fault.previous_file) write_file("save/test.gsx", previous);
    fault.prepare();

    scribble(*m, 1);
    const snapshot before = take_snapshot(*m);
    rlimit unlimited{};
    if (fault.file_size_limit) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &unlimited);
        rlimit limited = unlimited;
        limited.rlim_cur = static_cast<rlim_t>(fault.file_size_limit);
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    const int result = files.save_state_file(*m, fault.make_directory);
    if (fault.file_size_limit) ::setrlimit(RLIMIT_FSIZE, &unlimited);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, save_caption);
    if (!fault.cause) {
        EXPECT_EQ(messages[0].text, save_text);
    } else {
        EXPECT_TRUE(messages[0].text.starts_with(save_cause_prefix)) << messages[0].text;
        if (*fault.cause) {
            EXPECT_EQ(messages[0].text, std::string(save_cause_prefix) + fault.cause + "\n");
        }
    }
    EXPECT_EQ(files.failed_state_saves() > 0, true);
    EXPECT_EQ(changed_parts(before, take_snapshot(*m)), "");
    if (fault.previous_file) {
        EXPECT_EQ(read_file("save/test.gsx"), previous);
    }
    if (fs::is_directory("save") && !fs::is_symlink("save")) {
        std::vector<std::string> expected;
        for (const char* name : fault.left_in_save)
            if (name) expected.push_back(name);
        EXPECT_EQ(files_in("save"), expected) << "no temporary file is left";
    }
}

// Makes one test per row and names it after the fault, so a failure or a filter refers to the
// fault and not to an index.
INSTANTIATE_TEST_SUITE_P(faults, save_fault_test, ::testing::ValuesIn(save_faults),
                         [](const auto& info) { return std::string(info.param.name); });

// Saves that go through: where the folder is missing (F5 makes it), where an old fixed temporary
// name is in the way, over a file whose mode must stay, and through symbolic links.
TEST_F(state_file_test, saves_make_the_folder_keep_the_mode_and_follow_links) {
    scribble(*m, 1);
    const bytes image = image_of(*m);

    fs::remove("save");
    ASSERT_EQ(files.save_state_file(*m, 1), 0) << "F5 makes save/";
    EXPECT_EQ(read_file("save/test.gsx"), image);

    files.choose_dir("deep/er/saves/");
    ASSERT_EQ(files.save_state_file(*m, 1), 0) << "and a chosen folder with its parents";
    EXPECT_EQ(read_file("deep/er/saves/test.gsx"), image);
    files.choose_dir("save");

    // With no save/ here: the user's data folder is made on any save, the close-save included, so
    // the first close does not fail; and a save/ chosen and then removed is made again by the close.
    {
        const char* old_data = std::getenv("XDG_DATA_HOME");
        const std::string kept_data = old_data ? old_data : "";
        const std::string data = (fs::current_path() / "data").string();
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        fs::remove_all("save");
        files.choose_dir(nullptr);
        EXPECT_EQ(files.save_state_file(*m, 0), 0) << "the close-save makes the data folder";
        EXPECT_EQ(read_file(data + "/vorn/save/test.gsx"), image);
        if (old_data) ::setenv("XDG_DATA_HOME", kept_data.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
        files.choose_dir("save");
        EXPECT_EQ(files.save_state_file(*m, 0), 0) << "the close-save makes save/ again";
        EXPECT_EQ(read_file("save/test.gsx"), image);
        EXPECT_TRUE(messages.empty());
    }

    fs::create_directory("save/test.gsx.tmp");
    ASSERT_EQ(files.save_state_file(*m, 1), 0) << "temporaries have names of their own";
    EXPECT_EQ(files_in("save"), (std::vector<std::string>{"test.gsx", "test.gsx.tmp"}));
    fs::remove("save/test.gsx.tmp");

    ::chmod("save/test.gsx", 0640);
    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    struct stat st{};
    ASSERT_EQ(::stat("save/test.gsx", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the old file's mode is kept";

    // save/test.gsx -> ../real/link2 -> target.gsx (relative links, each from its own folder).
    fs::remove("save/test.gsx");
    fs::create_directory("real");
    write_file("real/target.gsx", {'o', 'l', 'd'});
    fs::create_symlink("target.gsx", "real/link2");
    fs::create_symlink("../real/link2", "save/test.gsx");
    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    EXPECT_TRUE(fs::is_symlink("save/test.gsx"));
    EXPECT_TRUE(fs::is_symlink("real/link2"));
    EXPECT_EQ(read_file("real/target.gsx"), image) << "the link's final target is replaced";
    EXPECT_EQ(files_in("real"), (std::vector<std::string>{"link2", "target.gsx"}));

    fs::remove("real/target.gsx");   // a dangling link: its target is made
    ASSERT_EQ(files.save_state_file(*m, 1), 0);
    EXPECT_EQ(read_file("real/target.gsx"), image);
    EXPECT_TRUE(messages.empty());
}

// Devices and pipes are written in place: never renamed over, never removed.
TEST_F(state_file_test, devices_and_pipes_are_written_in_place) {
    scribble(*m, 1);
    safe_file_error error;
    EXPECT_EQ(save_state_to(*m, "/dev/null", &error), 0) << error.text;
    struct stat st{};
    // Looks at the type again after the save: had a finished file been renamed over /dev/null, it
    // would now be a regular file.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    // Opening a pipe for writing waits until someone opens it for reading, so the reader has to be
    // another process that runs alongside the save.
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int fd = ::open("pipe", O_RDONLY);
        size_t total = 0;
        char chunk[4096];
        // A read of 0 means that the writer has closed the pipe, so the total covers the whole
        // save. The child leaves through _exit, which skips the fixture's TearDown and so keeps
        // the folder for the parent.
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) total += static_cast<size_t>(n);
        ::_exit(total == state_file_bytes ? 0 : 1);
    }
    EXPECT_EQ(save_state_to(*m, "pipe", &error), 0) << error.text;
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader did not get one whole state";
    ASSERT_EQ(::lstat("pipe", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"pipe", "save"}));
}

// A state file the user may not write is refused, not replaced. Root may write anything, so the
// save runs in a child that has become the unprivileged user 65534.
TEST_F(state_file_test, a_read_only_state_file_is_refused_for_a_user_who_is_not_root) {
    scribble(*m, 1);
    const bytes previous = image_of(*m);
    write_file("save/test.gsx", previous);
    ::chmod("save/test.gsx", 0444);
    ::chmod(dir.c_str(), 0777);
    ::chmod("save", 0777);   // the folder allows the rename: only the file's mode forbids the save
    scribble(*m, 2);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        if (::geteuid() == 0) ::_exit(4);
        messages.clear();
        const int result = files.save_state_file(*m, 1);
        const bool told = messages.size() == 1 &&
                          messages[0].text == std::string(save_cause_prefix) + "Permission denied\n";
        ::_exit(result == 1 && told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop root; 1: the save was not refused as it should be";
    EXPECT_EQ(read_file("save/test.gsx"), previous);
    EXPECT_EQ(files_in("save"), std::vector<std::string>{"test.gsx"});
}

// Two processes saving to one file at once: the file is always one whole state, each process
// reports its own save, and no temporary is left.
TEST_F(state_file_test, two_processes_saving_at_once_never_share_a_file) {
    constexpr int saves_each = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        if (children[c] == 0) {
            m68k_context registers = m->m68k.context();
            registers.dreg[0] = 0x1111 * (c + 1);
            m->m68k.set_context(registers);
            int failed = 0;
            for (int i = 0; i < saves_each; ++i) failed += files.save_state_file(*m, 1);
            ::_exit(failed ? 1 : 0);
        }
    }
    int odd_sizes = 0, done = 0, statuses[2] = {-1, -1};
    while (done < 2) {
        struct stat st{};
        if (::stat("save/test.gsx", &st) == 0 && st.st_size != static_cast<off_t>(state_file_bytes)) ++odd_sizes;
        for (int c = 0; c < 2; ++c) {
            int status = 0;
            if (statuses[c] < 0 && ::waitpid(children[c], &status, WNOHANG) == children[c]) {
                statuses[c] = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
                ++done;
            }
        }
    }
    EXPECT_EQ(odd_sizes, 0) << "the file was seen at another size than a state's";
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
    const bytes last = read_file("save/test.gsx");
    ASSERT_EQ(last.size(), state_file_bytes);
    const uint32_t d0 = last[128] | last[129] << 8;
    EXPECT_TRUE(d0 == 0x1111 || d0 == 0x2222) << d0;
    EXPECT_EQ(files_in("save"), std::vector<std::string>{"test.gsx"});
}

// Where saves go: the given folder, else save/ here, else the user's data folder, however the
// program was started.
TEST_F(state_file_test, the_save_folder_is_chosen_once) {
    const char* old_data = std::getenv("XDG_DATA_HOME");
    const char* old_home = std::getenv("HOME");
    const std::string kept_data = old_data ? old_data : "", kept_home = old_home ? old_home : "";
    struct row {
        const char* name;
        const char* explicit_dir;
        bool save_here;
        const char* data_home;   // nullptr: unset
        const char* chosen;
    };
    const row rows[] = {
        {"given", "mine/", true, "/x/data", "mine"},
        {"given, no save/ here", "/abs/dir", false, "/x/data", "/abs/dir"},
        {"save/ here", nullptr, true, "/x/data", "save"},
        {"no save/ here", nullptr, false, "/x/data", "/x/data/vorn/save"},
        {"no save/ here, no XDG_DATA_HOME", nullptr, false, nullptr, "/home/u/.local/share/vorn/save"},
        {"no save/ here, a relative XDG_DATA_HOME", nullptr, false, "rel", "/home/u/.local/share/vorn/save"},
    };
    ::setenv("HOME", "/home/u", 1);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.save_here) fs::create_directory("save"); else fs::remove_all("save");
        if (r.data_home) ::setenv("XDG_DATA_HOME", r.data_home, 1); else ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(files.choose_dir(r.explicit_dir), 0);
        EXPECT_STREQ(files.dir(), r.chosen);
        char name[save_name_bytes];
        files.state_file_name("roms/game.bin", name, sizeof name);
        EXPECT_EQ(std::string(name), std::string(r.chosen) + "/game.gsx");
    }
    if (old_data) ::setenv("XDG_DATA_HOME", kept_data.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
    if (old_home) ::setenv("HOME", kept_home.c_str(), 1); else ::unsetenv("HOME");
}

}  // namespace
