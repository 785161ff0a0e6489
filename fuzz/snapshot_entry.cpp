#include <cstdlib>
#include <exception>

#include "agent/records/strict_json.h"
#include "agent/saved/snapshot.h"
#include "base/bounded_json.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_snapshot(const std::uint8_t* data, std::size_t size) {
    // Attachments are opened from the image folder: an empty private one, so none are found.
    scratch_dir();
    agent::AgentStores stores;
    agent::Json value;
    try {
        // Parsed as the conversation store reads a saved conversation.
        value = parse_saved_json<agent::Json>(as_text(data, size));
    } catch (const std::exception&) {
        return;
    }
    auto version = value.is_object() ? value.find("version") : value.end();
    if (version == value.end() || !version->is_number_integer() || version->get<int64_t>() != 1)
        return;
    auto snapshot = agent::snapshot_from_value(stores, value);
    if (!snapshot)
        return;
    agent::reopen_notice(*snapshot);
    // A conversation that was read is saved again as it is, and must read back the same.
    auto saved = snapshot->to_json(stores);
    if (!saved)
        std::abort();
    auto again = agent::snapshot_from_value(stores, *saved);
    if (!again)
        std::abort();
    auto resaved = again->to_json(stores);
    if (!resaved || *resaved != *saved)
        std::abort();
}

}  // namespace zephrin::fuzz
