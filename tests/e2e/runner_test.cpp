// vorn-run's arguments, its pad scripts and its failures, and make-smd's interleaved layout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "frontend/rom_image.h"
#include "tests/e2e/e2e_support.h"
#include "tests/frontend/test_cartridge.h"
#include "tools/vorn_run/input_script.h"
#include "tools/vorn_run/runner.h"

namespace {

const std::string demo = std::string("'") + VORN_DEMO_BIN + "'";

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct failing_run {
    const char* name;
    std::string arguments;
    int exit_code;
    const char* message;   // expected in standard error
};

// Every failure ends the run before a frame is reported, with a message that says what was wrong.
TEST(vorn_run, failures_give_a_message_and_an_exit_code) {
    const failing_run cases[] = {
        {"no ROM", "", 2, "no ROM given\nusage: vorn-run ROM"},
        {"unknown option", demo + " --fast", 2, "unknown option '--fast'\nusage:"},
        {"frames not a number", demo + " --frames ten", 2, "--frames needs a whole number above 0, not 'ten'"},
        {"no frames", demo + " --frames 0", 2, "not '0'"},
        {"value missing", demo + " --screenshot", 2, "--screenshot needs a file"},
        {"every without folder", demo + " --screenshots-every 10", 2, "needs a folder"},
        {"every with an empty folder", demo + " --screenshots-every 10 ''", 2,
         "--screenshots-every needs a folder, not an empty word"},
        {"an empty state file name", demo + " --save-state ''", 2, "--save-state needs a file, not an empty word"},
        {"unknown depth", demo + " --depth 12", 2, "--depth is 8, 15, 16, 24 or 32, not '12'"},
        {"unknown region", demo + " --region fr", 2, "--region is us, eu or jp, not 'fr'"},
        {"region missing", demo + " --region", 2, "--region needs us, eu or jp"},
        {"two ROMs", demo + " other.bin", 2, "one ROM only"},
        {"missing ROM", "missing.bin --frames 10", 1,
         "Vorn Rom Load Failed: Vorn couldn't load 'missing.bin'\nPut a valid rom name on the command-line"},
        {"empty ROM", "empty.bin", 1, "Vorn couldn't load 'empty.bin'"},
        {"interleaved without a whole block", "short.bin", 1, "Vorn couldn't load 'short.bin'"},
        {"bad script line", demo + " --input pad.txt", 1, "pad.txt, line 3: unknown key 'jump'"},
        {"missing script", demo + " --input none.txt", 1, "cannot read the input script 'none.txt'"},
        {"missing state", demo + " --load-state none.gsx", 1, "cannot load the state file 'none.gsx'"},
        {"short state", demo + " --load-state short.gsx", 1, "cannot load the state file 'short.gsx'"},
        {"unwritable picture", demo + " --frames 5 --screenshot no/such/dir/x.png", 1,
         "cannot write the picture 'no/such/dir/x.png'"},
        {"unwritable state", demo + " --frames 5 --save-state no/such/dir/x.gsx", 1,
         "cannot write the state file 'no/such/dir/x.gsx': No such file or directory"},
    };
    for (const failing_run& c : cases) {
        scratch_dir dir;
        dir.write("pad.txt", "0\n10 up\n20 jump\n");
        dir.write("short.gsx", "GST");
        dir.write("empty.bin", "");
        dir.write("short.bin", std::string(8, 'x') + "\xAA\xBB" + std::string(600, 'x'));   // the header's marks
        const tool_output run = run_vorn_run(dir, c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        if (c.exit_code == 2) {
            EXPECT_EQ(run.out, "") << c.name;
        }
    }
}

// Only --save-state writes a state: the end of the run is not a window close, so save/ stays empty.
TEST(vorn_run, writes_no_state_file_of_its_own) {
    scratch_dir dir;
    std::filesystem::create_directory(dir.path() / "save");
    ASSERT_EQ(run_vorn_run(dir, demo + " --frames 12").exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "save"));
}

// A state saved through a symbolic link lands in the link's target; the link stays a link.
TEST(vorn_run, saves_a_state_through_a_link) {
    scratch_dir dir;
    dir.write("real.gsx", "old");
    std::filesystem::create_symlink("real.gsx", dir.path() / "link.gsx");
    ASSERT_EQ(run_vorn_run(dir, demo + " --frames 5 --save-state link.gsx").exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.gsx"));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "real.gsx"), 140408u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "real.gsx.tmp"));
}

TEST(input_script, lines_hold_until_the_next) {
    input_script script;
    std::string error;
    ASSERT_EQ(parse_input_script("# a comment\n\n10 up A  # held from frame 10\n25\n30 Enter shift\n", script, error),
              0)
        << error;
    const uint32_t up = 1u << int(platform_key::up), a = 1u << int(platform_key::a);
    const uint32_t enter = 1u << int(platform_key::enter), shift = 1u << int(platform_key::shift);
    EXPECT_EQ(script.keys_at(0), 0u);   // before the first line nothing is held
    EXPECT_EQ(script.keys_at(9), 0u);
    EXPECT_EQ(script.keys_at(10), up | a);
    EXPECT_EQ(script.keys_at(24), up | a);
    EXPECT_EQ(script.keys_at(25), 0u);   // a line without keys releases them
    EXPECT_EQ(script.keys_at(1000), enter | shift);
}

// The J-Cart's pads 3 and 4 are named by their buttons beside the keys, and reach the board's pad
// words as the runner applies a line.
TEST(input_script, the_j_carts_pads_are_named_by_their_buttons) {
    input_script script;
    std::string error;
    ASSERT_EQ(parse_input_script("0 pad3.up PAD3.B up\n5 pad4.start pad4.left\n9\n", script, error), 0) << error;
    const script_line first = script.line_at(0), second = script.line_at(5), last = script.line_at(9);
    EXPECT_EQ(first.keys, 1u << int(platform_key::up));
    EXPECT_EQ(first.pad3, (1u << 0) | (1u << 4));   // Up, B: their bits in the pad word
    EXPECT_EQ(first.pad4, 0u);
    EXPECT_EQ(second.pad4, (1u << 13) | (1u << 2));   // Start, Left
    const auto m = std::make_unique<machine>();
    apply_jcart_pads(*m, first);
    EXPECT_EQ(m->board.pad3_state, pad_released & ~0x11);
    EXPECT_EQ(m->board.pad4_state, pad_released);
    apply_jcart_pads(*m, second);
    EXPECT_EQ(m->board.pad3_state, pad_released) << "released by the next line";
    EXPECT_EQ(m->board.pad4_state, pad_released & ~0x2004);
    apply_jcart_pads(*m, last);
    EXPECT_EQ(m->board.pad4_state, pad_released);
}

TEST(input_script, every_key_has_its_name) {
    const char* names[] = {"up", "down", "left", "right", "s", "d", "a", "enter", "x", "5",
                           "f5", "f7", "v", "u", "c", "b", "shift", "alt", "r"};
    for (int32_t i = 0; i < int32_t(std::size(names)); ++i) EXPECT_EQ(key_by_name(names[i]), i) << names[i];
    EXPECT_EQ(key_by_name("F5"), int(platform_key::f5));
    EXPECT_EQ(key_by_name("hyper"), -1);
}

TEST(input_script, bad_lines_are_named) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"10 up\nten down\n", "line 2: 'ten' is not a frame number"},
        {"-5 up\n", "line 1: '-5' is not a frame number"},
        {"12x up\n", "line 1: '12x' is not a frame number"},
        {"10 up\n10 down\n", "line 2: frame 10 does not come after frame 10"},
        {"20 up\n\n10 down\n", "line 3: frame 10 does not come after frame 20"},
        {"0 up jump\n", "line 1: unknown key 'jump'"},
        {"0 pad5.a\n", "line 1: unknown key 'pad5.a'"},
        {"0 pad3.x\n", "line 1: unknown key 'pad3.x'"},   // the J-Cart's pads have three buttons
        {"0 pad3.\n", "line 1: unknown key 'pad3.'"},
        {"99999999999999999999999 up\n", "line 1: '99999999999999999999999' is not a frame number"},
    };
    for (const auto& c : cases) {
        input_script script;
        std::string error;
        EXPECT_EQ(parse_input_script(c.text, script, error), 1) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(vorn_run, screenshot_names_count_the_frames) {
    EXPECT_EQ(screenshot_name("shots", 120), "shots/frame-000120.png");
    EXPECT_EQ(screenshot_name("a/b", 1234567), "a/b/frame-1234567.png");
}

// K = 2 with passes of 2 and 3 frames: a pass of three frames can reach two multiples, and both
// get the picture of that pass.
TEST(vorn_run, every_multiple_of_k_gets_the_picture_of_its_pass) {
    scratch_dir dir;
    ASSERT_EQ(run_vorn_run(dir, demo + " --frames 30 --screenshots-every 2 shots").exit_code, 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "shots"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names.front(), "frame-000002.png");
    EXPECT_EQ(names.back(), "frame-000030.png");
    // The last pass runs frames 28 to 30; the one before it ends at 27.
    const picture at26 = read_picture(dir.file("shots/frame-000026.png"));
    const picture at28 = read_picture(dir.file("shots/frame-000028.png"));
    EXPECT_EQ(compare_pictures(at28, read_picture(dir.file("shots/frame-000030.png"))), "");
    EXPECT_NE(compare_pictures(at26, at28), "");
}

// The interleaved layout: block byte j is image byte 2j + 1, block byte 8192 + j is image byte 2j,
// behind a 512-byte header; a last partial block is padded with zeros. Reading it back gives the
// image.
// The pictures are as tall as the picture shown: a cartridge in the 30-row mode is 320 x 240 on a
// PAL console (--region eu), 320 x 224 on the others, white down to its last line.
TEST(vorn_run, pictures_are_as_tall_as_the_picture_shown) {
    struct row {
        const char* region;   // the option's word; empty: from the cartridge (none listed: americas)
        int32_t height;
    };
    const row rows[] = {{"eu", 240}, {"us", 224}, {"jp", 224}, {"", 224}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.region);
        scratch_dir dir;
        write_file(dir.file("pal.bin"), thirty_row_cartridge());
        const std::string region = *r.region ? std::string(" --region ") + r.region : "";
        const tool_output run =
            run_vorn_run(dir, "pal.bin --frames 5 --screenshot last.png --screenshots-every 5 shots" + region);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        for (const std::string& png : {dir.file("last.png"), screenshot_name(dir.file("shots"), 5)}) {
            const picture shot = read_picture(png);
            ASSERT_EQ(shot.width, 320) << png;
            ASSERT_EQ(shot.height, r.height) << png;
            const uint8_t* last = &shot.rgb[(static_cast<size_t>(r.height) * 320 - 1) * 3];
            EXPECT_EQ(last[0] << 16 | last[1] << 8 | last[2], 0xE0E0E0) << png << ": the last line is drawn";
        }
    }
}

TEST(make_smd, interleaves_and_pads_to_whole_blocks) {
    scratch_dir dir;
    std::string image(20001, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + (i >> 8));
    dir.write("image.bin", image);
    const tool_output run = run_tool(dir, VORN_MAKE_SMD, "image.bin image.smd");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(std::filesystem::file_size(dir.file("image.smd")), 512u + 2 * 16384u);

    const std::string smd = dir.file("image.smd");
    const int32_t size = read_smd_image(smd.c_str(), nullptr);
    ASSERT_EQ(size, 2 * 16384);
    std::vector<uint8_t> back(size);
    ASSERT_EQ(read_smd_image(smd.c_str(), back.data()), 0);
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], i < image.size() ? static_cast<uint8_t>(image[i]) : 0) << "byte " << i;
}

TEST(make_smd, refuses_bad_arguments) {
    scratch_dir dir;
    dir.write("empty.bin", "");
    EXPECT_EQ(run_tool(dir, VORN_MAKE_SMD, "").exit_code, 2);
    const tool_output missing = run_tool(dir, VORN_MAKE_SMD, "none.bin out.smd");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("cannot read 'none.bin'"), std::string::npos);
    EXPECT_EQ(run_tool(dir, VORN_MAKE_SMD, "empty.bin out.smd").exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.smd")));
}

// A cartridge whose 68000 starts the Z80 once and then only loops, and whose Z80 counts in its RAM
// without end: 0x1000 counts loops, 0x1001 every 256 of them.
std::string z80_started_once_cartridge() {
    const uint16_t code[] = {
        0x33FC, 0x0100, 0x00A1, 0x1100,   // move.w #0x100,0xA11100: take the Z80's bus
        0x33FC, 0x0100, 0x00A1, 0x1200,   // move.w #0x100,0xA11200: out of reset
        0x41F9, 0x00A0, 0x0000,           // lea 0xA00000,a0
        0x43FA, 0x0024,                   // lea program(pc),a1
        0x700A,                           // moveq #10,d0
        0x10D9,                           // 1: move.b (a1)+,(a0)+
        0x51C8, 0xFFFC,                   // dbra d0,1b
        0x33FC, 0x0000, 0x00A1, 0x1200,   // reset pulse: the Z80 starts at 0
        0x33FC, 0x0100, 0x00A1, 0x1200,
        0x33FC, 0x0000, 0x00A1, 0x1100,   // give the bus back, once
        0x60FE,                           // bra.s *
        // program: ld hl,0x1000; 1: inc (hl); jr nz,1b; inc hl; inc (hl); dec hl; jr 1b
        0x2100, 0x1034, 0x20FD, 0x2334, 0x2B18, 0xF800,
    };
    std::string rom(0x400, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) rom[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put32(0, 0x00FFFE00);
    for (size_t vector = 4; vector < 0x100; vector += 4) put32(vector, 0x200);
    for (size_t i = 0; i < sizeof code / sizeof code[0]; ++i) {
        rom[0x200 + 2 * i] = static_cast<char>(code[i] >> 8);
        rom[0x200 + 2 * i + 1] = static_cast<char>(code[i]);
    }
    return rom;
}

// A cartridge's Z80 keeps running across a restore in a new process: the state carries the Z80's
// registers and its running state. The demo's count (read by the 68000 at every interrupt) goes on,
// and so does the count of a cartridge that gives the Z80 its bus once and never again.
TEST(vorn_run, the_z80_runs_on_after_a_restore_in_a_new_process) {
    struct row {
        const char* name;
        std::string rom;
        const char* frames;   // for each of the two runs
        std::function<int(const std::vector<uint8_t>&)> count;
        int least, most;      // the count's growth in the second run
        bool wraps;           // a byte that counts modulo 256
    };
    const auto bcd_at_ff0008 = [](const std::vector<uint8_t>& state) {
        const int bcd = state[9336 + 8] << 8 | state[9336 + 9];
        return (bcd >> 12) * 1000 + (bcd >> 8 & 15) * 100 + (bcd >> 4 & 15) * 10 + (bcd & 15);
    };
    const auto z80_ram_1001 = [](const std::vector<uint8_t>& state) { return int{state[1140 + 0x1001]}; };
    const row rows[] = {
        {"the demo", VORN_DEMO_BIN, "100", bcd_at_ff0008, 95, 105, false},
        {"the Z80 started once", "started-once.bin", "5", z80_ram_1001, 20, 200, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        dir.write("started-once.bin", z80_started_once_cartridge());
        const std::string rom = std::string("'") + r.rom + "'";
        const std::string frames = std::string(" --frames ") + r.frames;
        ASSERT_EQ(run_vorn_run(dir, rom + frames + " --save-state first.gsx").exit_code, 0);
        const tool_output second = run_vorn_run(dir, rom + frames + " --load-state first.gsx --save-state second.gsx");
        ASSERT_EQ(second.exit_code, 0) << second.err;
        const std::vector<uint8_t> first_state = read_bytes(dir.file("first.gsx"));
        const std::vector<uint8_t> second_state = read_bytes(dir.file("second.gsx"));
        ASSERT_EQ(first_state.size(), 140408u);
        ASSERT_EQ(second_state.size(), 140408u);
        const int before = r.count(first_state), after = r.count(second_state);
        EXPECT_GT(before, 0) << "the Z80 counts from the start";
        const int growth = r.wraps ? (after - before + 256) % 256 : after - before;
        EXPECT_GE(growth, r.least) << "the Z80 did not run after the restore";
        EXPECT_LE(growth, r.most);
    }
}

// A cartridge with 8 KB of battery RAM on the odd bytes from 0x200001 (declared in its header) that
// counts its starts in the first byte and writes 0x5A to the second, then loops.
std::string battery_cartridge() {
    const uint16_t code[] = {
        0x46FC, 0x2700,                   // move.w #0x2700,sr
        0x5239, 0x0020, 0x0001,           // addq.b #1,0x200001
        0x13FC, 0x005A, 0x0020, 0x0003,   // move.b #0x5A,0x200003
        0x60FE,                           // bra.s *
    };
    std::string rom(0x400, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) rom[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put32(0, 0x00FFFE00);
    for (size_t vector = 4; vector < 0x100; vector += 4) put32(vector, 0x200);
    rom.replace(0x1B0, 4, "RA\xF8\x20");
    put32(0x1B4, 0x200001);
    put32(0x1B8, 0x203FFF);
    for (size_t i = 0; i < sizeof code / sizeof code[0]; ++i) {
        rom[0x200 + 2 * i] = static_cast<char>(code[i] >> 8);
        rom[0x200 + 2 * i + 1] = static_cast<char>(code[i]);
    }
    return rom;
}

// Battery RAM written by the cartridge reaches save/<base name>.srm when the run ends, is loaded
// again at the next start, and goes to the file --sram names.
TEST(vorn_run, battery_ram_is_kept_across_a_restart) {
    scratch_dir dir;
    dir.write("cart.bin", battery_cartridge());
    ASSERT_EQ(run_vorn_run(dir, "cart.bin --frames 2").exit_code, 0);
    std::vector<uint8_t> srm = read_bytes(dir.file("save/cart.srm"));
    ASSERT_EQ(srm.size(), 8192u);
    EXPECT_EQ(srm[0], 0x00) << "erased 0xFF, counted once";
    EXPECT_EQ(srm[1], 0x5A);
    EXPECT_EQ(srm[2], 0xFF);
    ASSERT_EQ(run_vorn_run(dir, "cart.bin --frames 2").exit_code, 0);
    EXPECT_EQ(read_bytes(dir.file("save/cart.srm"))[0], 0x01) << "the second start counted on from the file";

    EXPECT_EQ(read_bytes(dir.file("save/cart.srm.vorn")).size() > 0, true) << "the file is marked for its cartridge";

    // Another cartridge of the same file name, from another folder: the first one's file is left
    // alone, and the second keeps its own under a name with its CRC.
    std::string second = battery_cartridge();
    second[0x3FF] = 1;
    std::filesystem::create_directory(dir.path() / "b");
    dir.write("b/cart.bin", second);
    const std::vector<uint8_t> first_file = read_bytes(dir.file("save/cart.srm"));
    const tool_output other = run_vorn_run(dir, "b/cart.bin --frames 2");
    ASSERT_EQ(other.exit_code, 0) << other.err;
    EXPECT_NE(other.err.find("'save/cart.srm' holds the battery RAM of another cartridge and is left alone"),
              std::string::npos)
        << other.err;
    EXPECT_EQ(read_bytes(dir.file("save/cart.srm")), first_file);
    int own_files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "save")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("cart-", 0) == 0 && e.path().extension() == ".srm") {
            ++own_files;
            EXPECT_EQ(read_bytes(e.path().string())[0], 0x00) << "the second cartridge's own, new";
        }
    }
    EXPECT_EQ(own_files, 1);

    const tool_output named = run_vorn_run(dir, "cart.bin --frames 2 --sram other.srm");
    ASSERT_EQ(named.exit_code, 0) << named.err;
    EXPECT_EQ(read_bytes(dir.file("other.srm")).size(), 8192u);
    EXPECT_EQ(read_bytes(dir.file("other.srm"))[0], 0x00) << "a file of its own, new";
    EXPECT_EQ(read_bytes(dir.file("save/cart.srm"))[0], 0x01);

    // A short file loads what it has, and says so.
    dir.write("short.srm", std::string(100, '\x10'));
    const tool_output short_run = run_vorn_run(dir, "cart.bin --frames 2 --sram short.srm");
    EXPECT_EQ(short_run.exit_code, 0) << short_run.err;
    EXPECT_NE(short_run.err.find("Vorn Battery RAM: 'short.srm' holds 100 bytes of battery RAM and the cartridge has "
                                 "8192: those were loaded and the rest kept as it was"),
              std::string::npos)
        << short_run.err;
    srm = read_bytes(dir.file("short.srm"));
    ASSERT_EQ(srm.size(), 8192u);
    EXPECT_EQ(srm[0], 0x11);
    EXPECT_EQ(srm[99], 0x10);
    EXPECT_EQ(srm[100], 0xFF);
}

// Starts vorn-run with the arguments in dir, its output thrown away, and leaves it running.
pid_t start_quiet_run(const scratch_dir& dir, std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), VORN_RUN);
    arguments.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(VORN_RUN, const_cast<char* const*>(arguments.data()));
        ::_exit(127);
    }
    return pid;
}

// A run killed a few seconds after the cartridge wrote its battery RAM has it on the disk: the
// file is written within about a second of the change, not only at the end.
TEST(vorn_run, battery_ram_survives_a_kill) {
    scratch_dir dir;
    dir.write("cart.bin", battery_cartridge());
    const pid_t pid = start_quiet_run(dir, {"cart.bin", "--frames", "100000000"});
    ::sleep(3);
    ASSERT_EQ(::kill(pid, SIGKILL), 0) << "the run ended by itself";
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::vector<uint8_t> srm = read_bytes(dir.file("save/cart.srm"));
    ASSERT_EQ(srm.size(), 8192u);
    EXPECT_EQ(srm[0], 0x00);
    EXPECT_EQ(srm[1], 0x5A);
}

// A run killed while it saves leaves the old file or the new one, whole, never a short one.
TEST(vorn_run, a_run_killed_while_it_saves_leaves_a_whole_file) {
    scratch_dir dir;
    const std::string out = dir.file("out.gsx");
    std::mt19937 random(5);
    int killed = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t pid =
            start_quiet_run(dir, {VORN_DEMO_BIN, "--frames", round % 2 ? "2" : "5", "--save-state", "out.gsx"});
        ::usleep(static_cast<useconds_t>(random() % 25000));
        if (::kill(pid, SIGKILL) == 0) ++killed;
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::error_code missing;
        if (!std::filesystem::exists(out, missing)) continue;   // killed before the first save
        const std::vector<uint8_t> state = read_bytes(out);
        ASSERT_EQ(state.size(), 140408u) << "round " << round;
        ASSERT_EQ(std::string(state.begin(), state.begin() + 3), "GST") << "round " << round;
    }
    EXPECT_GT(killed, 0);
}

// A run killed while it records its sound leaves the old file as it was and, beside it, a
// temporary whose header says what it holds (brought up to date every second of sound); the next
// recording of that file removes it.
TEST(vorn_run, a_killed_recording_keeps_the_old_file_and_leaves_a_playable_one) {
    scratch_dir dir;
    dir.write("out.wav", "the old sound");
    const pid_t pid = start_quiet_run(dir, {VORN_DEMO_BIN, "--frames", "1000000", "--wav", "out.wav"});
    ::sleep(3);
    ASSERT_EQ(::kill(pid, SIGKILL), 0) << "the run ended by itself";
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(read_bytes(dir.file("out.wav")), std::vector<uint8_t>({'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 's', 'o',
                                                                     'u', 'n', 'd'}));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(".out.wav.", 0) == 0) left.push_back(e.path().string());
    ASSERT_EQ(left.size(), 1u);
    const std::vector<uint8_t> wav = read_bytes(left[0]);
    ASSERT_GE(wav.size(), 44u + 192000u) << "at least a second of sound";
    const auto get32 = [&](size_t at) {
        return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | static_cast<uint32_t>(wav[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
    const uint32_t data = get32(40);
    EXPECT_EQ(get32(4), data + 36);
    EXPECT_LE(data, wav.size() - 44);
    EXPECT_GE(data + 192000 + 4 * 1024, wav.size() - 44) << "the header is at most a second behind";

    const tool_output again = run_vorn_run(dir, demo + " --frames 10 --wav out.wav");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_FALSE(std::filesystem::exists(left[0])) << "the killed run's temporary stayed";
    EXPECT_EQ(read_bytes(dir.file("out.wav"))[0], 'R');
}

}  // namespace
