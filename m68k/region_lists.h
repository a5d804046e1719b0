// A 68000 memory map built record by record, for test rigs, tools and benchmarks: each record goes
// to the lists it belongs to, in the order added (the first record that covers an address wins),
// and attach ends the five lists and points a context at them. Fixed room, no allocation.
#pragma once

#include <cstdint>

#include "m68k/m68k.h"

struct m68k_region_lists {
    static constexpr int room = 8;   // records per list, besides the end record

    m68k_program_region fetch[room + 1];
    m68k_data_region read_byte[room + 1];
    m68k_data_region read_word[room + 1];
    m68k_data_region write_byte[room + 1];
    m68k_data_region write_word[room + 1];
    int fetch_count = 0;
    int read_count = 0;    // in both read lists
    int write_count = 0;   // in both write lists

    // Instructions from first to last come from host memory holding the word of first at memory
    // (host words, as in a memory record). 1 when the list is full.
    int add_fetch(uint32_t first, uint32_t last, const uint8_t* memory) {
        if (fetch_count == room) return 1;
        fetch[fetch_count++] = {first, last, reinterpret_cast<uintptr_t>(memory) - first};
        return 0;
    }

    // A memory record in both read lists and, when writable, both write lists.
    int add_memory(uint32_t first, uint32_t last, uint8_t* memory, bool writable = true) {
        if (read_count == room || (writable && write_count == room)) return 1;
        const m68k_data_region r{first, last, {.read = nullptr}, memory};
        read_byte[read_count] = r;
        read_word[read_count++] = r;
        if (writable) {
            write_byte[write_count] = r;
            write_word[write_count++] = r;
        }
        return 0;
    }

    // A handler record in each of the four data lists.
    int add_handlers(uint32_t first, uint32_t last, m68k_read_handler byte_read, m68k_read_handler word_read,
                     m68k_write_handler byte_write, m68k_write_handler word_write) {
        if (read_count == room || write_count == room) return 1;
        read_byte[read_count] = {first, last, {.read = byte_read}, nullptr};
        read_word[read_count++] = {first, last, {.read = word_read}, nullptr};
        write_byte[write_count] = {first, last, {.write = byte_write}, nullptr};
        write_word[write_count++] = {first, last, {.write = word_write}, nullptr};
        return 0;
    }

    // Ends the lists (records can still be added, and attach called again) and points the
    // context at them.
    void attach(m68k_context* context) {
        fetch[fetch_count] = {m68k_list_end, m68k_list_end, 0};
        const m68k_data_region end{m68k_list_end, m68k_list_end, {.read = nullptr}, nullptr};
        read_byte[read_count] = end;
        read_word[read_count] = end;
        write_byte[write_count] = end;
        write_word[write_count] = end;
        context->fetch_list = fetch;
        context->read_byte_list = read_byte;
        context->read_word_list = read_word;
        context->write_byte_list = write_byte;
        context->write_word_list = write_word;
    }
};
