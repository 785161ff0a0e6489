#include <cstdlib>

#include "agent/limits/limits_file.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_limits(const std::uint8_t* data, std::size_t size) {
    auto limits = agent::parse_limits_file(as_text(data, size));
    if (!limits)
        return;
    // A save keeps the other harnesses' entries as read: they must survive being written.
    auto again = agent::parse_limits_file(agent::encode_limits_file(*limits));
    if (!again || *again != *limits)
        std::abort();
}

}  // namespace zephrin::fuzz
