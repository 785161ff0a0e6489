/*
 * Raises glibc's arena cap to eight per hardware thread, with a floor of 64.
 */
#include "startup/allocator.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace zephrin::startup {

int arena_cap() {
    // An unknown thread count reads as 0 and gets the floor.
    return std::max(64, 8 * static_cast<int>(std::thread::hardware_concurrency()));
}

void configure_allocator() {
    ::mallopt(M_ARENA_MAX, arena_cap());
}

}  // namespace zephrin::startup
