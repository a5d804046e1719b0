#include "frontend/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "frontend/messages.h"
#include "machine/swap_bytes.h"

namespace {

const char save_failed_caption[] = "Vorn Couldn't Save State";
const char save_failed_format[] = "Couldn't save to '%s'\nTry making a directory called 'save'\n";
const char load_failed_caption[] = "Vorn Couldn't Load State";
const char load_failed_format[] = "Couldn't load from '%s'\n";
const char save_directory[] = "save";

// Offsets in the file.
constexpr size_t header_at = 0;
constexpr size_t dreg_at = 128;
constexpr size_t areg_at = 160;
constexpr size_t pc_at = 200;
constexpr size_t sr_at = 208;
constexpr size_t stopped_at = 210;
constexpr size_t spare_at = 211;
constexpr size_t vdp_regs_at = 250;
constexpr size_t cram_at = 274;
constexpr size_t vsram_at = 402;
constexpr size_t z80_ram_at = 1140;
constexpr size_t work_ram_at = 9336;
constexpr size_t vram_at = 74872;
constexpr size_t ym2612_at = 0x1E4;   // the YM2612's registers: part I, then part II, by address

constexpr size_t vdp_regs_held = 24;
constexpr size_t vsram_bytes_held = 80;
constexpr size_t z80_ram_bytes_held = 8192;
constexpr size_t work_ram_bytes = 0x10000;

constexpr uint8_t header[8] = {'G', 'S', 'T', 0, 0, 0, 0xE0, 0x40};

static_assert(vram_at + vdp_vram_bytes == state_file_bytes);

// One image for every save and load: built whole before a write, read whole before it is applied.
uint8_t state_image[state_file_bytes];

// Room for the longest base name: rom_path holds at most 255 characters.
char base_name[256];

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Copies a memory held in one word order to the other (exchanging the bytes of every word).
void copy_exchanged(uint8_t* to, const uint8_t* from, size_t bytes) {
    std::memcpy(to, from, bytes);
    swap_bytes(to, static_cast<int32_t>(bytes));
}

// "save/", 8 characters and ".gsx" fit with room to spare; the temporary name adds ".tmp".
constexpr size_t file_name_bytes = 64;

// Writes the image to a new file at path and makes it durable. 0, or 1 (the file may exist).
int write_new_file(const char* path, const machine& m, state_writer writer, bool& created) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    created = true;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return 1;
    }
    int result = save_state(file, m, writer);
    if (result == 0 && (std::fflush(file) != 0 || ::fsync(fd) != 0)) result = 1;
    if (std::fclose(file) != 0) result = 1;
    return result;
}

// Makes a rename in the save directory durable; a directory that cannot be synced is no failure.
void sync_save_directory() {
    int fd = ::open(save_directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

size_t write_state_bytes(const void* data, size_t size, std::FILE* file) {
    return std::fwrite(data, 1, size, file);
}

const char* state_base_name(const char* path) {
    if (!path) path = "";
    size_t length = std::strlen(path);
    size_t start = 0;
    for (size_t i = length; i-- > 1;) {
        if (path[i] == '/' || path[i] == '\\') {
            start = i + 1;
            break;
        }
    }
    size_t end = start;
    while (end < length && path[end] != '.' && end - start < sizeof base_name - 1) ++end;
    std::memcpy(base_name, path + start, end - start);
    base_name[end - start] = '\0';
    return base_name;
}

int state_file_name(const char* rom_path, char* name, size_t size) {
    std::snprintf(name, size, "%s/%.8s.gsx", save_directory, state_base_name(rom_path));
    return 0;
}

int save_state(uint8_t* image, const machine& m) {
    const m68k_context& ctx = m.m68k_ctx;
    const class vdp& v = m.vdp;
    std::memset(image, 0, state_file_bytes);
    std::memcpy(image + header_at, header, sizeof header);
    for (int i = 0; i < 8; ++i) {
        put32(image + dreg_at + 4 * i, ctx.dreg[i]);
        put32(image + areg_at + 4 * i, ctx.areg[i]);
    }
    put32(image + pc_at, ctx.pc);
    image[sr_at] = static_cast<uint8_t>(ctx.sr);
    image[sr_at + 1] = static_cast<uint8_t>(ctx.sr >> 8);
    image[stopped_at] = ctx.stopped;
    image[spare_at] = ctx.spare;
    std::memcpy(image + ym2612_at, m.sound.ym.register_image(), ym_register_image_bytes);
    std::memcpy(image + vdp_regs_at, v.regs, vdp_regs_held);
    copy_exchanged(image + cram_at, v.cram, vdp_cram_bytes);
    copy_exchanged(image + vsram_at, v.vsram, vsram_bytes_held);
    std::memcpy(image + z80_ram_at, m.z80_ram, z80_ram_bytes_held);
    copy_exchanged(image + work_ram_at, m.m68k_ram, work_ram_bytes);
    std::memcpy(image + vram_at, v.vram, vdp_vram_bytes);
    return 0;
}

int save_state(std::FILE* file, const machine& m, state_writer writer) {
    if (!file || !writer) return 1;
    save_state(state_image, m);
    return writer(state_image, state_file_bytes, file) == state_file_bytes ? 0 : 1;
}

int load_state(const uint8_t* image, size_t length, machine& m) {
    if (!image || length < state_file_bytes) return 1;
    m68k_context& ctx = m.m68k_ctx;
    class vdp& v = m.vdp;
    for (int i = 0; i < 8; ++i) {
        ctx.dreg[i] = get32(image + dreg_at + 4 * i);
        ctx.areg[i] = get32(image + areg_at + 4 * i);
    }
    ctx.pc = get32(image + pc_at);
    ctx.sr = static_cast<uint16_t>(image[sr_at] | image[sr_at + 1] << 8);
    ctx.stopped = image[stopped_at];
    ctx.spare = image[spare_at];
    m.sound.ym.load_register_image(image + ym2612_at);   // every slot keyed off
    m.sound.psg.reset();                                 // the file holds nothing of the PSG
    std::memcpy(v.regs, image + vdp_regs_at, vdp_regs_held);
    copy_exchanged(v.cram, image + cram_at, vdp_cram_bytes);
    copy_exchanged(v.vsram, image + vsram_at, vsram_bytes_held);
    std::memcpy(m.z80_ram, image + z80_ram_at, z80_ram_bytes_held);
    copy_exchanged(m.m68k_ram, image + work_ram_at, work_ram_bytes);
    std::memcpy(v.vram, image + vram_at, vdp_vram_bytes);
    return 0;
}

int load_state(std::FILE* file, machine& m) {
    if (!file) return 1;
    size_t got = std::fread(state_image, 1, state_file_bytes, file);
    return load_state(state_image, got, m);
}

int save_state_file(const machine& m, state_writer writer) {
    char name[file_name_bytes];
    char temporary[file_name_bytes + 8];
    state_file_name(m.rom_path, name, sizeof name);
    std::snprintf(temporary, sizeof temporary, "%s.tmp", name);
    bool created = false;
    int result = write_new_file(temporary, m, writer, created);
    if (result == 0 && std::rename(temporary, name) != 0) result = 1;
    if (result != 0) {
        if (created) ::unlink(temporary);
        show_formatted_message(save_failed_caption, save_failed_format, name);
        return 1;
    }
    sync_save_directory();
    return 0;
}

int load_state_file(int show_errors, machine& m) {
    char name[file_name_bytes];
    state_file_name(m.rom_path, name, sizeof name);
    int result = 1;
    if (std::FILE* file = std::fopen(name, "rb")) {
        result = load_state(file, m);
        std::fclose(file);
    }
    if (result != 0 && show_errors) show_formatted_message(load_failed_caption, load_failed_format, name);
    return result;
}
