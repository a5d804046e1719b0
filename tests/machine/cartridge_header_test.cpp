// The cartridge header readers: the region codes at 0x1F0 and the battery RAM field at 0x1B0.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/cartridge_header.h"
#include "machine/swap_bytes.h"

namespace {

// Builds a 0x200-byte image of spaces with the codes at 0x1F0. The terminating nul is not copied,
// so a short list ends in spaces and "" leaves the field blank. Sixteen bytes remain from 0x1F0,
// so longer codes would write past the vector.
std::vector<uint8_t> header_with_region(const char* codes) {
    std::vector<uint8_t> image(0x200, ' ');
    std::memcpy(image.data() + 0x1F0, codes, std::strlen(codes));
    return image;
}

TEST(cartridge_header, region_is_one_the_cartridge_lists_ntsc_first) {
    struct row { const char* codes; console_region region; };
    using r = console_region;
    // A single digit or letter A to F reads as a hexadecimal set of bits: 1 Japan, 4 Americas, 8
    // Europe. So "5" is 4 + 1 and gives americas, "9" is 8 + 1 and gives japan, which comes before
    // europe.
    const row rows[] = {
        {"JUE", r::americas},
        {"EUJ", r::americas},   // the order of the letters does not matter
        {"J", r::japan},
        {"U", r::americas},
        {"E", r::europe},       // the older letter, not the digit E (which lists americas)
        {"JE", r::japan},
        {"UE", r::americas},
        {"u", r::americas},
        {"1", r::japan},
        {"4", r::americas},
        {"8", r::europe},
        {"5", r::americas},
        {"9", r::japan},
        {"A", r::europe},       // Japan PAL and Europe
        {"C", r::americas},
        {"F", r::americas},
        {"f", r::americas},
        {"2", r::americas},     // Japan PAL only: no region the console offers
        {"0", r::americas},
        {"", r::americas},      // spaces only
        {"XYZ", r::americas},
        {"B4", r::americas},    // two characters are letters: nothing listed
        {"EDITION", r::americas},   // other text: not a list of codes, though it holds E, D and I
        {"JUK", r::americas},
        {"E ", r::europe},
    };
    for (const row& c : rows) {
        // Built anew for each row, because the exchange below changes the image in place.
        std::vector<uint8_t> image = header_with_region(c.codes);
        EXPECT_EQ(region_from_header(image.data(), static_cast<int32_t>(image.size())), c.region) << c.codes;
        // The machine holds its ROM with the bytes of every word exchanged: the same answer.
        swap_bytes(image.data(), static_cast<int32_t>(image.size()));
        // The arguments are the same as before, so nothing but the image tells the reader its byte
        // order. "JUE" and its space now lie as "UJ", space, "E".
        EXPECT_EQ(region_from_header(image.data(), static_cast<int32_t>(image.size())), c.region)
            << c.codes << ", exchanged";
    }
}

TEST(cartridge_header, region_of_a_short_or_missing_header_is_americas) {
    std::vector<uint8_t> image = header_with_region("E");
    EXPECT_EQ(region_from_header(nullptr, 0x200), console_region::americas);
    // The length stops just before the first code, so the E must go unread although the buffer
    // holds it.
    EXPECT_EQ(region_from_header(image.data(), 0x1F0), console_region::americas);
    EXPECT_EQ(region_from_header(image.data(), 0x1F1), console_region::europe);   // what there is is read
    // Nuls instead of spaces after the code must not spoil the list.
    std::vector<uint8_t> nuls(0x200, 0);
    nuls[0x1F0] = 'J';
    EXPECT_EQ(region_from_header(nuls.data(), 0x200), console_region::japan);
}

// The tag must have at least two characters, as both are read without a check.
std::vector<uint8_t> header_with_sram(const char* tag, uint8_t type, uint32_t first, uint32_t last) {
    std::vector<uint8_t> image(0x200, ' ');
    image[0x1B0] = static_cast<uint8_t>(tag[0]);
    image[0x1B1] = static_cast<uint8_t>(tag[1]);
    image[0x1B2] = type;
    image[0x1B3] = 0x20;
    // Addresses are stored highest byte first: 0x200001 becomes 00 20 00 01, by shifts of 24, 16,
    // 8 and 0.
    for (int i = 0; i < 4; ++i) {
        image[0x1B4 + i] = static_cast<uint8_t>(first >> (24 - 8 * i));
        image[0x1B8 + i] = static_cast<uint8_t>(last >> (24 - 8 * i));
    }
    return image;
}

TEST(cartridge_header, battery_ram_declarations) {
    struct row {
        const char* name;
        const char* tag;
        uint8_t type;
        uint32_t first, last;
        int result;
        sram_layout layout;
    };
    // The last layout value is 1 for even bytes too: it marks every second byte, and the parity of
    // the first address tells which. The size then is (last - first) / 2 + 1, so 0x200001 to
    // 0x203FFF gives 0x2000.
    const row rows[] = {
        {"8 KB on odd bytes", "RA", 0xF8, 0x200001, 0x203FFF, 0, {0x200001, 0x203FFF, 0x2000, 1}},
        {"odd bytes declared from an even address", "RA", 0xF8, 0x200000, 0x20FFFF, 0, {0x200001, 0x20FFFF, 0x8000, 1}},
        {"even bytes", "RA", 0xF0, 0x200000, 0x203FFF, 0, {0x200000, 0x203FFE, 0x2000, 1}},
        {"every byte", "RA", 0xE0, 0x200000, 0x207FFF, 0, {0x200000, 0x207FFF, 0x8000, 0}},
        {"one odd byte", "RA", 0xF8, 0x3FFFFF, 0x3FFFFF, 0, {0x3FFFFF, 0x3FFFFF, 1, 1}},
        {"64 KB, the most", "RA", 0xE0, 0x200000, 0x20FFFF, 0, {0x200000, 0x20FFFF, 0x10000, 0}},
        {"more than 64 KB", "RA", 0xE0, 0x200000, 0x210000, 1, {}},
        {"serial eeprom", "RA", 0xE8, 0x200001, 0x200001, 1, {}},
        {"no tag", "  ", 0xF8, 0x200001, 0x203FFF, 1, {}},
        {"below 0x200000", "RA", 0xF8, 0x1FFFFF, 0x203FFF, 1, {}},
        {"past 0x3FFFFF", "RA", 0xF8, 0x3FFFF1, 0x400001, 1, {}},
        {"first above last", "RA", 0xF8, 0x203FFF, 0x200001, 1, {}},
        {"no odd byte in the range", "RA", 0xF8, 0x200002, 0x200002, 1, {}},
    };
    for (const row& c : rows) {
        std::vector<uint8_t> image = header_with_sram(c.tag, c.type, c.first, c.last);
        // The sevens show whether a refused declaration leaves the caller's layout untouched.
        sram_layout layout{7, 7, 7, 7};
        ASSERT_EQ(sram_from_header(image.data(), static_cast<int32_t>(image.size()), &layout), c.result) << c.name;
        const sram_layout expected = c.result == 0 ? c.layout : sram_layout{7, 7, 7, 7};
        EXPECT_EQ(layout.first, expected.first) << c.name;
        EXPECT_EQ(layout.last, expected.last) << c.name;
        EXPECT_EQ(layout.bytes, expected.bytes) << c.name;
        EXPECT_EQ(layout.odd_only, expected.odd_only) << c.name;
    }
    // A header cut short declares nothing.
    std::vector<uint8_t> image = header_with_sram("RA", 0xF8, 0x200001, 0x203FFF);
    sram_layout layout;
    // The last address fills 0x1B8 to 0x1BB, so a length of 0x1BB lacks its final byte and 0x1BC
    // is the shortest that suffices.
    EXPECT_EQ(sram_from_header(image.data(), 0x1BB, &layout), 1);
    EXPECT_EQ(sram_from_header(image.data(), 0x1BC, &layout), 0);
    EXPECT_EQ(sram_from_header(nullptr, 0x200, &layout), 1);
}

}  // namespace
