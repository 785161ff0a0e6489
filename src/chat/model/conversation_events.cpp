/*
 * Runs one event through an EventApplier made for it, which works on this conversation and
 * controller.
 */
#include "chat/model/event_applier.h"

namespace zephrin::chat {

EventOutcome Conversation::apply_event(ChatController& controller, agent::ChatEvent event,
                                       Catalog& catalog) {
    return EventApplier<ChatController>(*this, controller, catalog).run(std::move(event));
}

}  // namespace zephrin::chat
