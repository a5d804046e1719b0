// make-smd IMAGE OUT.smd: writes a plain cartridge image in the interleaved layout: a 512-byte header,
// then 16 KB blocks in which block byte j is image byte 2j + 1 and block byte 8192 + j is image byte
// 2j. The image is padded with zeros to a whole number of blocks. The header holds the block count
// (byte 0, at most 255), 0x03 at byte 1 and the marks 0xAA 0xBB at 8 and 9, by which readers know the
// layout. The file is written whole or not at all (write_file_safely).
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "frontend/rom_image.h"
#include "frontend/safe_file.h"

namespace {

constexpr size_t header_bytes = smd_header_bytes;
constexpr size_t block_bytes = smd_block_bytes;
constexpr size_t half_block = smd_half_block;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

bool read_whole(const char* path, std::vector<unsigned char>& data) {
    file_handle file(std::fopen(path, "rb"));
    if (!file) return false;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) data.insert(data.end(), chunk, chunk + n);
    return !std::ferror(file.get());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-smd IMAGE OUT.smd\n");
        return 2;
    }
    std::vector<unsigned char> image;
    if (!read_whole(argv[1], image)) {
        std::fprintf(stderr, "make-smd: cannot read '%s'\n", argv[1]);
        return 1;
    }
    if (image.empty()) {
        std::fprintf(stderr, "make-smd: '%s' is empty\n", argv[1]);
        return 1;
    }
    size_t blocks = (image.size() + block_bytes - 1) / block_bytes;
    image.resize(blocks * block_bytes, 0);

    std::vector<unsigned char> out(header_bytes + image.size(), 0);
    out[0] = static_cast<unsigned char>(blocks > 255 ? 255 : blocks);
    out[1] = 0x03;
    out[8] = 0xAA;
    out[9] = 0xBB;
    for (size_t k = 0; k < blocks; ++k) {
        const unsigned char* in = image.data() + k * block_bytes;
        unsigned char* block = out.data() + header_bytes + k * block_bytes;
        for (size_t j = 0; j < half_block; ++j) {
            block[j] = in[2 * j + 1];
            block[half_block + j] = in[2 * j];
        }
    }

    safe_file_error error;
    if (write_file_safely(argv[2], out.data(), out.size(), &error) != 0) {
        std::fprintf(stderr, "make-smd: cannot write '%s': %s\n", argv[2], error.text);
        return 1;
    }
    return 0;
}
