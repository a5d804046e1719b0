// Messages for the user: a text under a caption with an OK button. A message_output sends them to
// a platform's message box, to a sink of the caller's (tests record them), or to standard error.
// Texts are formatted into its one 512-character buffer; a longer text is cut to fit.
#pragma once

#include <cstddef>

#include "platform/platform.h"

constexpr size_t message_buffer_bytes = 512;

using message_sink = void (*)(void* context, const char* text, const char* caption);

class message_output {
public:
    message_output() = default;   // standard error
    explicit message_output(platform& screen) : screen_(&screen) {}
    message_output(message_sink sink, void* context) : sink_(sink), context_(context) {}

    void show(const char* text, const char* caption);

    // From now on messages go to standard error and to sink (the player's messages on the picture)
    // instead of a message box.
    void show_on_screen(message_sink sink, void* context) {
        on_screen_ = sink;
        on_screen_context_ = context;
    }

    // Formats into the buffer (printf rules; the arguments are data, never formats) and shows it.
    void show_formatted(const char* caption, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    platform* screen_ = nullptr;
    message_sink sink_ = nullptr;
    void* context_ = nullptr;
    message_sink on_screen_ = nullptr;
    void* on_screen_context_ = nullptr;
    char buffer_[message_buffer_bytes] = {};
};
