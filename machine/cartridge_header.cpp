// The cartridge header's region codes and battery RAM declaration.
#include "machine/cartridge_header.h"

namespace {

constexpr int32_t region_field = 0x1F0;
constexpr int32_t region_field_bytes = 16;
constexpr int32_t sram_field = 0x1B0;

uint32_t big_endian_long(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

console_region region_from_header(const uint8_t* rom, int32_t size) {
    if (rom == nullptr || size <= region_field) return console_region::americas;
    const int32_t end = size < region_field + region_field_bytes ? size : region_field + region_field_bytes;
    bool japan = false, americas = false, europe = false;
    int32_t codes = 0, others = 0;
    uint8_t only = 0;
    for (int32_t i = region_field; i < end; ++i) {
        const uint8_t c = rom[i];
        if (c == ' ' || c == 0) continue;
        ++codes;
        only = c;
        japan |= c == 'J' || c == 'j';
        americas |= c == 'U' || c == 'u';
        europe |= c == 'E' || c == 'e';
        others += c != 'J' && c != 'j' && c != 'U' && c != 'u' && c != 'E' && c != 'e';
    }
    // One hex digit is the newer form; "E" alone is older and more common as Europe.
    const int digit = hex_digit(only);
    if (codes == 1 && digit >= 0 && !europe) {
        others = 0;
        japan = (digit & 1) != 0;
        americas = (digit & 4) != 0;
        europe = (digit & 8) != 0;   // bit 1, Japan PAL, is no region the console offers
    }
    // Any other text ("EDITION" run over from the name) is no list of codes: it chooses nothing.
    if (others != 0) return console_region::americas;
    if (americas) return console_region::americas;
    if (japan) return console_region::japan;
    if (europe) return console_region::europe;
    return console_region::americas;
}

int sram_from_header(const uint8_t* rom, int32_t size, sram_layout* layout) {
    if (rom == nullptr || layout == nullptr || size < sram_field + 12) return 1;
    const uint8_t* h = rom + sram_field;
    if (h[0] != 'R' || h[1] != 'A') return 1;
    const uint32_t lanes = (h[2] >> 3) & 3;   // 10 even, 11 odd, 00 every byte, 01 serial EEPROM
    if (lanes == 1) return 1;
    uint32_t first = big_endian_long(h + 4);
    uint32_t last = big_endian_long(h + 8);
    if (first < sram_area_first || last > sram_area_last || first > last) return 1;
    sram_layout l;
    if (lanes == 0) {
        l.bytes = last - first + 1;
    } else {
        // Keep to the declared lane: odd addresses for 11, even ones for 10.
        const uint32_t lane = lanes == 3 ? 1 : 0;
        if ((first & 1) != lane) ++first;
        if ((last & 1) != lane) --last;
        if (first > last) return 1;
        l.bytes = (last - first) / 2 + 1;
        l.odd_only = 1;
    }
    if (l.bytes > sram_max_bytes) return 1;
    l.first = first;
    l.last = last;
    *layout = l;
    return 0;
}
