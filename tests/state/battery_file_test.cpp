// Battery RAM files against a machine of their own, each test in a fresh working directory: when
// they are written, what a failed write says, and what a load of the wrong size does.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/battery_file.h"
#include "frontend/messages.h"
#include "frontend/state_file.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// Every message the fixture's machine causes lands here in order. Tests compare the whole vector,
// so an extra or repeated message fails as surely as a missing one.
std::vector<std::string> shown;
// The unnamed first parameter is the context pointer, nullptr for the fixture. Caption and text
// are joined with ": ", which is why the expected strings start with "Vorn Battery RAM: " and end
// in the text's newline.
void record(void*, const char* text, const char* caption) { shown.push_back(std::string(caption) + ": " + text); }

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers that
// index the result rely on the file being there.
bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

class battery_file_test : public ::testing::Test {
protected:
    // The working directory moves into the new folder because the tests use relative names such as
    // "save/game.srm". The final load finds no file and must still return 0, which leaves the
    // battery file ready for this machine before a test begins.
    void SetUp() override {
        home = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "vorn-battery-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so the pattern has to be writable and
        // dir can only be taken from it after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::current_path(dir);
        shown.clear();
        files.choose_dir("save");
        // With no path chosen, the file's name comes from rom_path: "roms/game.bin" gives
        // "save/game.srm".
        battery.set_path(nullptr);
        m = std::make_unique<machine>();
        std::snprintf(m->rom_path, sizeof m->rom_path, "roms/game.bin");
        m->sram = new uint8_t[16];   // what attach_rom sets up for a cartridge that has it
        // 0xFF marks bytes no load has touched, since the test files are filled with other values.
        std::fill(m->sram, m->sram + 16, 0xFF);
        m->sram_bytes = 16;
        ASSERT_EQ(battery.load(*m), 0);
    }
    void TearDown() override {
        m->release_sram();   // no cartridge to release it with
        // The process leaves the folder before it is removed. Otherwise the next SetUp would ask
        // for the current path of a directory that no longer exists.
        fs::current_path(home);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The value goes straight into the array instead of over the machine's bus, so the write
    // counter has to be raised by hand along with it.
    void cartridge_writes(uint8_t value) {
        m->sram[0] = value;
        ++m->sram_writes;
    }
    fs::path home, dir;
    std::unique_ptr<machine> m;
    // Declaration order matters for these three: files is built from recorded and battery from
    // files, and they are destroyed in the reverse order.
    message_output recorded{record, nullptr};
    save_files files{recorded};
    battery_file battery{files};
};

TEST_F(battery_file_test, written_once_changed_and_a_moment_later) {
    EXPECT_EQ(battery.save(*m), 0);
    EXPECT_FALSE(fs::exists("save")) << "nothing changed: no file, no folder";

    cartridge_writes(0x12);
    // This call comes right after the change and only starts the wait. The same call after the
    // delay does the writing, while save below does not wait at all.
    EXPECT_EQ(battery.update(*m), 0);
    EXPECT_FALSE(fs::exists("save/game.srm")) << "not at once: the cartridge may write more";
    // The extra 100 ms puts the second update clearly past the delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(battery_write_delay_ms + 100));
    EXPECT_EQ(battery.update(*m), 0);
    bytes file = read_file("save/game.srm");
    ASSERT_EQ(file.size(), 16u);
    EXPECT_EQ(file[0], 0x12);
    EXPECT_EQ(file[1], 0xFF);

    cartridge_writes(0x34);
    EXPECT_EQ(battery.save(*m), 0) << "at the close: at once";
    EXPECT_EQ(read_file("save/game.srm")[0], 0x34);
    EXPECT_TRUE(shown.empty());
}

TEST_F(battery_file_test, a_failed_write_is_told_once) {
    fs::create_directory("save");
    // A directory under the target's name cannot be replaced by a file, which gives a repeatable
    // failure with a known system text, even for a privileged user.
    fs::create_directory("save/game.srm");   // in the way
    cartridge_writes(0x12);
    EXPECT_EQ(battery.save(*m), 1);
    cartridge_writes(0x13);
    // The second failure still returns 1, but the comparison below allows one message for both.
    EXPECT_EQ(battery.save(*m), 1);
    EXPECT_EQ(shown, std::vector<std::string>{
                         "Vorn Couldn't Save Battery RAM: Couldn't save to 'save/game.srm'\nIs a directory\n"});
    fs::remove("save/game.srm");
    // No cartridge write comes between the failure and this save, yet 0x13 reaches the file: a
    // failed save must leave the change pending.
    EXPECT_EQ(battery.save(*m), 0) << "the next write goes through";
    EXPECT_EQ(read_file("save/game.srm")[0], 0x13);
}

// A result of 1 does not mean nothing was loaded. With 4 bytes of 0x22, sram[0] becomes 0x22 and
// sram[15] stays 0xFF; with 40 bytes, the first 16 fill the RAM and the other 24 are dropped.
TEST_F(battery_file_test, files_of_another_size_load_what_fits_and_say_so) {
    struct row {
        const char* name;
        bytes content;
        int result;
        uint8_t first, last;   // sram[0] and sram[15] after the load
        const char* message;
    };
    const row rows[] = {
        {"whole", bytes(16, 0x21), 0, 0x21, 0x21, nullptr},
        {"short", bytes(4, 0x22), 1, 0x22, 0xFF,
         "Vorn Battery RAM: 'save/game.srm' holds 4 bytes of battery RAM and the cartridge has 16: those were "
         "loaded and the rest kept as it was\n"},
        {"long", bytes(40, 0x23), 1, 0x23, 0x23,
         "Vorn Battery RAM: 'save/game.srm' holds 40 bytes of battery RAM and the cartridge has 16: the first 16 "
         "were loaded\n"},
    };
    fs::create_directory("save");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Without this refill the "short" row would find 0x21 from the "whole" row in sram[15] and
        // could not show that the rest was kept.
        std::fill(m->sram, m->sram + 16, 0xFF);
        // The unnamed stream closes at the end of the statement, so the bytes are in the file
        // before the load. Opening it also truncates, so no row inherits the length of the one
        // before.
        std::ofstream("save/game.srm", std::ios::binary)
            .write(reinterpret_cast<const char*>(r.content.data()), static_cast<std::streamsize>(r.content.size()));
        shown.clear();
        EXPECT_EQ(battery.load(*m), r.result);
        EXPECT_EQ(m->sram[0], r.first);
        EXPECT_EQ(m->sram[15], r.last);
        EXPECT_EQ(shown, r.message ? std::vector<std::string>{r.message} : std::vector<std::string>{});
    }
}

}  // namespace

namespace {

void write_bytes(const fs::path& path, const bytes& content) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

std::string text_of(const fs::path& path) {
    const bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

// A well-formed mark whose CRC and size both differ from those of the test machine, which has no
// ROM.
const char other_mark[] = "vorn battery RAM\ncartridge crc32 12345678 size 1024\n";

// The mark beside the file says whose it is: a file marked for another cartridge is left alone and
// this one's goes to the name with its CRC; an unmarked file (older versions, other programs) loads
// and is marked when written; the name older versions used (up to the first dot) still loads, and
// the writes go to the new name; a file named by the caller and marked for another is refused.
TEST_F(battery_file_test, files_are_marked_and_another_cartridges_is_left_alone) {
    fs::create_directory("save");
    const std::string own = "save/game-00000000.srm";   // no ROM here: CRC 0
    const std::string our_mark = "vorn battery RAM\ncartridge crc32 00000000 size 0\n";
    struct row {
        const char* name;
        const char* rom_path;
        // Most rows capture nothing, but one needs own and our_mark by reference, so a plain
        // function pointer would not do.
        std::function<void()> prepare;
        const char* chosen;             // set_path's, or nullptr
        int load_result;
        uint8_t first;                  // sram[0] after the load
        const char* message;            // shown by the load; nullptr: none
        std::string written;            // the file the next write goes to; "": none
        std::vector<std::string> kept;  // files that must not change
    };
    const row rows[] = {
        {"unmarked loads and is marked when written", "roms/game.bin",
         [] { write_bytes("save/game.srm", bytes(16, 0x21)); }, nullptr, 0, 0x21, nullptr, "save/game.srm", {}},
        {"marked for another: the CRC name", "roms/game.bin",
         [] {
             write_bytes("save/game.srm", bytes(16, 0x22));
             std::ofstream("save/game.srm.vorn") << other_mark;
         },
         nullptr, 0, 0xFF,
         "Vorn Battery RAM: 'save/game.srm' holds the battery RAM of another cartridge and is left alone; this "
         "cartridge's battery RAM is kept in 'save/game-00000000.srm'\n",
         own, {"save/game.srm", "save/game.srm.vorn"}},
        {"the CRC name found again", "roms/game.bin",
         [&] {
             // Both files exist here. The 0x23 must come from the CRC name and not 0x22 from the
             // plain one, and this time without a message.
             write_bytes("save/game.srm", bytes(16, 0x22));
             std::ofstream("save/game.srm.vorn") << other_mark;
             write_bytes(own, bytes(16, 0x23));
             std::ofstream(own + ".vorn") << our_mark;
         },
         nullptr, 0, 0x23, nullptr, own, {"save/game.srm"}},
        {"the older first-dot name", "roms/game.v1.bin", [] { write_bytes("save/game.srm", bytes(16, 0x24)); },
         nullptr, 0, 0x24,
         "Vorn Battery RAM: The battery RAM was loaded from 'save/game.srm', its name in older versions; from now "
         "on it is kept in 'save/game.v1.srm'\n",
         "save/game.v1.srm", {"save/game.srm"}},
        {"the older name of another cartridge is not loaded", "roms/game.v1.bin",
         [] {
             write_bytes("save/game.srm", bytes(16, 0x25));
             std::ofstream("save/game.srm.vorn") << other_mark;
         },
         nullptr, 0, 0xFF, nullptr, "save/game.v1.srm", {"save/game.srm"}},
        {"a named file of another cartridge is refused", "roms/game.bin",
         [] {
             // This file sits outside "save". As the caller named it, there is no fallback to a
             // CRC name: the load returns 1 and the later save writes nowhere, though it returns
             // 0.
             write_bytes("mine.srm", bytes(16, 0x26));
             std::ofstream("mine.srm.vorn") << other_mark;
         },
         "mine.srm", 1, 0xFF,
         "Vorn Battery RAM: 'mine.srm' holds the battery RAM of another cartridge and is left alone; this "
         "cartridge's battery RAM is not saved\n",
         "", {"mine.srm"}},
        {"a pipe is refused without waiting", "roms/game.bin",
         [] { ASSERT_EQ(::mkfifo("save/game.srm", 0600), 0); }, nullptr, 1, 0xFF,
         "Vorn Battery RAM: Couldn't load the battery RAM from 'save/game.srm'\nit is a pipe (FIFO), not a file\n",
         "", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from an empty folder, so files and marks written by the previous row
        // cannot decide this one's name.
        fs::remove_all("save");
        fs::create_directory("save");
        r.prepare();
        std::map<std::string, bytes> kept;
        // The copies are taken before the load, so a change by either the load or the save shows.
        // The pipe must stay out of these lists, because opening it to read would wait for a
        // writer.
        for (const std::string& k : r.kept) kept[k] = read_file(k);
        std::snprintf(m->rom_path, sizeof m->rom_path, "%s", r.rom_path);
        std::fill(m->sram, m->sram + 16, 0xFF);
        // A nullptr here also undoes the name chosen by an earlier row: the pipe row runs right
        // after the one that set "mine.srm".
        battery.set_path(r.chosen);
        shown.clear();
        EXPECT_EQ(battery.load(*m), r.load_result);
        EXPECT_EQ(m->sram[0], r.first);
        EXPECT_EQ(shown, r.message ? std::vector<std::string>{r.message} : std::vector<std::string>{});
        cartridge_writes(0x77);
        EXPECT_EQ(battery.save(*m), 0);
        if (!r.written.empty()) {
            // The file equals the 16 bytes of RAM exactly, 0x77 first, so the mark has to live in
            // the separate ".vorn" file.
            EXPECT_EQ(read_file(r.written), bytes(m->sram, m->sram + 16)) << "the file stays raw";
            EXPECT_EQ(text_of(r.written + ".vorn"), our_mark);
        }
        for (const auto& [name, content] : kept) EXPECT_EQ(read_file(name), content) << name << " changed";
    }
    battery.set_path(nullptr);
}

// A header that declares more battery RAM than a cartridge can have says so, naming the range.
TEST(battery_file_header, a_range_past_64_kb_is_named) {
    std::vector<std::string> seen;
    // A lambda without captures fits the callback, so the vector travels through the context
    // pointer. It is declared first and thus outlives the output that points to it.
    message_output recorded{[](void* to, const char* text, const char* caption) {
                                static_cast<std::vector<std::string>*>(to)->push_back(std::string(caption) + ": " + text);
                            },
                            &seen};
    save_files files{recorded};
    battery_file battery{files};
    auto m = std::make_unique<machine>();
    auto* image = new uint8_t[0x400]();
    // The addresses are big-endian and the end is inclusive: 0x210000 - 0x200000 + 1 = 65537, one
    // byte past 64 KB. The length is given because the string contains zero bytes.
    std::memcpy(image + 0x1B0, "RA\xE0\x20\x00\x20\x00\x00\x00\x21\x00\x00", 12);   // $200000-$210000
    ASSERT_EQ(m->attach_rom(image, 0x400), 0);
    EXPECT_EQ(m->sram_bytes, 0u);
    // Having no battery RAM is not an error for the load, which returns 0. The message comes from
    // here, as the machine was never given the output.
    EXPECT_EQ(battery.load(*m), 0);
    EXPECT_EQ(seen, std::vector<std::string>{
                        "Vorn Battery RAM: The cartridge's header declares battery RAM at $200000-$210000 (65537 "
                        "bytes), which it cannot have (at most 64 KB within $200000-$3FFFFF); it runs without "
                        "battery RAM\n"});
}

}  // namespace
