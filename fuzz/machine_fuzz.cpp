// The whole machine on an arbitrary cartridge: the input is the ROM image in 68000 order, followed
// (when it is longer than its trailer) by a 16-byte trailer that drives the run. Trailer: the frame
// count (1 + byte % 3), a pad word for each of three frames, the picture switches (bit 0 enhance,
// bit 1 force 15 bits) and two bytes of each of the four colour values' bits. After every frame the
// picture is drawn at 8, 15, 16, 24 and 32 bits per pixel into exactly sized 336 x 240 buffers.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "machine/machine.h"

namespace {

constexpr size_t trailer_bytes = 16;

fuzz::picture_buffers* pictures = nullptr;
machine* fuzzed = nullptr;   // the target's own machine, built once for every input

float colour_value(uint16_t high_bits) {
    const uint32_t bits = static_cast<uint32_t>(high_bits) << 16;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pictures = new fuzz::picture_buffers;
    fuzzed = new machine;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!pictures) LLVMFuzzerInitialize(nullptr, nullptr);
    size_t rom_bytes = size;
    uint8_t trailer[trailer_bytes] = {};
    if (size > trailer_bytes) {
        rom_bytes = size - trailer_bytes;
        std::memcpy(trailer, data + rom_bytes, trailer_bytes);
    }
    machine& m = *fuzzed;
    fuzz::attach_copy(m, data, rom_bytes);
    fuzz::power_on(m);

    fuzz::byte_reader in(trailer, trailer_bytes);
    const int frames = 1 + in.u8() % 3;
    uint16_t pads[3];
    for (uint16_t& p : pads) p = in.u16();
    const uint8_t switches = in.u8();
    fuzz::picture_choice.enhance_picture = switches & 1;
    fuzz::picture_choice.force_15bit = (switches >> 1) & 1;
    fuzz::picture_choice.colour_params.u_gain = colour_value(in.u16());
    fuzz::picture_choice.colour_params.v_gain = colour_value(in.u16());
    fuzz::picture_choice.colour_params.luma_offset = colour_value(in.u16());
    fuzz::picture_choice.colour_params.luma_gain = colour_value(in.u16());

    for (int f = 0; f < frames; ++f) {
        m.pad_state = pads[f];
        m.run_frame();
        pictures->draw_all(m);
    }
    return 0;
}
