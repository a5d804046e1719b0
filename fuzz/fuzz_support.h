// Helpers shared by the fuzz targets: putting the one machine back to its power-on state between
// inputs, reading the fuzzer's bytes in order, and the picture buffers of every depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "machine/machine.h"
#include "video/colour.h"
#include "video/render.h"

namespace fuzz {

// The picture settings the fuzz targets draw with (the front end keeps its own).
inline picture_settings picture_choice;

// Everything a frame or a state file can change goes back to what construction left, so that the
// same input always gives the same run. The ROM stays attached.
inline void power_on(machine& m) {
    std::memset(m.ram_block, 0, ram_block_bytes);
    std::memset(m.vdp.block, 0, vdp_block_bytes);
    std::memset(m.vdp.regs, 0, sizeof m.vdp.regs);
    m.vdp.target = 0;
    m.vdp.address = 0;
    m.vdp.dma_pending = 0;
    m.cmd_pending = 0;
    m.cmd_latch = 0;
    m.pad1_latch = 1;
    m.pad2_latch = 1;
    m.pad_state = pad_released;
    m.m68k.restart_cycles();
    m.reset_machine();
    picture_choice = picture_settings{};
}

// Reads the input front to back; past its end every value is 0.
class byte_reader {
public:
    byte_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t left() const { return size_ - at_; }
    const uint8_t* here() const { return data_ + at_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    float f32() {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    void skip(size_t n) { at_ += n < left() ? n : left(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// One frame buffer for each depth the renderer draws, each allocated to its exact size so that the
// address sanitizer sees any pixel written outside it.
struct picture_buffers {
    static constexpr int32_t depths[5] = {8, 15, 16, 24, 32};
    uint8_t* pixels[5] = {};
    frame_picture whole_frame;   // what render_frame draws through

    picture_buffers() {
        for (int i = 0; i < 5; ++i) pixels[i] = new uint8_t[bytes(i)]();
    }
    ~picture_buffers() {
        for (uint8_t* p : pixels) delete[] p;
    }
    picture_buffers(const picture_buffers&) = delete;
    picture_buffers& operator=(const picture_buffers&) = delete;

    static int32_t pitch(int i) { return frame_buffer_width * ((depths[i] + 7) / 8); }
    static size_t bytes(int i) { return static_cast<size_t>(pitch(i)) * frame_buffer_height; }
    render_target target(int i) const {
        return render_target{pixels[i], frame_buffer_width, frame_buffer_height, pitch(i), depths[i]};
    }

    // The display output's steps for one picture, at every depth: the whole frame from the state as
    // it stands, then the picture the frames drew line by line (adjusted and blended).
    void draw_all(const machine& m) {
        for (int i = 0; i < 5; ++i) draw(m, i);
    }
    // The same at one depth (depths[i]).
    void draw(const machine& m, int i) {
        palette_entry palette[palette_entries];
        convert_cram(&m.vdp, palette);
        adjust_colours(palette, picture_choice);
        render_frame(&m.vdp, whole_frame, target(i), palette);
        show_picture(m.picture, target(i), picture_choice);
    }
};

// A small cartridge in 68000 order: it enables both interrupts, lets the Z80 run, writes a colour
// and a tile, then loops reading the pad and the HV counter; every exception vector leads to a
// handler that counts in D7 and returns.
inline std::vector<uint8_t> small_cartridge() {
    static const uint16_t code[] = {
        0x46FC, 0x2000,                          // move.w #$2000,sr
        0x33FC, 0x0000, 0x00A1, 0x1200,          // move.w #0,$A11200 (Z80 reset)
        0x33FC, 0x0100, 0x00A1, 0x1200,          // move.w #$100,$A11200
        0x33FC, 0x0000, 0x00A1, 0x1100,          // move.w #0,$A11100 (Z80 runs)
        0x41F9, 0x00C0, 0x0004,                  // lea $C00004,a0
        0x43F9, 0x00C0, 0x0000,                  // lea $C00000,a1
        0x30BC, 0x8174,                          // move.w #$8174,(a0)
        0x30BC, 0x8014,                          // move.w #$8014,(a0)
        0x30BC, 0x8A10,                          // move.w #$8A10,(a0)
        0x30BC, 0x8F02,                          // move.w #$8F02,(a0)
        0x20BC, 0xC000, 0x0000,                  // move.l #$C0000000,(a0)
        0x32BC, 0x0EEE,                          // move.w #$0EEE,(a1)
        0x20BC, 0x4000, 0x0000,                  // move.l #$40000000,(a0)
        0x22BC, 0x1111, 0x1111,                  // move.l #$11111111,(a1)
        0x5280,                                  // loop: addq.l #1,d0
        0x23C0, 0x00FF, 0x0000,                  // move.l d0,$FF0000
        0x1239, 0x00A1, 0x0003,                  // move.b $A10003,d1
        0x3439, 0x00C0, 0x0008,                  // move.w $C00008,d2
        0x60EA,                                  // bra.s loop
        0x5287, 0x4E73,                          // handler: addq.l #1,d7; rte
    };
    constexpr uint32_t start = 0x100;
    constexpr uint32_t handler = start + sizeof code - 4;
    std::vector<uint8_t> rom(start + sizeof code);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) rom[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(0, 0x00FFFE00);
    put32(4, start);
    for (size_t v = 2; v < 64; ++v) put32(4 * v, handler);
    for (size_t i = 0; i < sizeof code / 2; ++i) {
        rom[start + 2 * i] = static_cast<uint8_t>(code[i] >> 8);
        rom[start + 2 * i + 1] = static_cast<uint8_t>(code[i]);
    }
    return rom;
}

// Attaches a copy of image (68000 order) as the machine's ROM; an empty image detaches the ROM.
inline void attach_copy(machine& m, const uint8_t* image, size_t length) {
    if (length == 0) {
        m.detach_rom();
        return;
    }
    uint8_t* rom = new uint8_t[length];
    std::memcpy(rom, image, length);
    if (m.attach_rom(rom, static_cast<int32_t>(length)) != 0) delete[] rom;
}

}  // namespace fuzz
