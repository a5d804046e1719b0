/*
 * Keeps numbered save-state slots and an automatic one as files named after the cartridge, each
 * with a small picture beside it. Every path comes from one naming function, so saving, loading
 * and listing a slot agree on its files. Saving writes the state first and then a picture shrunk
 * from the machine's last frame; listing reads back the file's time and that picture. Saving and
 * loading return 0 or 1 and put a sentence for the player in outcome either way.
 */
#include "frontend/slots.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "frontend/safe_file.h"
#include "video/render.h"

// Slot 0 shares the cartridge's plain state file name; the others put their number or "auto" in
// the extension, so slot 3 ends in ".3.gsx".
std::string slot_file_name(const save_files& files, const char* rom_path, int32_t slot) {
    char name[save_name_bytes];
    if (slot == 0) {
        files.state_file_name(rom_path, name, sizeof name);
    } else {
        std::string extension = ".auto.gsx";
        if (slot != automatic_slot) extension = '.' + std::to_string(slot).append(".gsx");
        files.save_file_name(rom_path, extension.c_str(), name, sizeof name);
    }
    return name;
}

std::string slot_thumbnail_name(const save_files& files, const char* rom_path, int32_t slot) {
    return slot_file_name(files, rom_path, slot) + ".ppm";
}

std::string slot_title(int32_t slot) {
    return slot == automatic_slot ? "the automatic slot" : "slot " + std::to_string(slot);
}

namespace {

// Accepts only the form save_to_slot writes. The height limit of 64 bounds the allocation before
// any pixel is read. On failure rgb may hold partial data, which the caller must clear; height is
// set only on success.
bool read_ppm(const std::string& path, std::vector<uint8_t>& rgb, int32_t& height) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int32_t w = 0, h = 0, depth = 0;
    if (!(file >> magic >> w >> h >> depth) || magic != "P6" || w != thumbnail_width || h <= 0 || h > 64 ||
        depth != 255)
        return false;
    // Extraction stops right after "255", so the newline is still unread; left there, it would
    // become the first colour byte and shift all the others.
    file.get();
    rgb.resize(static_cast<size_t>(w) * h * 3);
    if (!file.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) return false;
    height = h;
    return true;
}

}  // namespace

slot_info read_slot(const save_files& files, const char* rom_path, int32_t slot) {
    slot_info info;
    struct stat st {};
    if (stat(slot_file_name(files, rom_path, slot).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return info;
    info.exists = true;
    std::tm local{};
    char when[32] = "";
    // If the time can't be converted, when stays an empty string.
    if (localtime_r(&st.st_mtime, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    info.when = when;
    if (!read_ppm(slot_thumbnail_name(files, rom_path, slot), info.thumbnail, info.thumbnail_height)) {
        info.thumbnail.clear();
        info.thumbnail_height = 0;
    }
    return info;
}

int32_t make_thumbnail(const machine& m, std::vector<uint8_t>& rgb) {
    // Without a finished frame in the machine, the picture is derived from its video state
    // instead.
    const frame_picture* shown = m.picture.lines ? &m.picture : picture_of_state(&m.vdp, m.state_picture);
    if (!shown || shown->lines <= 0) return 0;
    const int32_t pitch = frame_buffer_width * 4;
    std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * frame_buffer_height);
    const render_target target{buffer.data(), frame_buffer_width, frame_buffer_height, pitch, 32};
    show_picture(*shown, target, picture_settings{});
    // A 224-line picture gives 56 rows; lines beyond a multiple of four are dropped.
    const int32_t height = shown->lines / 4;
    rgb.assign(static_cast<size_t>(thumbnail_width) * height * 3, 0);
    // Each thumbnail pixel is the mean of a 4 x 4 block (32-bit pixels: bytes B, G, R, X).
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < thumbnail_width; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                // At most 16 * 255 = 4080, so the mean fits a byte. Index 2 - c turns the buffer's
                // blue-first order into red first, and picture_margin skips the border.
                uint32_t sum = 0;
                for (int32_t j = 0; j < 4; ++j)
                    for (int32_t i = 0; i < 4; ++i)
                        sum += buffer[static_cast<size_t>(picture_margin + 4 * y + j) * pitch +
                                      static_cast<size_t>(picture_margin + 4 * x + i) * 4 + (2 - c)];
                rgb[(static_cast<size_t>(y) * thumbnail_width + x) * 3 + c] = static_cast<uint8_t>(sum / 16);
            }
    return height;
}

int save_to_slot(const machine& m, save_files& files, int32_t slot, std::string& outcome) {
    const std::string name = slot_file_name(files, m.rom_path, slot);
    safe_file_error error;
    if (files.make_dir(&error)) {
        outcome = "Couldn't save " + slot_title(slot) + ": no folder '" + files.dir() + "' (" + error.text + ")";
        return 1;
    }
    // The state goes before the thumbnail, so a failed save returns without touching the old
    // picture.
    if (save_state_to(m, name.c_str(), &error)) {
        outcome = "Couldn't save " + slot_title(slot) + ": " + error.text;
        return 1;
    }
    // The thumbnail is a nicety: a failure to write it leaves the slot without one.
    std::vector<uint8_t> rgb;
    if (const int32_t height = make_thumbnail(m, rgb)) {
        std::string file = "P6\n" + std::to_string(thumbnail_width) + " " + std::to_string(height) + "\n255\n";
        file.append(rgb.begin(), rgb.end());
        write_file_safely(slot_thumbnail_name(files, m.rom_path, slot).c_str(), file.data(), file.size(), &error);
    }
    outcome = "Saved to " + slot_title(slot);
    return 0;
}

int load_from_slot(machine& m, const save_files& files, int32_t slot, std::string& outcome) {
    const std::string name = slot_file_name(files, m.rom_path, slot);
    state_problem problem = state_problem::none;
    struct stat st {};
    // Checked first so that an empty slot gets its own message, apart from a file that exists but
    // won't load.
    if (stat(name.c_str(), &st) != 0) {
        outcome = "Nothing saved in " + slot_title(slot);
        return 1;
    }
    if (load_state_from(m, name.c_str(), &problem)) {
        outcome = "Couldn't load " + slot_title(slot) + ": " + describe_state_problem(problem);
        return 1;
    }
    outcome = "Loaded " + slot_title(slot);
    return 0;
}
