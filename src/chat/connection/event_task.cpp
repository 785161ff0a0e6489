/*
 * Groups a chat's events into batches and passes each to the view's `apply` hook. The loop sleeps
 * until a first event arrives, then collects more until the batch is full, an event ends it, its
 * interval runs out or the stream closes.
 */
#include "chat/connection/event_task.h"

#include <optional>

namespace zephrin::chat {

void add_to_batch(std::vector<agent::ChatEvent>& batch, agent::ChatEvent event) {
    if (auto* chunk = std::get_if<agent::chat_event::AgentText>(&event); chunk && !batch.empty()) {
        if (auto* last = std::get_if<agent::chat_event::AgentText>(&batch.back());
            last && last->id == chunk->id) {
            // Merging leaves the batch size as it was, so merged chunks do not count towards
            // `kEventBatchLimit`.
            last->text += chunk->text;
            return;
        }
    }
    batch.push_back(std::move(event));
}

bool ends_batch(const agent::ChatEvent& event) {
    return std::holds_alternative<agent::chat_event::QueueChanged>(event) ||
           std::holds_alternative<agent::chat_event::Taken>(event);
}

// The receiver and hooks live in the coroutine, but `dispatcher` is a reference and must outlive
// the task.
gui::Task<void> chat_event_loop(gui::Receiver<agent::ChatEvent> events, gui::Dispatcher& dispatcher,
                                EventLoopHooks hooks) {
    for (;;) {
        std::optional<agent::ChatEvent> first = co_await events.recv();
        if (!first)
            co_return;
        const gui::Duration interval =
            hooks.smooth_streaming() ? kSmoothBatchInterval : kPlainBatchInterval;
        const auto deadline = dispatcher.now() + interval;
        std::vector<agent::ChatEvent> batch;
        batch.push_back(std::move(*first));
        bool ended = false;
        while (batch.size() < kEventBatchLimit && !ends_batch(batch.back())) {
            const auto now = dispatcher.now();
            if (now >= deadline)
                break;
            gui::Received<agent::ChatEvent> next = co_await events.recv_or_timeout(deadline - now);
            if (next.value) {
                add_to_batch(batch, std::move(*next.value));
            } else if (next.timed_out) {
                break;
            } else {
                // The stream has closed. The flag delays the return until the events already
                // collected have been applied.
                ended = true;
                break;
            }
        }
        if (!hooks.apply(std::move(batch)))
            co_return;
        if (ended)
            co_return;
    }
}

}  // namespace zephrin::chat
