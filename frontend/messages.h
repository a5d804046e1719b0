// Messages for the user: a text under a caption with an OK button. The shell points the sink at its
// platform's message box (standard error when headless); tests point it at a recorder. Texts are
// formatted into one shared 512-character buffer; a longer text is cut to fit.
#pragma once

#include <cstddef>

constexpr size_t message_buffer_bytes = 512;

using message_sink = void (*)(void* context, const char* text, const char* caption);

void set_message_sink(message_sink sink, void* context = nullptr);   // nullptr restores standard error
void show_message(const char* text, const char* caption);

// Formats into the shared buffer (printf rules; the arguments are data, never formats) and shows it.
void show_formatted_message(const char* caption, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
