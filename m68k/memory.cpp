// Memory through the region lists: the walk of a list (first covering record wins) and the
// per-page caches that let ROM and work RAM be reached without it.
#include <algorithm>

#include "m68k/core.h"

namespace m68k {

namespace {

inline bool is_end(uint32_t first, uint32_t last) { return first == m68k_list_end && last == m68k_list_end; }

constexpr page_entry empty_page = {0, 0, 0};

// The part of a page that a record covers, when no earlier record touches the page.
page_entry covered(uintptr_t base, uint32_t first, uint32_t last, uint32_t lo, uint32_t hi) {
    uint32_t from = first > lo ? first : lo;
    uint32_t to = last < hi ? last : hi;
    return {base, from, to - from + 1};
}

// Derives the pages of one list: each page follows the first record that touches it, so every
// address of the page that record covers is the record's. An entry holds the record's whole range
// (an address is looked up only through its own page's entry), which makes the entries of a
// record's pages one value. The records are painted last to first, so that the first one touching
// a page is the one left on it.
template <typename Record, typename Direct>
void derive_list(list_cache& cache, const Record* list, Direct direct) {
    std::fill(cache.page, cache.page + page_count, empty_page);
    if (!list) return;
    const Record* end = list;
    while (!is_end(end->first, end->last)) ++end;
    for (const Record* r = end; r-- != list;) {
        if (r->first > r->last || r->first > 0xFFFFFF) continue;
        uint32_t last = r->last < 0xFFFFFF ? r->last : 0xFFFFFF;
        uintptr_t base;
        page_entry e = direct(*r, base) ? page_entry{base, r->first, last - r->first + 1} : empty_page;
        std::fill(cache.page + (r->first >> page_shift), cache.page + (last >> page_shift) + 1, e);
    }
}

// Direct data access: memory with an even host base (so that bit 0 of the address and of the host
// address agree).
template <bool Write>
bool direct_data(const m68k_data_region& r, uintptr_t& base) {
    bool memory = Write ? r.handler.write == nullptr : r.handler.read == nullptr;
    base = reinterpret_cast<uintptr_t>(r.memory) - r.first;
    return memory && r.memory && !(base & 1);
}

bool direct_fetch(const m68k_program_region& r, uintptr_t& base) {
    base = r.base;
    return true;
}

}  // namespace

void derive_caches(state& s) {
    s.window = empty_page;
    derive_list(s.fetch, s.fetch_list, direct_fetch);
    derive_list(s.read_byte, s.read_byte_list, direct_data<false>);
    derive_list(s.read_word, s.read_word_list, direct_data<false>);
    derive_list(s.write_byte, s.write_byte_list, direct_data<true>);
    derive_list(s.write_word, s.write_word_list, direct_data<true>);
}

namespace {

const m68k_data_region* find(const m68k_data_region* r, uint32_t address) {
    if (!r) return nullptr;
    for (; !is_end(r->first, r->last); ++r)
        if (address >= r->first && address <= r->last) return r;
    return nullptr;
}

inline uintptr_t host(const m68k_data_region* r, uint32_t address) {
    return reinterpret_cast<uintptr_t>(r->memory) + (address - r->first);
}

}  // namespace

uint32_t read_byte_slow(state& s, uint32_t address) {
    const m68k_data_region* r = find(s.read_byte_list, address);
    if (!r) return 0xFF;
    if (r->handler.read) return r->handler.read(s.owner, address, r) & 0xFF;
    if (!r->memory) return 0xFF;
    return *reinterpret_cast<const uint8_t*>(host(r, address) ^ 1);
}

uint32_t read_word_slow(state& s, uint32_t address) {
    const m68k_data_region* r = find(s.read_word_list, address);
    if (!r) return 0xFFFF;
    if (r->handler.read) return r->handler.read(s.owner, address, r) & 0xFFFF;
    if (!r->memory) return 0xFFFF;
    return host_word(host(r, address));
}

void write_byte_slow(state& s, uint32_t address, uint32_t value) {
    const m68k_data_region* r = find(s.write_byte_list, address);
    if (!r) return;
    if (r->handler.write) {
        r->handler.write(s.owner, address, value, r);
        return;
    }
    if (r->memory) *reinterpret_cast<uint8_t*>(host(r, address) ^ 1) = static_cast<uint8_t>(value);
}

void write_word_slow(state& s, uint32_t address, uint32_t value) {
    const m68k_data_region* r = find(s.write_word_list, address);
    if (!r) return;
    if (r->handler.write) {
        r->handler.write(s.owner, address, value, r);
        return;
    }
    if (r->memory) host_store_word(host(r, address), static_cast<uint16_t>(value));
}

// Outside the fetch window: take the page's entry as the new window, or walk the list.
uint32_t fetch_word_slow(state& s, uint32_t address) {
    const page_entry& p = s.fetch.page[address >> page_shift];
    if (in_page(p, address)) {
        // The window is looked at for any address, so it keeps to this page.
        uint32_t lo = address & ~((1u << page_shift) - 1);
        s.window = covered(p.base, p.lo, p.lo + (p.size - 1), lo, lo | ((1u << page_shift) - 1));
        return host_word(p.base + address);
    }
    const m68k_program_region* r = s.fetch_list;
    if (!r) return 0xFFFF;
    for (; !is_end(r->first, r->last); ++r)
        if (address >= r->first && address <= r->last) return host_word(r->base + address);
    return 0xFFFF;
}

}  // namespace m68k
