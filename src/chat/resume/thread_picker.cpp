#include "chat/resume/thread_picker.h"

#include <cstdio>
#include <mutex>

#include "agent/acp/outbox_connection.h"
#include "agent/journal/chat_input_store.h"
#include "agent/outbox/outbox.h"
#include "agent/updates/chat_messages.h"
#include "agent_glue/agent_global.h"
#include "chat/composer/display_path.h"
#include "components/list/list.h"
#include "components/skeleton.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::chat::resume {

namespace {

using namespace std::chrono_literals;
using Outcome = Result<std::vector<Thread>>;

// How often a running load is asked for its outcome.
constexpr gui::Duration kPollInterval = 25ms;

const gui::Hsla kError = gui::rgb(0xEB8186);
const gui::Hsla kMuted = gui::rgb(0x9E9E9E);

const char* harness_icon(agent::Harness harness) {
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
    if (auto* chat = dynamic_cast<agent::ChatConnectionPort*>(&port)) {
        const auto& events = chat->connection().events();
        return events && !events->closed();
    }
    return port.can_accept();
}

gui::Task<void> poll_load(gui::WeakEntity<ThreadPicker> weak, gui::App& app, ThreadLoad load) {
    const gui::TimePoint start = app.now();
    bool slow = false;
    for (;;) {
        // The load is asked first: one that is ready when the timer fires wins.
        if (std::optional<Outcome> outcome = load()) {
            (void)weak.update(app, [&](ThreadPicker& p, gui::Context<ThreadPicker>& cx) {
                p.finish_load(std::move(*outcome), cx);
            });
            co_return;
        }
        if (!slow && app.now() - start >= kSlowLoad) {
            slow = true;
            auto updated = weak.update(app, [](ThreadPicker& p, gui::Context<ThreadPicker>& cx) { p.mark_slow(cx); });
            if (!updated.ok())
                co_return;
        }
        gui::Duration wait = kPollInterval;
        if (!slow)
            wait = std::min(wait, std::max(gui::Duration::zero(), kSlowLoad - (app.now() - start)));
        co_await gui::timer(wait);
    }
}

}  // namespace

ThreadSource saved_chats_source(std::weak_ptr<agent::CommandPort> connection) {
    return [connection](gui::App&) -> ThreadLoad {
        using Reply = Result<std::vector<agent::ChatState>>;
        std::shared_ptr<agent::CommandPort> port = connection.lock();
        auto reply = agent::Channel<Reply>::make(1);
        bool posted = false;
        if (port) {
            agent::ChatCommand command = agent::chat_command::ListSessions{reply};
            posted = port->post({agent::OutboxCommand::Other{std::any(std::move(command))}}) ==
                     agent::CommandPort::PostResult::Sent;
        }
        if (!posted) {
            return [] { return std::optional<Outcome>(Outcome(Error(std::string(kHarnessBusy)))); };
        }
        return [connection, reply]() -> std::optional<Outcome> {
            bool closed = false;
            if (std::optional<Reply> got = reply->try_receive(&closed)) {
                if (!got->ok())
                    return Outcome(got->error());
                std::vector<Thread> threads;
                for (agent::ChatState& chat : **got) {
                    std::string label = chat.title.value_or("");
                    threads.push_back({label.empty() ? std::string("Untitled") : std::move(label), std::move(chat)});
                }
                return Outcome(std::move(threads));
            }
            std::shared_ptr<agent::CommandPort> port = connection.lock();
            if (closed || !port || !connection_alive(*port))
                return Outcome(Error(std::string(kHarnessDisconnected)));
            return std::nullopt;
        };
    };
}

ThreadSource sent_messages_source() {
    return [](gui::App& app) -> ThreadLoad {
        struct Slot {
            std::mutex mutex;
            std::optional<Outcome> outcome;
        };
        auto slot = std::make_shared<Slot>();
        auto job = app.background_spawn([slot, stores = agent_glue::agent_stores(app)] {
            Result<std::vector<agent::SentMessage>> read = agent::load_sent_messages(*stores);
            Outcome outcome = Error("");
            if (!read.ok()) {
                outcome = Outcome(read.error());
            } else {
                std::vector<Thread> threads;
                for (agent::SentMessage& sent : *read)
                    threads.push_back({std::move(sent.label), std::move(sent.chat)});
                outcome = Outcome(std::move(threads));
            }
            std::lock_guard lock(slot->mutex);
            slot->outcome = std::move(outcome);
        });
        // The background job's handle lives as long as the load is asked.
        auto keep = std::make_shared<decltype(job)>(std::move(job));
        return [slot, keep]() -> std::optional<Outcome> {
            std::lock_guard lock(slot->mutex);
            return std::exchange(slot->outcome, std::nullopt);
        };
    };
}

gui::AnyElement ThreadRows::render_thread_row(const Thread* thread, size_t row, gui::App& app) {
    gui::Div base = ui::ui_list_row_base()
                        .w_full()
                        .h(gui::rems(1.875f))
                        .flex_none()
                        .p_x(gui::rems(0.5f))
                        .gap(gui::rems(0.5f));
    if (!thread) {
        static constexpr float kWidths[] = {0.68f, 0.52f, 0.76f, 0.60f};
        const float width = kWidths[row % 4];
        auto block = [&app](std::function<gui::Div(gui::Div)> style) {
            return components::skeleton()
                .style([style = std::move(style)](gui::Div d) { return style(std::move(d).rounded(gui::abs_rems(0.25f))); })
                .render(app);
        };
        return std::move(base)
            .child(block([](gui::Div d) { return std::move(d).w(gui::rems(1)).h(gui::rems(1)).flex_none(); }))
            .child(gui::div().flex_1().min_w(gui::px(0)).child(
                block([width](gui::Div d) { return std::move(d).w(gui::fraction(width)).h(gui::rems(0.8125f)); })))
            .child(block([](gui::Div d) { return std::move(d).w(gui::fraction(0.25f)).h(gui::rems(0.75f)); }));
    }
    return std::move(base)
        .child(ui::icon(harness_icon(thread->state.harness), 16))
        .child(gui::div().flex_1().min_w(gui::px(0)).child(
            gui::div().w_full().overflow_hidden().whitespace_nowrap().truncate().child(gui::AnyElement(thread->label))))
        .child(gui::div()
                   .max_w(gui::fraction(0.35f))
                   .flex_shrink(0)
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .truncate()
                   .text_size(gui::abs_rems(0.75f))
                   .text_color(kMuted)
                   .child(gui::AnyElement(composer::display_path(thread->state.directory))));
}

gui::Entity<ThreadPicker> ThreadPicker::create(std::weak_ptr<agent::CommandPort> connection,
                                               std::optional<agent::Harness> harness, gui::Window& window,
                                               gui::App& app) {
    ThreadSource source = harness ? saved_chats_source(std::move(connection)) : sent_messages_source();
    return create_with(std::move(source), harness, window, app);
}

gui::Entity<ThreadPicker> ThreadPicker::create_with(ThreadSource source, std::optional<agent::Harness> harness,
                                                    gui::Window& window, gui::App& app) {
    return app.new_entity<ThreadPicker>([&](gui::Context<ThreadPicker>& cx) {
        return ThreadPicker(std::move(source), harness, window, cx);
    });
}

ThreadPicker::ThreadPicker(ThreadSource source, std::optional<agent::Harness> harness, gui::Window& window,
                           gui::Context<ThreadPicker>& cx)
    : source_(std::move(source)), harness_(harness) {
    ThreadList delegate;
    delegate.mode = harness_ ? ThreadsMode::SavedChats : ThreadsMode::SentMessages;
    list_ = ThreadListState::create(std::move(delegate), components::list::Searchable::Yes, window, cx.app());
    list_events_ = cx.subscribe<components::list::ListEvent>(
        list_, [](ThreadPicker& p, const auto&, const components::list::ListEvent& e, gui::Context<ThreadPicker>& pcx) {
            using Kind = components::list::ListEvent::Kind;
            if (e.kind == Kind::Cancel) {
                pcx.emit(Dismissed{});
                return;
            }
            if (e.kind != Kind::Confirm)
                return;
            const auto& filtered = p.list_.read(pcx.app()).delegate.filtered;
            if (e.index_path.section == 0 && e.index_path.row < filtered.size())
                pcx.emit(Chosen{filtered[e.index_path.row].state});
        });
    list_changes_ = cx.observe(list_, [](ThreadPicker&, const auto&, gui::Context<ThreadPicker>& pcx) { pcx.notify(); });
    load(window, cx);
}

void ThreadPicker::load(gui::Window&, gui::Context<ThreadPicker>& cx) {
    failed_ = false;
    list_.update(cx.app(), [](ThreadListState& l, auto& lcx) {
        l.delegate.loading = true;
        l.delegate.placeholders = false;
        lcx.notify();
    });
    ThreadLoad running = source_(cx.app());
    // Replacing the task drops the previous load: its outcome never arrives.
    task_.emplace(cx.spawn([running = std::move(running)](gui::WeakEntity<ThreadPicker> weak, gui::App& app) mutable {
        return poll_load(std::move(weak), app, std::move(running));
    }));
    cx.notify();
}

void ThreadPicker::mark_slow(gui::Context<ThreadPicker>& cx) {
    list_.update(cx.app(), [](ThreadListState& l, auto& lcx) {
        l.delegate.placeholders = true;
        lcx.notify();
    });
}

void ThreadPicker::finish_load(Result<std::vector<Thread>> outcome, gui::Context<ThreadPicker>& cx) {
    if (!outcome.ok()) {
        std::fprintf(stderr, "Loading history: %s\n", outcome.error().to_string().c_str());
        failed_ = true;
    }
    list_.update(cx.app(), [&](ThreadListState& l, auto& lcx) {
        l.delegate.loading = false;
        l.delegate.placeholders = false;
        if (outcome.ok())
            l.delegate.threads = std::move(*outcome);
        l.delegate.filter();
        if (l.delegate.filtered.empty())
            l.selected.reset();
        else
            l.selected = components::list::IndexPath{0, 0, 0};
        lcx.notify();
    });
    cx.notify();
}

void ThreadPicker::focus(gui::Window& window, gui::App& app) {
    const auto& state = list_.read(app);
    if (state.query_input)
        state.query_input->focus(window, app);
    else
        window.focus(state.focus_handle);
}

gui::AnyElement ThreadPicker::render(gui::Window& window, gui::Context<ThreadPicker>& cx) {
    auto weak = cx.weak_entity();
    auto list = components::list::List<ThreadList>(list_).search_placeholder(std::string(kSearchSentMessages));
    gui::AnyElement list_element;
    if (saved_chats()) {
        list_element = std::move(list).max_h(gui::rems(17.5f)).style([](gui::Style& s) {
            s.layout.min_size.height = gui::length(gui::px(0));
        });
    } else {
        list_element = std::move(list)
                           .h(gui::rems(42.5f))
                           .max_h(gui::rems(42.5f))
                           .pr(gui::rems(0.5625f))
                           .pb(gui::rems(0.5625f))
                           .pl(gui::rems(0.5625f))
                           .style([](gui::Style& s) { s.layout.min_size.height = gui::length(gui::px(0)); });
    }
    auto body = gui::div()
                    .id("thread-picker")
                    .flex_col()
                    .min_h(gui::px(0))
                    .on_mouse_down(gui::MouseButton::Left,
                                   [weak](const gui::MouseDownEvent&, gui::Window& w, gui::App& app) {
                                       (void)weak.update(app, [&](ThreadPicker& p, auto&) { p.focus(w, app); });
                                       w.stop_propagation();
                                   })
                    .child(std::move(list_element));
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
                           .text_color(kError)
                           .child(gui::AnyElement(std::string(kHistoryFailed))))
                .child(ui::icon_button("retry-history", "icons/refresh-2-line.svg")
                           .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                               (void)weak.update(app, [&](ThreadPicker& p, gui::Context<ThreadPicker>& pcx) {
                                   p.load(w, pcx);
                               });
                           })
                           .render(window, cx.app())));
    }
    gui::Div panel = gui::div().flex_col().relative().min_h(gui::px(0)).overflow_hidden().font_family("Geist");
    if (saved_chats()) {
        panel = std::move(panel)
                    .rounded(gui::abs_rems(0.75f))
                    .bg(gui::rgb(0x181818))
                    .shadow({gui::BoxShadow{gui::Hsla{0, 0, 0, 0.25f}, {0, 8}, 24, 0}})
                    .child(gui::div()
                               .flex_row()
                               .items_center()
                               .flex_none()
                               .pr(gui::rems(0.25f))
                               .child(gui::div().flex_1().min_w(gui::px(0)).child(
                                   ui::ui_label_row("Resume " + std::string(agent::harness_display_name(*harness_)))
                                       .pt(gui::rems(0.25f))
                                       .pb(gui::rems(0.25f))))
                               .child(ui::icon_button("close-resume", "icons/close-line.svg")
                                          .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                                              (void)weak.update(app, [](ThreadPicker&, gui::Context<ThreadPicker>& pcx) {
                                                  pcx.emit(Dismissed{});
                                              });
                                          })
                                          .render(window, cx.app())));
    } else {
        panel = std::move(ui::ui_panel_base().base).flex_col().min_h(gui::px(0)).font_family("Geist");
    }
    return std::move(panel).child(std::move(body));
}

}  // namespace zephrin::chat::resume
