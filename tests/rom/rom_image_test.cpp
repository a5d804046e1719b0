// The cartridge file readers (plain and interleaved layouts, told apart by the content), load_rom
// and swap_bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/messages.h"
#include "frontend/rom_image.h"
#include "tests/machine/vector_image.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t header = 512;
constexpr int32_t block = 16384;

class rom_files : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorn_rom_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir / name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f == nullptr) return path.string();
        if (!bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        std::fclose(f);
        return path.string();
    }
    // The whole image a reader produces, or an empty vector with ok = false.
    static std::vector<uint8_t> read(const std::string& path, bool& ok) {
        ok = false;
        const int32_t size = read_rom_image(path.c_str(), nullptr);
        if (size < 0) return {};
        std::vector<uint8_t> out(static_cast<size_t>(size) + 1, 0xEE);   // one guard byte
        if (read_rom_image(path.c_str(), out.data()) != 0) return {};
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the reported size";
        out.pop_back();
        ok = true;
        return out;
    }
    fs::path dir;
};

// One interleaved block: first half all `odd`, second half all `even`.
std::vector<uint8_t> smd_block(uint8_t odd, uint8_t even) {
    std::vector<uint8_t> b(block, odd);
    std::fill(b.begin() + block / 2, b.end(), even);
    return b;
}

// A plain image of one block with "SEGA MEGA DRIVE" at 0x100 (at `at`), every other byte 0x5A.
std::vector<uint8_t> plain_named(size_t at = 0x100) {
    std::vector<uint8_t> image(block, 0x5A);
    const char name[] = "SEGA MEGA DRIVE";
    std::copy(name, name + 15, image.begin() + static_cast<long>(at));
    return image;
}

// The interleaved file of an image: a header (with the marks when asked), then its blocks.
std::vector<uint8_t> interleave(const std::vector<uint8_t>& image, bool marks) {
    std::vector<uint8_t> file(header, 0);
    if (marks) file[1] = 0x03, file[8] = 0xAA, file[9] = 0xBB;
    for (size_t k = 0; k < image.size(); k += block) {
        for (size_t j = 0; j < block / 2; ++j) file.push_back(image[k + 2 * j + 1]);
        for (size_t j = 0; j < block / 2; ++j) file.push_back(image[k + 2 * j]);
    }
    return file;
}

// What the content says decides the layout; the name (with a size that fits the interleaved
// layout) only when the content says nothing.
TEST_F(rom_files, the_content_chooses_the_layout) {
    std::vector<uint8_t> neither(header, 0x00);
    const std::vector<uint8_t> b = smd_block(0x11, 0x22);
    neither.insert(neither.end(), b.begin(), b.end());
    std::vector<uint8_t> neither_odd_size = neither;
    neither_odd_size.push_back(0x33);
    const std::vector<uint8_t> named = plain_named();
    std::vector<uint8_t> named_sized = named;
    named_sized.resize(header + block, 0x5A);   // a plain image that happens to fit the layout
    // Half a mark is no mark: each of the two bytes alone.
    std::vector<uint8_t> first_mark_only = neither, second_mark_only = neither;
    first_mark_only[8] = 0xAA;
    second_mark_only[9] = 0xBB;

    struct row {
        const char* name;
        std::vector<uint8_t> file;
        bool interleaved;
        const char* why;
    };
    const row rows[] = {
        {"game.bin", interleave(named, true), true, "the header's marks, whatever the name"},
        {"game.md", interleave(named, false), true, "SEGA at 0x100 once de-interleaved"},
        {"game.gen", interleave(plain_named(0x101), false), true, "SEGA at 0x101 once de-interleaved"},
        {"game.smd", named_sized, false, "a plain image named .smd: SEGA at 0x100 as it is"},
        {"game.SMD", plain_named(0x101), false, "a plain image with ' SEGA'"},
        {"game.smd", neither, true, "neither: the name and a size that fits"},
        {"game.sMd", neither, true, "neither: the name in any case"},
        {".smd", neither, true, "neither: the name alone"},
        {"game.smd", neither_odd_size, false, "neither: the size does not fit"},
        {"game.bin", neither, false, "neither, and another name"},
        {"game.bin", first_mark_only, false, "0xAA at 8 without 0xBB at 9"},
        {"game.bin", second_mark_only, false, "0xBB at 9 without 0xAA at 8"},
        {"game.smd2", neither, false, "neither, and .smd2"},
        {"gamesmd", neither, false, "neither, and no dot"},
        {"game_smd", neither, false, "neither, and no dot"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + ": " + r.why);
        const std::string path = write(r.name, r.file);
        rom_file_layout layout;
        ASSERT_EQ(classify_rom_image(path.c_str(), layout), 0);
        EXPECT_EQ(layout.interleaved, r.interleaved);
        bool ok = false;
        const std::vector<uint8_t> image = read(path, ok);
        ASSERT_TRUE(ok);
        if (!r.interleaved) {
            EXPECT_EQ(image, r.file);
        } else if (r.file.size() == neither.size() && r.file == neither) {
            ASSERT_EQ(image.size(), static_cast<size_t>(block));
            EXPECT_EQ(image[0], 0x22);
            EXPECT_EQ(image[1], 0x11);
            EXPECT_EQ(image[block - 2], 0x22);
            EXPECT_EQ(image[block - 1], 0x11);
        } else {
            ASSERT_EQ(image.size(), static_cast<size_t>(block));
            EXPECT_EQ(image[0x100] == 'S' || image[0x101] == 'S', true);
        }
    }
}

TEST_F(rom_files, the_three_letters_alone_are_a_plain_path) {
    std::vector<uint8_t> file(header + block, 0x5A);
    write("smd", file);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const int32_t size = read_rom_image("smd", nullptr);
    fs::current_path(old);
    EXPECT_EQ(size, header + block);
}

TEST_F(rom_files, interleaved_blocks_and_a_trailing_part) {
    std::vector<uint8_t> file(header, 0xFF);
    file[8] = 0xAA, file[9] = 0xBB;
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> b(block);
        for (int j = 0; j < block / 2; ++j) {
            b[j] = static_cast<uint8_t>(k * 16 + 1);               // odd image bytes
            b[block / 2 + j] = static_cast<uint8_t>(j & 0x7F);     // even image bytes
        }
        file.insert(file.end(), b.begin(), b.end());
    }
    file.insert(file.end(), 100, 0xF0);   // not a whole block: never read
    const std::string path = write("three.bin", file);
    rom_file_layout layout;
    ASSERT_EQ(classify_rom_image(path.c_str(), layout), 0);
    EXPECT_TRUE(layout.interleaved);
    EXPECT_EQ(layout.ignored_bytes, 100);
    bool ok = false;
    const std::vector<uint8_t> image = read(path, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(image.size(), 49152u);
    for (int k = 0; k < 3; ++k) {
        const uint8_t* p = image.data() + k * block;
        EXPECT_EQ(p[0], 0x00) << k;
        EXPECT_EQ(p[1], k * 16 + 1) << k;
        EXPECT_EQ(p[2 * 0x123], 0x23) << k;
        EXPECT_EQ(p[2 * 0x123 + 1], k * 16 + 1) << k;
    }
    for (uint8_t v : image) ASSERT_NE(v, 0xF0);
}

TEST_F(rom_files, failures_and_empty_images) {
    struct row { const char* name; int32_t bytes; bool marks; int32_t size; };
    const row rows[] = {
        {"empty.bin", 0, false, 0},                      // plain and empty: size 0
        {"header_only.smd", header, false, 0},           // interleaved by its name: no whole block
        {"short_block.bin", header + block - 1, true, 0},
        {"short_header.smd", header - 1, false, header - 1},   // too short to be interleaved: plain
        {"nothing.smd", 0, false, 0},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> content(static_cast<size_t>(r.bytes), 0x33);
        if (r.marks) content[8] = 0xAA, content[9] = 0xBB;
        const std::string path = write(r.name, content);
        EXPECT_EQ(read_rom_image(path.c_str(), nullptr), r.size) << r.name;
        if (r.size == 0) {
            uint8_t guard = 0xEE;
            EXPECT_EQ(read_rom_image(path.c_str(), &guard), 0) << r.name;
            EXPECT_EQ(guard, 0xEE) << r.name;
        }
    }
    EXPECT_EQ(read_rom_image(nullptr, nullptr), -1);
    const std::string missing = (dir / "missing.bin").string();
    uint8_t buffer[4];
    EXPECT_EQ(read_rom_image(missing.c_str(), nullptr), -1);
    EXPECT_EQ(read_rom_image(missing.c_str(), buffer), -1);
    const std::string missing_smd = (dir / "missing.smd").string();
    EXPECT_EQ(read_rom_image(missing_smd.c_str(), nullptr), -1);
    rom_file_layout layout;
    EXPECT_EQ(classify_rom_image(missing_smd.c_str(), layout), -1);
    EXPECT_EQ(read_raw_image(dir.c_str(), nullptr), -1);   // a directory cannot be measured
}

// A file that reports a page but yields a few bytes (sysfs): a fill is a failure, not a success
// with bytes that were never read.
TEST_F(rom_files, a_short_read_fails) {
    const char* sys_file = "/sys/devices/system/cpu/online";
    const int32_t size = read_raw_image(sys_file, nullptr);
    if (size <= 0) GTEST_SKIP() << "no " << sys_file;
    std::FILE* f = std::fopen(sys_file, "rb");
    std::vector<uint8_t> probe(static_cast<size_t>(size));
    const size_t got = std::fread(probe.data(), 1, probe.size(), f);
    std::fclose(f);
    if (got >= probe.size()) GTEST_SKIP() << "reads whole here";
    EXPECT_EQ(read_raw_image(sys_file, probe.data()), -1);
}

// A file that changed size since the size query (the caller says how big its buffer is) is never
// read into that buffer: a grown file would write past it, a shrunk one would leave part unread.
TEST_F(rom_files, a_fill_for_another_size_fails) {
    std::vector<uint8_t> image(header + 2 * block, 0x5A);
    for (const char* name : {"sized.bin", "sized.smd"}) {
        image[8] = name == std::string("sized.smd") ? 0xAA : 0x5A;   // plain, then interleaved
        image[9] = name == std::string("sized.smd") ? 0xBB : 0x5A;
        const std::string path = write(name, image);
        const int32_t size = read_rom_image(path.c_str(), nullptr);
        ASSERT_GT(size, 0) << name;
        std::vector<uint8_t> buffer(static_cast<size_t>(size) + block);
        EXPECT_EQ(read_rom_image(path.c_str(), buffer.data(), size), 0) << name;
        EXPECT_EQ(read_rom_image(path.c_str(), buffer.data(), size - 1), -1) << name << ": grown";
        EXPECT_EQ(read_rom_image(path.c_str(), buffer.data(), size + block), -1) << name << ": shrunk";
    }
}

// ---- load_rom: the file into a machine ----------------------------------------------------------

void write_file(const fs::path& path, const uint8_t* data, size_t length) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (length > 0) {
        ASSERT_EQ(std::fwrite(data, 1, length, f), length);
    }
    std::fclose(f);
}

std::vector<std::string> shown;
void record(void*, const char* text, const char* caption) { shown.push_back(std::string(caption) + ": " + text); }

TEST_F(rom_files, load_rom_reads_both_layouts_and_keeps_the_path) {
    auto m = std::make_unique<machine>();
    std::unique_ptr<uint8_t[]> plain(vector_image(0x200));
    write_file(dir / "game.bin", plain.get(), 0x200);
    const std::string path = (dir / "game.bin").string();
    ASSERT_EQ(load_rom(*m, path.c_str()), 0);
    EXPECT_STREQ(m->rom_path, path.c_str());
    EXPECT_EQ(m->rom_size, 0x200);
    EXPECT_EQ(m->m68k.context().pc, 0x200u);
    EXPECT_EQ(m->m68k_read_word(0x10), 0x1011u);

    // Interleaved: odd bytes first, then even bytes, in each 16 KB block.
    std::unique_ptr<uint8_t[]> smd(new uint8_t[512 + 16384]());
    smd[512 + 0] = 0xFF;          // image byte 1
    smd[512 + 8192 + 0] = 0x00;   // image byte 0
    smd[512 + 1] = 0x00;          // image byte 3: SP 0x00FF0000
    smd[512 + 3] = 0x04;          // image byte 7: PC 0x00000004
    write_file(dir / "game.SMD", smd.get(), 512 + 16384);
    const std::string smd_path = (dir / "game.SMD").string();
    ASSERT_EQ(load_rom(*m, smd_path.c_str()), 0);
    EXPECT_EQ(m->rom_size, 16384);
    EXPECT_EQ(m->m68k.context().areg[7], 0x00FF0000u);
    EXPECT_EQ(m->m68k.context().pc, 0x4u);
    EXPECT_STREQ(m->rom_path, smd_path.c_str());
}

TEST_F(rom_files, load_rom_failures_keep_the_previous_rom) {
    auto m = std::make_unique<machine>();
    std::unique_ptr<uint8_t[]> plain(vector_image(0x40));
    write_file(dir / "good.bin", plain.get(), 0x40);
    write_file(dir / "empty.bin", nullptr, 0);
    std::unique_ptr<uint8_t[]> header(new uint8_t[512 + 100]());
    header[8] = 0xAA, header[9] = 0xBB;   // interleaved by its marks
    write_file(dir / "short.bin", header.get(), 512 + 100);
    const std::string good = (dir / "good.bin").string();
    ASSERT_EQ(load_rom(*m, good.c_str()), 0);
    uint8_t* rom = m->rom;

    const std::string bad[] = {
        (dir / "missing.bin").string(),
        (dir / "empty.bin").string(),      // size 0
        (dir / "short.bin").string(),      // interleaved, less than one block
        dir.string(),                      // a directory
    };
    for (const std::string& path : bad) {
        EXPECT_EQ(load_rom(*m, path.c_str()), 1) << path;
        EXPECT_EQ(m->rom, rom) << path;
        EXPECT_EQ(m->rom_size, 0x40) << path;
        EXPECT_STREQ(m->rom_path, good.c_str()) << path;
    }
    EXPECT_EQ(load_rom(*m, nullptr), 1);
}

// A file that reports more bytes than it yields (sysfs files report a page): the bytes that were
// never read must not become the cartridge.
TEST_F(rom_files, load_rom_refuses_a_short_read) {
    const char* sys_file = "/sys/devices/system/cpu/online";
    std::FILE* f = std::fopen(sys_file, "rb");
    if (f == nullptr) GTEST_SKIP() << "no " << sys_file;
    std::fseek(f, 0, SEEK_END);
    const long reported = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    char buffer[8192];
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    if (reported <= 0 || static_cast<size_t>(reported) <= got) GTEST_SKIP() << "reads whole here";

    auto m = std::make_unique<machine>();
    EXPECT_EQ(load_rom(*m, sys_file), 1);
    EXPECT_EQ(m->rom, nullptr);
    EXPECT_EQ(m->rom_size, 0);
    EXPECT_EQ(m->rom_path[0], '\0');
}

TEST_F(rom_files, load_rom_keeps_the_whole_of_a_long_path) {
    fs::path deep = dir;
    while (deep.string().size() < 300) deep /= std::string(60, 'd');
    fs::create_directories(deep);
    std::unique_ptr<uint8_t[]> plain(vector_image(0x40));
    write_file(deep / "game.bin", plain.get(), 0x40);
    const std::string path = (deep / "game.bin").string();
    ASSERT_GT(path.size(), 255u);

    auto m = std::make_unique<machine>();
    ASSERT_EQ(load_rom(*m, path.c_str()), 0);
    EXPECT_EQ(std::string(m->rom_path), path) << "the save files' names come from it";
}

// An interleaved image with an incomplete last block loads without it, and says so.
TEST_F(rom_files, load_rom_names_an_incomplete_last_block) {
    std::vector<uint8_t> image(2 * block, 0);
    std::unique_ptr<uint8_t[]> vectors(vector_image(8));
    std::copy(vectors.get(), vectors.get() + 8, image.begin());
    std::vector<uint8_t> file = interleave(image, true);
    file.push_back(0x77);   // as a 4 MB + 1 image would end
    const std::string path = write("odd.bin", file);
    shown.clear();
    message_output recorded(record, nullptr);
    auto m = std::make_unique<machine>();
    const int result = load_rom(*m, path.c_str(), &recorded);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(m->rom_size, 2 * block);
    EXPECT_EQ(m->m68k.context().pc, 0x200u);
    EXPECT_EQ(shown, std::vector<std::string>{"Vorn Rom Load Warning: The last 1 bytes of '" + path +
                                              "' are not a whole 16 KB block and were ignored\n"});
}

TEST(swap_bytes_fn, exchanges_whole_pairs_only) {
    struct row { std::vector<uint8_t> in; int32_t length; std::vector<uint8_t> out; };
    const row rows[] = {
        {{1, 2, 3, 4, 5}, 5, {2, 1, 4, 3, 5}},
        {{1, 2, 3, 4}, 4, {2, 1, 4, 3}},
        {{1, 2, 3, 4}, 3, {2, 1, 3, 4}},
        {{1, 2}, 0, {1, 2}},
        {{1, 2}, -2, {1, 2}},
        {{9}, 1, {9}},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> data = r.in;
        EXPECT_EQ(swap_bytes(data.data(), r.length), 0);
        EXPECT_EQ(data, r.out) << r.length;
    }
}

}  // namespace
