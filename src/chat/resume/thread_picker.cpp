/*
 * Shows a searchable list of past chats and emits the one the user picks. A ThreadSource starts a
 * load and returns a channel for its outcome, with an object that keeps the work going: saved
 * chats are asked of the harness through its command port, sent messages are read from the stores
 * in a background job. The picker's load() hands this to await_load, which calls mark_slow when
 * the answer is late and finish_load when it comes. Answers from the agent runtime are posted to
 * the main thread before they enter the channel.
 */
#include "chat/resume/thread_picker.h"

#include <cstdio>

#include "agent/acp/agent_context.h"
#include "agent/acp/outbox_connection.h"
#include "agent/journal/chat_input_store.h"
#include "agent/outbox/outbox.h"
#include "agent/runtime/channel.h"
#include "agent/runtime/runtime.h"
#include "agent/updates/chat_messages.h"
#include "agent_glue/agent_global.h"
#include "chat/composer/display_path.h"
#include "common/visible_name.h"
#include "components/list/list.h"
#include "components/skeleton.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::chat::resume {

namespace {

using namespace std::chrono_literals;
using Outcome = Result<std::vector<Thread>>;

const char* harness_icon(agent::Harness harness) {
    // There is no default case, so a compiler that checks enum switches can point out a harness
    // added without an icon. The return after the switch covers values outside the enum.
    switch (harness) {
        case agent::Harness::Codex:
            return "icons/openai.svg";
        case agent::Harness::Claude:
            return "icons/claude-logo.webp";
        case agent::Harness::Pi:
            return "icons/pi-logo.webp";
        case agent::Harness::Orvik:
            return "icons/orvik.svg";
    }
    return "icons/openai.svg";
}

// Whether the connection behind a port still runs.
bool connection_alive(agent::CommandPort& port) {
    return port.running();
}

// Waits for the load and the 200 ms mark together. The load is taken first: one that is ready
// when the timer fires wins.
gui::Task<void> await_load(gui::WeakEntity<ThreadPicker> weak, gui::App& app, ThreadLoad load) {
    // An empty result has two causes, a timeout or a closed channel. Only the timeout leads to
    // mark_slow and a second wait; a closed channel goes straight to the disconnected error, even
    // before the 200 ms are over.
    gui::Received<Outcome> first = co_await load.outcome.recv_or_timeout(kSlowLoad);
    std::optional<Outcome> outcome = std::move(first.value);
    if (!outcome && first.timed_out) {
        auto updated = weak.update(
            app, [](ThreadPicker& p, gui::Context<ThreadPicker>& cx) { p.mark_slow(cx); });
        // The picker is gone. Returning here drops the load, and with it whatever keeps its work
        // going.
        if (!updated.ok())
            co_return;
        outcome = co_await load.outcome.recv();
    }
    // The source went away without an answer.
    if (!outcome)
        outcome = Outcome(Error(std::string(kHarnessDisconnected)));
    (void)weak.update(app, [&](ThreadPicker& p, gui::Context<ThreadPicker>& cx) {
        p.finish_load(std::move(*outcome), cx);
    });
}

// Runs on the agent layer's runtime; the sender is only touched on the main thread, and a job
// the poster drops after the main loop has ended touches nothing.
asio::awaitable<void> relay_reply(std::shared_ptr<agent::Channel<SessionListReply>> reply,
                                  std::shared_ptr<agent::ThreadPoster> poster,
                                  std::weak_ptr<gui::Sender<Outcome>> to) {
    // Empty when the reply channel is closed without an answer, which is turned into the
    // disconnected error.
    std::optional<SessionListReply> got = co_await reply->receive();
    auto outcome = std::make_shared<Outcome>(
        got ? session_threads(std::move(*got)) : Outcome(Error(std::string(kHarnessDisconnected))));
    poster->post([to = std::move(to), outcome] {
        // The sender is locked only when the job runs, not when it is posted, so a load dropped in
        // between leaves nothing to send to.
        if (auto sender = to.lock())
            sender->try_send(std::move(*outcome));
    });
}

}  // namespace

// Lets a source that already knows its outcome answer in the same way as one that has to wait. The
// outcome goes into the channel before the receiver is returned, because the sender ends with this
// function; there is no work to keep alive, hence the null.
ThreadLoad ready_load(ThreadOutcome outcome) {
    auto [tx, rx] = gui::unbounded_channel<Outcome>();
    tx.try_send(std::move(outcome));
    return {std::move(rx), nullptr};
}

ThreadOutcome session_threads(SessionListReply reply) {
    if (!reply.ok())
        return Outcome(reply.error());
    std::vector<Thread> threads;
    for (agent::ChatState& chat : *reply) {
        // The title is copied, not moved, since the whole chat state goes into the thread after
        // it. A missing title and an empty one both end as "Untitled".
        std::string label = chat.title.value_or("");
        threads.push_back(
            {label.empty() ? std::string("Untitled") : std::move(label), std::move(chat)});
    }
    return Outcome(std::move(threads));
}

// Looks up the agent global once, when the relay is made, but asks for the runtime each time the
// relay is called. Without the global both pointers are null and the relay takes its closing
// branch.
ReplyRelay agent_runtime_relay(gui::App& app) {
    const auto* global = app.try_global<agent_glue::AgentGlobal>();
    agent::AgentContext* context = global ? global->context : nullptr;
    std::shared_ptr<agent::ThreadPoster> poster = global ? global->poster : nullptr;
    return [context, poster](std::shared_ptr<agent::Channel<SessionListReply>> reply,
                             std::weak_ptr<gui::Sender<Outcome>> to) {
        // The empty error only marks the runtime as unavailable; its text is not used.
        Result<agent::AgentRuntime*> runtime =
            context ? context->runtime() : Result<agent::AgentRuntime*>(Error(""));
        if (!poster || !runtime.ok()) {
            // The load itself owns the sender, so the channel would stay open and the picker would
            // load without end. Closing it wakes await_load, which reports the harness as
            // disconnected.
            if (auto sender = to.lock())
                sender->close();
            return;
        }
        (*runtime)->spawn(relay_reply(std::move(reply), poster, std::move(to)));
    };
}

// Holds the connection weakly and locks it anew for each load, so a retry sees its present state.
// A failure known at once comes back through ready_load; otherwise the command is posted and the
// relay carries the reply over to the load's channel.
ThreadSource saved_chats_source(std::weak_ptr<agent::CommandPort> connection, ReplyRelay relay) {
    return [connection, relay = std::move(relay)](gui::App&) -> ThreadLoad {
        std::shared_ptr<agent::CommandPort> port = connection.lock();
        if (port && !connection_alive(*port))
            return ready_load(Outcome(Error(std::string(kHarnessDisconnected))));
        // Room for one reply is enough, as the channel serves a single ListSessions command.
        auto reply = agent::Channel<SessionListReply>::make(1);
        bool posted = false;
        if (port) {
            agent::ChatCommand command = agent::chat_command::ListSessions{reply};
            // Anything but Sent leaves `posted` false, as does a port that is already gone, and
            // the load then ends at once with kHarnessBusy.
            posted = port->post({agent::OutboxCommand::Other{std::any(std::move(command))}}) ==
                     agent::CommandPort::PostResult::Sent;
        }
        if (!posted)
            return ready_load(Outcome(Error(std::string(kHarnessBusy))));
        auto [tx, rx] = gui::unbounded_channel<Outcome>();
        // Dropping the load drops the sender and closes the reply: the relay stops waiting and a
        // late answer goes nowhere.
        struct Waiting {
            // The one owning pointer to the sender. The relay receives it as a weak pointer, so it
            // cannot prolong a load the picker has dropped.
            std::shared_ptr<gui::Sender<Outcome>> to;
            std::shared_ptr<agent::Channel<SessionListReply>> reply;
            ~Waiting() { reply->close(); }
        };
        auto waiting =
            std::make_shared<Waiting>(std::make_shared<gui::Sender<Outcome>>(std::move(tx)), reply);
        relay(reply, waiting->to);
        // The receiver and `waiting` travel together: if `waiting` were not returned, it would be
        // destroyed here and close the reply before an answer could come.
        return {std::move(rx), std::move(waiting)};
    };
}

ThreadSource sent_messages_source() {
    return [](gui::App& app) -> ThreadLoad {
        auto [tx, rx] = gui::unbounded_channel<Outcome>();
        // The stores are fetched in the capture, on the calling thread, so the job itself never
        // touches `app`. The sender moves into the job, which sends exactly one outcome, the
        // read's error or the threads.
        auto job = app.background_spawn(
            [tx = std::move(tx), stores = agent_glue::agent_stores(app)]() mutable {
                Result<std::vector<agent::SentMessage>> read = agent::load_sent_messages(*stores);
                if (!read.ok()) {
                    tx.try_send(Outcome(read.error()));
                    return;
                }
                std::vector<Thread> threads;
                for (agent::SentMessage& sent : *read)
                    threads.push_back({std::move(sent.label), std::move(sent.chat)});
                tx.try_send(Outcome(std::move(threads)));
            });
        // The background job's handle lives as long as the load.
        return {std::move(rx), std::make_shared<decltype(job)>(std::move(job))};
    };
}

// Draws one row of the list. A null `thread` asks for a placeholder, where `row` serves only to
// vary the width of the bar.
gui::AnyElement ThreadRows::render_thread_row(const Thread* thread, size_t row, gui::App& app) {
    gui::Div base = ui::ui_list_row_base()
                        .w_full()
                        .h(gui::rems(1.875f))
                        .flex_none()
                        .p_x(gui::rems(0.5f))
                        .gap(gui::rems(0.5f));
    if (!thread) {
        static constexpr float kWidths[] = {0.68f, 0.52f, 0.76f, 0.60f};
        // The widths repeat every four rows: row 5 gives 5 % 4 = 1, so its bar fills 0.52 of the
        // space.
        const float width = kWidths[row % 4];
        auto block = [&app](std::function<gui::Div(gui::Div)> style) {
            return components::skeleton()
                .style([style = std::move(style)](gui::Div d) {
                    return style(std::move(d).rounded(gui::abs_rems(0.25f)));
                })
                .render(app);
        };
        return std::move(base)
            .child(block([](gui::Div d) {
                return std::move(d).w(gui::rems(1)).h(gui::rems(1)).flex_none();
            }))
            .child(gui::div().flex_1().min_w(gui::px(0)).child(block([width](gui::Div d) {
                return std::move(d).w(gui::fraction(width)).h(gui::rems(0.8125f));
            })))
            .child(block([](gui::Div d) {
                return std::move(d).w(gui::fraction(0.25f)).h(gui::rems(0.75f));
            }));
    }
    // The label takes the free width, and its zero minimum lets it shrink below its text so that
    // truncation can work. The directory keeps its own width up to 35% of the row.
    return std::move(base)
        .child(ui::icon(harness_icon(thread->state.harness), 16))
        .child(
            gui::div()
                .flex_1()
                .min_w(gui::px(0))
                .child(gui::div().w_full().overflow_hidden().whitespace_nowrap().truncate().child(
                    gui::AnyElement(common::visible_name(thread->label)))))
        .child(gui::div()
                   .max_w(gui::fraction(0.35f))
                   .flex_shrink(0)
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .truncate()
                   .text_size(gui::abs_rems(0.75f))
                   .text_color(gui::rgb(role::muted_text))
                   .child(gui::AnyElement(
                       common::visible_name(composer::display_path(thread->state.directory)))));
}

gui::Entity<ThreadPicker> ThreadPicker::create(std::weak_ptr<agent::CommandPort> connection,
                                               std::optional<agent::Harness> harness,
                                               gui::Window& window, gui::App& app) {
    // A harness selects the saved chats asked for over the connection. Without one the picker
    // lists sent messages, and `connection` is not used.
    ThreadSource source = harness
                              ? saved_chats_source(std::move(connection), agent_runtime_relay(app))
                              : sent_messages_source();
    return create_with(std::move(source), harness, window, app);
}

gui::Entity<ThreadPicker> ThreadPicker::create_with(ThreadSource source,
                                                    std::optional<agent::Harness> harness,
                                                    gui::Window& window, gui::App& app) {
    // The constructor subscribes to the list and starts the first load, for which it needs the
    // entity's context, so it runs inside new_entity.
    return app.new_entity<ThreadPicker>([&](gui::Context<ThreadPicker>& cx) {
        return ThreadPicker(std::move(source), harness, window, cx);
    });
}

ThreadPicker::ThreadPicker(ThreadSource source, std::optional<agent::Harness> harness,
                           gui::Window& window, gui::Context<ThreadPicker>& cx)
    : source_(std::move(source)), harness_(harness) {
    // The order matters: harness_ decides the mode, the list must exist before it can be
    // subscribed to, and load() comes last because it updates the list.
    ThreadList delegate;
    delegate.mode = harness_ ? ThreadsMode::SavedChats : ThreadsMode::SentMessages;
    list_ = ThreadListState::create(std::move(delegate), components::list::Searchable::Yes, window,
                                    cx.app());
    list_events_ = cx.subscribe<components::list::ListEvent>(
        list_, [](ThreadPicker& p, const auto&, const components::list::ListEvent& e,
                  gui::Context<ThreadPicker>& pcx) {
            using Kind = components::list::ListEvent::Kind;
            if (e.kind == Kind::Cancel) {
                pcx.emit(Dismissed{});
                return;
            }
            if (e.kind != Kind::Confirm)
                return;
            // Rows are positions in the filtered threads, not in all of them, so the choice is
            // looked up there when the event arrives.
            const auto& filtered = p.list_.read(pcx.app()).delegate.filtered;
            // With three filtered threads, rows 0 to 2 are chosen and row 3 emits nothing; this
            // also covers an empty list.
            if (e.index_path.section == 0 && e.index_path.row < filtered.size())
                pcx.emit(Chosen{filtered[e.index_path.row].state});
        });
    // Passes the list's changes on as the picker's own, so that whoever observes the picker hears
    // of them too.
    list_changes_ = cx.observe(
        list_, [](ThreadPicker&, const auto&, gui::Context<ThreadPicker>& pcx) { pcx.notify(); });
    load(window, cx);
}

// Runs for the first load and again for each retry. The threads of an earlier load stay in the
// delegate until a successful outcome replaces them.
void ThreadPicker::load(gui::Window&, gui::Context<ThreadPicker>& cx) {
    failed_ = false;
    list_.update(cx.app(), [](ThreadListState& l, auto& lcx) {
        l.delegate.loading = true;
        // Placeholders stay off at first, so a load that answers within 200 ms never flashes them.
        l.delegate.placeholders = false;
        lcx.notify();
    });
    ThreadLoad running = source_(cx.app());
    // Replacing the task drops the previous load: its outcome never arrives.
    task_.emplace(cx.spawn(
        [running = std::move(running)](gui::WeakEntity<ThreadPicker> weak, gui::App& app) mutable {
            // The load moves into the coroutine's own parameter and so lives as long as the task.
            // Left in the lambda, it would depend on how long the lambda is kept.
            return await_load(std::move(weak), app, std::move(running));
        }));
    cx.notify();
}

// Called by await_load when the 200 ms pass without an outcome. The loading flag stays set;
// finish_load turns the placeholders off again.
void ThreadPicker::mark_slow(gui::Context<ThreadPicker>& cx) {
    list_.update(cx.app(), [](ThreadListState& l, auto& lcx) {
        l.delegate.placeholders = true;
        lcx.notify();
    });
}

// Ends a running load of saved chats at once instead of leaving it to wait for a reply. Sent
// messages come from the stores and do not need the connection, and a finished load keeps its
// result.
void ThreadPicker::connection_lost(gui::Context<ThreadPicker>& cx) {
    if (!saved_chats() || !loading(cx.app()))
        return;
    // The task goes first, so the dropped load cannot call finish_load a second time and overwrite
    // this error.
    task_.reset();
    finish_load(Outcome(Error(std::string(kHarnessDisconnected))), cx);
}

bool ThreadPicker::loading(const gui::App& app) const {
    // The list's delegate holds the only loading flag, so the picker and its rows cannot disagree.
    return list_.read(app).delegate.loading;
}

// Also runs from within await_load, that is inside task_, so it must not reset task_: that would
// destroy the coroutine that is calling it.
void ThreadPicker::finish_load(ThreadOutcome outcome, gui::Context<ThreadPicker>& cx) {
    if (!outcome.ok()) {
        // The error's own text goes only to stderr; the picker shows the fixed kHistoryFailed
        // message.
        std::fprintf(stderr, "Loading history: %s\n", outcome.error().to_string().c_str());
        failed_ = true;
    }
    list_.update(cx.app(), [&](ThreadListState& l, auto& lcx) {
        l.delegate.loading = false;
        l.delegate.placeholders = false;
        if (outcome.ok())
            l.delegate.threads = std::move(*outcome);
        // Filtering comes after the new threads are in place and before the selection, which
        // depends on whether `filtered` is empty. It also applies a query typed while the load was
        // running.
        l.delegate.filter();
        if (l.delegate.filtered.empty())
            l.selected.reset();
        else
            l.selected = components::list::IndexPath{0, 0, 0};
        lcx.notify();
    });
    cx.notify();
}

// Typing should go to the search field when the list has one; otherwise the list itself takes the
// focus.
void ThreadPicker::focus(gui::Window& window, gui::App& app) {
    const auto& state = list_.read(app);
    if (state.query_input)
        state.query_input->focus(window, app);
    else
        window.focus(state.focus_handle);
}

gui::AnyElement ThreadPicker::render(gui::Window& window, gui::Context<ThreadPicker>& cx) {
    // The handlers below outlive this call, so they hold the picker weakly and do nothing once it
    // is gone.
    auto weak = cx.weak_entity();
    auto list = components::list::List<ThreadList>(list_)
                    .search_placeholder(std::string(kSearchSentMessages))
                    .show_scrollbar(true)
                    .item_rounding(gui::abs_rems(0.5f));
    gui::AnyElement list_element;
    // Saved chats grow with their rows up to 17.5 rem, while sent messages keep a fixed 42.5 rem.
    // In both, a zero minimum height lets the list shrink in a small window and scroll instead of
    // pushing its parent open.
    if (saved_chats()) {
        list_element = std::move(list).max_h(gui::rems(17.5f)).style([](gui::Style& s) {
            s.layout.min_size.height = gui::length(gui::px(0));
        });
    } else {
        list_element =
            std::move(list)
                .h(gui::rems(42.5f))
                .max_h(gui::rems(42.5f))
                .pr(gui::rems(0.5625f))
                .pb(gui::rems(0.5625f))
                .pl(gui::rems(0.5625f))
                .style([](gui::Style& s) { s.layout.min_size.height = gui::length(gui::px(0)); });
    }
    auto body =
        gui::div()
            .id("thread-picker")
            .flex_col()
            .min_h(gui::px(0))
            .on_mouse_down(gui::MouseButton::Left,
                           [weak](const gui::MouseDownEvent&, gui::Window& w, gui::App& app) {
                               (void)weak.update(app,
                                                 [&](ThreadPicker& p, auto&) { p.focus(w, app); });
                               // Keeps the press from also reaching the elements around the
                               // picker.
                               w.stop_propagation();
                           })
            .child(std::move(list_element));
    // The message stands below the list rather than in its place, so threads from an earlier load
    // remain usable.
    if (failed_) {
        body = std::move(body).child(
            gui::div()
                .flex_row()
                .items_center()
                .flex_none()
                .gap(gui::rems(0.5f))
                .p_x(gui::rems(0.5f))
                .child(gui::div()
                           .flex_1()
                           .min_w(gui::px(0))
                           .text_size(gui::abs_rems(0.8125f))
                           .text_color(gui::rgb(role::danger))
                           .child(gui::AnyElement(std::string(kHistoryFailed))))
                .child(ui::icon_button("retry-history", "icons/refresh-2-line.svg")
                           .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                               (void)weak.update(
                                   app, [&](ThreadPicker& p, gui::Context<ThreadPicker>& pcx) {
                                       // load() clears failed_, so this row disappears as soon as
                                       // the retry starts.
                                       p.load(w, pcx);
                                   });
                           })
                           .render(window, cx.app())));
    }
    gui::Div panel =
        gui::div().flex_col().relative().min_h(gui::px(0)).overflow_hidden().font_family("Geist");
    // This branch reads *harness_ for the title, so it relies on a harness being set whenever
    // saved chats are shown.
    if (saved_chats()) {
        panel =
            std::move(panel)
                .rounded(gui::abs_rems(0.75f))
                .bg(gui::rgb(role::panel))
                .shadow({gui::BoxShadow{role::picker_shadow, {0, 8}, 24, 0}})
                .child(
                    gui::div()
                        .flex_row()
                        .items_center()
                        .flex_none()
                        .pr(gui::rems(0.25f))
                        .child(gui::div()
                                   .flex_1()
                                   .min_w(gui::px(0))
                                   .child(ui::ui_label_row(
                                              "Resume " +
                                              std::string(agent::harness_display_name(*harness_)))
                                              .pt(gui::rems(0.25f))
                                              .pb(gui::rems(0.25f))))
                        .child(ui::icon_button("close-resume", "icons/close-line.svg")
                                   .on_click([weak](const gui::ClickEvent&, gui::Window&,
                                                    gui::App& app) {
                                       (void)weak.update(
                                           app, [](ThreadPicker&, gui::Context<ThreadPicker>& pcx) {
                                               // The same event as the list's Cancel. The picker
                                               // does not close itself; that is left to whoever
                                               // listens.
                                               pcx.emit(Dismissed{});
                                           });
                                   })
                                   .render(window, cx.app())));
    } else {
        // Replaces the div built above, which is why the column, minimum height and font are set
        // again.
        panel =
            std::move(ui::ui_panel_base().base).flex_col().min_h(gui::px(0)).font_family("Geist");
    }
    return std::move(panel).child(std::move(body));
}

}  // namespace zephrin::chat::resume
