// The serial EEPROM's side of the two-wire bus: a shift register clocked by SCL's rises, a phase
// that moves on at SCL's falls (where the chip changes what it drives), START and STOP seen as
// data changes while the clock is high.
#include "machine/eeprom.h"

namespace {

constexpr uint8_t device_code = 0xA0;   // 1010xxxR: the code of every 24Cxx
constexpr uint8_t device_code_mask = 0xF0;

}  // namespace

eeprom_geometry geometry_of(eeprom_chip chip) {
    switch (chip) {
    case eeprom_chip::x24c01: return {128, 4, 0};
    case eeprom_chip::x24c02: return {256, 4, 1};
    case eeprom_chip::c24c01: return {128, 8, 1};
    case eeprom_chip::c24c02: return {256, 8, 1};
    case eeprom_chip::c24c04: return {512, 16, 1};
    case eeprom_chip::c24c08: return {1024, 16, 1};
    case eeprom_chip::c24c16: return {2048, 16, 1};
    case eeprom_chip::c24c65: return {8192, 64, 2};
    }
    return {128, 4, 0};
}

void serial_eeprom::attach(eeprom_chip chip, uint8_t* memory, uint32_t* writes) {
    chip_ = chip;
    geometry_ = geometry_of(chip);
    memory_ = memory;
    writes_ = writes;
    address_ = 0;
    reset_bus();
}

void serial_eeprom::detach() {
    memory_ = nullptr;
    writes_ = nullptr;
    reset_bus();
}

void serial_eeprom::reset_bus() {
    master_scl_ = master_sda_ = chip_sda_ = 1;
    phase_ = standby;
    target_ = device_byte;
    bits_ = shift_ = acked_ = reading_ = 0;
}

void serial_eeprom::set_lines(int scl, int sda) {
    const uint8_t c = scl != 0 ? 1 : 0;
    const uint8_t d = sda != 0 ? 1 : 0;
    if (c == master_scl_) {
        const bool edge = d != master_sda_;
        master_sda_ = d;
        if (c == 0 || !edge || memory_ == nullptr) return;
        // Data moving while the clock is high: START (falling) or STOP (rising).
        chip_sda_ = 1;
        bits_ = shift_ = 0;
        if (d == 0) {
            phase_ = receive;
            target_ = device_byte;
            reading_ = 0;
        } else {
            phase_ = standby;
        }
        return;
    }
    // A clock edge in the same write as a data change: the data is taken to change while the clock
    // is low (set up before a rise, changed after a fall), never as a START or STOP.
    master_sda_ = d;
    master_scl_ = c;
    if (memory_ == nullptr) return;
    if (c != 0) {   // rise: the receiver samples
        if (phase_ == receive && bits_ < 8) {
            shift_ = static_cast<uint8_t>(shift_ << 1 | d);
            if (++bits_ == 8) byte_received();
        } else if (phase_ == send && bits_ < 8) {
            ++bits_;
        } else if (phase_ == send_ack) {
            acked_ = d == 0 ? 1 : 0;
        }
        return;
    }
    // Fall: the chip changes what it drives.
    switch (phase_) {
    case receive:
        if (bits_ < 8) break;
        if (acked_ != 0) {
            chip_sda_ = 0;
            phase_ = receive_ack;
        } else {
            phase_ = standby;   // not addressed: silent until the next START
        }
        break;
    case receive_ack:
        chip_sda_ = 1;
        if (reading_ != 0) {
            start_sending();
        } else {
            phase_ = receive;
            bits_ = shift_ = 0;
        }
        break;
    case send:
        if (bits_ < 8) {
            chip_sda_ = (shift_ >> (7 - bits_)) & 1;
        } else {
            chip_sda_ = 1;
            address_ = (address_ + 1) % geometry_.bytes;   // reads run on over the whole chip
            phase_ = send_ack;
            acked_ = 0;
        }
        break;
    case send_ack:
        if (acked_ != 0) {
            start_sending();
        } else {
            phase_ = standby;   // no acknowledge: the read ends, a STOP follows
        }
        break;
    default:
        break;
    }
}

void serial_eeprom::byte_received() {
    const uint32_t mask = geometry_.bytes - 1;
    acked_ = 1;
    switch (target_) {
    case device_byte:
        reading_ = shift_ & 1;
        if (geometry_.address_bytes == 0) {   // X24C01: the word address rides with R/W
            address_ = shift_ >> 1;
            target_ = data_byte;
            break;
        }
        if ((shift_ & device_code_mask) != device_code) {
            acked_ = 0;
            break;
        }
        if (reading_ == 0) {
            // 24C04-24C16: the address bits above 8 stand in the device byte's bits 3-1.
            if (geometry_.address_bytes == 1 && geometry_.bytes > 256)
                address_ = (static_cast<uint32_t>(shift_ >> 1) << 8) & mask;
            target_ = geometry_.address_bytes == 2 ? address_high : address_low;
        }
        break;
    case address_high:
        address_ = (static_cast<uint32_t>(shift_) << 8) & mask;
        target_ = address_low;
        break;
    case address_low:
        address_ = ((address_ & ~0xFFu) | shift_) & mask;
        target_ = data_byte;
        break;
    case data_byte: {
        if (memory_[address_] != shift_) {
            memory_[address_] = shift_;
            if (writes_ != nullptr) ++*writes_;
        }
        const uint32_t page = geometry_.page - 1;   // the address counts up within its page
        address_ = (address_ & ~page) | ((address_ + 1) & page);
        break;
    }
    }
}

void serial_eeprom::start_sending() {
    phase_ = send;
    bits_ = 0;
    shift_ = memory_[address_];
    chip_sda_ = shift_ >> 7;
}

void serial_eeprom::load_contents(const uint8_t* bytes) {
    if (memory_ == nullptr) return;
    for (uint32_t i = 0; i < geometry_.bytes; ++i) {
        if (memory_[i] == bytes[i]) continue;
        memory_[i] = bytes[i];
        if (writes_ != nullptr) ++*writes_;
    }
}

void serial_eeprom::save_bus(uint8_t* out) const {
    const uint8_t fields[12] = {master_scl_, master_sda_, chip_sda_, phase_, target_, bits_, shift_, acked_, reading_, 0, 0, 0};
    for (int i = 0; i < 12; ++i) out[i] = fields[i];
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<uint8_t>(address_ >> (8 * i));
}

void serial_eeprom::load_bus(const uint8_t* in) {
    // Whatever the bytes say, the state stays one the chip can be in.
    master_scl_ = in[0] & 1;
    master_sda_ = in[1] & 1;
    chip_sda_ = in[2] & 1;
    phase_ = in[3] <= send_ack ? in[3] : static_cast<uint8_t>(standby);
    target_ = in[4] <= data_byte ? in[4] : static_cast<uint8_t>(device_byte);
    bits_ = in[5] <= 8 ? in[5] : 0;
    shift_ = in[6];
    acked_ = in[7] & 1;
    reading_ = in[8] & 1;
    uint32_t a = 0;
    for (int i = 0; i < 4; ++i) a |= static_cast<uint32_t>(in[12 + i]) << (8 * i);
    address_ = a % geometry_.bytes;
}
