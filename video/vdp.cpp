// The VDP record: memories, access latch, ports, DMA, interrupt requests, status and HV counter.
#include "video/vdp.h"

#include <initializer_list>
#include <new>

#include "machine/clocks.h"

namespace {

constexpr uint32_t cram_bits = 0x0EEE;    // BBB GGG RRR, each in the upper three bits of a nibble
constexpr uint32_t vsram_bits = 0x07FF;
constexpr uint32_t vsram_used_bytes = 0x50;   // 40 words

// One run of the H counter within a line: `pixels` values from `first`, each `clocks` long.
struct h_run {
    uint32_t first;
    int32_t pixels;
    int32_t clocks;
};

// The H counter from the line's start. H32: 342 pixels of 10 clocks, 0x10A-0x127, then the jump to
// 0x1D2-0x1FF, then 0x000-0x109. H40: 420 pixels, 0x14A-0x16C, then 0x1C9-0x1FF, then 0x000-0x149;
// 30 of them are 10 clocks long (the pixel clock slows during horizontal sync; which ones is not
// documented: here the first 30 after the jump), the rest 8.
constexpr h_run h32_runs[] = {{0x10A, 30, 10}, {0x1D2, 46, 10}, {0x000, 266, 10}};
constexpr h_run h40_runs[] = {{0x14A, 35, 8}, {0x1C9, 30, 10}, {0x1E7, 25, 8}, {0x000, 330, 8}};

template <int N>
constexpr uint32_t h_at(const h_run (&runs)[N], int32_t offset) {
    for (const h_run& r : runs) {
        const int32_t length = r.pixels * r.clocks;
        if (offset < length) return r.first + static_cast<uint32_t>(offset / r.clocks);
        offset -= length;
    }
    return runs[N - 1].first + static_cast<uint32_t>(runs[N - 1].pixels - 1);
}

// The clock within the line at which the H counter reaches h.
template <int N>
constexpr int32_t offset_of(const h_run (&runs)[N], uint32_t h) {
    int32_t offset = 0;
    for (const h_run& r : runs) {
        if (h >= r.first && h < r.first + static_cast<uint32_t>(r.pixels))
            return offset + static_cast<int32_t>(h - r.first) * r.clocks;
        offset += r.pixels * r.clocks;
    }
    return offset;
}

static_assert(offset_of(h40_runs, 0x000) + 8 * 0x14A == master_clocks_per_line);
static_assert(offset_of(h32_runs, 0x000) + 10 * 0x10A == master_clocks_per_line);
static_assert(offset_of(h40_runs, 0x001) == vdp_vint_offset_h40);
static_assert(offset_of(h32_runs, 0x001) == vdp_vint_offset_h32);

// Horizontal blanking runs from H 0x166 (H40) / 0x126 (H32) to 0x00B / 0x00A; vertical blanking
// starts on the first line after the active display at H 0x150 / 0x10E and ends on the frame's
// last line at the same place.
constexpr int32_t hblank_start_h40 = offset_of(h40_runs, 0x166);
constexpr int32_t hblank_end_h40 = offset_of(h40_runs, 0x00B);
constexpr int32_t hblank_start_h32 = offset_of(h32_runs, 0x126);
constexpr int32_t hblank_end_h32 = offset_of(h32_runs, 0x00A);
constexpr int32_t vblank_edge_h40 = offset_of(h40_runs, 0x150);
constexpr int32_t vblank_edge_h32 = offset_of(h32_runs, 0x10E);

// The V counter of a line: it counts up to `last`, then jumps to `resume` for the rest of the frame.
struct v_jump {
    uint32_t last;
    uint32_t resume;
};
constexpr v_jump ntsc_v28{0x0EA, 0x1E5};
constexpr v_jump pal_v28{0x102, 0x1CA};
constexpr v_jump pal_v30{0x10A, 0x1D2};

// Bytes moved per line by a fill or a copy (Sega's table), in active display and in blanking.
struct dma_rate {
    int32_t active;
    int32_t blank;
};
constexpr dma_rate from_68000_rate_h32{16, 167}, from_68000_rate_h40{18, 205};
// The 68000's access slots a line are the same: 16 / 167 in H32, 18 / 205 in H40.
constexpr const dma_rate& slot_rate_h32 = from_68000_rate_h32;
constexpr const dma_rate& slot_rate_h40 = from_68000_rate_h40;
constexpr dma_rate fill_rate_h32{15, 166}, fill_rate_h40{17, 204};
constexpr dma_rate copy_rate_h32{8, 83}, copy_rate_h40{9, 102};

}  // namespace

vdp::vdp() {
    block = new (std::nothrow) uint8_t[vdp_block_bytes];
    if (block == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < vdp_block_bytes; ++i) {
        block[i] = 0;
    }
    vram = block;
    cram = block + vdp_vram_bytes;
    vsram = cram + vdp_cram_bytes;
    ready = 1;
}

vdp::~vdp() {
    delete[] block;
    ready = 0;
    block = nullptr;
    vram = nullptr;
    cram = nullptr;
    vsram = nullptr;
}

void vdp::power_on() {
    if (block != nullptr) {
        for (uint32_t i = 0; i < vdp_block_bytes; ++i) block[i] = 0;
    }
    memories_changed();
    for (uint8_t& r : regs) r = 0;
    target = 0;
    address = 0;
    dma_pending = 0;
    sprite_overflow = 0;
    sprite_collision = 0;
    vint_pending = 0;
    hint_pending = 0;
    line_counter = 0;
    for (uint16_t& entry : fifo) entry = 0;
    fifo_next = 0;
    for (int64_t& done : fifo_done) done = 0;
    pal_console = 0;
    frame_lines = 262;
    active_lines = 224;
    odd_frame = 0;
    dma_busy_until = 0;
    stall = 0;
    hv_latched = 0;
}

void vdp::rebase_clock(int64_t elapsed) {
    dma_busy_until = dma_busy_until > elapsed ? dma_busy_until - elapsed : 0;
    for (int64_t& done : fifo_done) done = done > elapsed ? done - elapsed : 0;
}

void vdp::set_dma_length(uint32_t units) {
    regs[vdp_reg::dma_length_low] = static_cast<uint8_t>(units);
    regs[vdp_reg::dma_length_high] = static_cast<uint8_t>(units >> 8);
}

void vdp::set_dma_source_low(uint32_t value) {
    regs[vdp_reg::dma_source_low] = static_cast<uint8_t>(value);
    regs[vdp_reg::dma_source_mid] = static_cast<uint8_t>(value >> 8);
}

uint32_t vdp::dma_source() const {
    const uint32_t words = (static_cast<uint32_t>(regs[vdp_reg::dma_source_high]) & 0x7F) << 16 |
                           static_cast<uint32_t>(regs[vdp_reg::dma_source_mid]) << 8 |
                           regs[vdp_reg::dma_source_low];
    return words << 1;
}

// ---- Ports ----

void vdp::write_control_first(uint32_t word) {
    // The first word alone already sets address bits 13-0 and code bits 1-0; the rest keep theirs.
    address = (address & 0xC000) | (word & 0x3FFF);
    target = (target & ~0x0Cu) | ((word >> 12) & 0x0C);
}

void vdp::write_command(uint32_t command) {
    target = (command & 0x70) | ((command >> 28) & 0x0C);
    address = ((command >> 16) & 0x3FFF) | ((command & 3) << 14);
    // Code bit 5 starts DMA only while register 1 enables it.
    dma_pending = (command & 0x80) != 0 && vdp_dma_enabled(regs) ? 1 : 0;
    if (dma_pending == 0 || block == nullptr) {
        return;
    }
    // A transfer or copy runs now and ends the DMA; a fill waits for the next data-port write.
    switch (vdp_dma_mode_of(regs)) {
    case vdp_dma_mode::from_68000: run_dma_from_68000(); dma_pending = 0; break;
    case vdp_dma_mode::copy: run_copy(); dma_pending = 0; break;
    case vdp_dma_mode::fill: break;
    }
}

void vdp::write_register(uint32_t number, uint32_t value) {
    number &= 0x1F;
    if (number >= 24) {
        return;   // registers 24-31 do not exist
    }
    if (number == vdp_reg::mode_1 && (value & mode1_hv_latch) != 0 && !vdp_hv_latch(regs)) {
        hv_latched = hv_counter_at(now());
    }
    regs[number] = static_cast<uint8_t>(value);
    // A register write clears the command's code (the address stays): data words after it land
    // nowhere until a new command, and a pending fill is gone.
    target = 0;
    dma_pending = 0;
}

void vdp::write_data_word(uint32_t value) {
    value &= 0xFFFF;
    queue_write();
    push_fifo(value);
    const bool fill = dma_pending != 0 && vdp_dma_mode_of(regs) == vdp_dma_mode::fill;
    dma_pending = 0;   // the fill is done with this word: later writes are plain writes
    if (fill) {
        run_fill(value);
    } else {
        put_word(value);
    }
}

uint32_t vdp::read_data_word() {
    uint32_t value = 0;
    const uint32_t stale = fifo[fifo_next];
    if (block != nullptr) {
        switch (target) {
        case vdp_target_vram_read: {
            const uint32_t a = address & 0xFFFE;   // A0 is ignored: no swap on reads
            value = static_cast<uint32_t>(vram[a]) << 8 | vram[a + 1];
            break;
        }
        case vdp_target_cram_read: {
            const uint32_t i = address & 0x7E;
            value = (static_cast<uint32_t>(cram[i]) << 8 | cram[i + 1]) & cram_bits;
            value |= stale & ~cram_bits;
            break;
        }
        case vdp_target_vsram_read: {
            const uint32_t i = address & 0x7E;
            value = (static_cast<uint32_t>(vsram[i]) << 8 | vsram[i + 1]) & vsram_bits;
            value |= stale & ~vsram_bits;
            break;
        }
        case vdp_target_vram8_read:
            value = (stale & 0xFF00) | vram[(address & 0xFFFF) ^ 1];
            break;
        default:
            break;   // a write code: the console would hang the 68000; here it reads 0
        }
    }
    address += vdp_auto_increment(regs);
    return value & 0xFFFF;
}

uint32_t vdp::read_status() {
    const uint32_t s = status_at(now());
    sprite_overflow = 0;
    sprite_collision = 0;
    return s;
}

uint32_t vdp::read_hv_counter() const {
    return vdp_hv_latch(regs) ? hv_latched : hv_counter_at(now());
}

// ---- Memory access ----

void vdp::queue_write() {
    int64_t clock = now();
    if (clock < 0) clock = 0;
    // The entry this write takes was written four writes ago: while it waits, the FIFO is full and
    // the 68000 waits with it.
    const uint32_t i = fifo_next;
    if (fifo_done[i] > clock) {
        stall += fifo_done[i] - clock;
        clock = fifo_done[i];
    }
    const int64_t previous = fifo_done[(i + 3) & 3];
    const int64_t start = previous > clock ? previous : clock;
    const int64_t line = (start / master_clocks_per_line) % (frame_lines > 0 ? frame_lines : 1);
    const dma_rate& r = vdp_h40(regs) ? slot_rate_h40 : slot_rate_h32;
    const int32_t per_line = vdp_display_on(regs) && line < active_lines ? r.active : r.blank;
    const int32_t slots = target == vdp_target_vram ? 2 : 1;   // VRAM takes a byte a slot
    fifo_done[i] = start + slots * (master_clocks_per_line / per_line);
}

void vdp::push_fifo(uint32_t value) {
    fifo[fifo_next] = static_cast<uint16_t>(value);
    fifo_next = (fifo_next + 1) & 3;
}

void vdp::put_word(uint32_t value) {
    if (block != nullptr) {
        switch (target) {
        case vdp_target_vram: {
            // At an odd address the word lands in its own word with the bytes swapped.
            const uint32_t a = address & 0xFFFF;
            vram[a] = static_cast<uint8_t>(value >> 8);
            vram[a ^ 1] = static_cast<uint8_t>(value);
            ++vram_generation;
            break;
        }
        case vdp_target_cram: {
            const uint32_t i = address & 0x7E;
            cram[i] = static_cast<uint8_t>((value & cram_bits) >> 8);
            cram[i + 1] = static_cast<uint8_t>(value & cram_bits);
            ++cram_generation;
            break;
        }
        case vdp_target_vsram: {
            const uint32_t i = address & 0x7E;
            if (i < vsram_used_bytes) {
                vsram[i] = static_cast<uint8_t>((value & vsram_bits) >> 8);
                vsram[i + 1] = static_cast<uint8_t>(value & vsram_bits);
            }
            break;
        }
        default:
            break;   // a read code or nothing: only the address moves
        }
    }
    address += vdp_auto_increment(regs);
}

// ---- DMA ----

void vdp::run_dma_from_68000() {
    // Source bits 23-17 stay put: the source wraps inside its 128 KB window.
    const uint32_t source = dma_source();
    const uint32_t window = source & 0xFE0000;
    uint32_t offset = source & 0x1FFFF;
    uint32_t words = 0;
    uint32_t n = vdp_dma_length(regs);
    for (; n > 0; --n, ++words) {
        // A transfer into CRAM or VSRAM ends where that memory ends.
        if ((target == vdp_target_cram && (address & 0xFFFF) >= vdp_cram_bytes) ||
            (target == vdp_target_vsram && (address & 0xFFFF) >= vsram_used_bytes)) {
            break;
        }
        const uint32_t word = dma_read_word != nullptr ? dma_read_word(owner, window | offset) & 0xFFFF : 0;
        offset = (offset + 2) & 0x1FFFF;
        push_fifo(word);
        put_word(word);
    }
    // The length counts down and the source counts up in the registers themselves (its bits 23-17
    // stay), so a DMA that rewrites only some of them goes on from there.
    set_dma_length(n);
    set_dma_source_low(offset >> 1);
    // The 68000 is frozen while the VDP holds its bus. The rates count VRAM in bytes, CRAM and
    // VSRAM in words.
    const dma_rate& r = vdp_h40(regs) ? from_68000_rate_h40 : from_68000_rate_h32;
    const uint32_t units = target == vdp_target_vram ? 2 * words : words;
    const int64_t start = now();
    stall += transfer_end(start, units, r.active, r.blank) - (start < 0 ? 0 : start);
}

void vdp::run_fill(uint32_t value) {
    // The data word goes in first as an ordinary write, and the address steps by register 15.
    put_word(value);
    const uint32_t units = vdp_dma_length(regs);
    if (target == vdp_target_vram) {
        // Then, once per unit, its high byte at the address with bit 0 inverted, then a step.
        const auto high = static_cast<uint8_t>(value >> 8);
        const uint32_t step = vdp_auto_increment(regs);
        for (uint32_t n = units; n > 0; --n) {
            vram[(address & 0xFFFF) ^ 1] = high;
            address += step;
        }
        ++vram_generation;
    } else {
        // CRAM and VSRAM fills write the whole word at every step.
        for (uint32_t n = units; n > 0; --n) put_word(value);
    }
    set_dma_length(0);
    const dma_rate& r = vdp_h40(regs) ? fill_rate_h40 : fill_rate_h32;
    dma_busy_until = transfer_end(now(), units, r.active, r.blank);
}

void vdp::run_copy() {
    // Byte by byte from the VRAM address in registers 21-22 to the command's address.
    const uint32_t units = vdp_dma_length(regs);
    uint32_t source = static_cast<uint32_t>(regs[vdp_reg::dma_source_mid]) << 8 | regs[vdp_reg::dma_source_low];
    const uint32_t step = vdp_auto_increment(regs);
    for (uint32_t n = units; n > 0; --n) {
        vram[address & 0xFFFF] = vram[source];
        source = (source + 1) & 0xFFFF;
        address += step;
    }
    ++vram_generation;
    set_dma_length(0);
    set_dma_source_low(source);
    const dma_rate& r = vdp_h40(regs) ? copy_rate_h40 : copy_rate_h32;
    dma_busy_until = transfer_end(now(), units, r.active, r.blank);
}

int64_t vdp::transfer_end(int64_t clock, uint32_t units, int32_t active_rate, int32_t blank_rate) const {
    // Walk the lines at the rate of each (blanking while the display is off), in 1/3420 units so
    // that partial lines stay exact.
    if (clock < 0) clock = 0;
    int64_t line = clock / master_clocks_per_line;
    int64_t offset = clock % master_clocks_per_line;
    int64_t left = static_cast<int64_t>(units) * master_clocks_per_line;
    for (;;) {
        const int64_t in_frame = frame_lines > 0 ? line % frame_lines : line;
        const bool active = vdp_display_on(regs) && in_frame < active_lines;
        const int64_t rate = active ? active_rate : blank_rate;
        const int64_t span = master_clocks_per_line - offset;
        if (left <= rate * span) {
            return line * master_clocks_per_line + offset + (left + rate - 1) / rate;
        }
        left -= rate * span;
        ++line;
        offset = 0;
    }
}

// ---- Timing ----

void vdp::begin_frame(int32_t pal, int32_t lines, int32_t active, int64_t previous_frame_clocks) {
    pal_console = pal;
    frame_lines = lines;
    active_lines = active;
    odd_frame = vdp_interlace(regs) == 1 || vdp_interlace(regs) == 3 ? static_cast<uint8_t>(odd_frame ^ 1) : 0;
    rebase_clock(previous_frame_clocks);
}

bool vdp::count_line(int32_t line) {
    // Counted down on the active lines and the one after them; when it was 0 it expires, requests
    // the line interrupt and reloads. Through the rest of vertical blanking it is reloaded every
    // line, so an interval of N gives an interrupt every N + 1 lines, the first on line N.
    if (line <= active_lines) {
        if (line_counter == 0) {
            line_counter = static_cast<int32_t>(vdp_line_interval(regs));
            hint_pending = 1;
            return true;
        }
        --line_counter;
    } else {
        line_counter = static_cast<int32_t>(vdp_line_interval(regs));
    }
    return false;
}

int vdp::irq_level() const {
    if (vint_pending != 0 && vdp_vint_enabled(regs)) return 6;
    if (hint_pending != 0 && vdp_hint_enabled(regs)) return 4;
    return 0;
}

void vdp::acknowledge(int level) {
    if (level == 6) {
        vint_pending = 0;
    } else if (level == 4) {
        hint_pending = 0;
    }
}

uint32_t vdp::status_at(int64_t clock) const {
    if (clock < 0) clock = 0;
    int64_t line = clock / master_clocks_per_line;
    const auto offset = static_cast<int32_t>(clock % master_clocks_per_line);
    if (frame_lines > 0 && line >= frame_lines) line -= frame_lines;   // already in the next frame
    const bool h40 = vdp_h40(regs);

    uint32_t s = 0;
    if (clock >= fifo_done[(fifo_next + 3) & 3]) s |= status_fifo_empty;
    if (clock < fifo_done[fifo_next]) s |= status_fifo_full;
    if (vint_pending != 0) s |= status_vint_pending;
    if (sprite_overflow != 0) s |= status_sprite_overflow;
    if (sprite_collision != 0) s |= status_sprite_collision;
    if (odd_frame != 0) s |= status_odd_frame;

    const int32_t edge = h40 ? vblank_edge_h40 : vblank_edge_h32;
    const bool past_start = line > active_lines || (line == active_lines && offset >= edge);
    const bool past_end = line == frame_lines - 1 && offset >= edge;
    if ((past_start && !past_end) || !vdp_display_on(regs)) s |= status_vblank;

    const int32_t hb_start = h40 ? hblank_start_h40 : hblank_start_h32;
    const int32_t hb_end = h40 ? hblank_end_h40 : hblank_end_h32;
    if (offset >= hb_start && offset < hb_end) s |= status_hblank;

    if (clock < dma_busy_until) s |= status_dma_busy;
    if (pal_console != 0) s |= status_pal;
    return s;
}

uint32_t vdp::status_steady(int64_t clock, int64_t* until) const {
    if (clock < 0) {   // read as clock 0 until then
        *until = 0;
        return status_at(0);
    }
    // status_at changes only where a line starts, at its blanking edges, and where the FIFO's
    // entries or a fill or copy are done.
    const int64_t offset = clock % master_clocks_per_line;
    const int64_t line_start = clock - offset;
    int64_t next = master_clocks_per_line;
    const bool h40 = vdp_h40(regs);
    for (const int32_t edge : {h40 ? hblank_start_h40 : hblank_start_h32, h40 ? hblank_end_h40 : hblank_end_h32,
                               h40 ? vblank_edge_h40 : vblank_edge_h32})
        if (edge > offset && edge < next) next = edge;
    next += line_start;
    for (const int64_t done : fifo_done)
        if (done > clock && done < next) next = done;
    if (dma_busy_until > clock && dma_busy_until < next) next = dma_busy_until;
    *until = next;
    return status_at(clock);
}

uint32_t vdp::hv_counter_at(int64_t clock) const {
    if (clock < 0) clock = 0;
    int64_t line = clock / master_clocks_per_line;
    const auto offset = static_cast<int32_t>(clock % master_clocks_per_line);
    if (frame_lines > 0 && line >= frame_lines) line -= frame_lines;

    const v_jump& jump = pal_console == 0 ? ntsc_v28 : active_lines == 240 ? pal_v30 : pal_v28;
    const auto l = static_cast<uint32_t>(line);
    uint32_t v = l <= jump.last ? l : jump.resume + (l - jump.last - 1);
    const int interlace = vdp_interlace(regs);
    // Interlace shows V8 in bit 0; double resolution doubles the count first.
    if (interlace == 3) v <<= 1;
    const uint32_t v_byte = interlace == 1 || interlace == 3 ? (v & 0xFE) | ((v >> 8) & 1) : v & 0xFF;
    const uint32_t h = vdp_h40(regs) ? h_at(h40_runs, offset) : h_at(h32_runs, offset);
    return v_byte << 8 | (h >> 1);
}
