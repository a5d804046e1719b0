// load_snapshot on bytes from outside, into a machine running a small cartridge on one of several
// boards, which then runs frames with sound and draws a picture. Input: a mode byte (bit 0: the
// bytes go in raw, else they change a snapshot of the running machine that is sealed again so
// that its checks pass), a cartridge byte (% the table below), then, in the sealed mode, records
// of a 3-byte payload offset, a length byte and that many bytes XORed in there. With its top bit
// set the offset's low 14 bits count from the payload's end, where the small fields are (the
// VDP's and the ports', the sound chips', the board's); else it is taken modulo the length.
// Checks: a refused block (a raw one almost always, a sealed one whose board part the board
// refuses) changes nothing; a snapshot saved after a load loads again to the same bytes (the
// values taken were bounded once and for all), and the machine's own snapshot to itself; nothing
// crashes, hangs or reads out of range in the frames and the picture after.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/machine.h"
#include "machine/snapshot.h"

const char* const fuzz::target_name = "snapshot_fuzz";

namespace {

struct cartridge_kind {
    const char* serial;   // in the header's serial field, or null
    bool battery_ram;
    bool bank_switched;
};

// Plain; battery RAM; EEPROM on the Sega, Acclaim 32 Mbit and Codemasters (with J-Cart) wirings;
// the J-Cart alone; bank switching over 4.5 MB.
constexpr cartridge_kind kinds[] = {
    {nullptr, false, false},          {nullptr, true, false},           {"GM T-12046-00", false, false},
    {"GM T-81576 -00", false, false}, {"GM T-120096-00", false, false}, {"GM T-120066-00", false, false},
    {nullptr, false, true},
};
constexpr size_t kind_count = sizeof kinds / sizeof kinds[0];

// The small cartridge moved up to 0x200 behind a header of this kind.
std::vector<uint8_t> cartridge(const cartridge_kind& k) {
    const std::vector<uint8_t> small = fuzz::small_cartridge();
    std::vector<uint8_t> rom(k.bank_switched ? 0x480000 : small.size() + 0x100, 0);
    std::memcpy(rom.data() + 0x200, small.data() + 0x100, small.size() - 0x100);
    auto get32 = [&](size_t at) {
        return static_cast<uint32_t>(small[at]) << 24 | small[at + 1] << 16 | small[at + 2] << 8 | small[at + 3];
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) rom[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(0, get32(0));
    for (size_t v = 1; v < 64; ++v) put32(4 * v, get32(4 * v) + 0x100);
    std::memset(rom.data() + 0x100, ' ', 0x100);
    if (k.bank_switched) std::memcpy(rom.data() + 0x100, "SEGA SSF", 8);
    if (k.serial) std::memcpy(rom.data() + 0x180, k.serial, std::strlen(k.serial));
    if (k.battery_ram) {
        const uint8_t field[12] = {'R', 'A', 0xF8, 0x20, 0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0xFF, 0xFF};
        std::memcpy(rom.data() + 0x1B0, field, sizeof field);
    }
    return rom;
}

machine* machines[kind_count] = {};
std::vector<uint8_t> starts[kind_count];   // each machine a frame after power-on
fuzz::picture_buffers* pictures = nullptr;
int16_t sound_out[2 * 4096];

constexpr size_t head_bytes = 28;

void reseal(std::vector<uint8_t>& block) {
    const uint64_t check = snapshot_payload_check(block.data() + head_bytes, block.size() - head_bytes);
    for (int i = 0; i < 8; ++i) block[20 + i] = static_cast<uint8_t>(check >> (8 * i));
}

void run_with_sound(machine& m, int frames) {
    for (int f = 0; f < frames; ++f) {
        m.run_frame();
        while (m.sound.read_output(sound_out, 4096) > 0) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (size_t i = 0; i < kind_count; ++i) {
        const std::vector<uint8_t> rom = cartridge(kinds[i]);
        machines[i] = new machine;
        machine& m = *machines[i];
        fuzz::attach_copy(m, rom.data(), rom.size());
        fuzz::power_on(m);
        if (m.sram != nullptr) std::memset(m.sram, 0xFF, m.sram_bytes);
        run_with_sound(m, 1);
        starts[i].resize(snapshot_bytes(m));
        fuzz::check(save_snapshot(m, starts[i].data(), starts[i].size()) == 0, "a snapshot of the running machine failed");
    }
    pictures = new fuzz::picture_buffers;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!pictures) LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 2) return 0;
    fuzz::byte_reader in(data, size);
    const bool raw = (in.u8() & 1) != 0;
    const size_t kind = in.u8() % kind_count;
    machine& m = *machines[kind];
    // Back to the machine a frame after power-on, in motion with sound running.
    const std::vector<uint8_t>& before = starts[kind];
    const size_t bytes = before.size();
    fuzz::check(load_snapshot(m, before.data(), bytes) == 0, "the machine's own snapshot was refused");
    std::vector<uint8_t> after(bytes);

    if (raw) {
        const int result = load_snapshot(m, in.here(), in.left());
        if (result != 0) {
            fuzz::check(result == 1, "a refusal that is not 1");
            save_snapshot(m, after.data(), bytes);
            fuzz::check(before == after, "a refused block changed the machine");
        }
    } else {
        std::vector<uint8_t> block = before;
        const size_t payload = bytes - head_bytes;
        while (in.left() >= 4) {
            const size_t offset = in.u8() | in.u8() << 8 | static_cast<size_t>(in.u8()) << 16;
            const size_t at = (offset & 0x800000) != 0 ? payload - 1 - (offset & 0x3FFF) % payload : offset % payload;
            const size_t n = in.u8();
            for (size_t i = 0; i < n && in.left() > 0; ++i) block[head_bytes + (at + i) % payload] ^= in.u8();
        }
        const bool changed = block != before;
        reseal(block);
        const int result = load_snapshot(m, block.data(), block.size());
        save_snapshot(m, after.data(), bytes);
        if (result != 0) {
            fuzz::check(before == after, "a refused block changed the machine");
        } else {
            // What the load left is a state the machine can be in: taking it again changes nothing.
            std::vector<uint8_t> again(bytes);
            fuzz::check(load_snapshot(m, after.data(), bytes) == 0, "a snapshot of a loaded machine was refused");
            save_snapshot(m, again.data(), bytes);
            fuzz::check(after == again, "a second load of the bounded state changed it");
            fuzz::check(changed || after == before, "a load of the machine's own snapshot changed it");
        }
    }

    run_with_sound(m, 2);
    pictures->draw_all(m);
    return 0;
}
