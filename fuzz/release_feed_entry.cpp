#include "fuzz_entries.h"
#include "scratch.h"
#include "updater/release.h"

namespace zephrin::fuzz {

void run_release_feed(const std::uint8_t* data, std::size_t size) {
    auto release = updater::parse_release_feed(as_text(data, size));
    if (!release || !*release)
        return;
    // The digest is not checked here: a wrong one fails the download's own comparison.
    updater::is_newer((*release)->version);
}

}  // namespace zephrin::fuzz
