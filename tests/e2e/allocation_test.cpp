// Nothing is allocated per frame: the shell's loop on the demo, with the display, the machine and the
// renderer, makes no allocation between its tenth pass and its three hundredth. This binary counts
// every operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "frontend/display.h"
#include "frontend/shell.h"
#include "platform/headless.h"

namespace {

long allocations = 0;

void* counted(size_t size) {
    ++allocations;
    return std::malloc(size ? size : 1);
}

struct watch {
    long at_pass_10 = -1;
    long at_pass_300 = -1;
};

int count_passes(void* context, const shell_pass& pass) {
    watch& w = *static_cast<watch*>(context);
    if (pass.number == 10) w.at_pass_10 = allocations;
    if (pass.number == 300) {
        w.at_pass_300 = allocations;
        return 1;
    }
    return 0;
}

TEST(demo_loop, allocates_nothing_per_frame) {
    headless_platform screen;
    watch w;
    const shell_hooks hooks{&w, count_passes};
    ASSERT_EQ(run_program(screen, VORN_DEMO_BIN, &hooks, display_configuration{1, 320, 240, 16}), 0);
    ASSERT_GT(w.at_pass_10, 0);   // the start-up allocates, so the count is live
    EXPECT_EQ(w.at_pass_300, w.at_pass_10);
}

}  // namespace

void* operator new(size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
