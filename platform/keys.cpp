/*
 * Turns keys and gamepad buttons into their text names and back, using two tables indexed by the
 * enumerator's value. Going to a name is a range-checked lookup, with an empty string for a value
 * outside the enum; coming back is a linear search that ignores case and returns the index found,
 * so the tables must keep the enums' order.
 */
#include <strings.h>

#include "platform/platform.h"

namespace {

// In the order of platform_key.
constexpr const char* key_names[platform_key_count] = {
    "up", "down", "left", "right", "s", "d", "a", "enter",
    "x", "5", "f5", "f7", "v", "u", "c", "b", "shift", "alt", "r",
    "tab", "p", "m", "escape", "space", "backspace", "ctrl",
    "e", "f", "g", "h", "i", "j", "k", "l", "n", "o", "q", "t", "w", "y", "z",
    "0", "1", "2", "3", "4", "6", "7", "8", "9",
    "f1", "f2", "f3", "f4", "f6", "f8", "f9", "f10", "f11", "f12",
};
// Missing entries at the end would be null pointers, so checking the last one catches a short
// table, though not two names in the wrong order.
static_assert(key_names[platform_key_count - 1] != nullptr, "every key has a name");

constexpr const char* gamepad_names[gamepad_button_count] = {
    "up", "down", "left", "right", "south", "east", "west", "north", "left_shoulder", "right_shoulder",
    "start", "back", "guide", "left_trigger", "right_trigger",
};
static_assert(gamepad_names[gamepad_button_count - 1] != nullptr, "every gamepad button has a name");

}  // namespace

const char* gamepad_button_name(gamepad_button button) {
    const auto i = static_cast<int32_t>(button);
    return i >= 0 && i < gamepad_button_count ? gamepad_names[i] : "";
}

int32_t gamepad_button_by_name(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < gamepad_button_count; ++i)
        if (strcasecmp(name, gamepad_names[i]) == 0) return i;
    return -1;
}

const char* platform_key_name(platform_key key) {
    const auto i = static_cast<int32_t>(key);
    return i >= 0 && i < platform_key_count ? key_names[i] : "";
}

// The index is the enumerator's value: "F5" matches entry 10, which is platform_key::f5.
int32_t platform_key_by_name(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < platform_key_count; ++i)
        if (strcasecmp(name, key_names[i]) == 0) return i;
    return -1;
}
