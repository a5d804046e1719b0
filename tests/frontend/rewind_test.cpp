// The rewind buffer on made-up snapshots: what comes back is exactly what went in, newest first,
// across keys, evictions and pushes after drops.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frontend/rewind.h"

namespace {

constexpr size_t state_size = 4096;

// A run of snapshots that change a little from one to the next, as a machine's do.
std::vector<std::vector<uint8_t>> snapshots(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> state(state_size);
    for (auto& b : state) b = static_cast<uint8_t>(random());
    std::vector<std::vector<uint8_t>> all;
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 40; ++k) state[random() % state_size] = static_cast<uint8_t>(random());
        all.push_back(state);
    }
    return all;
}

// Pops everything, checking each against the expected newest-first order; returns how many came back.
size_t drain_and_check(rewind_buffer& buffer, const std::vector<std::vector<uint8_t>>& pushed) {
    std::vector<uint8_t> out(state_size);
    size_t n = 0;
    while (buffer.count() > 0) {
        EXPECT_EQ(buffer.peek(out.data()), 0);
        EXPECT_EQ(out, pushed[pushed.size() - 1 - n]) << "snapshot " << n << " from the newest";
        buffer.drop_newest();
        ++n;
    }
    EXPECT_EQ(buffer.peek(out.data()), 1);
    return n;
}

struct buffer_case {
    const char* name;
    size_t budget;
    int32_t key_interval;
    size_t max_entries;
    size_t pushes;
    bool all_kept;
};

TEST(rewind_buffer, gives_back_the_snapshots_newest_first) {
    const buffer_case cases[] = {
        {"every snapshot a key", 1 << 20, 1, 1000, 100, true},
        {"keys every 7", 1 << 20, 7, 1000, 100, true},
        {"a store too small for all: the oldest groups go", 24 << 10, 10, 1000, 300, false},
        {"an index too small for all", 1 << 20, 4, 25, 100, false},
        {"a store that holds about one key", 5 << 10, 30, 1000, 60, false},
    };
    for (const buffer_case& c : cases) {
        SCOPED_TRACE(c.name);
        rewind_buffer buffer(state_size, c.budget, c.key_interval, c.max_entries);
        ASSERT_TRUE(buffer.ready());
        const auto pushed = snapshots(c.pushes, 7);
        for (const auto& s : pushed) ASSERT_EQ(buffer.push(s.data()), 0);
        EXPECT_LE(buffer.stored_bytes(), c.budget);
        EXPECT_LE(buffer.count(), c.max_entries);
        const size_t kept = buffer.count();
        if (c.all_kept) EXPECT_EQ(kept, c.pushes);
        else EXPECT_LT(kept, c.pushes);
        EXPECT_GT(kept, 0u);
        EXPECT_EQ(drain_and_check(buffer, pushed), kept);
        EXPECT_EQ(buffer.stored_bytes(), 0u);
    }
}

TEST(rewind_buffer, pushes_after_going_back_lean_on_the_right_key) {
    // Back past a key and on again, several times, with the store wrapping as it goes.
    rewind_buffer buffer(state_size, 40 << 10, 5, 1000);
    const auto a = snapshots(400, 1);
    std::vector<std::vector<uint8_t>> expected;
    size_t next = 0;
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 23; ++i) {
            ASSERT_EQ(buffer.push(a[next].data()), 0);
            expected.push_back(a[next++]);
        }
        for (int i = 0; i < 8 && buffer.count() > 0; ++i) {
            buffer.drop_newest();
            expected.pop_back();
        }
    }
    // What is kept is the newest part of what is expected.
    std::vector<std::vector<uint8_t>> newest(expected.end() - static_cast<std::ptrdiff_t>(buffer.count()), expected.end());
    EXPECT_EQ(drain_and_check(buffer, newest), newest.size());
}

TEST(rewind_buffer, refuses_what_cannot_fit_and_works_after_clear) {
    std::vector<uint8_t> noise(state_size);
    std::mt19937 random(3);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    rewind_buffer small(state_size, 1024, 10, 100);   // random bytes do not compress to 1 KB
    EXPECT_EQ(small.push(noise.data()), 1);
    EXPECT_EQ(small.count(), 0u);

    rewind_buffer buffer(state_size, 1 << 20, 10, 100);
    const auto pushed = snapshots(30, 9);
    for (const auto& s : pushed) buffer.push(s.data());
    buffer.clear();
    EXPECT_EQ(buffer.count(), 0u);
    for (const auto& s : pushed) buffer.push(s.data());
    EXPECT_EQ(drain_and_check(buffer, pushed), pushed.size());

    rewind_buffer none(0, 1 << 20);
    EXPECT_FALSE(none.ready());
    EXPECT_EQ(none.push(noise.data()), 1);
}

}  // namespace
