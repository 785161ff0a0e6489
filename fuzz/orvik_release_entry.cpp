#include <cstdlib>

#include "agent/orvik_install.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// The release host's "latest.txt" and checksum files: a version accepted is one that may be
// installed, and a checksum accepted is 64 hex digits.
void run_orvik_release(const std::uint8_t* data, std::size_t size) {
    std::string_view text = as_text(data, size);
    if (auto latest = agent::parse_orvik_latest(text)) {
        if (!latest->is_stable() || *latest < *agent::SemVer::parse(agent::kOrvikFirstVersion))
            std::abort();
        auto again = agent::parse_orvik_latest(latest->to_string());
        if (!again || again->to_string() != latest->to_string())
            std::abort();
    }
    if (auto sum = agent::parse_orvik_checksum(text)) {
        if (sum->size() != 64 ||
            sum->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            std::abort();
    }
}

}  // namespace zephrin::fuzz
