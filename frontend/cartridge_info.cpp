/*
 * Reads names out of cartridge headers and picks the screenshot folder. Every header field goes
 * through header_text, so a field of blanks or unprintable bytes counts as empty and the next
 * source of a name is tried. A loaded image is read from the machine's memory, a file not loaded
 * straight from disk in either of two layouts; both end at the file's own name.
 */
#include "frontend/cartridge_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frontend/state_file.h"

namespace {

// Printable bytes of a header field, trimmed, runs of spaces made one.
std::string header_text(const char* bytes, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Unprintable bytes are dropped, not replaced, so they don't break a run of spaces: "  AB
        // CD " becomes "AB CD".
        if (c < 0x20 || c > 0x7E) continue;
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += static_cast<char>(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A field of the loaded image (held with the bytes of every word exchanged).
std::string rom_field(const machine& m, int32_t at, int32_t length) {
    // An image too short for the whole field gives an empty text, never a read past its end.
    if (!m.rom || m.rom_size < at + length) return "";
    std::string raw(static_cast<size_t>(length), ' ');
    // The exchange puts header byte 0x150 at m.rom[0x151], and 0x151 at m.rom[0x150].
    for (int32_t i = 0; i < length; ++i) raw[i] = static_cast<char>(m.rom[(at + i) ^ 1]);
    return header_text(raw.data(), raw.size());
}

std::string file_base(const char* path) {
    return std::filesystem::path(path ? path : "").filename().string();
}

}  // namespace

std::string cartridge_name(const machine& m) {
    std::string name = rom_field(m, 0x150, 48);
    if (name.empty()) name = rom_field(m, 0x120, 48);
    if (name.empty()) name = file_base(m.rom_path);
    return name;
}

std::string cartridge_file_name(const char* path) {
    std::ifstream file(path ? path : "", std::ios::binary);
    // Enough for the first 16 KB block of an interleaved image behind its 512-byte header.
    std::string bytes(512 + 16384, '\0');
    // A short file fails this read, yet gcount still tells how much came; a file that can't be
    // opened gives 0 bytes and ends at its name.
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    // The header as a plain image has it, or as the first interleaved block holds it (the odd
    // bytes first, then the even ones).
    std::string plain = bytes.substr(0, std::min<size_t>(bytes.size(), 0x180));
    std::string unmixed(0x180, '\0');
    // Header byte 0x100 comes from offset 512 + 8192 + 128, byte 0x101 from 512 + 128. For a
    // smaller file unmixed stays zero and fails the "SEGA" test.
    if (bytes.size() == 512 + 16384)
        for (size_t i = 0; i < unmixed.size(); ++i) unmixed[i] = bytes[512 + (i & 1 ? i / 2 : 8192 + i / 2)];
    for (const std::string& header : {plain, unmixed}) {
        // The size test comes first, as compare throws when 0x100 is past the end; both names end
        // by 0x180.
        if (header.size() < 0x180 || header.compare(0x100, 4, "SEGA") != 0) continue;
        std::string name = header_text(header.data() + 0x150, 48);
        if (name.empty()) name = header_text(header.data() + 0x120, 48);
        if (!name.empty()) return name + " (" + file_base(path) + ")";
    }
    return file_base(path);
}

std::vector<std::string> cartridge_doubts(const machine& m) {
    std::vector<std::string> doubts;
    const std::string mark = rom_field(m, 0x100, 16);
    if (mark.find("SEGA") == std::string::npos)
        doubts.push_back("No 'SEGA' in its header: this may not be a cartridge");
    if (m.rom_size & 1) doubts.push_back("Its size is odd (" + std::to_string(m.rom_size) + " bytes): a cartridge's is even");
    return doubts;
}

std::string screenshot_folder(const save_files& files) {
    std::string pictures;
    if (const char* dir = std::getenv("XDG_PICTURES_DIR"); dir && dir[0] == '/') pictures = dir;
    const char* home = std::getenv("HOME");
    if (pictures.empty() && home && home[0] == '/') {
        // The user's folders file: XDG_PICTURES_DIR="$HOME/Pictures".
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const std::string dirs = (config && config[0] == '/' ? std::string(config) : std::string(home) + "/.config") +
                                 "/user-dirs.dirs";
        std::ifstream file(dirs);
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("XDG_PICTURES_DIR=", 0) != 0) continue;
            // 17 is the length of "XDG_PICTURES_DIR=".
            std::string value = line.substr(17);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            if (value.rfind("$HOME", 0) == 0) value = std::string(home) + value.substr(5);
            // Relative values are ignored, and a later usable line replaces an earlier one.
            if (!value.empty() && value[0] == '/') pictures = value;
        }
    }
    if (!pictures.empty()) return pictures + "/vorn";
    // Else beside the saves: the data folder.
    const std::filesystem::path saves(files.dir());
    // A bare "save" has no parent and gives "./screenshots".
    const std::filesystem::path parent = saves.has_parent_path() ? saves.parent_path() : std::filesystem::path(".");
    return (parent / "screenshots").string();
}
