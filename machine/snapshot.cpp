#include "machine/snapshot.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "machine/machine.h"

namespace {

// The chips are kept as their bytes: with no padding in them, equal chips give equal bytes.
static_assert(std::has_unique_object_representations_v<ym2612>, "the YM2612 is saved as its bytes");
static_assert(std::has_unique_object_representations_v<sn76489>, "the PSG is saved as its bytes");

constexpr uint8_t snapshot_tag[4] = {'V', 'S', 'N', 'P'};
constexpr size_t head_bytes = 28;
constexpr uint32_t work_ram_bytes = 0x10000;
constexpr uint32_t z80_block_bytes = 0x10000;

struct crc_table_type {
    uint32_t entry[256];
};

constexpr crc_table_type build_crc_table() {
    crc_table_type t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[n] = c;
    }
    return t;
}

constexpr crc_table_type crc_table = build_crc_table();

uint32_t crc_step(uint32_t c, uint8_t byte) { return crc_table.entry[(c ^ byte) & 0xFF] ^ (c >> 8); }

}  // namespace

// Four lanes of 64-bit words folded by multiplying, so it costs a few microseconds a snapshot
// (rewind and run-ahead take several a frame).
uint64_t snapshot_payload_check(const uint8_t* data, size_t n) {
    constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
    uint64_t lane[4] = {k ^ n, k * 3, k * 5, k * 7};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int j = 0; j < 4; ++j) {
            uint64_t w;
            std::memcpy(&w, data + i + 8 * j, sizeof w);
            lane[j] = (lane[j] ^ w) * 0xFF51AFD7ED558CCDull;
            lane[j] ^= lane[j] >> 31;
        }
    }
    uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
    for (; i < n; ++i) h = (h ^ data[i]) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
}

namespace {

void put64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get64(const uint8_t* at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | at[i];
    return v;
}

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }

// Copies every field, in one order, into a buffer (saving) or out of it (loading), so that both
// directions read one list. With no buffer it only counts.
class field_walk {
public:
    field_walk(uint8_t* buffer, bool saving) : at_(buffer), saving_(saving) {}
    template <class T>
    void operator()(T& field) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&field, sizeof field);
    }
    void bytes(void* field, size_t n) {
        if (at_ != nullptr) {
            if (saving_) std::memcpy(at_ + count_, field, n);
            else std::memcpy(field, at_ + count_, n);
        }
        count_ += n;
    }
    bool loading() const { return at_ != nullptr && !saving_; }
    size_t count() const { return count_; }

private:
    uint8_t* at_;
    bool saving_;
    size_t count_ = 0;
};

void walk(machine& m, field_walk& w) {
    // The 68000: its registers and cycle count, handed over as one record.
    m68k_context c = m.m68k_get_context();
    w(c.dreg), w(c.areg), w(c.other_sp), w(c.pc), w(c.cycle_count), w(c.sr), w(c.stopped);
    if (w.loading()) m.m68k_set_context(c);

    z80_context& z = m.z80_registers();
    w(z.irq_in_service), w(z.irq_mode), w(z.irq_enabled), w(z.halted);
    w(z.af), w(z.bc), w(z.de), w(z.hl), w(z.af_alt), w(z.bc_alt), w(z.de_alt), w(z.hl_alt);
    w(z.ix), w(z.iy), w(z.sp), w(z.pc), w(z.nmi_address), w(z.irq_address), w(z.i), w(z.r);
    w(z.cycle_balance);
    w.bytes(m.z80_ram, z80_block_bytes);
    w.bytes(m.m68k_ram, work_ram_bytes);

    class vdp& v = m.vdp;
    w.bytes(v.vram, vdp_vram_bytes);
    w.bytes(v.cram, vdp_cram_bytes);
    w.bytes(v.vsram, vdp_vsram_bytes);
    w(v.regs), w(v.target), w(v.address), w(v.dma_pending), w(v.sprite_overflow), w(v.sprite_collision);
    w(v.vint_pending), w(v.hint_pending), w(v.line_counter), w(v.fifo), w(v.fifo_next), w(v.fifo_done);
    w(v.pal_console), w(v.frame_lines), w(v.active_lines), w(v.odd_frame), w(v.dma_busy_until), w(v.stall);
    w(v.hv_latched);

    w(m.z80_bank), w(m.z80_running), w(m.cmd_pending), w(m.cmd_latch), w(m.pad1_latch), w(m.pad2_latch);
    w(m.pad_state), w(m.pad2_state);
    w(m.region), w(m.lines_in_frame), w(m.visible_lines), w(m.frame_clocks), w(m.m68k_clock_origin);
    w(m.z80_slice_start), w(m.z80_in_slice), w(m.z80_irq_held), w(m.z80_irq_until);
    w(m.z80_reset_held), w(m.z80_hung), w(m.z80_wait_cycles), w(m.z80_wait_owed);
    w(m.sram_control), w(m.sram_writes), w(m.ext_latch), w(m.port_control), w(m.pad_th_falls);
    w(m.pad_th_edge), w(m.io_clock_base);
    if (m.sram != nullptr) w.bytes(m.sram, m.sram_bytes);

    w.bytes(&m.sound.ym, sizeof m.sound.ym);
    w.bytes(&m.sound.psg, sizeof m.sound.psg);
    sound::timeline t = m.sound.save_timeline();
    w(t.frame_base), w(t.ym_samples), w(t.psg_ticks);
    if (w.loading()) m.sound.load_timeline(t);
}

// The furthest a loaded sound time line may stand: 2^52 master clocks, some 2.6 years of frames,
// far from any overflow in the clocks worked out from it.
constexpr int64_t timeline_limit = int64_t{1} << 52;
constexpr int64_t frame_stamp_limit = int64_t{1} << 27;   // master clocks: some 125 frames
constexpr int64_t ym_samples_a_frame = 2048;   // more than the 1,062 of a PAL frame
constexpr int64_t psg_ticks_a_sample = 8;      // 1008 / 240, rounded up twice

constexpr int32_t z80_frame_cycles = pal_lines_per_frame * master_clocks_per_line / 15;   // a PAL frame
constexpr int32_t z80_debt_limit = 1 << 22;                               // a 64 KB LDIR is 1,376,235

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// A loaded block may come from anywhere (a front end's file, a netplay peer): the values the
// machine indexes with or divides by are brought back into their ranges.
void bound_loaded_values(machine& m) {
    class vdp& v = m.vdp;
    v.fifo_next &= 3;
    v.line_counter = std::clamp(v.line_counter, 0, 255);   // counts down from register 10
    if (v.frame_lines != ntsc_lines_per_frame && v.frame_lines != pal_lines_per_frame) v.frame_lines = ntsc_lines_per_frame;
    if (v.active_lines != 224 && v.active_lines != 240) v.active_lines = 224;
    if (m.region != console_region::japan && m.region != console_region::americas && m.region != console_region::europe)
        m.region = console_region::americas;
    if (m.lines_in_frame != ntsc_lines_per_frame && m.lines_in_frame != pal_lines_per_frame)
        m.lines_in_frame = m.pal() ? pal_lines_per_frame : ntsc_lines_per_frame;
    if (m.visible_lines != 224 && m.visible_lines != 240) m.visible_lines = 224;
    m.z80_bank &= 0x1FF;
    z80_context& z = m.z80_registers();
    z.irq_mode = std::min<uint32_t>(z.irq_mode, 2);
    // The Z80's balance: a remainder of at most a frame, a debt of at most a 64 KB block move; more
    // would run it for seconds on end, or overflow as budgets are added.
    z.cycle_balance = std::clamp<int32_t>(z.cycle_balance, -z80_debt_limit, z80_frame_cycles);
    for (int32_t& control : m.port_control) control &= 0xFF;
    for (int32_t& falls : m.pad_th_falls) falls = std::clamp(falls, 0, 5);

    // Time stamps within a frame (some may lie frames ahead, as a long fill ends) and the clocks
    // that count from power-on: far enough from the ends of their type that no sum overflows.
    for (int64_t& done : v.fifo_done) done = std::clamp(done, -frame_stamp_limit, frame_stamp_limit);
    v.dma_busy_until = std::clamp(v.dma_busy_until, -frame_stamp_limit, frame_stamp_limit);
    v.stall = std::clamp<int64_t>(v.stall, 0, frame_stamp_limit);
    m.frame_clocks = std::clamp<int64_t>(m.frame_clocks, 0, frame_stamp_limit);
    m.m68k_clock_origin = std::clamp(m.m68k_clock_origin, -frame_stamp_limit, frame_stamp_limit);
    m.z80_slice_start = std::clamp(m.z80_slice_start, -frame_stamp_limit, frame_stamp_limit);
    m.z80_irq_until = std::clamp(m.z80_irq_until, -frame_stamp_limit, frame_stamp_limit);
    m.z80_wait_cycles = std::clamp(m.z80_wait_cycles, 0, z80_frame_cycles);
    m.z80_wait_owed = std::clamp(m.z80_wait_owed, 0, z80_debt_limit);
    m.io_clock_base = std::clamp<int64_t>(m.io_clock_base, 0, timeline_limit);
    for (int64_t& edge : m.pad_th_edge) edge = std::clamp(edge, -timeline_limit, timeline_limit);

    // The sound chips are taken as their bytes: each brings its own fields back into range.
    m.sound.ym.bound_state();
    m.sound.psg.bound_state();
    // The sound's time line: the YM2612 and the PSG stand where the frame's base puts them (the
    // YM2612 up to a frame ahead of it, the PSG within a sample of the YM2612), or they would
    // run on through millions of samples to catch up, or place the PSG's steps outside the buffer.
    sound::timeline t = m.sound.save_timeline();
    t.frame_base = std::clamp<int64_t>(t.frame_base, 0, timeline_limit);
    const int64_t ym_at_base = ceil_div(t.frame_base, ym_master_per_sample);
    if (t.ym_samples < ym_at_base || t.ym_samples > ym_at_base + ym_samples_a_frame) t.ym_samples = ym_at_base;
    const int64_t psg_at_ym = ceil_div(t.ym_samples * ym_master_per_sample, psg_master_per_tick);
    if (t.psg_ticks < psg_at_ym - psg_ticks_a_sample || t.psg_ticks > psg_at_ym + 1) t.psg_ticks = psg_at_ym;
    m.sound.load_timeline(t);
}

size_t payload_bytes(const machine& m) {
    field_walk counter(nullptr, true);
    walk(const_cast<machine&>(m), counter);   // counting touches nothing
    return counter.count() + m.board.state_bytes();
}

}  // namespace

uint32_t cartridge_checksum(const machine& m) {
    if (!m.rom || m.rom_size <= 0) return 0;
    if (m.rom_crc_known) return m.rom_crc;
    uint32_t c = 0xFFFFFFFFu;
    const int32_t pairs_end = m.rom_size & ~1;
    // The image is held with the bytes of every word exchanged: take each pair the other way round.
    for (int32_t i = 0; i < pairs_end; i += 2) c = crc_step(crc_step(c, m.rom[i + 1]), m.rom[i]);
    if (m.rom_size & 1) c = crc_step(c, m.rom[pairs_end]);
    m.rom_crc = c ^ 0xFFFFFFFFu;
    m.rom_crc_known = 1;
    return m.rom_crc;
}

size_t snapshot_bytes(const machine& m) { return head_bytes + payload_bytes(m); }

int save_snapshot(const machine& m, uint8_t* out, size_t size) {
    const size_t payload = payload_bytes(m);
    if (out == nullptr || size < head_bytes + payload) return 1;
    uint8_t* body = out + head_bytes;
    field_walk writer(body, true);
    walk(const_cast<machine&>(m), writer);   // saving only reads
    m.board.save_state(body + writer.count());
    std::memcpy(out, snapshot_tag, sizeof snapshot_tag);
    put32(out + 4, snapshot_format);
    put32(out + 8, static_cast<uint32_t>(payload));
    put32(out + 12, static_cast<uint32_t>(m.rom_size));
    put32(out + 16, cartridge_checksum(m));
    put64(out + 20, snapshot_payload_check(body, payload));
    return 0;
}

int load_snapshot(machine& m, const uint8_t* in, size_t size) {
    const size_t payload = payload_bytes(m);
    if (in == nullptr || size < head_bytes + payload) return 1;
    if (std::memcmp(in, snapshot_tag, sizeof snapshot_tag) != 0 || get32(in + 4) != snapshot_format ||
        get32(in + 8) != payload || get32(in + 12) != static_cast<uint32_t>(m.rom_size) ||
        get32(in + 16) != cartridge_checksum(m) || get64(in + 20) != snapshot_payload_check(in + head_bytes, payload))
        return 1;
    const uint8_t* body = in + head_bytes;
    field_walk counter(nullptr, true);
    walk(m, counter);
    // The board's part goes first: the board checks it whole before it takes any of it, so a
    // refusal there changes nothing either.
    int banks_changed = 0;
    const size_t board_bytes = m.board.state_bytes();
    if (board_bytes != 0 && m.board.load_state(body + counter.count(), board_bytes, &banks_changed) != 0) return 1;
    field_walk reader(const_cast<uint8_t*>(body), false);   // loading only reads the buffer
    walk(m, reader);
    bound_loaded_values(m);
    if (banks_changed != 0) m.build_m68k_map();
    m.update_irq_level();
    return 0;
}

int copy_machine_state(machine& to, const machine& from) {
    const size_t bytes = snapshot_bytes(from);
    std::vector<uint8_t> block(bytes);
    if (save_snapshot(from, block.data(), block.size()) != 0) return 1;
    return load_snapshot(to, block.data(), block.size());
}
