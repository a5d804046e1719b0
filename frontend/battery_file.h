// Battery RAM files: the cartridge's battery-backed RAM kept on the disk between runs.
//
// The file of a cartridge is <save folder>/<base name>.srm (vorn-run --sram names another), raw:
// the bytes the cartridge sees, in address order (for RAM on odd addresses, the byte of 0x200001,
// then 0x200003, ...), as the machine holds them in sram. Beside it, a small mark file
// <file>.vorn names the cartridge it belongs to ("vorn battery RAM", the cartridge's CRC-32 and
// size), so that the .srm itself stays raw for other programs. A file marked for another cartridge
// is never loaded or written: the cartridge's own then is <save folder>/<base name>-<CRC>.srm
// (a file named with --sram is refused instead), and a message says so. A file without a mark
// (older versions, other programs) loads as before and gets its mark when it is next written.
// Where the cartridge's name has no file, the name older versions gave it (up to the first dot)
// is loaded when it is there and not another cartridge's; the writes go to the new name. It is loaded once the cartridge is
// attached, written when the program closes, and written again within about a second after the
// cartridge has changed a byte (sram_writes moved), so a run that is killed loses at most that
// second. Every write goes through write_file_safely (a complete file or the old one, never a short
// one) and makes the save folder when it is missing. A cartridge without battery RAM has no file.
//
// Tested in tests/state (when files are written, failures, sizes) and tests/e2e (a cartridge that
// writes its RAM, across a restart and a kill).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/safe_file.h"
#include "machine/machine.h"

class save_files;

constexpr int64_t battery_write_delay_ms = 1000;

// The battery file of one program: where it is, and what was last written or loaded.
class battery_file {
public:
    explicit battery_file(save_files& files) : files_(&files) {}

    // The file that battery RAM goes to and comes from: path, or (null or empty) the save
    // folder's <base name>.srm of the loaded cartridge.
    void set_path(const char* path);

    // The name in use for the machine's cartridge (chosen by the last load), into name (always
    // terminated).
    void name(const machine& m, char* name, size_t size) const;

    // Chooses the cartridge's file (see above) and loads it into the machine's battery RAM. A
    // missing file leaves the RAM as it is; a shorter or longer file loads what fits and says so
    // ("Vorn Battery RAM"); so does a header that declares battery RAM the cartridge cannot have
    // (a range past 64 KB), which then runs without. The file is opened without waiting, and a
    // pipe, device or folder is refused. 0, or 1 when the file exists but cannot be read, does not
    // match in size or is another cartridge's.
    int load(machine& m);

    // True after a load that found the chosen file marked for another cartridge with no name left
    // to use instead: nothing is loaded or written for this run.
    bool refused() const { return refused_; }

    // Writes the battery RAM now when the cartridge changed it since the last write or load. 0, or
    // 1 after showing "Couldn't save to '<name>'" with the cause under "Vorn Couldn't Save Battery
    // RAM".
    int save(machine& m);

    // Called once per pass of the main loop: writes the battery RAM when it changed at least
    // battery_write_delay_ms ago and has not been written since. 0, or 1 when a write failed.
    int update(machine& m);

private:
    // What was last written or loaded, for the machine it was done for.
    struct progress {
        const machine* m = nullptr;
        uint32_t written = 0;           // sram_writes at the last write or load
        bool change_pending = false;    // a change was seen and not written yet
        std::chrono::steady_clock::time_point change_seen;
        bool failure_shown = false;     // one message for a run of failed writes
    };
    progress& progress_of(const machine& m);
    bool changed_since_written(const machine& m);

    save_files* files_;
    std::string chosen_;     // set_path's; empty: the save folder's
    std::string resolved_;   // the file chosen by the last load; empty: none yet
    bool refused_ = false;
    progress progress_;
};

// Whose battery RAM a file is, by its mark file.
enum class battery_owner { unmarked, this_cartridge, other_cartridge };
battery_owner battery_file_owner(const machine& m, const char* srm_path);
// The mark file's name: "<srm_path>.vorn".
std::string battery_mark_name(const char* srm_path);
