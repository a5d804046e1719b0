// The two halves of the window test's picture comparison.
//
//   window_picture reference ROM fullscreen|windowed PASSES OUT.ppm [us|eu|jp]
//       runs the program headless (in the region given, else the cartridge's) for PASSES passes and
//       writes the last presented picture (320 x 224, or 240 lines in the PAL 30-row mode) as a
//       binary PPM.
//   window_picture bright SCREEN.ppm LEFT TOP WIDTH HEIGHT
//       counts the screenshot's bright pixels (a channel above 160) in the rectangle: exit 0 when
//       there are some (text on a dark screen), 1 when none.
//   window_picture compare EXPECTED.ppm SCREEN.ppm LEFT TOP SCALE BITS
//       compares the expected picture with the screenshot's pixels at (LEFT + SCALE x, TOP + SCALE y),
//       on the bits a BITS-deep screen holds (16: 5-6-5, otherwise 8 per channel). Exit 0 when equal.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/display.h"
#include "frontend/shell.h"
#include "platform/headless.h"

namespace {

// Both halves rely on this fixed width; only the height varies between pictures.
constexpr int width = headless_platform::picture_width;

// Pixels are stored row by row from the top, three bytes each, with no padding between rows.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Reads a binary PPM with one byte per channel. A file that can't be opened leaves the magic empty
// and so fails like one of the wrong format.
bool read_ppm(const char* path, picture& out) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    file >> magic;
    if (magic != "P6") return false;
    int numbers[3];
    // Width, height and maximum value, in that order. Comment lines may stand before any of them,
    // so they are skipped each time round.
    for (int& n : numbers) {
        file >> std::ws;
        while (file.peek() == '#') {
            std::string comment;
            std::getline(file, comment);
            file >> std::ws;
        }
        if (!(file >> n)) return false;
    }
    if (numbers[2] != 255 || numbers[0] <= 0 || numbers[1] <= 0) return false;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow leading pixel bytes that happen to equal a space or newline.
    file.get();
    out.width = numbers[0];
    out.height = numbers[1];
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    return static_cast<bool>(file.read(reinterpret_cast<char*>(out.rgb.data()), out.rgb.size()));
}

struct pass_limit {
    int remaining;
};

// Passes without emulation leave the count alone, because the && stops before the decrement.
// Starting from 2, the first emulated pass leaves 1 and gives 0; the second leaves 0 and gives 1.
int end_after_passes(void* context, const shell_pass& pass) {
    auto& limit = *static_cast<pass_limit*>(context);
    return pass.emulated && --limit.remaining <= 0;
}

int reference(const char* rom, const char* mode, int passes, const char* out, console_region region) {
    headless_platform screen;
    pass_limit limit{passes};
    // The hooks hold a pointer to the local limit, which has to outlive the run.
    shell_hooks hooks{&limit, end_after_passes};
    shell_options options;
    options.display = std::strcmp(mode, "windowed") == 0 ? windowed_display : fullscreen_display;
    options.region = region;
    // A failed run passes its own code on, and a run that presented nothing gives 1; in both cases
    // the output file is not touched.
    if (int code = run_program(screen, rom, &hooks, options)) return code;
    if (!screen.presented_pixels()) return 1;
    const int height = screen.presented_height();
    std::ofstream file(out, std::ios::binary);
    file << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t rgb = screen.presented_rgb(x, y);
            // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; each cast keeps the
            // low eight bits, so 0x123456 is written as 12 34 56 in hex.
            const char bytes[3] = {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8), static_cast<char>(rgb)};
            file.write(bytes, 3);
        }
    return file ? 0 : 1;
}

// Returns 0 when equal, 1 when pixels differ and 2 when the comparison could not be made, so a
// caller can tell a wrong picture from bad input.
int compare(const char* expected_path, const char* screen_path, int left, int top, int scale, int bits) {
    picture expected, shot;
    if (!read_ppm(expected_path, expected) || expected.width != width) {
        std::cerr << "window_picture: cannot read the expected picture " << expected_path << "\n";
        return 2;
    }
    if (!read_ppm(screen_path, shot)) {
        std::cerr << "window_picture: cannot read the screenshot " << screen_path << "\n";
        return 2;
    }
    const int height = expected.height;
    // The scaled picture has to end inside the screenshot, as the loop below indexes it without
    // further checks on the right and bottom.
    if (left + scale * width > shot.width || top + scale * height > shot.height) {
        std::cerr << "window_picture: the picture does not fit in the " << shot.width << "x" << shot.height
                  << " screenshot\n";
        return 2;
    }
    unsigned char mask[3] = {0xFF, 0xFF, 0xFF};
    if (bits == 16) {   // the screen holds 5-6-5: only the top bits of each channel count
        // Dropping the low three bits makes 0x4A and 0x4F both 0x48, so they count as equal.
        mask[0] = 0xF8;
        mask[1] = 0xFC;
        mask[2] = 0xF8;
    }
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* e = &expected.rgb[(static_cast<size_t>(y) * width + x) * 3];
            // One screenshot pixel is sampled per picture pixel, the top left of its scaled block.
            // With left 10, top 20 and scale 3, picture pixel (2, 1) is looked up at (16, 23).
            const unsigned char* s = &shot.rgb[(static_cast<size_t>(top + scale * y) * shot.width + left + scale * x) * 3];
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && (e[c] & mask[c]) == (s[c] & mask[c]);
            // Only the first five differences are printed, but the count goes on for the total.
            if (!same && differing++ < 5)
                std::cerr << "  (" << x << ", " << y << "): expected " << int(e[0]) << "," << int(e[1]) << ","
                          << int(e[2]) << " on the screen " << int(s[0]) << "," << int(s[1]) << "," << int(s[2]) << "\n";
        }
    std::cout << differing << " of " << width * height << " pixels differ\n";
    return differing == 0 ? 0 : 1;
}

int bright(const char* screen_path, int left, int top, int w, int h) {
    picture shot;
    if (!read_ppm(screen_path, shot)) {
        std::cerr << "window_picture: cannot read the screenshot " << screen_path << "\n";
        return 2;
    }
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(top + h, shot.height); ++y)
        for (int x = std::max(left, 0); x < std::min(left + w, shot.width); ++x) {
            const unsigned char* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
            count += p[0] > 160 || p[1] > 160 || p[2] > 160;
        }
    std::cout << count << " bright pixels\n";
    return count > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "reference") == 0) {
        const std::string word = argc == 7 ? argv[6] : "";
        const console_region region = word == "us"   ? console_region::americas
                                      : word == "eu" ? console_region::europe
                                      : word == "jp" ? console_region::japan
                                                     : console_region::automatic;
        if (word.empty() || region != console_region::automatic)
            return reference(argv[2], argv[3], std::atoi(argv[4]), argv[5], region);
    }
    if (argc == 7 && std::strcmp(argv[1], "bright") == 0)
        return bright(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    if (argc == 8 && std::strcmp(argv[1], "compare") == 0)
        return compare(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
    std::cerr << "usage: window_picture reference ROM fullscreen|windowed PASSES OUT.ppm [us|eu|jp]\n"
                 "       window_picture bright SCREEN.ppm LEFT TOP WIDTH HEIGHT\n"
                 "       window_picture compare EXPECTED.ppm SCREEN.ppm LEFT TOP SCALE BITS\n";
    return 2;
}
