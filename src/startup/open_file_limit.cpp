/*
 * Raises the process's soft open-file limit towards a fixed cap, never lowering it.
 */
#include "startup/open_file_limit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "startup/texts.h"

namespace zephrin::startup {

std::optional<rlim_t> open_file_target(rlim_t soft, rlim_t hard) {
    // Soft 1024 with hard 4096 gives 4096; with hard 524288 it gives 10240. A soft limit of 10240
    // or more gives nothing.
    rlim_t target = hard < 10240 ? hard : 10240;
    if (soft != RLIM_INFINITY && soft < target)
        return target;
    return std::nullopt;
}

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::fprintf(stderr, "%s%s\n", text::kOpenFileLimit, std::strerror(errno));
        return;
    }
    auto target = open_file_target(limit.rlim_cur, limit.rlim_max);
    if (!target)
        return;
    // The hard limit goes back as read.
    limit.rlim_cur = *target;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::fprintf(stderr, "%s%s\n", text::kOpenFileLimit, std::strerror(errno));
    }
}

}  // namespace zephrin::startup
