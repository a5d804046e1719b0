// The cartridge boards on an arbitrary stream of bus accesses. Input: a board (byte % the table
// below), then records of four bytes: an operation (byte read, word read, byte write, word write,
// a bank register, an EEPROM line pair, a reset, a save-state round trip), two address bytes and a
// value. Checks: reads stay in range, the EEPROM's bytes stay the chip's size, and a board state
// saved and loaded again gives back the same bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/machine.h"

namespace {

const char* const serials[] = {"GM MK-1079 -00", "GM T-50396 -00", "GM T-12046-00", "GM T-081326-00", "GM T-81406 -00",
                               "GM T-81576 -00", "GM T-120096-00", "GM T-120066-00", "GM T-12043 -00"};
constexpr size_t serial_count = sizeof serials / sizeof serials[0];
constexpr size_t image_bytes = 0x480000;   // room for banks past 4 MB

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static std::vector<uint8_t> image(image_bytes);
    std::memset(image.data(), 0, image.size());
    std::memset(image.data() + 0x100, ' ', 0x100);
    const uint8_t board = data[0];
    std::memcpy(image.data() + 0x180, serials[board % serial_count], 14);
    if (board % serial_count == serial_count - 1) std::memcpy(image.data() + 0x100, "SEGA SSF", 8);
    static machine* fuzzed = new machine;   // the target's own machine, built once for every input
    machine& m = *fuzzed;
    fuzz::attach_copy(m, image.data(), (board & 0x80) != 0 ? image.size() : 0x200000);

    for (size_t at = 1; at + 4 <= size; at += 4) {
        const uint8_t op = data[at];
        const uint32_t address = 0x200000u + (static_cast<uint32_t>(data[at + 1]) << 16 | data[at + 2] << 8 | (op & 0xF0)) % 0x200000u;
        const uint32_t value = data[at + 3];
        switch (op % 8) {
        case 0: check(m.m68k_read_byte(address) <= 0xFF); break;
        case 1: check(m.m68k_read_word(address & ~1u) <= 0xFFFF); break;
        case 2: m.m68k_write_byte(address, value); break;
        case 3: m.m68k_write_word(address & ~1u, value << 8 | value); break;
        case 4: m.m68k_write_byte(0xA130F1 + 2 * (value % 8), data[at + 2]); break;
        case 5: m.board.eeprom.set_lines(value & 1, (value >> 1) & 1); break;
        case 6: m.reset_machine(); break;
        case 7: {
            std::vector<uint8_t> saved(m.board.state_bytes()), again(saved.size());
            m.board.save_state(saved.data());
            int moved = 0;
            check(saved.empty() || m.board.load_state(saved.data(), saved.size(), &moved) == 0);
            if (moved) m.build_m68k_map();
            if (!saved.empty()) m.board.save_state(again.data());
            check(saved == again);
            break;
        }
        }
        if (m.sram_serial) check(m.sram_bytes == geometry_of(m.board.kind.chip).bytes);
    }
    return 0;
}
