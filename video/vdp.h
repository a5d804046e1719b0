// The video display processor's record: its memories, registers and access latch, the data and
// control port operations and DMA.
//
// VRAM (64 KB), CRAM (128 bytes) and VSRAM (128 bytes) live in one allocation, in that order, and
// hold bytes in 68000 order. Every access masks its address (0xFFFF for VRAM, 0x7F for CRAM and
// VSRAM) instead of checking bounds. DMA runs inside the port operation that starts it and takes no
// emulated time; a 68000-to-VDP source is read through the owning machine's byte handler.
#pragma once

#include <cstdint>

class machine;

// Access target codes of the latch.
constexpr uint32_t vdp_target_vram = 4;
constexpr uint32_t vdp_target_cram = 12;
constexpr uint32_t vdp_target_vsram = 20;

constexpr uint32_t vdp_vram_bytes = 0x10000;
constexpr uint32_t vdp_cram_bytes = 0x80;
constexpr uint32_t vdp_vsram_bytes = 0x80;
constexpr uint32_t vdp_block_bytes = vdp_vram_bytes + vdp_cram_bytes + vdp_vsram_bytes;   // 65792

class vdp {
public:
    int32_t ready = 0;
    uint8_t* block = nullptr;   // owned
    uint8_t* vram = nullptr;
    uint8_t* cram = nullptr;
    uint8_t* vsram = nullptr;
    uint32_t target = 0;
    uint32_t address = 0;
    uint32_t dma_pending = 0;
    machine* owner = nullptr;
    uint8_t regs[32] = {};
    uint8_t sprite_overflow = 0;    // set by the line renderer; a status read clears it
    uint8_t sprite_collision = 0;   // the same

    vdp();
    ~vdp();
    vdp(const vdp&) = delete;
    vdp& operator=(const vdp&) = delete;

    uint32_t dma_length() const;
    uint32_t dma_source() const;
    uint32_t dma_read_byte(uint32_t source);

    void put_word(uint32_t value);
    void put_byte(uint32_t value);
    uint32_t read_data_word();
    uint32_t read_data_byte();
    void write_command(uint32_t command);
    void write_data_word(uint32_t value);
    void write_data_byte(uint32_t value);
};
