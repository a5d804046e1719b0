// A serial EEPROM on the two-wire bus, as cartridges keep their saves in it.
//
// What it models: the X24C01 (7-bit address in the first byte, no device address), the X24C02 and
// the 24C01-24C65 (a device byte 1010xxx + R/W, then one address byte, or two on the 24C65; the
// 24C04-24C16 take their high address bits from the device byte), START and STOP, the acknowledge
// on the ninth clock, page writes that wrap within the page, reads that run on over the whole chip
// while the master acknowledges. The chip-select bits of the device byte are not compared (every
// board wires one chip). A write is stored as each byte arrives, not at the STOP.
// What it leaves out: the write cycle's busy time (the chip answers at once), write protection.
// How to drive it: the board turns the 68000's accesses into line levels and calls set_lines; sda()
// is the data line as the chip leaves it (the master's level and-ed with the chip's own pull).
// How it is tested: tests/machine/cartridge_board_test.cpp (protocol tables per chip) and the
// cartridge eeprom_test.s.
#pragma once

#include <cstddef>
#include <cstdint>

enum class eeprom_chip : int32_t { x24c01, x24c02, c24c01, c24c02, c24c04, c24c08, c24c16, c24c65 };

struct eeprom_geometry {
    uint32_t bytes;
    uint32_t page;
    int32_t address_bytes;   // after the device byte: 0 (X24C01), 1 or 2
};

eeprom_geometry geometry_of(eeprom_chip chip);

class serial_eeprom {
public:
    // The chip and the memory holding its bytes (geometry_of(chip).bytes long, owned elsewhere);
    // writes that change a byte add one to *writes. Resets the bus.
    void attach(eeprom_chip chip, uint8_t* memory, uint32_t* writes);
    void detach();
    bool attached() const { return memory_ != nullptr; }
    eeprom_chip chip() const { return chip_; }
    const uint8_t* memory() const { return memory_; }
    // Replaces the contents (a state being loaded); a changed byte counts as a write.
    void load_contents(const uint8_t* bytes);

    // Both lines idle high, the chip waits for a START. The contents stay.
    void reset_bus();
    // The master's levels of the clock and data lines (0 or 1).
    void set_lines(int scl, int sda);
    void set_scl(int scl) { set_lines(scl, master_sda_); }
    void set_sda(int sda) { set_lines(master_scl_, sda); }
    // The data line as a reader sees it.
    int sda() const { return master_sda_ & chip_sda_; }

    // The bus state (not the contents) for save states: state_bytes bytes.
    static constexpr size_t state_bytes = 16;
    void save_bus(uint8_t* out) const;
    void load_bus(const uint8_t* in);

private:
    enum phase : uint8_t { standby, receive, receive_ack, send, send_ack };
    enum target : uint8_t { device_byte, address_high, address_low, data_byte };

    void byte_received();
    void start_sending();

    eeprom_chip chip_ = eeprom_chip::x24c01;
    eeprom_geometry geometry_{128, 4, 0};
    uint8_t* memory_ = nullptr;
    uint32_t* writes_ = nullptr;
    uint8_t master_scl_ = 1, master_sda_ = 1, chip_sda_ = 1;
    uint8_t phase_ = standby, target_ = device_byte;
    uint8_t bits_ = 0, shift_ = 0, acked_ = 0, reading_ = 0;
    uint32_t address_ = 0;
};
