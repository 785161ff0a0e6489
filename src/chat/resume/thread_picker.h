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
// Dropping the picker cancels its load. The picker waits on its load's outcome, raced against the
// 200 ms mark.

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
#include "gui/executor/channel.h"
#include "gui/executor/task.h"

namespace zephrin::agent {
class CommandPort;
template <typename T>
class Channel;
}  // namespace zephrin::agent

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

using ThreadOutcome = Result<std::vector<Thread>>;

// A load in progress: its outcome arrives once on `outcome`; a channel that closes without one
// means the source went away ("Harness disconnected"). Dropping the load abandons it: its result
// is never applied, and `keep` (whatever the load holds while it runs) goes with it.
struct ThreadLoad {
    gui::Receiver<ThreadOutcome> outcome;
    std::shared_ptr<void> keep;
};
// A load whose outcome is known at once.
ThreadLoad ready_load(ThreadOutcome outcome);
// Starts a load.
using ThreadSource = std::function<ThreadLoad(gui::App&)>;

// The harness's answer to a session list, and the entries it makes: a session without a title is
// "Untitled".
using SessionListReply = Result<std::vector<agent::ChatState>>;
ThreadOutcome session_threads(SessionListReply reply);

// Carries the connection's reply to the main thread: waits for `reply` off the main thread and
// sends `session_threads` of it to `to`, on the main thread. A relay that cannot wait closes `to`
// at once, which ends the load as "Harness disconnected"; `reply` closes when the load is
// dropped, which ends the wait. The load owns `to`.
using ReplyRelay = std::function<void(std::shared_ptr<agent::Channel<SessionListReply>> reply,
                                      std::weak_ptr<gui::Sender<ThreadOutcome>> to)>;
// The relay of the running app: a task on the agent layer's runtime that hands the answer over
// through the layer's main-thread poster.
ReplyRelay agent_runtime_relay(gui::App& app);

// The saved chats of a harness, asked through a chat connection's command port. A port that is
// gone or refuses the request fails with "Harness is unavailable or busy"; a connection that has
// ended fails with "Harness disconnected" (one that ends while the load waits is reported by the
// picker's owner, `ThreadPicker::connection_lost`).
ThreadSource saved_chats_source(std::weak_ptr<agent::CommandPort> connection, ReplyRelay relay);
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
                                            std::optional<agent::Harness> harness,
                                            gui::Window& window, gui::App& app);
    // With any source; `harness` set means resume mode.
    static gui::Entity<ThreadPicker> create_with(ThreadSource source,
                                                 std::optional<agent::Harness> harness,
                                                 gui::Window& window, gui::App& app);

    ThreadPicker(ThreadSource source, std::optional<agent::Harness> harness, gui::Window& window,
                 gui::Context<ThreadPicker>& cx);

    // Starts a new load, replacing (and cancelling) a running one.
    void load(gui::Window& window, gui::Context<ThreadPicker>& cx);
    // A load's outcome, applied in one step.
    void finish_load(ThreadOutcome outcome, gui::Context<ThreadPicker>& cx);
    void mark_slow(gui::Context<ThreadPicker>& cx);
    // The chat's connection ended: a saved-chats load still waiting for it fails as
    // "Harness disconnected".
    void connection_lost(gui::Context<ThreadPicker>& cx);
    bool loading(const gui::App& app) const;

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
