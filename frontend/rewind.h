// The rewind buffer: the last snapshots of a run, newest last, kept compressed in a fixed amount of
// memory so that a long stretch of play fits.
//
// Every key_interval-th snapshot is a key: stored whole, compressed. The snapshots between two keys
// are stored as their difference from the key before them (the bytes XORed with it, which leaves
// mostly zeros, then compressed), so each one costs about what changed since that key. Compression
// is zstd at its fastest level.
//
// Memory is taken once, at construction: the store of budget_bytes, an index of at most
// max_entries snapshots and three working copies of a snapshot. When the store or the index is full,
// the oldest key and the snapshots that depend on it go to make room. Nothing is allocated per push
// or per peek.
//
// Machine-independent: a snapshot is any block of state_bytes bytes. The shell pushes one before
// every frame it runs and, while rewinding, loads the newest and drops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class rewind_buffer {
public:
    rewind_buffer(size_t state_bytes, size_t budget_bytes, int32_t key_interval = 30, size_t max_entries = 8192);
    ~rewind_buffer();
    rewind_buffer(const rewind_buffer&) = delete;
    rewind_buffer& operator=(const rewind_buffer&) = delete;

    // false when the memory or the compressor could not be had: every push then fails.
    bool ready() const { return ready_; }
    size_t state_bytes() const { return state_bytes_; }

    // Adds a snapshot of state_bytes bytes as the newest: 0, or 1 (nothing kept) when not ready or
    // when the snapshot cannot fit even in an empty store.
    int push(const uint8_t* state);
    // Copies the newest snapshot into out (state_bytes bytes): 0, or 1 when there is none.
    int peek(uint8_t* out);
    // Forgets the newest snapshot.
    void drop_newest();
    void clear();

    size_t count() const { return count_; }
    // Compressed bytes held now, and the whole of the memory this buffer took.
    size_t stored_bytes() const { return stored_; }
    size_t memory_bytes() const;

private:
    struct entry {
        size_t offset;   // in the store
        size_t size;     // compressed bytes
        uint64_t serial;
        uint64_t key_serial;   // its own serial for a key
    };
    entry& at(uint64_t serial) { return entries_[(first_ + (serial - first_serial_)) % max_entries_]; }
    entry& oldest() { return entries_[first_]; }
    entry& newest() { return at(first_serial_ + count_ - 1); }
    void evict_oldest_group();
    bool place(size_t size, size_t& offset);
    int load_key(uint64_t serial);   // the key with that serial into key_
    int decompress(const entry& e, uint8_t* out);

    size_t state_bytes_;
    size_t budget_;
    int32_t key_interval_;
    size_t max_entries_;
    bool ready_ = false;
    std::unique_ptr<uint8_t[]> store_;
    std::unique_ptr<entry[]> entries_;
    std::unique_ptr<uint8_t[]> key_;       // the key that loaded_key_ names, whole
    std::unique_ptr<uint8_t[]> work_;      // a snapshot XORed with its key
    std::unique_ptr<uint8_t[]> packed_;    // one compressed snapshot, before it goes into the store
    size_t packed_room_ = 0;
    void* cctx_ = nullptr;
    void* dctx_ = nullptr;

    size_t first_ = 0;            // index of the oldest entry
    size_t count_ = 0;
    uint64_t first_serial_ = 0;   // serial of the oldest entry
    size_t head_ = 0;             // where the next entry goes in the store, if it fits
    size_t stored_ = 0;
    uint64_t loaded_key_ = UINT64_MAX;   // serial of the key in key_, or none
};
