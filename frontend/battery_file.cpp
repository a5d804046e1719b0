#include "frontend/battery_file.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "frontend/messages.h"
#include "frontend/safe_file.h"
#include "frontend/state_file.h"

namespace {

const char load_caption[] = "Vorn Battery RAM";
const char size_format[] = "'%s' holds %ld bytes of battery RAM and the cartridge has %lu: %s\n";
const char save_caption[] = "Vorn Couldn't Save Battery RAM";
const char save_format[] = "Couldn't save to '%s'\n%s\n";

}  // namespace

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

void battery_file::set_path(const char* path) { chosen_ = path ? path : ""; }

void battery_file::name(const machine& m, char* name, size_t size) const {
    if (!chosen_.empty())
        std::snprintf(name, size, "%s", chosen_.c_str());
    else
        files_->save_file_name(m.rom_path, ".srm", name, size);
}

int battery_file::load(machine& m) {
    progress& p = progress_of(m);
    p = progress{};
    p.m = &m;
    p.written = m.sram_writes;
    if (!m.sram || m.sram_bytes == 0) return 0;
    char name[save_name_bytes];
    this->name(m, name, sizeof name);
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return 0;   // none yet: the cartridge starts from its RAM as it is
    struct stat st{};
    const bool regular = ::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    const size_t got = regular ? std::fread(m.sram, 1, m.sram_bytes, file) : 0;
    const bool failed = !regular || std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        files_->messages().show_formatted(load_caption, "Couldn't load the battery RAM from '%s'\n", name);
        return 1;
    }
    if (st.st_size == static_cast<off_t>(m.sram_bytes)) return 0;
    char what[96];
    if (got < m.sram_bytes)
        std::snprintf(what, sizeof what, "those were loaded and the rest kept as it was");
    else
        std::snprintf(what, sizeof what, "the first %lu were loaded", static_cast<unsigned long>(m.sram_bytes));
    files_->messages().show_formatted(load_caption, size_format, name, static_cast<long>(st.st_size),
                           static_cast<unsigned long>(m.sram_bytes), what);
    return 1;
}

int battery_file::save(machine& m) {
    if (!changed_since_written(m)) return 0;
    progress& p = progress_of(m);
    char name[save_name_bytes];
    this->name(m, name, sizeof name);
    safe_file_error error;
    if (chosen_.empty()) files_->make_dir(&error);
    const uint32_t writes = m.sram_writes;
    if (write_file_safely(name, m.sram, m.sram_bytes, &error) != 0) {
        if (!p.failure_shown) files_->messages().show_formatted(save_caption, save_format, name, error.text);
        p.failure_shown = true;
        // Tried again after the delay, not at every pass.
        p.change_seen = std::chrono::steady_clock::now();
        return 1;
    }
    p.written = writes;
    p.change_pending = false;
    p.failure_shown = false;
    return 0;
}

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
