// The cartridge's board: what it adds to the ROM beyond battery RAM.
//
// What it models: bank switching above 4 MB (eight 512 KB areas, $A130F3-$A130FF choosing the
// pages of areas 1-7, area 0 fixed); serial EEPROM saves on the five wirings of the two-wire bus
// (Sega, Electronic Arts, Acclaim 16 and 32 Mbit, Codemasters); the J-Cart's two extra 3-button
// pads at $380000-$3FFFFF. The board is chosen once from the image's header when the ROM is
// attached: by the product code within the serial field (with the first long word and the
// checksum where codes are shared), by the name of the bank-switched cartridge or a system field of
// "SEGA SSF", or by a save field of "RA",$E8,$40.
// What it leaves out: switching area 0 ("SEGA SSF" boards keep it fixed), the other mappers
// (Sega Channel, the Pier Solar board, unlicensed protection chips).
// How to drive it: the machine calls choose_board at attach, reset at every machine reset, and hands
// it the cartridge-space accesses the 68000 map does not serve directly (read_byte, write) and the
// I/O block's writes (write_register); build_m68k_map asks it for the direct records of a
// bank-switched board and for the first address its handlers must see. The EEPROM's bytes are the
// machine's sram (kept as the battery file is), reached only through the two-wire bus.
// How it is tested: tests/machine/cartridge_board_test.cpp (the product-code table, the wirings,
// the chips, the bank records) and the cartridges bank_test.s, eeprom_test.s and jcart_test.s.
#pragma once

#include <cstddef>
#include <cstdint>

#include "m68k/m68k.h"
#include "machine/eeprom.h"

class machine;

// How the 68000's accesses reach the EEPROM's two lines (see the table in cartridge_board.cpp).
enum class eeprom_wiring : int32_t { none, sega, electronic_arts, acclaim_16m, acclaim_32m, codemasters };

// What the header says the board is.
struct board_choice {
    bool banked = false;
    eeprom_wiring wiring = eeprom_wiring::none;
    eeprom_chip chip = eeprom_chip::x24c01;
    bool jcart = false;
};

// From an image in 68000 byte order (the file's), reading only inside length.
board_choice board_from_header(const uint8_t* image, int32_t length);

constexpr int32_t bank_areas = 8;
constexpr uint32_t bank_area_bytes = 0x80000;
constexpr uint32_t banked_space_end = bank_areas * bank_area_bytes;   // 4 MB
constexpr uint32_t bank_register_first = 0xA130F3;                     // area 1; area n at + 2(n-1)
constexpr uint32_t bank_register_last = 0xA130FF;
// What a page past the image's end reads (unconfirmed: one reference reads $FFFF there).
constexpr uint8_t missing_page_byte = 0xFF;

// The J-Cart's pads: TH written at D0, both pads read in one word.
constexpr uint32_t jcart_first = 0x380000;
constexpr uint32_t jcart_last = 0x3FFFFF;

// Where the two-wire bus sits in cartridge space.
constexpr uint32_t eeprom_space_first = 0x200000;
constexpr uint32_t eeprom_space_last = 0x3FFFFF;
constexpr uint32_t codemasters_lines_first = 0x300000;   // writes: SCL D1, SDA D0
constexpr uint32_t codemasters_lines_last = 0x37FFFF;
constexpr uint32_t acclaim_switch_last = 0x2FFFFF;       // 32 Mbit: ROM or EEPROM for reads

class cartridge_board {
public:
    board_choice kind;
    uint8_t bank[bank_areas] = {0, 1, 2, 3, 4, 5, 6, 7};   // the page each area shows
    serial_eeprom eeprom;
    int32_t jcart_th = 1;           // the TH level both extra pads see
    int32_t acclaim_rom_shown = 1;  // 32 Mbit: 1 while $200000-$2FFFFF reads ROM
    int32_t pad3_state = 0x3F3F;    // the J-Cart's pads, active low as pad_state
    int32_t pad4_state = 0x3F3F;

    // Sets the board up for an image in 68000 byte order; an EEPROM gets the machine's sram.
    void choose(machine& m, const uint8_t* image, int32_t length);
    // Back to a cartridge with no board (detach).
    void release();
    // Reset: area n shows page n, the bus idles, the Acclaim switch shows ROM. 1 when the banks
    // changed (the map must be built again), else 0.
    int reset();

    // The first cartridge address the handlers must see for data accesses (the direct ROM records
    // end there); limit when the board claims nothing below it.
    uint32_t direct_data_limit(uint32_t limit) const;
    // Bank-switched boards: writes the direct ROM records of the eight areas into the fetch list
    // (their count in fetch_count) and both read lists (the data records ending before
    // data_limit), from their first record on; returns how many records the read lists got.
    int bank_records(const uint8_t* rom, int32_t rom_size, uint32_t data_limit, m68k_program_region* fetch,
                     int* fetch_count, m68k_data_region* read_byte, m68k_data_region* read_word) const;

    // A cartridge-space read the board answers: 1 with the byte in value, or 0.
    int read_byte(const machine& m, uint32_t address, uint32_t* value) const;
    // A cartridge-space write (bytes: value is the byte; words: the word, word set): 1 when the
    // board took it, 0 when it is the rest of the cartridge's.
    int write(uint32_t address, uint32_t value, bool word);
    // A write in the I/O block: 1 when it chose a bank (the map must be built again), else 0.
    int write_register(uint32_t address, uint32_t value);

    // The board's state for save states (banks, bus, J-Cart, Acclaim switch; the EEPROM's bytes
    // follow in the file): state_bytes() long, 0 for a board with none.
    size_t state_bytes() const;
    void save_state(uint8_t* out) const;
    // 0, or 1 (nothing changed) when length does not match. 1 in banks_changed when the banks moved.
    int load_state(const uint8_t* in, size_t length, int* banks_changed);

private:
    // The word the J-Cart puts on the bus.
    uint32_t jcart_word() const;
};
