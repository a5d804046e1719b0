// The cartridge file readers (plain and interleaved layouts, chosen by the path) and swap_bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/rom_image.h"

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

TEST_F(rom_files, extension_chooses_the_layout) {
    std::vector<uint8_t> file(header, 0x00);
    const std::vector<uint8_t> b = smd_block(0x11, 0x22);
    file.insert(file.end(), b.begin(), b.end());

    struct row { const char* name; bool interleaved; };
    const row rows[] = {
        {"game.smd", true}, {"game.SMD", true}, {"game.sMd", true}, {".smd", true},
        {"game.smd2", false}, {"game.md", false}, {"game.bin", false}, {"gamesmd", false},
        {"game.smdx", false}, {"game_smd", false},
    };
    for (const row& r : rows) {
        const std::string path = write(r.name, file);
        bool ok = false;
        const std::vector<uint8_t> image = read(path, ok);
        ASSERT_TRUE(ok) << r.name;
        if (r.interleaved) {
            ASSERT_EQ(image.size(), static_cast<size_t>(block)) << r.name;
            EXPECT_EQ(image[0], 0x22) << r.name;
            EXPECT_EQ(image[1], 0x11) << r.name;
            EXPECT_EQ(image[block - 2], 0x22) << r.name;
            EXPECT_EQ(image[block - 1], 0x11) << r.name;
        } else {
            EXPECT_EQ(image, file) << r.name;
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
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> b(block);
        for (int j = 0; j < block / 2; ++j) {
            b[j] = static_cast<uint8_t>(k * 16 + 1);               // odd image bytes
            b[block / 2 + j] = static_cast<uint8_t>(j & 0x7F);     // even image bytes
        }
        file.insert(file.end(), b.begin(), b.end());
    }
    file.insert(file.end(), 100, 0xF0);   // not a whole block: never read
    const std::string path = write("three.smd", file);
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
    struct row { const char* name; int32_t bytes; int32_t size; };
    const row rows[] = {
        {"empty.bin", 0, 0},                    // plain and empty: size 0
        {"header_only.smd", header, 0},         // no whole block
        {"short_block.smd", header + block - 1, 0},
        {"short_header.smd", header - 1, -1},   // shorter than its header
        {"nothing.smd", 0, -1},
    };
    for (const row& r : rows) {
        const std::string path = write(r.name, std::vector<uint8_t>(static_cast<size_t>(r.bytes), 0x33));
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
        const std::string path = write(name, image);
        const int32_t size = read_rom_image(path.c_str(), nullptr);
        ASSERT_GT(size, 0) << name;
        std::vector<uint8_t> buffer(static_cast<size_t>(size) + block);
        EXPECT_EQ(read_rom_image(path.c_str(), buffer.data(), size), 0) << name;
        EXPECT_EQ(read_rom_image(path.c_str(), buffer.data(), size - 1), -1) << name << ": grown";
        EXPECT_EQ(read_rom_image(path.c_str(), buffer.data(), size + block), -1) << name << ": shrunk";
    }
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
