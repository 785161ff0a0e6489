/*
 * Applies queue reports, sent prompts and a lost connection to an outbox, keeping its pending list
 * and its in_flight ids in step.
 */
#include "chat/model/outbox_rules.h"

#include <algorithm>
#include <utility>

#include "agent/acp/chat_connection.h"

namespace zephrin::chat::outbox_rules {

void take_queue(agent::Outbox& outbox, std::vector<agent::PendingPrompt> prompts, bool paused) {
    // Reported prompts leave in_flight first; otherwise the loop below would keep their old
    // entries as duplicates. Old entries neither reported nor in flight are dropped.
    for (const auto& prompt : prompts)
        outbox.in_flight.erase(prompt.prompt.id);
    std::vector<agent::PendingPrompt> pending = std::move(prompts);
    for (auto& old : outbox.pending)
        if (outbox.in_flight.count(old.prompt.id))
            pending.push_back(std::move(old));
    outbox.pending = std::move(pending);
    outbox.paused = paused;
}

void take_sent(agent::Outbox& outbox, uint64_t id) {
    outbox.in_flight.erase(id);
    std::erase_if(outbox.pending, [&](const agent::PendingPrompt& p) { return p.prompt.id == id; });
}

void lose_deliveries(agent::Outbox& outbox) {
    outbox.in_flight.clear();
    outbox.reload_saved_input = true;
    agent::mark_sending_unconfirmed(outbox.pending);
}

}  // namespace zephrin::chat::outbox_rules
