// The cartridge file readers and load_rom on arbitrary file contents. The first input byte picks the
// file's name (ending in .smd in several cases, or not); the rest is the file. Each run checks the
// readers against a reference of its own: the layout as the content tells it (the header's marks,
// "SEGA" at 0x100 or 0x101 as it is or once de-interleaved, and only then the name with a size that
// fits), a plain image being the file itself and an interleaved one (length - 512) / 16384 whole
// blocks, de-interleaved; and load_rom takes the image or keeps the ROM it had.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/messages.h"
#include "frontend/rom_image.h"
#include "fuzz/fuzz_support.h"
#include "machine/machine.h"

const char* const fuzz::target_name = "rom_fuzz";
using fuzz::check;

namespace {

struct file_name {
    const char* name;
    bool smd_name;   // ends in .smd, in any case
};

constexpr file_name names[] = {
    {"rom.smd", true},  {"ROM.SMD", true},   {"rom.sMd", true}, {"x.SmD", true},  {".smd", true},
    {"rom.bin", false}, {"rom.smd2", false}, {"rom.md", false}, {"smd", false},   {"rom.smd.", false},
    {"rom_smd", false}, {"rom.sm", false},
};

bool sega_at(const uint8_t* p) {
    return std::memcmp(p, "SEGA", 4) == 0 || std::memcmp(p + 1, "SEGA", 4) == 0;
}

bool reads_interleaved(const uint8_t* file, size_t length, bool smd_name) {
    if (length >= 0x105 && sega_at(file + 0x100)) return false;
    if (length >= 512 && file[8] == 0xAA && file[9] == 0xBB) return true;
    if (length >= 512 + 8192 + 0x85) {
        uint8_t name[5];
        for (size_t i = 0; i < 5; ++i) {
            const size_t at = 0x100 + i;
            name[i] = at & 1 ? file[512 + at / 2] : file[512 + 8192 + at / 2];
        }
        if (sega_at(name)) return true;
    }
    return smd_name && length >= 512 && (length - 512) % 16384 == 0;
}
constexpr size_t name_count = sizeof names / sizeof names[0];

std::string directory;

void remove_directory() {
    for (const file_name& n : names) std::remove((directory + "/" + n.name).c_str());
    ::rmdir(directory.c_str());
}

// The image a reader must produce, in 68000 order; false when the reader must fail.
bool expected_image(const uint8_t* file, size_t length, bool interleaved, std::vector<uint8_t>& image) {
    image.clear();
    if (!interleaved) {
        image.assign(file, file + length);
        return true;
    }
    if (length < 512) return false;
    const size_t blocks = (length - 512) / 16384;
    image.resize(blocks * 16384);
    for (size_t k = 0; k < blocks; ++k) {
        const uint8_t* block = file + 512 + k * 16384;
        for (size_t j = 0; j < 8192; ++j) {
            image[k * 16384 + 2 * j + 1] = block[j];
            image[k * 16384 + 2 * j] = block[8192 + j];
        }
    }
    return true;
}

void drop_message(void*, const char*, const char*) {}

machine* fuzzed = nullptr;   // the target's own machine, built once for every input
message_output* dropped = nullptr;   // load_rom's warning about a last incomplete block goes nowhere

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dropped = new message_output(drop_message, nullptr);
    fuzzed = new machine;
    char pattern[] = "/tmp/vorn-rom-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    directory = pattern;
    std::atexit(remove_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (directory.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
    if (size == 0) return 0;
    const file_name& n = names[data[0] % name_count];
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    const std::string path = directory + "/" + n.name;

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (length) std::fwrite(file, 1, length, f);
    std::fclose(f);

    std::vector<uint8_t> want;
    const bool readable = expected_image(file, length, reads_interleaved(file, length, n.smd_name), want);
    const int32_t reported = read_rom_image(path.c_str(), nullptr);
    check(reported == (readable ? static_cast<int32_t>(want.size()) : -1), "size query");
    if (readable && !want.empty()) {
        // Exactly the reported size, so that a reader writing past it is caught.
        std::vector<uint8_t> got(want.size());
        check(read_rom_image(path.c_str(), got.data()) == 0, "read");
        check(got == want, "image contents");
    }

    machine& m = *fuzzed;
    const uint8_t* old_rom = m.rom;
    const int32_t old_size = m.rom_size;
    const int result = load_rom(m, path.c_str(), dropped);
    if (readable && !want.empty()) {
        check(result == 0, "load_rom refused a readable image");
        check(m.rom_size == static_cast<int32_t>(want.size()), "rom_size");
        check(std::strcmp(m.rom_path, path.c_str()) == 0, "rom_path");
        swap_bytes(want.data(), static_cast<int32_t>(want.size()));
        check(std::memcmp(m.rom, want.data(), want.size()) == 0, "attached image");
    } else {
        check(result == 1, "load_rom took an unreadable image");
        check(m.rom == old_rom && m.rom_size == old_size, "load_rom lost the previous ROM");
    }
    return 0;
}
