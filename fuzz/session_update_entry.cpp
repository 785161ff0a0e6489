#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "agent/records/harness.h"
#include "agent/updates/session_update.h"
#include "base/bounded_json.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_session_update(const std::uint8_t* data, std::size_t size) {
    auto text = as_text(data, size);
    if (text.empty())
        return;
    // The first byte picks the harness and whether the updates are a replay of history; each
    // further line is one update's params, as the adapter sends them one after another.
    auto harness = static_cast<agent::Harness>(static_cast<std::uint8_t>(text[0]) % 4);
    bool replay = (static_cast<std::uint8_t>(text[0]) & 0x80) != 0;
    auto state = agent::UpdateDispatchState::create("session-1", harness);
    text.remove_prefix(1);
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        nlohmann::json update;
        try {
            // Parsed as the adapter's lines are.
            update = parse_json_bounded(line);
        } catch (const std::exception&) {
            continue;
        }
        // Updates for another session than the chat's own are part of what arrives.
        agent::dispatch_session_update(state, line.size() % 5 == 0 ? "session-2" : "session-1",
                                       update, replay);
    }
}

}  // namespace zephrin::fuzz
