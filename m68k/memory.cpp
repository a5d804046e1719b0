// Memory through the region lists: the walk of a list (first covering record wins) and the
// per-page caches that let ROM and work RAM be reached without it.
#include <cstring>

#include "m68k/core.h"

namespace m68k {

namespace {

inline bool is_end(uint32_t first, uint32_t last) { return first == m68k_list_end && last == m68k_list_end; }

template <typename Record>
int count_records(const Record* list) {
    int n = 0;
    while (!is_end(list[n].first, list[n].last)) {
        ++n;
        if (n >= snapshot_records) return -1;
    }
    return n + 1;   // with the end record
}

// True when the cache still matches its list (same pointer, same records).
template <typename Cache, typename Record>
bool current(const Cache& cache, const Record* list) {
    if (cache.list != list || cache.snapshot_count <= 0) return false;
    return std::memcmp(cache.snapshot, list, sizeof(Record) * static_cast<size_t>(cache.snapshot_count)) == 0;
}

template <typename Cache, typename Record>
void take_snapshot(Cache& cache, const Record* list) {
    cache.list = list;
    cache.snapshot_count = list ? count_records(list) : 0;
    if (cache.snapshot_count > 0)
        std::memcpy(cache.snapshot, list, sizeof(Record) * static_cast<size_t>(cache.snapshot_count));
}

// A data page is direct when the first record touching it is memory and covers all of it, and the
// host base is even (so that bit 0 of the address and of the host address agree).
void derive_data(list_cache& cache, const m68k_data_region* list, bool write_list) {
    if (current(cache, list)) return;
    take_snapshot(cache, list);
    for (uint32_t p = 0; p < page_count; ++p) {
        uint32_t lo = p << page_shift, hi = lo | ((1u << page_shift) - 1);
        uintptr_t base = 0;
        for (const m68k_data_region* r = list; r && !is_end(r->first, r->last); ++r) {
            if (r->first > hi || r->last < lo) continue;
            bool memory = write_list ? r->handler.write == nullptr : r->handler.read == nullptr;
            if (memory && r->memory && r->first <= lo && r->last >= hi) {
                base = reinterpret_cast<uintptr_t>(r->memory) - r->first;
                if (base & 1) base = 0;
            }
            break;
        }
        cache.page[p] = base;
    }
}

void derive_fetch(fetch_cache& cache, const m68k_program_region* list) {
    if (current(cache, list)) return;
    take_snapshot(cache, list);
    for (uint32_t p = 0; p < page_count; ++p) {
        uint32_t lo = p << page_shift, hi = lo | ((1u << page_shift) - 1);
        uintptr_t base = 0;
        for (const m68k_program_region* r = list; r && !is_end(r->first, r->last); ++r) {
            if (r->first > hi || r->last < lo) continue;
            if (r->first <= lo && r->last >= hi) base = r->base;
            break;
        }
        cache.page[p] = base;
    }
}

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

void derive_caches() {
    derive_fetch(cpu.fetch, cpu.fetch_list);
    derive_data(cpu.read_byte, cpu.read_byte_list, false);
    derive_data(cpu.read_word, cpu.read_word_list, false);
    derive_data(cpu.write_byte, cpu.write_byte_list, true);
    derive_data(cpu.write_word, cpu.write_word_list, true);
}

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

uint32_t fetch_word_slow(uint32_t address) {
    const m68k_program_region* r = cpu.fetch_list;
    if (!r) return 0xFFFF;
    for (; !is_end(r->first, r->last); ++r)
        if (address >= r->first && address <= r->last) return host_word(r->base + address);
    return 0xFFFF;
}

}  // namespace m68k
