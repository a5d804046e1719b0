// Tiny cartridges for the front end's tests, and a scratch directory to run them in.
//
// The counting cartridge: moveq #0,d0 / loop: addq.l #1,d0 / bra.s loop. D0 counts up for as long
// as frames run and starts again from 0 after a reset, so a test can see both.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> counting_cartridge() {
    std::vector<uint8_t> image(0x400, 0);
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    put32(0, 0x00FFFE00);                                        // stack pointer
    for (size_t vector = 4; vector < 0x100; vector += 4) put32(vector, 0x200);   // every vector: start
    const uint8_t program[] = {0x70, 0x00, 0x52, 0x80, 0x60, 0xFC};
    std::copy(std::begin(program), std::end(program), image.begin() + 0x200);
    return image;
}

// A cartridge that asks for the 30-row mode and paints the backdrop white, then loops: on a PAL
// console every one of the 240 lines is white, on an NTSC one the 224 lines there are.
inline std::vector<uint8_t> thirty_row_cartridge() {
    std::vector<uint8_t> image = counting_cartridge();
    const uint16_t program[] = {
        0x46FC, 0x2700,                           // move.w #0x2700,sr
        0x33FC, 0x8004, 0x00C0, 0x0004,           // move.w #0x8004,0xC00004: no line interrupt
        0x33FC, 0x814C, 0x00C0, 0x0004,           // move.w #0x814C,0xC00004: display on, mode 5, 30 rows
        0x33FC, 0x8700, 0x00C0, 0x0004,           // move.w #0x8700,0xC00004: backdrop colour 0 of line 0
        0x23FC, 0xC000, 0x0000, 0x00C0, 0x0004,   // move.l #0xC0000000,0xC00004: CRAM from 0
        0x33FC, 0x0EEE, 0x00C0, 0x0000,           // move.w #0x0EEE,0xC00000: white
        0x60FE,                                   // bra.s *
    };
    for (size_t i = 0; i < std::size(program); ++i) {
        image[0x200 + 2 * i] = static_cast<uint8_t>(program[i] >> 8);
        image[0x200 + 2 * i + 1] = static_cast<uint8_t>(program[i]);
    }
    return image;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The same image in the interleaved layout: a 512-byte header, then 16 KB blocks holding the odd
// bytes of their part of the image, then its even bytes.
inline std::vector<uint8_t> interleaved(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> padded(plain);
    padded.resize((plain.size() + 16383) / 16384 * 16384, 0);
    std::vector<uint8_t> file(512, 0);
    for (size_t block = 0; block < padded.size(); block += 16384) {
        for (size_t j = 0; j < 8192; ++j) file.push_back(padded[block + 2 * j + 1]);
        for (size_t j = 0; j < 8192; ++j) file.push_back(padded[block + 2 * j]);
    }
    return file;
}

// A fresh current directory for one test, removed afterwards.
class scratch_directory {
public:
    scratch_directory() {
        char pattern[] = "/tmp/vorn-frontend-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        path_ = made;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~scratch_directory() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
