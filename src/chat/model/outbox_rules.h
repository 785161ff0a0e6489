#pragma once

// What the connection's queue events do to the chat's outbox. Apart from the event applier so that
// the controller and the controllers of tests keep their outboxes by the same rules.

#include <cstdint>
#include <vector>

#include "agent/outbox/outbox.h"

namespace zephrin::chat::outbox_rules {

// The agent layer's queue as it now stands: the prompts it reports are pending, and those still
// on their way to it stay behind them.
void take_queue(agent::Outbox& outbox, std::vector<agent::PendingPrompt> prompts, bool paused);
// The prompt `id` reached the agent: it is no longer on its way nor pending.
void take_sent(agent::Outbox& outbox, uint64_t id);
// The connection is gone: prompts it was delivering may or may not have reached the agent.
void lose_deliveries(agent::Outbox& outbox);

}  // namespace zephrin::chat::outbox_rules
