/*
 * Saves and loads the machine as the state-file image, then a headed block of extra fields with
 * the sound's time line at its tail. A single field list, walk_fields, serves counting, saving and
 * loading, and field_walk decides which way the bytes move, so the three agree on every offset.
 * Loading checks the size, version, length and cartridge mark before it changes the machine.
 */
#include "libretro/core_state.h"

#include <cstring>
#include <type_traits>

#include "frontend/state_file.h"

namespace {

constexpr uint32_t z80_area_bytes = 0x10000;   // the machine keeps (and reaches) all of it

// walk_fields passes both chips to bytes(), which lacks the check operator() makes, so it is made
// here.
static_assert(std::is_trivially_copyable_v<ym2612>, "the YM2612 is saved as its bytes");
static_assert(std::is_trivially_copyable_v<sn76489>, "the PSG is saved as its bytes");

// Copies every field of the extra block, in one order, into a buffer (saving) or out of it
// (loading), so that both directions read one list. With no buffer it only counts.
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
        // Advances without a buffer too, so a counting walk ends at the number of bytes a saving
        // walk writes.
        count_ += n;
    }
    size_t count() const { return count_; }

private:
    uint8_t* at_;
    bool saving_;
    size_t count_ = 0;
};

// The order of the calls is the layout. Swapping two fields of equal size leaves the block's
// length as it was, so only a new core_state_version keeps earlier states from loading into the
// wrong fields.
void walk_fields(machine& m, field_walk& w, bool loading) {
    // This is a copy: a load fills it and has to hand it back through set_context.
    m68k_context c = m.m68k.context();
    w(c.dreg), w(c.areg), w(c.other_sp), w(c.pc), w(c.cycle_count), w(c.sr), w(c.stopped);
    if (loading) m.m68k.set_context(c);
    // Fields are named one by one because the context also holds pointers, such as ram_base, that
    // must stay this machine's own.
    z80_context& z = m.z80_ctx;
    w(z.irq_in_service), w(z.irq_mode), w(z.irq_enabled), w(z.halted);
    w(z.af), w(z.bc), w(z.de), w(z.hl), w(z.af_alt), w(z.bc_alt), w(z.de_alt), w(z.hl_alt);
    w(z.ix), w(z.iy), w(z.sp), w(z.pc), w(z.nmi_address), w(z.irq_address), w(z.i), w(z.r);
    w(z.cycle_balance);
    w.bytes(m.z80_ram, z80_area_bytes);

    class vdp& v = m.vdp;
    w.bytes(v.vsram, vdp_vsram_bytes);
    w(v.regs), w(v.target), w(v.address), w(v.dma_pending), w(v.sprite_overflow), w(v.sprite_collision);
    w(v.vint_pending), w(v.hint_pending), w(v.line_counter), w(v.fifo), w(v.fifo_next), w(v.fifo_done);
    w(v.pal_console), w(v.frame_lines), w(v.active_lines), w(v.odd_frame), w(v.dma_busy_until), w(v.stall);
    w(v.hv_latched);

    w(m.z80_bank), w(m.z80_running), w(m.cmd_pending), w(m.cmd_latch);
    w(m.pad1_latch), w(m.pad2_latch);
    w(m.region), w(m.lines_in_frame), w(m.visible_lines), w(m.frame_clocks), w(m.m68k_clock_origin);
    w(m.z80_slice_start), w(m.z80_in_slice), w(m.z80_irq_held), w(m.z80_irq_until);
    w(m.sram_control), w(m.sram_writes), w(m.ext_latch), w(m.port_control), w(m.pad_th_falls);
    w(m.pad_th_edge), w(m.io_clock_base);
    // A cartridge without battery RAM adds no bytes here, so the length check also refuses a state
    // whose battery RAM has another size.
    if (m.sram != nullptr) w.bytes(m.sram, m.sram_bytes);

    w.bytes(&m.sound.ym, sizeof m.sound.ym);
    w.bytes(&m.sound.psg, sizeof m.sound.psg);
}

// The extra block's head: its version and the length of the fields after it.
constexpr size_t block_head_bytes = 8;

size_t field_bytes(const machine& m) {
    field_walk counter(nullptr, true);
    walk_fields(const_cast<machine&>(m), counter, false);   // counting touches nothing
    return counter.count() + sizeof(sound::timeline);
}

void put_u32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, sizeof v); }
uint32_t get_u32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

}  // namespace

size_t core_state_bytes(const machine& m) { return state_file_bytes + block_head_bytes + field_bytes(m); }

int save_core_state(machine& m, uint8_t* out, size_t size) {
    const size_t fields = field_bytes(m);
    if (out == nullptr || size < state_file_bytes + block_head_bytes + fields) return 1;
    save_state(m, out);
    // After the 140,408-byte image the version lies at offset 140,408, the length at 140,412, and
    // the fields start at 140,416.
    uint8_t* block = out + state_file_bytes;
    put_u32(block, core_state_version);
    put_u32(block + 4, static_cast<uint32_t>(fields));
    field_walk writer(block + block_head_bytes, true);
    walk_fields(m, writer, false);
    const sound::timeline t = m.sound.save_timeline();
    std::memcpy(block + block_head_bytes + writer.count(), &t, sizeof t);
    return 0;
}

int load_core_state(machine& m, const uint8_t* data, size_t size) {
    const size_t fields = field_bytes(m);
    if (data == nullptr || size < state_file_bytes + block_head_bytes + fields) return 1;
    const uint8_t* block = data + state_file_bytes;
    // Must come before load_state, which changes the machine once it accepts; after that no step
    // may refuse.
    if (get_u32(block) != core_state_version || get_u32(block + 4) != fields) return 1;
    // The image checks the cartridge mark and changes nothing when it refuses.
    if (load_state(m, data, state_file_bytes, nullptr) != 0) return 1;
    field_walk reader(const_cast<uint8_t*>(block + block_head_bytes), false);
    walk_fields(m, reader, true);
    sound::timeline t;
    std::memcpy(&t, block + block_head_bytes + reader.count(), sizeof t);
    m.sound.load_timeline(t);
    return 0;
}
