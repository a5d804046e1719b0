#include "frontend/rewind.h"

#include <zstd.h>

#include <cstring>
#include <new>

namespace {

constexpr int compression_level = 1;
constexpr uint64_t no_serial = UINT64_MAX;

template <class T>
std::unique_ptr<T[]> allocate(size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

}  // namespace

rewind_buffer::rewind_buffer(size_t state_bytes, size_t budget_bytes, int32_t key_interval, size_t max_entries)
    : state_bytes_(state_bytes), budget_(budget_bytes), key_interval_(key_interval > 0 ? key_interval : 1),
      max_entries_(max_entries) {
    if (state_bytes == 0 || budget_bytes == 0 || max_entries == 0) return;
    packed_room_ = ZSTD_compressBound(state_bytes);
    store_ = allocate<uint8_t>(budget_bytes);
    entries_ = allocate<entry>(max_entries);
    key_ = allocate<uint8_t>(state_bytes);
    work_ = allocate<uint8_t>(state_bytes);
    packed_ = allocate<uint8_t>(packed_room_);
    cctx_ = ZSTD_createCCtx();
    dctx_ = ZSTD_createDCtx();
    ready_ = store_ && entries_ && key_ && work_ && packed_ && cctx_ && dctx_;
}

rewind_buffer::~rewind_buffer() {
    ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(cctx_));
    ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(dctx_));
}

size_t rewind_buffer::memory_bytes() const {
    if (!ready_) return 0;
    return budget_ + max_entries_ * sizeof(entry) + 2 * state_bytes_ + packed_room_ +
           ZSTD_sizeof_CCtx(static_cast<const ZSTD_CCtx*>(cctx_)) +
           ZSTD_sizeof_DCtx(static_cast<const ZSTD_DCtx*>(dctx_));
}

void rewind_buffer::clear() {
    first_ = count_ = 0;
    head_ = stored_ = 0;
    loaded_key_ = no_serial;
}

void rewind_buffer::evict_oldest_group() {
    // The oldest, then every difference that leaned on it.
    do {
        stored_ -= oldest().size;
        if (oldest().serial == loaded_key_) loaded_key_ = no_serial;
        first_ = (first_ + 1) % max_entries_;
        ++first_serial_;
        --count_;
    } while (count_ > 0 && oldest().key_serial != oldest().serial);
    if (count_ == 0) head_ = 0;
}

// Finds room for size bytes after the newest entry, evicting the oldest groups as needed. The
// entries lie in order around the store: from the oldest's offset to head_, wrapping at the end.
bool rewind_buffer::place(size_t size, size_t& offset) {
    if (size > budget_) return false;
    if (count_ == max_entries_) evict_oldest_group();
    for (;;) {
        if (count_ == 0) {
            offset = 0;
            return true;
        }
        const size_t tail = oldest().offset;
        if (tail < head_) {   // one stretch: [tail, head_)
            if (head_ + size <= budget_) {
                offset = head_;
                return true;
            }
            if (size <= tail) {
                offset = 0;
                return true;
            }
        } else if (head_ + size <= tail) {   // wrapped: [tail, end) and [0, head_)
            offset = head_;
            return true;
        }
        evict_oldest_group();
    }
}

int rewind_buffer::decompress(const entry& e, uint8_t* out) {
    const size_t got = ZSTD_decompressDCtx(static_cast<ZSTD_DCtx*>(dctx_), out, state_bytes_,
                                           store_.get() + e.offset, e.size);
    return ZSTD_isError(got) || got != state_bytes_ ? 1 : 0;
}

int rewind_buffer::load_key(uint64_t serial) {
    if (loaded_key_ == serial) return 0;
    loaded_key_ = no_serial;
    if (decompress(at(serial), key_.get())) return 1;
    loaded_key_ = serial;
    return 0;
}

int rewind_buffer::push(const uint8_t* state) {
    if (!ready_ || state == nullptr) return 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A difference from the newest key, unless that key is far enough back (or there is none).
        uint64_t key = no_serial;
        if (count_ > 0 && attempt == 0) {
            const entry& last = newest();
            const uint64_t next = first_serial_ + count_;
            if (next - last.key_serial < static_cast<uint64_t>(key_interval_) && load_key(last.key_serial) == 0)
                key = last.key_serial;
        }
        const uint8_t* source = state;
        if (key != no_serial) {
            const uint8_t* k = key_.get();
            uint8_t* w = work_.get();
            for (size_t i = 0; i < state_bytes_; ++i) w[i] = state[i] ^ k[i];
            source = w;
        }
        const size_t size = ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(cctx_), packed_.get(), packed_room_, source,
                                              state_bytes_, compression_level);
        if (ZSTD_isError(size)) return 1;
        size_t offset = 0;
        if (!place(size, offset)) return 1;
        // Making room may have taken the key this difference leans on: store it whole instead.
        if (key != no_serial && (count_ == 0 || key < first_serial_)) continue;
        std::memcpy(store_.get() + offset, packed_.get(), size);
        const uint64_t serial = first_serial_ + count_;
        ++count_;
        newest() = entry{offset, size, serial, key == no_serial ? serial : key};
        head_ = offset + size;
        stored_ += size;
        if (key == no_serial) {
            std::memcpy(key_.get(), state, state_bytes_);
            loaded_key_ = serial;
        }
        return 0;
    }
    return 1;
}

int rewind_buffer::peek(uint8_t* out) {
    if (count_ == 0 || out == nullptr) return 1;
    const entry e = newest();
    if (e.key_serial == e.serial) return decompress(e, out);
    if (load_key(e.key_serial) || decompress(e, out)) return 1;
    const uint8_t* k = key_.get();
    for (size_t i = 0; i < state_bytes_; ++i) out[i] ^= k[i];
    return 0;
}

void rewind_buffer::drop_newest() {
    if (count_ == 0) return;
    const entry& e = newest();
    stored_ -= e.size;
    if (e.serial == loaded_key_) loaded_key_ = no_serial;
    --count_;
    if (count_ == 0) {
        head_ = 0;
        return;
    }
    // The next entry goes where the dropped one began (right after the one before it, or at the
    // start of the store when it had wrapped there).
    head_ = e.offset;
}
