// The cartridge boards: which one an image has, and what each does with the accesses it gets.
//
// The two-wire bus as each board wires it (the byte the 68000 writes is on both halves of the data
// bus, a word's low byte on D7-D0; SDA reads back on one data bit, the other bits read 0):
//
//   board             range                write SCL  write SDA  read SDA
//   Sega              $200000-$3FFFFF      D1         D0         D0
//   Electronic Arts   $200000-$3FFFFF      D6         D7         D7
//   Acclaim 16 Mbit   $200000-$3FFFFF      D1         D0         D1   (a byte write acts as a word)
//   Acclaim 32 Mbit   $200000-$3FFFFF      D0, even   D0, odd    D0   (a word write in $200000-
//                     $2FFFFF chooses what reads there: ROM on D0 = 1, the EEPROM on D0 = 0)
//   Codemasters       $300000-$37FFFF      D1         D0         D7 of $380000-$3FFFFF
#include "machine/cartridge_board.h"

#include <cstring>
#include <new>

#include "machine/machine.h"

namespace {

using chip = eeprom_chip;
using wiring = eeprom_wiring;

constexpr int32_t serial_field = 0x180;   // "GM T-12046-00": the product code is inside it
constexpr int32_t serial_field_bytes = 14;
constexpr int32_t checksum_at = 0x18E;
constexpr int32_t system_field = 0x100;
constexpr int32_t domestic_name = 0x120;
constexpr int32_t save_field = 0x1B0;
constexpr uint32_t any_long = 0;
constexpr int32_t any_checksum = -1;

struct known_board {
    const char* code;        // looked for within the serial field
    uint32_t first_long;     // the initial stack pointer, where codes are shared (else any_long)
    int32_t checksum;        // the header checksum, where codes are shared (else any_checksum)
    wiring bus;
    chip eeprom;
    bool jcart;
};

// The cartridges whose boards carry an EEPROM or the J-Cart's pads.
constexpr known_board known_boards[] = {
    {"T-50176", any_long, any_checksum, wiring::electronic_arts, chip::x24c01, false},    // Rings of Power
    {"T-50396", any_long, any_checksum, wiring::electronic_arts, chip::x24c01, false},    // NHLPA Hockey 93
    {"T-50446", any_long, any_checksum, wiring::electronic_arts, chip::x24c01, false},    // John Madden Football 93
    {"T-50516", any_long, any_checksum, wiring::electronic_arts, chip::x24c01, false},    // ... Championship Edition
    {"T-50606", any_long, any_checksum, wiring::electronic_arts, chip::x24c01, false},    // Bill Walsh College Football
    {" T-12046", any_long, any_checksum, wiring::sega, chip::x24c01, false},              // Mega Man: The Wily Wars
    {" T-12053", any_long, any_checksum, wiring::sega, chip::x24c01, false},              // Rockman Mega World
    {"MK-1215", any_long, any_checksum, wiring::sega, chip::x24c01, false},               // Evander Holyfield's Boxing
    {"MK-1228", any_long, any_checksum, wiring::sega, chip::x24c01, false},               // Greatest Heavyweights
    {"G-5538", any_long, any_checksum, wiring::sega, chip::x24c01, false},                // Greatest Heavyweights (J)
    {" G-4060", any_long, any_checksum, wiring::sega, chip::x24c01, false},               // Wonder Boy in Monster World
    {"00001211", any_long, any_checksum, wiring::sega, chip::x24c01, false},              // Sports Talk Baseball
    {"00004076", any_long, any_checksum, wiring::sega, chip::x24c01, false},              // Dodge Danpei
    {"G-4524", any_long, any_checksum, wiring::sega, chip::x24c01, false},                // Ninja Burai Densetsu
    {"T-81033", any_long, any_checksum, wiring::acclaim_16m, chip::x24c02, false},        // NBA Jam (J)
    {"T-081326", any_long, any_checksum, wiring::acclaim_16m, chip::x24c02, false},       // NBA Jam
    {"T-081276", any_long, any_checksum, wiring::acclaim_32m, chip::c24c02, false},       // NFL Quarterback Club
    {"T-81406", any_long, any_checksum, wiring::acclaim_32m, chip::c24c04, false},        // NBA Jam TE
    {"T-081586", any_long, any_checksum, wiring::acclaim_32m, chip::c24c16, false},       // NFL Quarterback Club 96
    {"T-81476", any_long, any_checksum, wiring::acclaim_32m, chip::c24c65, false},        // Big Hurt Baseball
    {"T-81576", any_long, any_checksum, wiring::acclaim_32m, chip::c24c65, false},        // College Slam
    {"T-120106", any_long, any_checksum, wiring::codemasters, chip::c24c08, true},        // Brian Lara Cricket
    {"T-120096", any_long, any_checksum, wiring::codemasters, chip::c24c16, true},        // Micro Machines 2
    {"T-120146", any_long, any_checksum, wiring::codemasters, chip::c24c65, true},        // Brian Lara Cricket 96
    {"00000000", 0x444E4C44, 0x168B, wiring::codemasters, chip::c24c08, true},            // Micro Machines Military
    {"00000000", 0x444E4C44, 0x165E, wiring::codemasters, chip::c24c16, true},            // Micro Machines 96
    {"T-120066", any_long, any_checksum, wiring::none, chip::x24c01, true},               // Pete Sampras Tennis
    {"T-123456", any_long, any_checksum, wiring::none, chip::x24c01, true},               // Pete Sampras Tennis 96
    {"00000000", 0xFFFFFFFC, 0x168B, wiring::none, chip::x24c01, true},                   // Super Skidmarks
};

// The board of a header that declares an EEPROM ("RA",$E8,$40) and no known code: a choice, as
// nothing in the header says how the chip is wired.
constexpr wiring declared_eeprom_bus = wiring::sega;
constexpr chip declared_eeprom_chip = chip::x24c01;

bool text_at(const uint8_t* image, int32_t length, int32_t at, const char* text) {
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    return length >= at + n && std::memcmp(image + at, text, static_cast<size_t>(n)) == 0;
}

bool serial_holds(const uint8_t* image, int32_t length, const char* code) {
    const int32_t n = static_cast<int32_t>(std::strlen(code));
    for (int32_t at = serial_field; at + n <= serial_field + serial_field_bytes; ++at)
        if (text_at(image, length, at, code)) return true;
    return false;
}

uint32_t big_endian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// The pins a 3-button pad drives for a level of TH, as a data port reads them (bits 5-0).
uint32_t three_button_pins(uint32_t pad, bool th_high) {
    if (th_high) return pad & 0x3F;                 // C B Right Left Down Up
    return ((pad >> 8) & 0x30) | (pad & 0x03);      // Start A 0 0 Down Up
}

constexpr size_t board_state_fixed = 12 + serial_eeprom::state_bytes;
constexpr uint8_t state_banked = 1, state_eeprom = 2, state_jcart = 4;

}  // namespace

board_choice board_from_header(const uint8_t* image, int32_t length) {
    board_choice b;
    if (image == nullptr || length <= 0) return b;
    b.banked = text_at(image, length, domestic_name, "SUPER STREET FIGHTER2") ||
               text_at(image, length, system_field, "SEGA SSF");
    if (length >= checksum_at + 2) {
        const uint32_t first_long = length >= 4 ? big_endian(image, 4) : 0;
        const int32_t checksum = static_cast<int32_t>(big_endian(image + checksum_at, 2));
        for (const known_board& k : known_boards) {
            if (!serial_holds(image, length, k.code)) continue;
            if (k.first_long != any_long && k.first_long != first_long) continue;
            if (k.checksum != any_checksum && k.checksum != checksum) continue;
            b.wiring = k.bus;
            b.chip = k.eeprom;
            b.jcart = k.jcart;
            return b;
        }
    }
    if (length >= save_field + 4 && image[save_field] == 'R' && image[save_field + 1] == 'A' &&
        image[save_field + 2] == 0xE8 && image[save_field + 3] == 0x40) {
        b.wiring = declared_eeprom_bus;
        b.chip = declared_eeprom_chip;
    }
    return b;
}

void cartridge_board::choose(machine& m, const uint8_t* image, int32_t length) {
    release();
    kind = board_from_header(image, length);
    if (kind.wiring == eeprom_wiring::none) return;
    // The EEPROM is the cartridge's save: it takes the place of any battery RAM the header names.
    const uint32_t bytes = geometry_of(kind.chip).bytes;
    m.release_sram();
    m.sram = new (std::nothrow) uint8_t[bytes];
    if (m.sram == nullptr) {
        kind.wiring = eeprom_wiring::none;
        return;
    }
    std::memset(m.sram, 0xFF, bytes);   // a fresh chip reads $FF
    m.sram_bytes = bytes;
    m.sram_serial = 1;
    eeprom.attach(kind.chip, m.sram, &m.sram_writes);
}

void cartridge_board::release() {
    eeprom.detach();
    kind = board_choice{};
    for (int32_t i = 0; i < bank_areas; ++i) bank[i] = static_cast<uint8_t>(i);
    jcart_th = 1;
    acclaim_rom_shown = 1;
}

int cartridge_board::reset() {
    int moved = 0;
    for (int32_t i = 0; i < bank_areas; ++i) {
        moved |= bank[i] != i ? 1 : 0;
        bank[i] = static_cast<uint8_t>(i);
    }
    eeprom.reset_bus();
    jcart_th = 1;
    acclaim_rom_shown = 1;
    return kind.banked ? moved : 0;
}

uint32_t cartridge_board::direct_data_limit(uint32_t limit) const {
    uint32_t first = limit;
    if (kind.jcart) first = jcart_first;
    if (kind.wiring == eeprom_wiring::codemasters) first = codemasters_lines_first;
    else if (kind.wiring != eeprom_wiring::none) first = eeprom_space_first;
    return first < limit ? first : limit;
}

int cartridge_board::bank_records(const uint8_t* rom, int32_t rom_size, uint32_t data_limit, m68k_program_region* fetch,
                                  int* fetch_count, m68k_data_region* read_byte, m68k_data_region* read_word) const {
    int f = 0, n = 0;
    for (int32_t area = 0; area < bank_areas; ++area) {
        const int64_t start = static_cast<int64_t>(bank[area]) * bank_area_bytes;
        if (start >= rom_size) continue;   // past the image: the handlers answer
        int64_t bytes = rom_size - start < bank_area_bytes ? rom_size - start : bank_area_bytes;
        bytes &= ~int64_t{1};              // an odd last byte is the handlers'
        if (bytes == 0) continue;
        const uint32_t first = static_cast<uint32_t>(area) * bank_area_bytes;
        const uint32_t last = first + static_cast<uint32_t>(bytes) - 1;
        uint8_t* page = const_cast<uint8_t*>(rom) + start;
        fetch[f++] = {first, last, reinterpret_cast<uintptr_t>(page) - first};
        // Data records stop where battery RAM begins: the handlers decide there.
        if (first >= data_limit) continue;
        const uint32_t data_last = last < data_limit ? last : data_limit - 1;
        read_byte[n] = {first, data_last, {.read = nullptr}, page};
        read_word[n] = read_byte[n];
        ++n;
    }
    *fetch_count = f;
    return n;
}

uint32_t cartridge_board::jcart_word() const {
    const bool th = (jcart_th & 1) != 0;
    const uint32_t pad3 = three_button_pins(static_cast<uint32_t>(pad3_state), th);
    const uint32_t pad4 = three_button_pins(static_cast<uint32_t>(pad4_state), th);
    // Bit 7 is the EEPROM's data line on boards that have one and reads 1 on those that have none
    // (unconfirmed); bits 15 and 14 read 0.
    const uint32_t sda = kind.wiring == eeprom_wiring::codemasters ? static_cast<uint32_t>(eeprom.sda()) : 1;
    return pad4 << 8 | sda << 7 | (th ? 0x40u : 0) | pad3;
}

int cartridge_board::read_byte(const machine& m, uint32_t address, uint32_t* value) const {
    const uint32_t a = address & 0xFFFFFF;
    if (kind.banked) {
        if (a >= banked_space_end) {
            *value = 0;   // the expansion area: nothing of the cartridge answers
            return 1;
        }
        const int64_t offset = static_cast<int64_t>(bank[a / bank_area_bytes]) * bank_area_bytes + (a % bank_area_bytes);
        *value = m.rom != nullptr && (offset ^ 1) < m.rom_size ? m.rom[offset ^ 1] : missing_page_byte;
        return 1;
    }
    if (kind.jcart && a >= jcart_first && a <= jcart_last) {
        const uint32_t word = jcart_word();
        *value = (a & 1) != 0 ? word & 0xFF : word >> 8;
        return 1;
    }
    if (a < eeprom_space_first || a > eeprom_space_last) return 0;
    // SDA stands in the low byte of the bus: odd addresses read it, even ones read 0.
    const uint32_t sda = static_cast<uint32_t>(eeprom.sda());
    uint32_t low = 0;
    switch (kind.wiring) {
    case eeprom_wiring::none:
        return 0;
    case eeprom_wiring::sega:
        low = sda;
        break;
    case eeprom_wiring::electronic_arts:
        low = sda << 7;
        break;
    case eeprom_wiring::acclaim_16m:
        low = sda << 1;
        break;
    case eeprom_wiring::acclaim_32m:
        if (a > acclaim_switch_last || acclaim_rom_shown != 0) return 0;   // the ROM's
        low = sda;
        break;
    case eeprom_wiring::codemasters:
        if (a < jcart_first) return 0;
        low = sda << 7;   // only a board without the J-Cart's pads gets here
        break;
    }
    *value = (a & 1) != 0 ? low : 0;
    return 1;
}

int cartridge_board::write(uint32_t address, uint32_t value, bool word) {
    const uint32_t a = address & 0xFFFFFF;
    const uint32_t low = value & 0xFF;   // a byte is on both halves of the bus, a word's low byte on D7-D0
    if (kind.jcart && a >= jcart_first && a <= jcart_last) {
        jcart_th = static_cast<int32_t>(low & 1);
        return 1;
    }
    if (a < eeprom_space_first || a > eeprom_space_last) return 0;
    switch (kind.wiring) {
    case eeprom_wiring::none:
        return 0;
    case eeprom_wiring::sega:
    case eeprom_wiring::acclaim_16m:
        eeprom.set_lines((low >> 1) & 1, low & 1);
        return 1;
    case eeprom_wiring::electronic_arts:
        eeprom.set_lines((low >> 6) & 1, (low >> 7) & 1);
        return 1;
    case eeprom_wiring::acclaim_32m:
        // A word write in the lower half is the switch, not a line (a choice: the board notes do
        // not say whether it also clocks the bus).
        if (word && a <= acclaim_switch_last) {
            acclaim_rom_shown = static_cast<int32_t>(low & 1);
            return 1;
        }
        if ((a & 1) == 0) eeprom.set_scl(static_cast<int>(low & 1));
        else eeprom.set_sda(static_cast<int>(low & 1));
        return 1;
    case eeprom_wiring::codemasters:
        if (a < codemasters_lines_first || a > codemasters_lines_last) return 0;
        eeprom.set_lines((low >> 1) & 1, low & 1);
        return 1;
    }
    return 0;
}

int cartridge_board::write_register(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFF;
    if (!kind.banked || a < bank_register_first || a > bank_register_last || (a & 1) == 0) return 0;
    const int32_t area = static_cast<int32_t>((a - bank_register_first) / 2) + 1;
    const uint8_t page = static_cast<uint8_t>(value);
    if (bank[area] == page) return 0;
    bank[area] = page;
    return 1;
}

size_t cartridge_board::state_bytes() const {
    if (!kind.banked && !kind.jcart && kind.wiring == eeprom_wiring::none) return 0;
    return board_state_fixed + (eeprom.attached() ? geometry_of(kind.chip).bytes : 0);
}

void cartridge_board::save_state(uint8_t* out) const {
    if (out == nullptr || state_bytes() == 0) return;
    std::memset(out, 0, state_bytes());
    out[0] = static_cast<uint8_t>((kind.banked ? state_banked : 0) | (eeprom.attached() ? state_eeprom : 0) |
                                  (kind.jcart ? state_jcart : 0));
    std::memcpy(out + 1, bank, bank_areas);
    out[9] = static_cast<uint8_t>(jcart_th & 1);
    out[10] = static_cast<uint8_t>(acclaim_rom_shown & 1);
    eeprom.save_bus(out + 12);
    if (eeprom.attached()) std::memcpy(out + board_state_fixed, eeprom.memory(), geometry_of(kind.chip).bytes);
}

int cartridge_board::load_state(const uint8_t* in, size_t length, int* banks_changed) {
    *banks_changed = 0;
    const size_t expected = state_bytes();
    const uint8_t flags = static_cast<uint8_t>((kind.banked ? state_banked : 0) | (eeprom.attached() ? state_eeprom : 0) |
                                               (kind.jcart ? state_jcart : 0));
    if (in == nullptr || expected == 0 || length != expected || in[0] != flags) return 1;
    *banks_changed = std::memcmp(bank, in + 1, bank_areas) != 0 && kind.banked ? 1 : 0;
    std::memcpy(bank, in + 1, bank_areas);
    jcart_th = in[9] & 1;
    acclaim_rom_shown = in[10] & 1;
    eeprom.load_bus(in + 12);
    if (eeprom.attached()) eeprom.load_contents(in + board_state_fixed);
    return 0;
}
