#include "frontend/messages.h"

#include <cstdarg>
#include <cstdio>

namespace {

void print_to_stderr(void*, const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

message_sink current_sink = print_to_stderr;
void* current_context = nullptr;
char message_buffer[message_buffer_bytes];

}  // namespace

void set_message_sink(message_sink sink, void* context) {
    current_sink = sink ? sink : print_to_stderr;
    current_context = sink ? context : nullptr;
}

void show_message(const char* text, const char* caption) { current_sink(current_context, text, caption); }

void show_formatted_message(const char* caption, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
    va_end(args);
    show_message(message_buffer, caption);
}
