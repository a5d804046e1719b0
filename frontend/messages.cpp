/*
 * Sends each message down one route, the first one set: the on-screen sink (with a copy on
 * standard error), the platform's box, the caller's sink, or standard error alone. Formatted
 * messages end in the same choice.
 */
#include "frontend/messages.h"

#include <cstdarg>
#include <cstdio>

void message_output::show(const char* text, const char* caption) {
    if (on_screen_) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        on_screen_(on_screen_context_, text, caption);
    } else if (screen_)
        screen_->show_message_box(text, caption);
    else if (sink_)
        sink_(context_, text, caption);
    else
        std::fprintf(stderr, "%s: %s\n", caption, text);
}

void message_output::show_formatted(const char* caption, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer_, sizeof buffer_, format, args);
    va_end(args);
    show(buffer_, caption);
}
