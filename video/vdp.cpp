// The VDP record: memories, access latch, data and control port operations, DMA.
#include "video/vdp.h"

#include <new>

#include "machine/machine.h"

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
    for (uint8_t& r : regs) {
        r = 0;
    }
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

uint32_t vdp::dma_length() const {
    return static_cast<uint32_t>(regs[19]) | static_cast<uint32_t>(regs[20]) << 8;
}

uint32_t vdp::dma_source() const {
    const uint32_t words = (static_cast<uint32_t>(regs[23]) & 0x7F) << 16 |
                           static_cast<uint32_t>(regs[22]) << 8 | regs[21];
    return words << 1;
}

uint32_t vdp::dma_read_byte(uint32_t source) {
    if (owner == nullptr) {
        return 0;
    }
    return owner->m68k_read_byte(source) & 0xFF;
}

void vdp::put_word(uint32_t value) {
    if (block != nullptr) {
        const uint8_t hi = static_cast<uint8_t>(value >> 8);
        const uint8_t lo = static_cast<uint8_t>(value);
        switch (target) {
        case vdp_target_vram:
            vram[address & 0xFFFF] = hi;
            vram[(address + 1) & 0xFFFF] = lo;
            break;
        case vdp_target_cram:
            cram[address & 0x7F] = hi;
            cram[(address + 1) & 0x7F] = lo;
            break;
        case vdp_target_vsram:
            vsram[address & 0x7F] = hi;
            vsram[(address + 1) & 0x7F] = lo;
            break;
        default:
            break;
        }
    }
    address += regs[15];
}

void vdp::put_byte(uint32_t value) {
    if (block != nullptr) {
        const uint8_t b = static_cast<uint8_t>(value);
        switch (target) {
        case vdp_target_vram:
            vram[address & 0xFFFF] = b;
            break;
        case vdp_target_cram:
            cram[address & 0x7F] = b;
            break;
        case vdp_target_vsram:
            vsram[address & 0x7F] = b;
            break;
        default:
            break;
        }
    }
    address += regs[15];
}

uint32_t vdp::read_data_word() {
    uint32_t value = 0;
    if (block != nullptr) {
        switch (target) {
        case vdp_target_vram:
            value = static_cast<uint32_t>(vram[address & 0xFFFF]) << 8 | vram[(address + 1) & 0xFFFF];
            break;
        case vdp_target_cram:
            value = static_cast<uint32_t>(cram[address & 0x7F]) << 8 | cram[(address + 1) & 0x7F];
            break;
        case vdp_target_vsram:
            value = static_cast<uint32_t>(vsram[address & 0x7F]) << 8 | vsram[(address + 1) & 0x7F];
            break;
        default:
            break;
        }
    }
    address += regs[15];
    return value;
}

uint32_t vdp::read_data_byte() {
    uint32_t value = 0;
    if (block != nullptr) {
        switch (target) {
        case vdp_target_vram:
            value = vram[address & 0xFFFF];
            break;
        case vdp_target_cram:
            value = cram[address & 0x7F];
            break;
        case vdp_target_vsram:
            value = vsram[address & 0x7F];
            break;
        default:
            break;
        }
    }
    address += regs[15];
    return value;
}

void vdp::write_command(uint32_t command) {
    dma_pending = (command & 0x80) != 0 ? 1 : 0;
    target = (command & 0x70) | ((command >> 28) & 0x0C);
    address = ((command >> 16) & 0x3FFF) | ((command & 3) << 14);
    if (dma_pending == 0 || block == nullptr) {
        return;
    }
    const uint32_t mode = regs[23] >> 6;
    uint32_t source = dma_source();
    const uint32_t length = dma_length();
    if (mode <= 1) {
        // The source is read through the 68000 bus, side effects included; a source inside the
        // VDP ports re-enters this record, which is harmless since every access is masked.
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t hi = dma_read_byte(source);
            const uint32_t lo = dma_read_byte(source + 1);
            source += 2;
            put_word(hi << 8 | lo);
        }
    } else if (mode == 3) {
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t hi = vram[source & 0xFFFF];
            const uint32_t lo = vram[(source + 1) & 0xFFFF];
            source += 2;
            put_word(hi << 8 | lo);
        }
    }
    // Mode 2 (fill) runs at the next data-port write.
}

void vdp::write_data_word(uint32_t value) {
    if (dma_pending == 0) {
        put_word(value);
    } else if ((regs[23] & 0xC0) == 0x80) {
        const uint32_t length = dma_length();
        for (uint32_t i = 0; i < length; ++i) {
            put_word(value);
        }
    }
    // Otherwise a non-fill DMA is pending and the word is dropped.
}

void vdp::write_data_byte(uint32_t value) {
    if (dma_pending == 0) {
        put_byte(value);
    } else if ((regs[23] & 0xC0) == 0x80) {
        const uint32_t length = dma_length();
        for (uint32_t i = 0; i < length; ++i) {
            put_byte(value);
        }
    }
}
