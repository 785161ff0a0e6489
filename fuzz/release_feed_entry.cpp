#include <cstdlib>

#include "fuzz_entries.h"
#include "scratch.h"
#include "updater/release.h"

namespace zephrin::fuzz {

void run_release_feed(const std::uint8_t* data, std::size_t size) {
    auto release = updater::parse_release_feed(as_text(data, size));
    if (!release || !*release) return;
    const auto& r = **release;
    // What the download trusts: a digest it can compare and a version it can order.
    if (r.sha256.size() != 64) std::abort();
    for (char c : r.sha256)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    updater::is_newer(r.version);
}

}  // namespace zephrin::fuzz
