#pragma once

// The chat's event task: receives its connection's events, groups them into batches and hands
// each batch to the chat view on the main thread. A batch is applied at most every 33 ms while
// smooth streaming is on and every 200 ms while it is off, so a streaming agent costs a bounded
// number of re-renders.

#include <cstddef>
#include <functional>
#include <vector>

#include "agent/updates/chat_messages.h"
#include "gui/executor/channel.h"
#include "gui/executor/task.h"

namespace zephrin::chat {

inline constexpr std::size_t kEventBatchLimit = 256;
inline constexpr gui::Duration kSmoothBatchInterval = std::chrono::milliseconds(33);
inline constexpr gui::Duration kPlainBatchInterval = std::chrono::milliseconds(200);

struct EventLoopHooks {
    // Read once per batch, when its first event arrives.
    std::function<bool()> smooth_streaming;
    // Applies one batch; false when the view is gone, which ends the loop.
    std::function<bool(std::vector<agent::ChatEvent>)> apply;
};

// Runs until the receiver ends or `apply` reports the view gone.
gui::Task<void> chat_event_loop(gui::Receiver<agent::ChatEvent> events, gui::Dispatcher& dispatcher,
                                EventLoopHooks hooks);

// Appends `event` to `batch`, merging a text chunk into a directly preceding chunk of the same
// message.
void add_to_batch(std::vector<agent::ChatEvent>& batch, agent::ChatEvent event);
// Queue changes and prompts handed back for editing end their batch, so the composer's queue
// strip shows them without waiting for the timer.
bool ends_batch(const agent::ChatEvent& event);

}  // namespace zephrin::chat
