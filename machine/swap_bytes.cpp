/*
 * Swaps each pair in place, so running it twice restores the buffer.
 */
#include "machine/swap_bytes.h"

int swap_bytes(uint8_t* data, int32_t length) {
    if (!data) return 0;
    for (int32_t i = 0; i + 1 < length; i += 2) {
        uint8_t t = data[i];
        data[i] = data[i + 1];
        data[i + 1] = t;
    }
    return 0;
}
