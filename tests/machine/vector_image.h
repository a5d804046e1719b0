// A cartridge image for the tests that attach or load one into a machine.
#pragma once

#include <cstdint>
#include <cstring>

// Image whose vectors give SP 0x00FF8000 and PC 0x00000200 (file bytes in 68000 order); every
// byte after them holds the low byte of its offset. Allocated with new[]: the caller owns it.
inline uint8_t* vector_image(int32_t length) {
    uint8_t* image = new uint8_t[length]();
    const uint8_t vectors[] = {0x00, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x02, 0x00};
    std::memcpy(image, vectors, sizeof vectors);
    for (int32_t i = 8; i < length; ++i) image[i] = static_cast<uint8_t>(i);
    return image;
}
