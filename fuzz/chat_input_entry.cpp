#include <cstdlib>
#include <optional>

#include "agent/records/chat_state.h"
#include "agent/records/queue.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_chat_input(const std::uint8_t* data, std::size_t size) {
    // Records name their images in the image folder: an empty private one.
    scratch_dir();
    agent::AgentStores stores;
    auto text = as_text(data, size);
    // The store keeps a chat's queue and its chat record as JSON texts; both are read back on
    // every launch and written again on the next change.
    if (auto queue = agent::Queue::from_json(stores, text)) {
        auto written = queue->to_json(stores, std::nullopt);
        if (!written)
            std::abort();
        auto again = agent::Queue::from_json(stores, *written);
        if (!again || !(*again == *queue))
            std::abort();
    }
    if (auto chat = agent::ChatState::deserialize_json(stores, text)) {
        auto written = chat->serialize(stores);
        if (!written)
            std::abort();
        auto again = agent::ChatState::deserialize_json(stores, *written);
        if (!again)
            std::abort();
        auto rewritten = again->serialize(stores);
        if (!rewritten || *rewritten != *written)
            std::abort();
    }
}

}  // namespace zephrin::fuzz
