// Exchanges the two bytes of every whole 16-bit pair of a buffer (0 and 1, 2 and 3, ...). A length of
// 0 or less does nothing and a last odd byte stays where it is. ROM and work RAM are held this way so
// that a host little-endian 16-bit load yields the 68000 word. Returns 0.
#pragma once

#include <cstdint>

int swap_bytes(uint8_t* data, int32_t length);
