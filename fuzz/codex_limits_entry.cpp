#include <cstdlib>
#include <nlohmann/json.hpp>

#include "agent/limits/account_limits.h"
#include "base/bounded_json.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// The Codex app server's answer to "account/rateLimits/read" and the Claude usage helper's.
void run_codex_limits(const std::uint8_t* data, std::size_t size) {
    std::string_view text = as_text(data, size);
    (void)agent::parse_rfc3339_seconds(text);
    // Parsed as the app server's lines and the helper's output are.
    auto json = parse_json_bounded<agent::Json>(text, nullptr, JsonFailure::Discards);
    if (json.is_discarded())
        return;
    (void)agent::parse_codex_limits(json);
    (void)agent::parse_claude_usage(json);
}

}  // namespace zephrin::fuzz
