// Battery RAM files against a machine of their own, each test in a fresh working directory: when
// they are written, what a failed write says, and what a load of the wrong size does.
#include <unistd.h>

#include <chrono>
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

std::vector<std::string> shown;
void record(void*, const char* text, const char* caption) { shown.push_back(std::string(caption) + ": " + text); }

bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

class battery_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "vorn-battery-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::current_path(dir);
        shown.clear();
        files.choose_dir(nullptr, 0);
        battery.set_path(nullptr);
        m = std::make_unique<machine>();
        std::snprintf(m->rom_path, sizeof m->rom_path, "roms/game.bin");
        m->sram = new uint8_t[16];   // what attach_rom sets up for a cartridge that has it
        std::fill(m->sram, m->sram + 16, 0xFF);
        m->sram_bytes = 16;
        ASSERT_EQ(battery.load(*m), 0);
    }
    void TearDown() override {
        m->release_sram();   // no cartridge to release it with
        fs::current_path(home);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void cartridge_writes(uint8_t value) {
        m->sram[0] = value;
        ++m->sram_writes;
    }
    fs::path home, dir;
    std::unique_ptr<machine> m;
    message_output recorded{record, nullptr};
    save_files files{recorded};
    battery_file battery{files};
};

TEST_F(battery_file_test, written_once_changed_and_a_moment_later) {
    EXPECT_EQ(battery.save(*m), 0);
    EXPECT_FALSE(fs::exists("save")) << "nothing changed: no file, no folder";

    cartridge_writes(0x12);
    EXPECT_EQ(battery.update(*m), 0);
    EXPECT_FALSE(fs::exists("save/game.srm")) << "not at once: the cartridge may write more";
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
    fs::create_directory("save/game.srm");   // in the way
    cartridge_writes(0x12);
    EXPECT_EQ(battery.save(*m), 1);
    cartridge_writes(0x13);
    EXPECT_EQ(battery.save(*m), 1);
    EXPECT_EQ(shown, std::vector<std::string>{
                         "Vorn Couldn't Save Battery RAM: Couldn't save to 'save/game.srm'\nIs a directory\n"});
    fs::remove("save/game.srm");
    EXPECT_EQ(battery.save(*m), 0) << "the next write goes through";
    EXPECT_EQ(read_file("save/game.srm")[0], 0x13);
}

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
        std::fill(m->sram, m->sram + 16, 0xFF);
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
