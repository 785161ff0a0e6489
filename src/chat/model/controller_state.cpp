/*
 * Keeps the outbox's pending prompts and in-flight ids in step as prompts are queued, sent or cut
 * off, and records a missing folder.
 */
#include "chat/model/controller_state.h"

#include <algorithm>

#include "agent/acp/chat_connection.h"

namespace zephrin::chat {

void ControllerState::lose_folder() {
    folder_missing_ = true;
    error_ = std::string(kFolderNotFound);
}

void ControllerState::note_queue(std::vector<agent::PendingPrompt> prompts, bool paused) {
    // Must come before the merge below, or a reported prompt would be listed twice. With 1 and 2
    // pending, 2 in flight and only 1 reported, the result is 1, 2; an old prompt neither reported
    // nor in flight is dropped.
    for (const auto& prompt : prompts)
        outbox_.in_flight.erase(prompt.prompt.id);
    std::vector<agent::PendingPrompt> pending = std::move(prompts);
    for (auto& old : outbox_.pending)
        if (outbox_.in_flight.count(old.prompt.id))
            pending.push_back(std::move(old));
    outbox_.pending = std::move(pending);
    outbox_.paused = paused;
}

void ControllerState::note_sent(uint64_t id) {
    outbox_.in_flight.erase(id);
    std::erase_if(outbox_.pending,
                  [&](const agent::PendingPrompt& p) { return p.prompt.id == id; });
}

void ControllerState::lose_deliveries() {
    // With no ids left in flight, the next note_queue keeps only what it is given.
    outbox_.in_flight.clear();
    outbox_.reload_saved_input = true;
    agent::mark_sending_unconfirmed(outbox_.pending);
}

}  // namespace zephrin::chat
