#pragma once

// Turning the saved window state into the live window, once at start-up: duplicate chats are
// combined into one pane, tabs of idle chats that went dormant move to the closed chats, and the
// rest is rebuilt into the workbench. The restore never fails as a whole: a chat store problem
// skips the combining or keeps a tab live, with one line on standard error.

#include <functional>
#include <memory>

#include "app_state/session_state.h"
#include "base/result.h"

namespace zephrin::workbench {
class Workbench;
}

namespace zephrin::session_restore {

using app_state::ChatState;

// The chat store's part: reading a chat's unsent input, merging a duplicate's input into the
// copy that stays, and emptying a chat's input durably. Tests give their own.
struct ChatInputs {
    std::function<Result<void>(ChatState&)> load_saved_input;
    std::function<Result<void>(ChatState& target, const ChatState& duplicate)> merge;
    std::function<Result<void>(ChatState&)> flush_recovery;
};

// The conversation journal's chat input store.
ChatInputs journal_chat_inputs(std::shared_ptr<agent::AgentStores> stores);

// Consumes `state` into `bench` (whose clock already holds the saved deadlines). Runs on the main
// thread; the chat store is called synchronously.
void restore_session(workbench::Workbench& bench, app_state::SessionState state,
                     const ChatInputs& chats);

}  // namespace zephrin::session_restore
