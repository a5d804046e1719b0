#include "frontend/state_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/messages.h"
#include "machine/snapshot.h"
#include "machine/swap_bytes.h"

namespace {

const char save_failed_caption[] = "Vorn Couldn't Save State";
const char save_no_folder_format[] = "Couldn't save to '%s'\nTry making a directory called '%s'\n";
const char save_failed_format[] = "Couldn't save to '%s'\n%s\n";
const char load_failed_caption[] = "Vorn Couldn't Load State";
const char load_failed_format[] = "Couldn't load from '%s'\n";
const char load_refused_format[] = "Couldn't load from '%s'\nIt holds the state of another cartridge\n";
const char default_save_dir[] = "save";

// Offsets in the file.
constexpr size_t header_at = 0;
constexpr size_t mark_at = 64;
constexpr size_t dreg_at = 128;
constexpr size_t areg_at = 160;
constexpr size_t pc_at = 200;
constexpr size_t sr_at = 208;
constexpr size_t stopped_at = 210;
constexpr size_t spare_at = 211;
constexpr size_t vdp_regs_at = 250;
constexpr size_t cram_at = 274;
constexpr size_t vsram_at = 402;
constexpr size_t z80_at = 0x404;          // AF, BC, DE, HL, IX, IY, PC, SP, AF', BC', DE', HL'
constexpr size_t z80_i_at = 0x434;
constexpr size_t z80_mode_at = 0x437;
constexpr size_t z80_iff_at = 0x438;
constexpr size_t z80_running_at = 0x439;
constexpr size_t z80_bank_at = 0x43C;
constexpr size_t z80_end = 0x440;
constexpr size_t z80_ram_at = 1140;
constexpr size_t work_ram_at = 9336;
constexpr size_t vram_at = 74872;
// VSRAM ends at 402 + 80 = 482, and the Z80 area starts at 1028, so the register image has the 544
// bytes from 484 on.
constexpr size_t ym2612_at = 0x1E4;   // the YM2612's registers: part I, then part II, by address

constexpr size_t vdp_regs_held = 24;
constexpr size_t vsram_bytes_held = 80;
constexpr size_t z80_ram_bytes_held = 8192;
constexpr size_t work_ram_bytes = 0x10000;

constexpr uint8_t header[8] = {'G', 'S', 'T', 0, 0, 0, 0xE0, 0x40};

// The cartridge mark, inside the header's unused bytes.
constexpr uint8_t mark_tag[4] = {'V', 'O', 'R', 'N'};
// Written by save_state. load_state recognises a marked file by the four tag bytes alone and does
// not read this number.
constexpr uint8_t mark_format = 1;
constexpr size_t mark_format_at = mark_at + 4;
constexpr size_t mark_z80_flags_at = mark_at + 5;
constexpr size_t mark_z80_r_at = mark_at + 6;
constexpr size_t mark_crc_at = mark_at + 8;
constexpr size_t mark_size_at = mark_at + 12;
// Kept in the mark because the common layout has one IFF1 byte, which cannot tell "disabled" from
// "enabled but in service".
constexpr uint8_t z80_flag_halted = 1, z80_flag_in_service = 2, z80_flag_enabled = 4;

// VRAM is the last block, so its end must be the file size: 74872 + 65536 = 140408. A changed
// offset or size stops the build here.
static_assert(vram_at + vdp_vram_bytes == state_file_bytes);
// The mark ends at 76 + 4 = 80, well before D0 at 128. A longer mark must still end there or it
// would be overwritten by the registers.
static_assert(mark_size_at + 4 <= dreg_at);

// The board's block after the GST layout: "VBRD", the length of the board's bytes (32 bits), the
// bytes (banks, the EEPROM's bus and contents, the J-Cart's TH). Readers of the layout stop before it.
constexpr uint8_t board_block_tag[4] = {'V', 'B', 'R', 'D'};
constexpr size_t board_block_head = 8;
constexpr size_t board_block_room = board_block_head + 64 + 8192;
// The longest image a save writes or a load reads: the layout and the board's block.
constexpr size_t state_image_room = state_file_bytes + board_block_room;

// Writes the low byte first whatever the host's own order: 0x12345678 becomes 78 56 34 12.
void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* at) {
    // The top byte is widened before the shift, because 0x80 or more shifted left by 24 does not
    // fit a signed int.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Copies a memory held in one word order to the other (exchanging the bytes of every word).
void copy_exchanged(uint8_t* to, const uint8_t* from, size_t bytes) {
    // The exchange is done in the destination, so the source stays as it was; a save can therefore
    // pass the memories of a const machine. The same call serves both directions, since exchanging
    // twice gives the first order back.
    std::memcpy(to, from, bytes);
    swap_bytes(to, static_cast<int32_t>(bytes));
}

bool is_directory(const char* path) {
    struct stat st{};
    // stat follows symbolic links, so a link to a folder counts as one. A path that cannot be
    // examined counts as no folder.
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(const char* path) { return ::access(path, F_OK) == 0; }

// The Z80 area of the file, from the Z80's registers and the machine's Z80 latches.
void put_z80(const machine& m, uint8_t* image) {
    const z80_context& z = m.z80.ctx;
    const uint16_t pairs[12] = {z.af, z.bc, z.de, z.hl, z.ix, z.iy, z.pc, z.sp, z.af_alt, z.bc_alt, z.de_alt, z.hl_alt};
    for (int i = 0; i < 12; ++i) put32(image + z80_at + 4 * i, pairs[i]);
    image[z80_i_at] = z.i;
    image[z80_mode_at] = static_cast<uint8_t>(z.irq_mode);
    image[z80_iff_at] = z.irq_enabled && !z.irq_in_service ? 1 : 0;
    image[z80_running_at] = m.z80_running ? 1 : 0;
    put32(image + z80_bank_at, static_cast<uint32_t>(m.z80_bank));
    image[mark_z80_flags_at] = static_cast<uint8_t>((z.halted ? z80_flag_halted : 0) |
                                                     (z.irq_in_service ? z80_flag_in_service : 0) |
                                                     (z.irq_enabled ? z80_flag_enabled : 0));
    image[mark_z80_r_at] = z.r;
}

void get_z80(machine& m, const uint8_t* image, bool marked) {
    bool any = false;
    for (size_t at = z80_at; at < z80_end; ++at) any = any || image[at] != 0;
    if (!any) return;   // written before the Z80 was kept: it carries on as it is
    z80_context& z = m.z80.ctx;
    uint16_t* pairs[12] = {&z.af, &z.bc, &z.de, &z.hl, &z.ix, &z.iy, &z.pc, &z.sp, &z.af_alt, &z.bc_alt, &z.de_alt, &z.hl_alt};
    for (int i = 0; i < 12; ++i) *pairs[i] = static_cast<uint16_t>(get32(image + z80_at + 4 * i));
    z.i = image[z80_i_at];
    z.irq_mode = image[z80_mode_at] <= 2 ? image[z80_mode_at] : 1;
    if (marked) {
        const uint8_t flags = image[mark_z80_flags_at];
        z.halted = flags & z80_flag_halted ? 1 : 0;
        z.irq_in_service = flags & z80_flag_in_service ? 1 : 0;
        z.irq_enabled = flags & z80_flag_enabled ? 1 : 0;
        z.r = image[mark_z80_r_at];
    } else {
        z.halted = 0;
        z.irq_in_service = 0;
        z.irq_enabled = image[z80_iff_at] ? 1 : 0;
    }
    z.cycle_balance = 0;   // the restored Z80 starts its next slice afresh
    m.z80_running = image[z80_running_at] ? 1 : 0;
    m.z80_bank = static_cast<int32_t>(get32(image + z80_bank_at) & 0x1FF);
}

// Appends the board's block at out when the board has state: the bytes it took (0 without one).
size_t save_board_block(const machine& m, uint8_t* out, size_t room) {
    const size_t n = m.board.state_bytes();
    if (n == 0 || board_block_head + n > room) return 0;
    std::memcpy(out, board_block_tag, sizeof board_block_tag);
    put32(out + 4, static_cast<uint32_t>(n));
    m.board.save_state(out + board_block_head);
    return board_block_head + n;
}

// Applies a board block found after the layout. A file without one (older files, other programs,
// a plain cartridge) or with one that does not fit this board leaves the board as it is.
void load_board_block(machine& m, const uint8_t* in, size_t length) {
    if (length < board_block_head || std::memcmp(in, board_block_tag, sizeof board_block_tag) != 0) return;
    const size_t n = get32(in + 4);
    if (n > length - board_block_head) return;
    int banks_changed = 0;
    if (m.board.load_state(in + board_block_head, n, &banks_changed) == 0 && banks_changed != 0) m.build_m68k_map();
}

// Creates every missing folder of path, like mkdir -p. 0, or an errno.
int make_directories(const char* path) {
    char partial[save_name_bytes];
    const size_t n = std::strlen(path);
    // An empty path gives ENOENT. One that would not fit in partial with its terminator gives
    // ENAMETOOLONG before anything is created.
    if (n == 0 || n >= sizeof partial) return n ? ENAMETOOLONG : ENOENT;
    std::memcpy(partial, path, n + 1);
    // Cuts the path at each slash in turn and at its end: "a/b" makes "a", then "a/b". Starting at
    // 1 keeps a leading '/' from being cut to an empty name.
    for (size_t i = 1; i <= n; ++i) {
        if (partial[i] != '/' && partial[i] != '\0') continue;
        const char kept = partial[i];
        partial[i] = '\0';
        // A folder that is already there is the normal case for the upper levels, so EEXIST does
        // not stop the walk.
        if (::mkdir(partial, 0777) != 0 && errno != EEXIST) return errno;
        partial[i] = kept;
    }
    // EEXIST also comes from a plain file of that name, so the end result is checked once more.
    return is_directory(path) ? 0 : ENOTDIR;
}

}  // namespace

save_files::save_files(message_output& messages) : messages_(&messages) {
    std::snprintf(dir_, sizeof dir_, "%s", default_save_dir);
}

void save_files::show_save_failure(const char* name, const safe_file_error& error) {
    // No folder to save into (or a file where it should be): the hint to make one.
    if (!is_directory(dir()))
        messages_->show_formatted(save_failed_caption, save_no_folder_format, name, dir());
    else
        messages_->show_formatted(save_failed_caption, save_failed_format, name, error.text);
}

int save_files::choose_dir(const char* explicit_dir) {
    const char* chosen = default_save_dir;
    char desktop_dir[sizeof dir_];
    int result = 0;
    if (explicit_dir && *explicit_dir) {
        chosen = explicit_dir;
    } else if (!is_directory(default_save_dir)) {
        const char* data_home = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        int n = -1;
        // The base directory rules ignore a relative XDG_DATA_HOME.
        if (data_home && data_home[0] == '/')
            n = std::snprintf(desktop_dir, sizeof desktop_dir, "%s/vorn/save", data_home);
        else if (home && home[0] == '/')
            n = std::snprintf(desktop_dir, sizeof desktop_dir, "%s/.local/share/vorn/save", home);
        // Without a home to name, save/ here it is.
        if (n > 0 && static_cast<size_t>(n) < sizeof desktop_dir) chosen = desktop_dir;
    }
    size_t n = std::strlen(chosen);
    if (n >= sizeof dir_) {
        chosen = default_save_dir;
        n = std::strlen(chosen);
        result = 1;
    }
    while (n > 1 && chosen[n - 1] == '/') --n;   // "dir/" names the same folder as "dir"
    std::memcpy(dir_, chosen, n);
    dir_[n] = '\0';
    return result;
}

int save_files::make_dir(safe_file_error* error) const {
    if (int e = make_directories(dir())) {
        if (error) {
            error->number = e;
            std::snprintf(error->text, sizeof error->text, "%s", std::strerror(e));
        }
        return 1;
    }
    return 0;
}

uint32_t cartridge_crc(const machine& m) { return cartridge_checksum(m); }

namespace {

// Where the file name of a path starts: after the last '/' or '\\' (one in the first position does
// not count).
size_t name_start(const char* path, size_t length) {
    for (size_t i = length; i-- > 1;)
        if (path[i] == '/' || path[i] == '\\') return i + 1;
    return 0;
}

}  // namespace

std::string state_base_name(const char* path) {
    if (!path) path = "";
    const size_t length = std::strlen(path);
    const size_t start = name_start(path, length);
    // Less the last extension; a name's leading dot starts no extension.
    size_t end = length;
    for (size_t i = length; i-- > start + 1;)
        if (path[i] == '.') {
            end = i;
            break;
        }
    return std::string(path + start, end - start);
}

std::string first_dot_base_name(const char* path) {
    if (!path) path = "";
    const size_t length = std::strlen(path);
    const size_t start = name_start(path, length);
    size_t end = start;
    while (end < length && path[end] != '.') ++end;
    return std::string(path + start, end - start);
}

int save_files::save_file_name(const char* rom_path, const char* extension, char* name, size_t size) const {
    std::snprintf(name, size, "%s/%s%s", dir(), state_base_name(rom_path).c_str(), extension);
    return 0;
}

int save_files::state_file_name(const char* rom_path, char* name, size_t size) const {
    return save_file_name(rom_path, ".gsx", name, size);
}

int save_files::short_state_file_name(const char* rom_path, char* name, size_t size) const {
    std::snprintf(name, size, "%s/%.8s.gsx", dir(), first_dot_base_name(rom_path).c_str());
    return 0;
}

int save_files::old_save_file_name(const char* rom_path, const char* extension, char* name, size_t size) const {
    std::snprintf(name, size, "%s/%s%s", dir(), first_dot_base_name(rom_path).c_str(), extension);
    return 0;
}

int save_files::own_save_file_name(const machine& m, const char* extension, char* name, size_t size) const {
    std::snprintf(name, size, "%s/%s-%08X%s", dir(), state_base_name(m.rom_path).c_str(), cartridge_crc(m), extension);
    return 0;
}

int save_files::state_file_for(const machine& m, int for_loading, char* name, size_t size) const {
    state_file_name(m.rom_path, name, size);
    if (state_file_marked_for_other(m, name)) {
        // A load with no file of its own reads the other's, which refuses it and says why.
        char own[save_name_bytes];
        own_save_file_name(m, ".gsx", own, sizeof own);
        if (!for_loading || file_exists(own)) std::snprintf(name, size, "%s", own);
        return 0;
    }
    if (!for_loading || file_exists(name)) return 0;
    // Older versions named the file up to the first dot, and before that cut it to 8 characters:
    // their file is used until the next save, which goes to the new name.
    char older[save_name_bytes];
    old_save_file_name(m.rom_path, ".gsx", older, sizeof older);
    if (!file_exists(older)) short_state_file_name(m.rom_path, older, sizeof older);
    if (file_exists(older)) std::snprintf(name, size, "%s", older);
    return 0;
}

bool state_file_marked_for_other(const machine& m, const char* path) {
    const int fd = open_regular_file(path, nullptr);
    if (fd < 0) return false;
    uint8_t head[mark_size_at + 4] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof head) || std::memcmp(head + mark_at, mark_tag, sizeof mark_tag) != 0) return false;
    return get32(head + mark_crc_at) != cartridge_crc(m) ||
           get32(head + mark_size_at) != static_cast<uint32_t>(m.rom ? m.rom_size : 0);
}

const char* describe_state_problem(state_problem problem) {
    switch (problem) {
    case state_problem::none: return "loaded";
    case state_problem::unreadable: return "it cannot be read";
    case state_problem::too_short: return "it is shorter than a state file";
    case state_problem::other_cartridge: return "it was saved from another cartridge";
    case state_problem::not_a_file: return "it is a folder, a pipe or a device, not a file";
    }
    return "";
}

int save_state(const machine& m, uint8_t* image) {
    const m68k_context ctx = m.m68k.context();
    const class vdp& v = m.vdp;
    std::memset(image, 0, state_file_bytes);
    std::memcpy(image + header_at, header, sizeof header);
    std::memcpy(image + mark_at, mark_tag, sizeof mark_tag);
    image[mark_format_at] = mark_format;
    put32(image + mark_crc_at, cartridge_crc(m));
    put32(image + mark_size_at, static_cast<uint32_t>(m.rom ? m.rom_size : 0));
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
    put_z80(m, image);
    std::memcpy(image + z80_ram_at, m.z80_ram, z80_ram_bytes_held);
    copy_exchanged(image + work_ram_at, m.m68k_ram, work_ram_bytes);
    std::memcpy(image + vram_at, v.vram, vdp_vram_bytes);
    return 0;
}

int load_state(machine& m, const uint8_t* image, size_t length, state_problem* problem) {
    state_problem found = state_problem::none;
    const bool marked = image && length >= state_file_bytes && std::memcmp(image + mark_at, mark_tag, sizeof mark_tag) == 0;
    if (!image) {
        found = state_problem::unreadable;
    } else if (length < state_file_bytes) {
        found = state_problem::too_short;
    } else if (marked && (get32(image + mark_crc_at) != cartridge_crc(m) ||
                          get32(image + mark_size_at) != static_cast<uint32_t>(m.rom ? m.rom_size : 0))) {
        found = state_problem::other_cartridge;
    }
    if (problem) *problem = found;
    if (found != state_problem::none) return 1;

    m68k_context ctx = m.m68k.context();
    class vdp& v = m.vdp;
    for (int i = 0; i < 8; ++i) {
        ctx.dreg[i] = get32(image + dreg_at + 4 * i);
        ctx.areg[i] = get32(image + areg_at + 4 * i);
    }
    ctx.pc = get32(image + pc_at);
    ctx.sr = static_cast<uint16_t>(image[sr_at] | image[sr_at + 1] << 8);
    ctx.stopped = image[stopped_at];
    ctx.spare = image[spare_at];
    m.m68k.set_context(ctx);
    m.sound.ym.load_register_image(image + ym2612_at);   // every slot keyed off
    m.sound.psg.reset();                                 // the file holds nothing of the PSG
    std::memcpy(v.regs, image + vdp_regs_at, vdp_regs_held);
    copy_exchanged(v.cram, image + cram_at, vdp_cram_bytes);
    copy_exchanged(v.vsram, image + vsram_at, vsram_bytes_held);
    get_z80(m, image, marked);
    std::memcpy(m.z80_ram, image + z80_ram_at, z80_ram_bytes_held);
    copy_exchanged(m.m68k_ram, image + work_ram_at, work_ram_bytes);
    std::memcpy(v.vram, image + vram_at, vdp_vram_bytes);
    m.io_state_loaded();   // the file holds no port registers
    load_board_block(m, image + state_file_bytes, length - state_file_bytes);
    return 0;
}

int load_state(machine& m, std::FILE* file) {
    if (!file) return 1;
    std::vector<uint8_t> image(state_image_room);
    size_t got = std::fread(image.data(), 1, image.size(), file);
    return load_state(m, image.data(), got, nullptr);
}

int save_state_to(const machine& m, const char* path, safe_file_error* error) {
    std::vector<uint8_t> image(state_image_room);
    save_state(m, image.data());
    const size_t board = save_board_block(m, image.data() + state_file_bytes, image.size() - state_file_bytes);
    return write_file_safely(path, image.data(), state_file_bytes + board, error);
}

int load_state_from(machine& m, const char* path, state_problem* problem) {
    // Opened without waiting: a pipe or a device is no state file.
    safe_file_error error;
    std::FILE* file = path ? open_regular_stream(path, &error) : nullptr;
    if (!file) {
        const bool no_file = error.number == EINVAL || error.number == EISDIR;
        if (problem) *problem = no_file ? state_problem::not_a_file : state_problem::unreadable;
        return 1;
    }
    std::vector<uint8_t> image(state_image_room);
    const size_t got = std::fread(image.data(), 1, image.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed && got < state_file_bytes) {
        if (problem) *problem = state_problem::unreadable;
        return 1;
    }
    return load_state(m, image.data(), got, problem);
}

int save_files::save_state_file(const machine& m, int /*from_key*/) {
    char name[save_name_bytes];
    state_file_for(m, 0, name, sizeof name);
    safe_file_error error;
    // A missing folder is made on any save, the close included, as the battery file's writes do:
    // a run that ends never loses its state for want of the folder.
    if (!is_directory(dir())) make_dir(&error);
    if (save_state_to(m, name, &error) != 0) {
        ++failures_;
        show_save_failure(name, error);
        return 1;
    }
    return 0;
}

int save_files::load_state_file(machine& m, int show_errors) {
    char name[save_name_bytes];
    state_file_for(m, 1, name, sizeof name);
    state_problem problem = state_problem::none;
    const int result = load_state_from(m, name, &problem);
    if (result != 0 && show_errors)
        messages_->show_formatted(load_failed_caption,
                               problem == state_problem::other_cartridge ? load_refused_format : load_failed_format, name);
    return result;
}
