// The cartridge header (0x100-0x1FF of the image): the regions the cartridge runs in and the
// battery RAM it declares. Both readers take the image as the file holds it (68000 byte order) and
// read only inside the size given; a short or missing header reads as "nothing declared".
#pragma once

#include <cstdint>

#include "machine/machine.h"

// The region to run a cartridge in: one it lists at 0x1F0, NTSC first (americas, then japan, then
// europe); americas when it lists none or the field cannot be read. The field holds either up to
// three letters (J Japan, U Americas, E Europe) or one hex digit whose bits are Japan NTSC (bit 0),
// Japan PAL (1), overseas NTSC (2) and overseas PAL (3); a lone "E" is read as the letter. A field
// with any other character in it (other text, as "EDITION") lists nothing. The
// codes are read as a set of characters, so an image held with the bytes of every word exchanged
// (as the machine holds its ROM) gives the same answer.
console_region region_from_header(const uint8_t* rom, int32_t size);

// Battery RAM as the header declares it at 0x1B0: "RA", a type byte (bits 4-3: 10 even bytes only,
// 11 odd bytes only, 00 every byte, 01 a serial EEPROM), a byte of kinds, then the first and last
// 68000 address as big-endian longs.
struct sram_layout {
    uint32_t first = 0;     // address of the first byte the RAM answers on
    uint32_t last = 0;      // and of the last
    uint32_t bytes = 0;     // bytes of storage
    int32_t odd_only = 0;   // 1: one byte on every second address, from first
};

constexpr uint32_t sram_area_first = 0x200000;   // where the cartridge's RAM may sit
constexpr uint32_t sram_area_last = 0x3FFFFF;
constexpr uint32_t sram_max_bytes = 0x10000;

// 0 and the layout when the header declares a RAM the machine models; 1 (layout untouched) when it
// declares none, a serial EEPROM, a range outside 0x200000-0x3FFFFF, a first address above the
// last, or more than 64 KB.
int sram_from_header(const uint8_t* rom, int32_t size, sram_layout* layout);
