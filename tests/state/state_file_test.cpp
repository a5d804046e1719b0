// Save-state files against a machine of their own, each test in a fresh working directory.
#include <fcntl.h>
#include <sys/stat.h>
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

const char save_text[] = "Couldn't save to 'save/test.gsx'\nTry making a directory called 'save'\n";
const char save_caption[] = "Vorn Couldn't Save State";
const char load_text[] = "Couldn't load from 'save/test.gsx'\n";
const char load_caption[] = "Vorn Couldn't Load State";

struct message {
    std::string text, caption;
    bool operator==(const message&) const = default;
};
std::vector<message> messages;
void PrintTo(const message& m, std::ostream* os) { *os << '{' << m.caption << ": " << m.text << '}'; }
void record_message(const char* text, const char* caption) { messages.push_back({text, caption}); }

// Every piece of the machine a state file could touch, named, with whether the file holds it.
struct part {
    std::string name;
    bool in_file;
    bytes content;
};
using snapshot = std::vector<part>;

template <typename T>
void add(snapshot& s, const char* name, bool in_file, const T* at, size_t count = 1) {
    const auto* p = reinterpret_cast<const uint8_t*>(at);
    s.push_back({name, in_file, bytes(p, p + sizeof(T) * count)});
}

// The bytes from the first field to the end of the last, for runs of fields of one record.
template <typename A, typename B>
size_t span(const A& first, const B& last) {
    return reinterpret_cast<const uint8_t*>(&last) + sizeof last - reinterpret_cast<const uint8_t*>(&first);
}
template <typename A, typename B>
void add_fields(snapshot& s, const char* name, const A& first, const B& last) {
    add(s, name, false, reinterpret_cast<const uint8_t*>(&first), span(first, last));
}

snapshot take_snapshot(const machine& m) {
    snapshot s;
    const m68k_context& c = m.m68k_ctx;
    const z80_context& z = m.z80_ctx;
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

    add(s, "other_sp", false, &c.other_sp);
    add(s, "cycle_count", false, &c.cycle_count);
    add_fields(s, "68000 list pointers", c.fetch_list, c.reset_handler);
    add_fields(s, "Z80 context pointers", z.ram_base, z.port_write_ranges);
    add_fields(s, "Z80 registers", z.irq_in_service, z.r);
    add(s, "Z80 RAM 0x2000-", false, m.z80_ram + 0x2000, 0x10000 - 0x2000);
    add(s, "VSRAM 80-", false, v.vsram + 80, vdp_vsram_bytes - 80);
    add(s, "VDP registers 24-31", false, v.regs + 24, 8);
    add_fields(s, "VDP latch", v.target, v.dma_pending);
    add(s, "VDP owner", false, &v.owner);
    add(s, "z80_bank", false, &m.z80_bank);
    add(s, "z80_running", false, &m.z80_running);
    add(s, "frame_cycles", false, &m.frame_cycles);
    add(s, "cmd_pending", false, &m.cmd_pending);
    add(s, "cmd_latch", false, &m.cmd_latch);
    add_fields(s, "pad latches", m.pad1_latch, m.pad2_latch);
    add(s, "pad_state", false, &m.pad_state);
    add_fields(s, "status bytes", m.vdp_status_hi, m.vdp_status_lo);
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
// from from_file, every other part from kept.
std::string wrong_parts(const snapshot& actual, const snapshot& from_file, const snapshot& kept) {
    std::string wrong;
    for (size_t i = 0; i < actual.size(); ++i) {
        const snapshot& expected = actual[i].in_file ? from_file : kept;
        if (actual[i].content != expected[i].content) wrong += actual[i].name + "; ";
    }
    return wrong;
}
std::string changed_parts(const snapshot& before, const snapshot& after) { return wrong_parts(after, before, before); }

// Fills every field a state file could touch with a pattern of non-zero bytes; two seeds differ in
// every byte.
void fill(void* at, size_t count, int seed) {
    auto* p = static_cast<uint8_t*>(at);
    for (size_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>((seed * 37 + i * 151) % 255 + 1);
}
void scribble(machine& m, int seed) {
    m68k_context& c = m.m68k_ctx;
    z80_context& z = m.z80_ctx;
    fill(c.dreg, sizeof c.dreg, seed);
    fill(c.areg, sizeof c.areg, seed + 1);
    fill(&c.other_sp, span(c.other_sp, c.cycle_count), seed + 2);   // other_sp, pc, cycle_count
    fill(&c.sr, span(c.sr, c.spare), seed + 3);
    fill(&z.irq_in_service, span(z.irq_in_service, z.r), seed + 4);
    fill(m.ram_block, ram_block_bytes, seed + 7);
    fill(m.vdp.block, vdp_block_bytes, seed + 8);
    fill(m.vdp.regs, sizeof m.vdp.regs, seed + 9);
    fill(&m.vdp.target, span(m.vdp.target, m.vdp.dma_pending), seed + 10);
    fill(&m.z80_bank, 4, seed + 11);
    fill(&m.z80_running, 4, seed + 12);
    fill(&m.frame_cycles, 4, seed + 13);
    fill(&m.cmd_pending, 4, seed + 14);
    fill(&m.cmd_latch, 4, seed + 15);
    fill(&m.pad1_latch, span(m.pad1_latch, m.pad2_latch), seed + 16);
    fill(&m.pad_state, 4, seed + 17);
    fill(&m.vdp_status_hi, span(m.vdp_status_hi, m.vdp_status_lo), seed + 18);
}

bytes read_file(const fs::path& path) {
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
    std::sort(names.begin(), names.end());
    return names;
}

bytes image_of(const machine& m) {
    bytes image(state_file_bytes);
    save_state(image.data(), m);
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
        set_message_sink(record_message);
        m = std::make_unique<machine>();
        ASSERT_EQ(m->ready, 1);
        fs::create_directory("save");
        set_rom_path("roms/test.bin");
    }
    void TearDown() override {
        set_message_sink(nullptr);
        fs::current_path(home);
        std::error_code ignored;
        if (fs::is_directory(dir / "save") && !fs::is_symlink(dir / "save"))
            fs::permissions(dir / "save", fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }
    void set_rom_path(const char* path) { std::snprintf(m->rom_path, sizeof m->rom_path, "%s", path); }

    fs::path home, dir;
    std::unique_ptr<machine> m;
};

TEST_F(state_file_test, save_then_load_gives_back_what_the_file_holds_and_keeps_the_rest) {
    scribble(*m, 1);
    const snapshot saved = take_snapshot(*m);
    ASSERT_EQ(save_state_file(*m), 0);
    EXPECT_EQ(changed_parts(saved, take_snapshot(*m)), "") << "a save altered the machine";
    EXPECT_EQ(files_in("save"), std::vector<std::string>{"test.gsx"}) << "nothing else is left in save/";

    scribble(*m, 2);
    const snapshot scribbled = take_snapshot(*m);
    ASSERT_EQ(load_state_file(1, *m), 0);
    EXPECT_EQ(wrong_parts(take_snapshot(*m), saved, scribbled), "");
    EXPECT_TRUE(messages.empty());
}

TEST_F(state_file_test, saved_file_has_the_fixed_layout) {
    scribble(*m, 1);   // every byte non-zero, so the zero ranges must come from the writer
    m68k_context& c = m->m68k_ctx;
    class vdp& v = m->vdp;
    c.dreg[0] = 0x12345678;
    c.areg[7] = 0x00FFFE00;
    c.pc = 0x01020304;
    c.sr = 0x2704;
    c.stopped = 1;
    c.spare = 0;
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

    ASSERT_EQ(save_state_file(*m), 0);
    const bytes file = read_file("save/test.gsx");
    ASSERT_EQ(file.size(), 140408u);

    struct row {
        size_t offset;
        bytes expected;
        const char* why;
    };
    const row rows[] = {
        {0, {'G', 'S', 'T', 0, 0, 0, 0xE0, 0x40}, "header"},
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
        {8, 128}, {192, 200}, {204, 208}, {212, 250}, {482, 484}, {996, 1140}, {9332, 9336}};
    for (auto [first, end] : zero_ranges)
        EXPECT_TRUE(std::all_of(file.begin() + first, file.begin() + end, [](uint8_t b) { return b == 0; }))
            << "bytes " << first << " to " << end - 1;

    // Loading brings the registers back.
    m->sound.reset();
    ASSERT_EQ(load_state_file(1, *m), 0);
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
                if (name == "no GST header") std::fill(content.begin(), content.begin() + 128, 0xFF);
                write_file("save/test.gsx", content);
            }
            scribble(*m, 2);
            const snapshot before = take_snapshot(*m);
            messages.clear();

            EXPECT_EQ(load_state_file(show_errors, *m), r.loads ? 0 : 1);
            EXPECT_EQ(wrong_parts(take_snapshot(*m), r.loads ? saved : before, before), "");
            std::vector<message> expected;
            if (!r.loads && show_errors) expected.push_back({load_text, load_caption});
            EXPECT_EQ(messages, expected);
        }
    }
}

TEST_F(state_file_test, byte_images_shorter_than_a_file_change_nothing) {
    const bytes image = image_of(*m);
    scribble(*m, 2);
    const snapshot before = take_snapshot(*m);
    EXPECT_EQ(load_state(image.data(), state_file_bytes - 1, *m), 1);
    EXPECT_EQ(load_state(static_cast<const uint8_t*>(nullptr), state_file_bytes, *m), 1);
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
    ASSERT_EQ(load_state(image.data(), image.size(), *m), 0);
    EXPECT_EQ(m->m68k_ctx.stopped, 1);

    m->swap_in();
    m68k_core_run(1000);
    m->swap_out();
    EXPECT_EQ(m->m68k_ctx.stopped, 1);
    EXPECT_EQ(m->m68k_ctx.pc, stopped_pc) << "nothing runs while stopped";

    m->swap_in();
    EXPECT_EQ(m68k_core_interrupt(6), 0);
    m68k_core_run(100);
    m->swap_out();
    EXPECT_EQ(m->m68k_ctx.stopped, 0);
    EXPECT_EQ(m->m68k_ctx.pc, level6_handler);
}

TEST_F(state_file_test, file_names_come_from_the_base_name_and_stay_in_save) {
    struct row {
        const char* rom_path;
        const char* file_name;
        const char* on_disk;   // inside save/
    };
    const row rows[] = {
        {"e:\\games\\my.first.game.bin", "save/my.gsx", "my.gsx"},
        {"d:\\roms\\abcdefghij.smd", "save/abcdefgh.gsx", "abcdefgh.gsx"},
        {"roms/Sonic.bin", "save/Sonic.gsx", "Sonic.gsx"},
        {"/home/u/roms/longromname", "save/longromn.gsx", "longromn.gsx"},   // no dot: the rest, cut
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
    for (const row& r : rows) {
        SCOPED_TRACE(r.rom_path);
        char name[64];
        state_file_name(r.rom_path, name, sizeof name);
        EXPECT_STREQ(name, r.file_name);

        set_rom_path(r.rom_path);
        ASSERT_EQ(save_state_file(*m), 0);
        EXPECT_EQ(files_in("save"), std::vector<std::string>{r.on_disk});
        fs::remove(fs::path("save") / r.on_disk);
    }
    EXPECT_STREQ(state_base_name("d:\\roms\\abcdefghij.smd"), "abcdefghij") << "the base name is not cut";
    EXPECT_TRUE(messages.empty());
}

// Every way a save can fail: the message, the machine untouched, the last good file kept.
struct save_fault {
    const char* name;
    bool previous_file;            // a good state file is there before the save
    void (*prepare)();             // after save/ and the previous file are made
    state_writer writer;
    const char* left_in_save[3];   // what save/ holds afterwards (with previous_file: test.gsx)
};

void PrintTo(const save_fault& fault, std::ostream* os) { *os << fault.name; }

size_t write_part_way(const void* data, size_t size, std::FILE* file) {
    return std::fwrite(data, 1, std::min<size_t>(size, 70000), file);
}

const save_fault save_faults[] = {
    {"no_save_directory", false, [] { fs::remove("save"); }, write_state_bytes, {}},
    {"save_is_a_file", false, [] {
         fs::remove("save");
         write_file("save", {1, 2, 3});
     }, write_state_bytes, {}},
    {"read_only_save_directory", true, [] { fs::permissions("save", fs::perms::owner_read | fs::perms::owner_exec); },
     write_state_bytes, {"test.gsx"}},
    {"save_directory_nobody_can_write", false, [] {
         fs::remove("save");
         fs::create_directory_symlink("/proc/self", "save");
     },
     write_state_bytes, {}},
    {"state_file_is_a_directory", false, [] { fs::create_directory("save/test.gsx"); }, write_state_bytes, {"test.gsx"}},
    {"temporary_name_is_a_directory", true, [] { fs::create_directory("save/test.gsx.tmp"); }, write_state_bytes,
     {"test.gsx", "test.gsx.tmp"}},
    {"write_fails_part_way", true, [] {}, write_part_way, {"test.gsx"}},
};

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
    EXPECT_EQ(save_state_file(*m, fault.writer), 1);
    EXPECT_EQ(messages, (std::vector<message>{{save_text, save_caption}}));
    EXPECT_EQ(changed_parts(before, take_snapshot(*m)), "");
    if (fault.previous_file) {
        EXPECT_EQ(read_file("save/test.gsx"), previous);
    }
    if (fs::is_directory("save") && !fs::is_symlink("save")) {
        std::vector<std::string> expected;
        for (const char* name : fault.left_in_save)
            if (name) expected.push_back(name);
        EXPECT_EQ(files_in("save"), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(faults, save_fault_test, ::testing::ValuesIn(save_faults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
