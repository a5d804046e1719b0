/*
 * Keeps a cartridge's battery RAM in a file between runs, with a small mark file beside it that
 * records which cartridge the data belongs to. Loading picks the file, reads it straight into the
 * machine's RAM and fixes the path that later saves use. Updating compares the machine's write
 * counter with the last one saved and, once a change is old enough, hands over to saving, which
 * writes the file and then its mark. A refusal set while loading blocks every save until the next
 * load or a new path.
 */
#include "frontend/battery_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "frontend/messages.h"
#include "frontend/safe_file.h"
#include "frontend/state_file.h"
#include "machine/cartridge_header.h"

namespace {

const char load_caption[] = "Vorn Battery RAM";
const char size_format[] = "'%s' holds %ld bytes of battery RAM and the cartridge has %lu: %s\n";
const char save_caption[] = "Vorn Couldn't Save Battery RAM";
const char save_format[] = "Couldn't save to '%s'\n%s\n";
const char moved_format[] =
    "'%s' holds the battery RAM of another cartridge and is left alone; this cartridge's battery RAM is kept in '%s'\n";
const char refused_format[] =
    "'%s' holds the battery RAM of another cartridge and is left alone; this cartridge's battery RAM is not saved\n";
const char older_name_format[] =
    "The battery RAM was loaded from '%s', its name in older versions; from now on it is kept in '%s'\n";
const char bad_range_format[] =
    "The cartridge's header declares battery RAM at $%06X-$%06X%s, which it cannot have (at most 64 KB within "
    "$200000-$3FFFFF); it runs without battery RAM\n";

// The sscanf pattern in battery_file_owner must keep matching this text, or files already marked
// would read as unmarked.
const char mark_format[] = "vorn battery RAM\ncartridge crc32 %08x size %u\n";
// The longest mark is 58 characters (an 8-digit CRC and a 10-digit size), so it fits with its
// terminator.
constexpr size_t mark_room = 128;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The mark's text for the machine's cartridge.
std::string mark_text(const machine& m) {
    char text[mark_room];
    std::snprintf(text, sizeof text, mark_format, cartridge_crc(m), static_cast<unsigned>(m.rom ? m.rom_size : 0));
    return text;
}

// Marks a file just written for the cartridge, unless it has a mark (or a file of that name that is
// no mark, which is left alone) or is no regular file (/dev/null). A mark that cannot be written
// leaves the file unmarked, which loads as before.
void mark_written_file(const machine& m, const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string mark = battery_mark_name(path.c_str());
    if (exists(mark)) return;
    const std::string text = mark_text(m);
    safe_file_error ignored;
    write_file_safely(mark.c_str(), text.data(), text.size(), &ignored);
}

// The header's battery RAM when the machine has none for it: a message naming the declared range
// that could not be had. A header that declares none, or a serial EEPROM, says nothing.
void report_unusable_range(const machine& m, message_output& messages) {
    // The RAM declaration is the 12 bytes from 0x1B0: "RA", two more bytes, then the first and
    // last address, four bytes each. A shorter ROM cannot hold it.
    constexpr int32_t header_end = 0x1BC;
    if (!m.rom || m.rom_size < header_end || m.sram_bytes != 0 || m.sram_serial != 0) return;
    uint8_t header[header_end];
    for (int32_t i = 0; i < header_end; ++i) header[i] = m.rom[i ^ 1];   // the ROM is held word-swapped
    const uint8_t* h = header + 0x1B0;
    // Bits 3 and 4 of the third byte tell a serial EEPROM: 0xE8 gives 1 and returns here, 0xF8
    // gives 3 and goes on.
    if (h[0] != 'R' || h[1] != 'A' || ((h[2] >> 3) & 3) == 1) return;
    sram_layout layout;
    if (sram_from_header(header, header_end, &layout) == 0) return;
    // The addresses are big-endian: 00 20 00 01 is $200001. The top byte is widened first because
    // shifting it as an int could overflow into the sign.
    const uint32_t first = static_cast<uint32_t>(h[4]) << 24 | h[5] << 16 | h[6] << 8 | h[7];
    const uint32_t last = static_cast<uint32_t>(h[8]) << 24 | h[9] << 16 | h[10] << 8 | h[11];
    // Stays empty when the range runs backwards, as no size makes sense then. The sum is done in
    // 64 bits, so $00000000-$FFFFFFFF gives 4294967296 and not 0.
    char size[48] = "";
    if (first <= last)
        std::snprintf(size, sizeof size, " (%llu bytes)", static_cast<unsigned long long>(last) - first + 1);
    messages.show_formatted(load_caption, bad_range_format, first, last, size);
}

}  // namespace

std::string battery_mark_name(const char* srm_path) { return std::string(srm_path ? srm_path : "") + ".vorn"; }

// Both the CRC and the ROM size must match for the file to count as this cartridge's. Unmarked is
// not a refusal: load accepts such files.
battery_owner battery_file_owner(const machine& m, const char* srm_path) {
    const std::string mark = battery_mark_name(srm_path);
    const int fd = open_regular_file(mark.c_str(), nullptr);
    if (fd < 0) return battery_owner::unmarked;
    // Zeroed and read one byte short of its size, so the text is terminated for sscanf.
    char text[mark_room] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned crc = 0, size = 0;
    // A file of that name that is no mark marks nothing.
    if (got <= 0 || std::sscanf(text, "vorn battery RAM\ncartridge crc32 %8x size %u", &crc, &size) != 2)
        return battery_owner::unmarked;
    return crc == cartridge_crc(m) && size == static_cast<unsigned>(m.rom ? m.rom_size : 0)
               ? battery_owner::this_cartridge
               : battery_owner::other_cartridge;
}

// There is one record, tied to a machine's address; asking about another machine discards it. load
// resets it even for the same machine.
battery_file::progress& battery_file::progress_of(const machine& m) {
    if (progress_.m != &m) {
        progress_ = progress{};
        progress_.m = &m;
    }
    return progress_;
}

bool battery_file::changed_since_written(const machine& m) {
    return m.sram && m.sram_bytes > 0 && m.sram_writes != progress_of(m).written;
}

// A null or empty path goes back to the default naming. The path an earlier load settled on must
// go too, since name() prefers it to the chosen one.
void battery_file::set_path(const char* path) {
    chosen_ = path ? path : "";
    resolved_.clear();
    refused_ = false;
}

void battery_file::name(const machine& m, char* name, size_t size) const {
    if (!resolved_.empty())
        std::snprintf(name, size, "%s", resolved_.c_str());
    else if (!chosen_.empty())
        std::snprintf(name, size, "%s", chosen_.c_str());
    else
        files_->save_file_name(m.rom_path, ".srm", name, size);
}

// Returns 1 for a refusal, a failed read or a file of the wrong size, even though the last still
// loads what fits. Having no file yet returns 0.
int battery_file::load(machine& m) {
    progress& p = progress_of(m);
    p = progress{};
    p.m = &m;
    // The present count is the baseline, so only writes made after loading lead to a save.
    p.written = m.sram_writes;
    resolved_.clear();
    refused_ = false;
    if (!m.sram || m.sram_bytes == 0) {
        report_unusable_range(m, files_->messages());
        return 0;
    }
    // The file for this cartridge, and the one to load from (an older name, at first).
    char chosen[save_name_bytes];
    // resolved_ was cleared above, so this gives the chosen or default name and not the previous
    // load's result.
    this->name(m, chosen, sizeof chosen);
    std::string from = chosen;
    if (chosen_.empty()) {
        char own[save_name_bytes];
        files_->own_save_file_name(m, ".srm", own, sizeof own);
        if (exists(own) && battery_file_owner(m, own) == battery_owner::this_cartridge) {
            std::snprintf(chosen, sizeof chosen, "%s", own);   // moved there by an earlier run
            from = own;
        } else if (battery_file_owner(m, chosen) == battery_owner::other_cartridge) {
            // Both names belong to other cartridges, so there is nowhere to save and nothing is
            // loaded.
            if (battery_file_owner(m, own) == battery_owner::other_cartridge) {
                refused_ = true;
                files_->messages().show_formatted(load_caption, refused_format, chosen);
                return 1;
            }
            files_->messages().show_formatted(load_caption, moved_format, chosen, own);
            std::snprintf(chosen, sizeof chosen, "%s", own);
            from = own;
        } else if (!exists(chosen)) {
            // Only the source changes here: chosen keeps the current name, so the next save goes
            // there and the older file stays as it is.
            char older[save_name_bytes];
            files_->old_save_file_name(m.rom_path, ".srm", older, sizeof older);
            if (std::strcmp(older, chosen) != 0 && exists(older) &&
                battery_file_owner(m, older) != battery_owner::other_cartridge) {
                files_->messages().show_formatted(load_caption, older_name_format, older, chosen);
                from = older;
            }
        }
    } else if (battery_file_owner(m, chosen) == battery_owner::other_cartridge) {
        // A path set by set_path gets no substitute name, unlike the default one.
        refused_ = true;
        files_->messages().show_formatted(load_caption, refused_format, chosen);
        return 1;
    }
    // Set even if the file does not exist yet, so the first save creates it under the name decided
    // here.
    resolved_ = chosen;
    const char* name = from.c_str();
    if (!exists(from)) return 0;   // none yet: the cartridge starts from its RAM as it is
    // Opened without waiting: a pipe or a device is refused, never read.
    safe_file_error error;
    std::FILE* file = open_regular_stream(name, &error);
    struct stat st{};
    const bool opened = file && ::fstat(fileno(file), &st) == 0;
    const size_t got = opened ? std::fread(m.sram, 1, m.sram_bytes, file) : 0;
    // A short file is no failure: fread just stops at its end, and only ferror tells a real read
    // error.
    const bool failed = !opened || std::ferror(file) != 0;
    if (file) std::fclose(file);
    if (failed) {
        // A pipe, a device or a folder in its place is never written either.
        refused_ = error.number == EINVAL || error.number == EISDIR;
        files_->messages().show_formatted(load_caption, "Couldn't load the battery RAM from '%s'\n%s\n", name,
                                          error.number ? error.text : "it cannot be read");
        return 1;
    }
    if (st.st_size == static_cast<off_t>(m.sram_bytes)) return 0;
    char what[96];
    // With 32768 bytes of RAM, a file of 8192 fills the first 8192, and one of 65536 gives only
    // its first 32768.
    if (got < m.sram_bytes)
        std::snprintf(what, sizeof what, "those were loaded and the rest kept as it was");
    else
        std::snprintf(what, sizeof what, "the first %lu were loaded", static_cast<unsigned long>(m.sram_bytes));
    files_->messages().show_formatted(load_caption, size_format, name, static_cast<long>(st.st_size),
                           static_cast<unsigned long>(m.sram_bytes), what);
    return 1;
}

// Writes at once, without update's delay. Returns 0 also when there is nothing to write or saving
// is refused, and 1 only when the write fails.
int battery_file::save(machine& m) {
    if (refused_ || !changed_since_written(m)) return 0;
    progress& p = progress_of(m);
    char name[save_name_bytes];
    this->name(m, name, sizeof name);
    safe_file_error error;
    // The folder is made only for default names. Its error is not checked, because the write below
    // then fails and reports its own.
    if (chosen_.empty()) files_->make_dir(&error);
    const uint32_t writes = m.sram_writes;
    if (write_file_safely(name, m.sram, m.sram_bytes, &error) != 0) {
        // Shown once per run of failures; the next successful save allows it again.
        if (!p.failure_shown) files_->messages().show_formatted(save_caption, save_format, name, error.text);
        p.failure_shown = true;
        // Tried again after the delay, not at every pass.
        p.change_seen = std::chrono::steady_clock::now();
        return 1;
    }
    // Comes after the data, since the mark is only made for a regular file that exists.
    mark_written_file(m, name);
    p.written = writes;
    p.change_pending = false;
    p.failure_shown = false;
    return 0;
}

// Meant to be called repeatedly: the first call that sees a change only notes the time, and a
// later one saves. The delay runs from that first sighting, so a game that writes constantly
// cannot put the save off for ever.
int battery_file::update(machine& m) {
    if (!changed_since_written(m)) return 0;
    progress& p = progress_of(m);
    const auto now = std::chrono::steady_clock::now();
    if (!p.change_pending) {
        p.change_pending = true;
        p.change_seen = now;
        return 0;
    }
    if (now - p.change_seen < std::chrono::milliseconds(battery_write_delay_ms)) return 0;
    return save(m);
}
