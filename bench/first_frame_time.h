#pragma once

// How long a process took to put its first frame on screen, for the launch benchmark and the bare
// window it is measured against: both print the same line, so their runs read alike.

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace zephrin::bench {

// Milliseconds since this process started, from its start time in /proc (clock ticks since boot).
inline double since_process_start_ms() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22; ++i)
        rest >> field;
    unsigned long long start_ticks = 0;
    rest >> start_ticks;
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    double now_ms = boot.tv_sec * 1e3 + boot.tv_nsec / 1e6;
    return now_ms - start_ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// "first frame after N ms", flushed at once (the caller ends the process next).
inline void print_first_frame_time() {
    std::printf("first frame after %.1f ms\n", since_process_start_ms());
    std::fflush(stdout);
}

}  // namespace zephrin::bench
