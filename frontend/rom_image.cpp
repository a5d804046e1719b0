#include "frontend/rom_image.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Closes the file on every path out of a reader.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Opens the file and measures it; -1 when it cannot be opened or measured. Files of 2 GB or more
// cannot be held (sizes are signed 32-bit) and count as unreadable.
long open_and_measure(const char* path, file_handle& file) {
    file.reset(std::fopen(path, "rb"));
    if (!file) return -1;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    long length = std::ftell(file.get());
    if (length < 0 || length > INT32_MAX) return -1;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return -1;
    return length;
}

bool ends_in_smd(const char* path) {
    size_t n = std::strlen(path);
    if (n < 4) return false;
    const char* tail = path + n - 4;
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 's' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'm' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'd';
}

}  // namespace

int swap_bytes(uint8_t* data, int32_t length) {
    if (!data) return 0;
    for (int32_t i = 0; i + 1 < length; i += 2) {
        uint8_t t = data[i];
        data[i] = data[i + 1];
        data[i + 1] = t;
    }
    return 0;
}

int32_t read_rom_image(const char* path, uint8_t* buffer, int32_t buffer_bytes) {
    if (!path) return -1;
    return ends_in_smd(path) ? read_smd_image(path, buffer, buffer_bytes)
                             : read_raw_image(path, buffer, buffer_bytes);
}

int32_t read_raw_image(const char* path, uint8_t* buffer, int32_t buffer_bytes) {
    file_handle file;
    long length = open_and_measure(path, file);
    if (length < 0) return -1;
    if (!buffer) return static_cast<int32_t>(length);
    if (buffer_bytes != rom_buffer_unsized && length != buffer_bytes) return -1;
    // A short read is a failure: the caller must never see bytes that were not read.
    if (std::fread(buffer, 1, static_cast<size_t>(length), file.get()) != static_cast<size_t>(length))
        return -1;
    return 0;
}

int32_t read_smd_image(const char* path, uint8_t* buffer, int32_t buffer_bytes) {
    file_handle file;
    long length = open_and_measure(path, file);
    if (length < 0) return -1;
    uint8_t header[smd_header_bytes];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return -1;
    long blocks = (length - smd_header_bytes) / smd_block_bytes;
    if (!buffer) return static_cast<int32_t>(blocks * smd_block_bytes);
    if (buffer_bytes != rom_buffer_unsized && blocks * smd_block_bytes != buffer_bytes) return -1;

    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[smd_block_bytes]);
    if (!work) {
        std::fputs("out of mem\n", stdout);
        return -1;
    }
    uint8_t* out = buffer;
    for (long k = 0; k < blocks; ++k) {
        if (std::fread(work.get(), 1, smd_block_bytes, file.get()) != static_cast<size_t>(smd_block_bytes))
            return -1;
        for (long j = 0; j < smd_half_block; ++j) {
            out[2 * j + 1] = work[j];
            out[2 * j] = work[smd_half_block + j];
        }
        out += smd_block_bytes;
    }
    return 0;
}
