// Memory through the region lists: the walk of a list (first covering record wins) and the
// per-page caches that let ROM and work RAM be reached without it.
#include <cstring>

#include "m68k/core.h"

namespace m68k {

namespace {

inline bool is_end(uint32_t first, uint32_t last) { return first == m68k_list_end && last == m68k_list_end; }

constexpr page_entry empty_page = {0, 0xFFFFFFFF, 0};

// The part of a page that a record covers, when no earlier record touches the page.
page_entry covered(uintptr_t base, uint32_t first, uint32_t last, uint32_t lo, uint32_t hi) {
    uint32_t from = first > lo ? first : lo;
    uint32_t to = last < hi ? last : hi;
    return {base, from, to - from};
}

// Derives the pages of one list; returns how many of its leading records the direct pages depend
// on (0 when none is direct), or -1 when the list is too long to keep a snapshot of.
template <typename Record, typename Direct>
int derive_list(list_cache& cache, const Record* list, Direct direct) {
    int used = 0;
    for (uint32_t p = 0; p < page_count; ++p) {
        uint32_t lo = p << page_shift, hi = lo | ((1u << page_shift) - 1);
        page_entry e = empty_page;
        int index = 0;
        for (const Record* r = list; r && !is_end(r->first, r->last); ++r, ++index) {
            if (r->first > hi || r->last < lo || r->first > r->last) continue;
            uintptr_t base;
            if (direct(*r, base)) {
                e = covered(base, r->first, r->last, lo, hi);
                if (index + 1 > used) used = index + 1;
            }
            break;
        }
        cache.page[p] = e;
    }
    return used > snapshot_records ? -1 : used;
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

template <typename Record>
void add_words(cache_source& s, const Record* list, int records) {
    static_assert(sizeof(Record) % 8 == 0);
    size_t n = sizeof(Record) / 8 * static_cast<size_t>(records);
    const auto* words = reinterpret_cast<const uint64_t*>(static_cast<const void*>(list));
    for (size_t i = 0; i < n; ++i) {
        s.where[s.word_count] = words + i;
        std::memcpy(&s.words[s.word_count], words + i, 8);
        ++s.word_count;
    }
}

const void* const* current_lists(const void* lists[5]) {
    lists[0] = cpu.fetch_list;
    lists[1] = cpu.read_byte_list;
    lists[2] = cpu.read_word_list;
    lists[3] = cpu.write_byte_list;
    lists[4] = cpu.write_word_list;
    return lists;
}

// True when nothing the pages were derived from has changed. It runs at the start of every run, so
// it is one pass over a few dozen words.
bool caches_current() {
    const cache_source& s = cpu.source;
    const void* lists[5];
    current_lists(lists);
    if (!s.valid) return false;
    for (int i = 0; i < 5; ++i)
        if (lists[i] != s.lists[i]) return false;
    uint64_t diff = 0;
    for (int i = 0; i < s.word_count; ++i) {
        uint64_t x;
        std::memcpy(&x, s.where[i], 8);
        diff |= x ^ s.words[i];
    }
    return diff == 0;
}

}  // namespace

void derive_caches() {
    if (caches_current()) return;
    cache_source& s = cpu.source;
    cpu.window = empty_page;
    int n[5] = {
        derive_list(cpu.fetch, cpu.fetch_list, direct_fetch),
        derive_list(cpu.read_byte, cpu.read_byte_list, direct_data<false>),
        derive_list(cpu.read_word, cpu.read_word_list, direct_data<false>),
        derive_list(cpu.write_byte, cpu.write_byte_list, direct_data<true>),
        derive_list(cpu.write_word, cpu.write_word_list, direct_data<true>),
    };
    current_lists(s.lists);
    s.word_count = 0;
    s.valid = true;
    for (int i = 0; i < 5; ++i)
        if (n[i] < 0) s.valid = false;   // derive again next time
    if (!s.valid) return;
    add_words(s, cpu.fetch_list, n[0]);
    add_words(s, cpu.read_byte_list, n[1]);
    add_words(s, cpu.read_word_list, n[2]);
    add_words(s, cpu.write_byte_list, n[3]);
    add_words(s, cpu.write_word_list, n[4]);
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

uint32_t read_byte_slow(uint32_t address) {
    const m68k_data_region* r = find(cpu.read_byte_list, address);
    if (!r) return 0xFF;
    if (r->handler.read) return r->handler.read(address, r) & 0xFF;
    if (!r->memory) return 0xFF;
    return *reinterpret_cast<const uint8_t*>(host(r, address) ^ 1);
}

uint32_t read_word_slow(uint32_t address) {
    const m68k_data_region* r = find(cpu.read_word_list, address);
    if (!r) return 0xFFFF;
    if (r->handler.read) return r->handler.read(address, r) & 0xFFFF;
    if (!r->memory) return 0xFFFF;
    return host_word(host(r, address));
}

void write_byte_slow(uint32_t address, uint32_t value) {
    const m68k_data_region* r = find(cpu.write_byte_list, address);
    if (!r) return;
    if (r->handler.write) {
        r->handler.write(address, value, r);
        return;
    }
    if (r->memory) *reinterpret_cast<uint8_t*>(host(r, address) ^ 1) = static_cast<uint8_t>(value);
}

void write_word_slow(uint32_t address, uint32_t value) {
    const m68k_data_region* r = find(cpu.write_word_list, address);
    if (!r) return;
    if (r->handler.write) {
        r->handler.write(address, value, r);
        return;
    }
    if (r->memory) host_store_word(host(r, address), static_cast<uint16_t>(value));
}

// Outside the fetch window: take the page's entry as the new window, or walk the list.
uint32_t fetch_word_slow(uint32_t address) {
    const page_entry& p = cpu.fetch.page[address >> page_shift];
    if (in_page(p, address)) {
        cpu.window = p;
        return host_word(p.base + address);
    }
    const m68k_program_region* r = cpu.fetch_list;
    if (!r) return 0xFFFF;
    for (; !is_end(r->first, r->last); ++r)
        if (address >= r->first && address <= r->last) return host_word(r->base + address);
    return 0xFFFF;
}

}  // namespace m68k
