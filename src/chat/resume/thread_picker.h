#pragma once

// ThreadPicker: the floating list of earlier work a user picks one entry from. In resume mode
// ("/resume" in a chat) it lists the saved chats the chat's harness reports for the chat's
// folder, asked through the chat's running connection; in history mode (the window's chat
// history) it lists the messages sent in any chat, newest first, from the chat journal. Typing
// filters the entries by their label. The picker never opens anything itself: it reports the
// picked entry's chat, or its dismissal, to whoever opened it.
//
//   auto picker = ThreadPicker::create(connection, harness, window, app);   // starts loading
//   subscribe to ThreadPicker::Chosen and ThreadPicker::Dismissed
//   ... .child(gui::view(picker))
//
// A load that takes longer than 200 ms shows placeholder rows and a spinner; a failed load keeps
// the entries of the last good one and shows "Saved chats could not be loaded" with a retry.
// Dropping the picker cancels its load.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/chat_state.h"
#include "agent/records/harness.h"
#include "base/result.h"
#include "components/list/delegates.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"

namespace zephrin::agent {
class CommandPort;
}

namespace zephrin::chat::resume {

inline constexpr std::string_view kHistoryFailed = "Saved chats could not be loaded";
inline constexpr std::string_view kHarnessBusy = "Harness is unavailable or busy";
inline constexpr std::string_view kHarnessDisconnected = "Harness disconnected";
inline constexpr std::string_view kSearchSentMessages = "Search sent messages";
inline constexpr auto kSlowLoad = std::chrono::milliseconds(200);

// One entry: the line shown and the chat it belongs to.
struct Thread {
    std::string label;
    agent::ChatState state;
};

// What the list delegate asks of the picker.
struct ThreadRows {
    using Record = Thread;
    static std::string main_text(const Thread& thread) { return thread.label; }
    // A row with an entry, or the loading placeholder of row `row` without one.
    static gui::AnyElement render_thread_row(const Thread* thread, size_t row, gui::App& app);
};

using ThreadList = Threads<ThreadRows>;
using ThreadListState = components::list::ListState<ThreadList>;

// A load in progress, asked on the main thread until it has an outcome. Dropping it abandons the
// load (its result is never applied).
using ThreadLoad = std::function<std::optional<Result<std::vector<Thread>>>()>;
// Starts a load.
using ThreadSource = std::function<ThreadLoad(gui::App&)>;

// The saved chats of a harness, asked through a chat connection's command port. A port that is
// gone or refuses the request fails with "Harness is unavailable or busy"; a connection that ends
// before it answers fails with "Harness disconnected".
ThreadSource saved_chats_source(std::weak_ptr<agent::CommandPort> connection);
// The sent messages of the chat journal, read on the background executor.
ThreadSource sent_messages_source();

class ThreadPicker {
public:
    struct Chosen {
        agent::ChatState state;
    };
    struct Dismissed {};

    // Resume mode with a connection and harness, history mode without.
    static gui::Entity<ThreadPicker> create(std::weak_ptr<agent::CommandPort> connection,
                                            std::optional<agent::Harness> harness, gui::Window& window,
                                            gui::App& app);
    // With any source; `harness` set means resume mode.
    static gui::Entity<ThreadPicker> create_with(ThreadSource source, std::optional<agent::Harness> harness,
                                                 gui::Window& window, gui::App& app);

    ThreadPicker(ThreadSource source, std::optional<agent::Harness> harness, gui::Window& window,
                 gui::Context<ThreadPicker>& cx);

    // Starts a new load, replacing (and cancelling) a running one.
    void load(gui::Window& window, gui::Context<ThreadPicker>& cx);
    // A load's outcome, applied in one step; `generation` tells a superseded load's result apart.
    void finish_load(Result<std::vector<Thread>> outcome, gui::Context<ThreadPicker>& cx);
    void mark_slow(gui::Context<ThreadPicker>& cx);

    void focus(gui::Window& window, gui::App& app);
    bool saved_chats() const { return harness_.has_value(); }
    bool failed() const { return failed_; }
    const gui::Entity<ThreadListState>& list() const { return list_; }

    gui::AnyElement render(gui::Window& window, gui::Context<ThreadPicker>& cx);

private:
    ThreadSource source_;
    std::optional<agent::Harness> harness_;
    gui::Entity<ThreadListState> list_;
    std::optional<gui::Task<void>> task_;
    bool failed_ = false;
    gui::Subscription list_events_;
    gui::Subscription list_changes_;
};

}  // namespace zephrin::chat::resume
