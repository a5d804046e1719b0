#include "frontend/rom_image.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "frontend/messages.h"
#include "frontend/safe_file.h"

namespace {

// Closes the file on every path out of a reader.
struct file_closer {
    // unique_ptr skips its deleter when it holds null, so fclose never receives the null stream of
    // a failed fopen.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Opens the file and measures it; -1 when it cannot be opened or measured. Files of 2 GB or more
// cannot be held (sizes are signed 32-bit) and count as unreadable.
// A pipe, a device or a folder is no image: it is refused without waiting on it.
long open_and_measure(const char* path, file_handle& file) {
    file.reset(open_regular_stream(path, nullptr));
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
    // tolower is undefined for negative values other than EOF, which a non-ASCII path byte can be
    // where char is signed; hence the casts.
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 's' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'm' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'd';
}

// The console's name stands at 0x100 of a cartridge, some with a space before it.
constexpr uint32_t name_at = 0x100;
constexpr char console_name[] = "SEGA";
constexpr size_t name_span = 5;   // "SEGA" at 0x100 or at 0x101

// Looks at five bytes, at[0] to at[4], so the caller must have name_span bytes there.
bool names_the_console(const uint8_t* at) {
    return std::memcmp(at, console_name, 4) == 0 || std::memcmp(at + 1, console_name, 4) == 0;
}

const char warning_caption[] = "Vorn Rom Load Warning";
const char warning_format[] = "The last %ld bytes of '%s' are not a whole 16 KB block and were ignored\n";

}  // namespace

int classify_rom_image(const char* path, rom_file_layout& layout) {
    layout = rom_file_layout{};
    if (!path) return -1;
    file_handle file;
    const long length = open_and_measure(path, file);
    if (length < 0) return -1;
    // The header and the first block are all the tests look at.
    uint8_t head[smd_header_bytes + smd_block_bytes];
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    classify_rom_bytes(head, got, length, path, layout);
    return 0;
}

void classify_rom_bytes(const uint8_t* head, size_t got, long length, const char* name, rom_file_layout& layout) {
    layout = rom_file_layout{};
    if (!head) got = 0;
    const bool plain_named = got >= name_at + name_span && names_the_console(head + name_at);
    const bool marked = got >= smd_header_bytes && head[8] == 0xAA && head[9] == 0xBB;
    bool deinterleaved_named = false;
    if (got >= static_cast<size_t>(smd_header_bytes + smd_half_block) + name_at / 2 + name_span) {
        uint8_t console[name_span];
        for (uint32_t i = 0; i < name_span; ++i) {
            const uint32_t image_byte = name_at + i;
            console[i] = image_byte & 1 ? head[smd_header_bytes + image_byte / 2]
                                        : head[smd_header_bytes + smd_half_block + image_byte / 2];
        }
        deinterleaved_named = names_the_console(console);
    }
    const bool sized_by_name = name && ends_in_smd(name) && length >= smd_header_bytes &&
                               (length - smd_header_bytes) % smd_block_bytes == 0;
    layout.interleaved = !plain_named && (marked || deinterleaved_named || sized_by_name);
    if (layout.interleaved && length >= smd_header_bytes)
        layout.ignored_bytes = static_cast<int32_t>((length - smd_header_bytes) % smd_block_bytes);
}

int32_t read_rom_image(const char* path, uint8_t* buffer, int32_t buffer_bytes) {
    rom_file_layout layout;
    if (classify_rom_image(path, layout) != 0) return -1;
    return layout.interleaved ? read_smd_image(path, buffer, buffer_bytes)
                              : read_raw_image(path, buffer, buffer_bytes);
}

int load_rom(machine& m, const char* path, message_output* messages) {
    if (path == nullptr) return 1;
    rom_file_layout layout;
    if (classify_rom_image(path, layout) != 0) return 1;
    const int32_t size = layout.interleaved ? read_smd_image(path, nullptr) : read_raw_image(path, nullptr);
    if (size <= 0) return 1;
    uint8_t* buffer = new (std::nothrow) uint8_t[size];
    if (buffer == nullptr) return 1;
    // A file that could not be read whole never becomes the cartridge: the machine keeps its ROM.
    const int32_t filled = layout.interleaved ? read_smd_image(path, buffer, size) : read_raw_image(path, buffer, size);
    if (filled != 0) {
        delete[] buffer;
        return 1;
    }
    // A path that opened fits: no path the system opens is longer than PATH_MAX.
    std::snprintf(m.rom_path, sizeof m.rom_path, "%s", path);
    if (m.attach_rom(buffer, size) != 0) {
        delete[] buffer;
        return 1;
    }
    if (layout.ignored_bytes > 0) {
        message_output to_standard_error;
        (messages ? *messages : to_standard_error)
            .show_formatted(warning_caption, warning_format, static_cast<long>(layout.ignored_bytes), path);
    }
    return 0;
}

int32_t read_raw_image(const char* path, uint8_t* buffer, int32_t buffer_bytes) {
    file_handle file;
    long length = open_and_measure(path, file);
    if (length < 0) return -1;
    if (!buffer) return static_cast<int32_t>(length);
    // With rom_buffer_unsized this check is skipped, and the caller must itself ensure that the
    // buffer holds the whole image.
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
    // The division drops an incomplete last block: 33380 bytes less the header leave 32868, which
    // is 2 blocks and 100 bytes not read.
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
        // Pairs the two halves: work[0] goes to out[1] and work[8192] to out[0], then work[1] to
        // out[3] and work[8193] to out[2].
        for (long j = 0; j < smd_half_block; ++j) {
            out[2 * j + 1] = work[j];
            out[2 * j] = work[smd_half_block + j];
        }
        out += smd_block_bytes;
    }
    return 0;
}
