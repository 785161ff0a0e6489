/*
 * Brings closed tabs, panes and chats back into the workbench. One entry point works down the
 * stack of closed entries, the other opens a chat it is handed. Both read a chat's stored input
 * first, then look for its conversation in the open tabs and next in the closed chats, and build a
 * new tab only when neither has it. They share the pointers set by `install`, which has to run
 * before either of them because the pointers are used unchecked.
 */
#include "app/reopener.h"

#include <algorithm>
#include <cstdio>

#include "app/modal_layer.h"
#include "app/notices.h"
#include "app/tab_opener.h"
#include "app/texts.h"
#include "app/window_services.h"
#include "common/folders.h"
#include "gui/window/window.h"
#include "layout/split_tree.h"
#include "workbench/workbench.h"

namespace zephrin::app {
namespace {

using ChatKey = std::pair<app_state::Harness, std::string>;

// The harness is part of the key, so equal session strings under two harnesses are two
// conversations. A chat without a session yields no key and therefore matches nothing, which is
// why drafts are not deduplicated.
std::optional<ChatKey> chat_key(const app_state::PaneItemState& content) {
    const auto* chat = std::get_if<app_state::ChatState>(&content);
    if (!chat || !chat->session)
        return std::nullopt;
    return ChatKey{chat->harness, *chat->session};
}

// The open pane showing the conversation `key`: tabs in sidebar order, the first match.
std::optional<std::pair<uint32_t, uint32_t>> pane_showing(const workbench::Workbench& bench,
                                                          const ChatKey& key) {
    for (const auto& t : bench.tabs) {
        if (!t.pane_group)
            continue;
        // An item without a chat session gives an empty optional, which is unequal to any key.
        for (const auto& [pane, item] : t.pane_group->panes())
            if (item.chat_session() == key)
                return std::make_pair(t.id, pane);
    }
    return std::nullopt;
}

// The closed chat holding the conversation `key`.
std::optional<uint32_t> closed_chat_with(const workbench::Workbench& bench, const ChatKey& key) {
    for (const auto& closed : bench.closed_chats) {
        if (!closed.state)
            continue;
        for (const auto& [pane, content] : closed.state->pane_group.panes)
            if (chat_key(content) == key)
                return closed.tab;
    }
    return std::nullopt;
}

void print_failure(const char* prefix, const Error& error) {
    std::fprintf(stderr, "%s%s\n", prefix, error.to_string().c_str());
}

// A saved tab coming back: each chat reads its stored input back, and the chat of a dormant tab
// that no open tab shows hands what it held to the chats store, as a dormant chat does.
void recover_chat_inputs(app_state::TabState& tab, const workbench::Workbench& bench,
                         const session_restore::ChatInputs& chats) {
    for (auto& [pane, content] : tab.pane_group.panes) {
        auto* chat = std::get_if<app_state::ChatState>(&content);
        if (!chat)
            continue;
        // The skip keeps a chat whose input could not be read from being flushed, while the tab's
        // other chats still get their turn.
        if (auto read = chats.load_saved_input(*chat); !read.ok()) {
            print_failure(text::kRecoveringClosedChat, read.error());
            continue;
        }
        auto key = chat_key(content);
        // A draft in a stale tab has no key, so it cannot be found in an open tab and is flushed
        // as well.
        if (tab.stale && !(key && pane_showing(bench, *key)))
            if (auto flushed = chats.flush_recovery(*chat); !flushed.ok())
                print_failure(text::kClearingInactiveChat, flushed.error());
    }
}

// The same for the closed-chats record of tab `id`, before it is revived. Others may share the
// record's state, so it gets a copy of its own.
void recover_closed_chat_inputs(workbench::Workbench& bench, uint32_t id,
                                const session_restore::ChatInputs& chats) {
    for (auto& closed : bench.closed_chats) {
        if (closed.tab != id || !closed.state)
            continue;
        // The copy replaces the shared state only after its chats have been handled, so other
        // holders keep the contents they had.
        auto state = std::make_shared<app_state::TabState>(*closed.state);
        recover_chat_inputs(*state, bench, chats);
        closed.state = std::move(state);
        return;
    }
}

// The folder with its links resolved when it can be, else as stored.
app_state::Path canonical_or_stored(const app_state::Path& folder) {
    return common::canonical_path(folder).value_or(folder);
}

// The workspace whose folder holds `folder` with the most components (the later one on a tie).
std::optional<uint32_t> workspace_holding(const workbench::Workbench& bench,
                                          const app_state::Path& folder) {
    app_state::Path inside = canonical_or_stored(folder);
    std::optional<uint32_t> best;
    size_t best_depth = 0;
    for (const auto& space : bench.workspaces) {
        app_state::Path root = canonical_or_stored(space.directory);
        // The comparison goes by whole path components: a root of "/w/a" holds "/w/a/b" but not
        // "/w/ab", where "a" and "ab" differ before the root is used up.
        auto [r, i] = std::mismatch(root.begin(), root.end(), inside.begin(), inside.end());
        if (r != root.end())
            continue;
        size_t depth = static_cast<size_t>(std::distance(root.begin(), root.end()));
        // With roots "/w", "/w/a" and a second "/w/a", the folder "/w/a/b" sees depths 2, 3 and 3,
        // and `>=` lets the third win.
        if (!best || depth >= best_depth) {
            best = space.id;
            best_depth = depth;
        }
    }
    return best;
}

}  // namespace

// Only addresses are kept, so the four objects must outlive their use here.
void Reopener::install(WindowServices& window, ModalLayer& modal, TabOpener& opener,
                       Notices& notices) {
    window_ = &window;
    modal_ = &modal;
    opener_ = &opener;
    notices_ = &notices;
}

// Takes the newest usable entry off the closed stack and brings it back. Each pass of the loop
// either discards an entry that leads nowhere and continues, or deals with one and breaks. The
// steps after the loop run in both cases, and also when the stack was empty from the start.
void Reopener::reopen_closed() {
    // The palette and the chat history give way to what comes back; the other overlays keep it.
    if (window_->quitting() || modal_->slot().is<modal::Terms>() ||
        modal_->slot().is<modal::Close>() || modal_->slot().is<modal::Onboarding>())
        return;
    // A hidden-from-the-bar entry whose tab is gone or back in the bar can only name a tab that
    // went to the closed chats; an entry naming no closed chat is used up and the next one tried.
    auto& stack = window_->workbench().closed_tabs;
    while (!stack.empty()) {
        // `entry`, and the pointers taken from it below, refer into the stack, so whatever is
        // still needed has to be copied or moved out before `pop_back`.
        workbench::ClosedTab& entry = stack.back();
        if (const auto* bar = std::get_if<workbench::closed::BarClosed>(&entry)) {
            const workbench::Tab* t = window_->workbench().tab(bar->tab);
            // The entry is rewritten in place and examined again just below. A hidden entry for a
            // missing tab 51 becomes a closed chat 51, which is dropped if no closed chat has that
            // id.
            if (!t || !t->bar_closed)
                entry = workbench::closed::Chat{bar->tab};
        }
        const auto* chat = std::get_if<workbench::closed::Chat>(&entry);
        if (chat && std::none_of(window_->workbench().closed_chats.begin(),
                                 window_->workbench().closed_chats.end(),
                                 [id = chat->tab](const auto& c) { return c.tab == id; })) {
            stack.pop_back();
            continue;
        }
        // A conversation is never shown twice: what is open elsewhere is focused there.
        if (auto* closed = std::get_if<workbench::closed::Pane>(&entry)) {
            // A failed read is only printed here; the pane still comes back with the content it
            // had.
            if (auto* state = std::get_if<app_state::ChatState>(&closed->content))
                if (auto read = chat_inputs_.load_saved_input(*state); !read.ok())
                    print_failure(text::kRecoveringClosedChatPane, read.error());
            if (auto key = chat_key(closed->content)) {
                if (auto at = pane_showing(window_->workbench(), *key)) {
                    stack.pop_back();
                    opener_->show_tab_pane(*at);
                    break;
                }
                if (auto record = closed_chat_with(window_->workbench(), *key)) {
                    stack.pop_back();
                    // The input has to be recovered before the restore, because it is written into
                    // the closed-chats record that the restore works from.
                    recover_closed_chat_inputs(window_->workbench(), *record, chat_inputs_);
                    if (auto shown = window_->workbench().restore_closed_chat(*record))
                        window_->workbench().mark_used(*shown);
                    break;
                }
            }
            const workbench::Tab* from = window_->workbench().tab(closed->tab);
            // A pane whose tab is gone, has no group or is full gets a tab of its own in the
            // active workspace. Otherwise the entry stays on the stack and control falls through
            // to the workbench's `reopen_closed` below.
            if (!from || !from->pane_group || from->pane_group->pane_count() >= layout::kMaxPanes) {
                pane_group::ClosedPane pane = std::move(*closed);
                stack.pop_back();
                auto group = std::make_unique<pane_group::PaneGroup>(
                    pane_group::PaneGroup::new_single(pane.directory, std::move(pane.content)));
                window_->workbench().insert_tab(window_->workbench().active_workspace,
                                                std::move(group), workbench::Preview::No,
                                                opener_->new_tab_placement());
                break;
            }
        }
        if (auto* closed = std::get_if<workbench::closed::Tab>(&entry)) {
            recover_chat_inputs(closed->state, window_->workbench(), chat_inputs_);
            // The conversations now open are gathered so that the saved tab can be pruned of those
            // it would show twice.
            std::vector<ChatKey> open;
            for (const auto& t : window_->workbench().tabs)
                if (t.pane_group)
                    for (const auto& [pane, item] : t.pane_group->panes())
                        if (auto session = item.chat_session())
                            open.push_back(*session);
            // The saved active pane's conversation wins the focus.
            std::optional<std::pair<uint32_t, uint32_t>> focus;
            const auto& saved = closed->state.pane_group;
            // The first open match is taken, and a later one replaces it only if it belongs to the
            // saved active pane. With panes 1, 2 and 3 visited in that order, all open elsewhere
            // and 3 active, the focus goes from 1's match straight to 3's. This must precede the
            // move below, as `saved` refers to the state being moved.
            for (const auto& [pane, content] : saved.panes)
                if (auto key = chat_key(content))
                    if (auto at = pane_showing(window_->workbench(), *key);
                        at && (!focus || pane == saved.layout.active))
                        focus = at;
            // The state is moved into the wrapper for the prune and then back into the entry, so
            // the workbench reopens what the prune left. If nothing remains, the entry is used up
            // and the open conversation, if one was found, gets the focus instead.
            app_state::ClosedChatState wrapper{{}, std::move(closed->state)};
            bool remains = app_state::prune_closed_chat(open, wrapper);
            closed->state = std::move(wrapper.tab);
            if (!remains) {
                stack.pop_back();
                if (focus)
                    opener_->show_tab_pane(*focus);
                break;
            }
        }
        // Noted before the workbench call, since `chat` points into a stack entry which that call
        // may remove.
        bool revived_chat = chat != nullptr;
        if (chat)
            recover_closed_chat_inputs(window_->workbench(), chat->tab, chat_inputs_);
        auto shown = window_->workbench().reopen_closed();
        if (revived_chat && shown)
            window_->workbench().mark_used(*shown);
        break;
    }
    modal_->show(modal::None{});
    window_->workbench().activate_tab(window_->workbench().active_tab);
    // An active tab id of 0 leaves the keys where they are.
    if (window_->workbench().active_tab != 0)
        window_->keys_next().pane = true;
    window_->save_session();
}

// Takes the chat by value because the load writes into it and it is later moved into its pane.
// `target` names a tab and pane to load into, and counts only when the conversation is in neither
// the open tabs nor the closed chats.
void Reopener::reopen_closed_chat(app_state::ChatState chat,
                                  std::optional<std::pair<uint32_t, uint32_t>> target) {
    // Unlike in `reopen_closed`, an unreadable input ends the attempt, with a notice to the user.
    if (auto read = chat_inputs_.load_saved_input(chat); !read.ok()) {
        notices_->push(text::kCannotRecoverConversation + read.error().to_string());
        return;
    }
    if (chat.session) {
        ChatKey key{chat.harness, *chat.session};
        if (auto at = pane_showing(window_->workbench(), key)) {
            workbench::Tab* t = window_->workbench().tab(at->first);
            t->pane_group->select_pane(at->second, window_->app().now());
            window_->activate_tab(t->id);
            return;
        }
        if (auto record = closed_chat_with(window_->workbench(), key)) {
            recover_closed_chat_inputs(window_->workbench(), *record, chat_inputs_);
            if (auto shown = window_->workbench().restore_closed_chat(*record)) {
                window_->workbench().mark_used(*shown);
                // The search covers all tabs and returns the first match, so the tab id is
                // compared before the pane id is used on the restored tab.
                if (auto at = pane_showing(window_->workbench(), key); at && at->first == *shown)
                    window_->workbench().tab(*shown)->pane_group->select_pane(at->second,
                                                                              window_->app().now());
                window_->activate_tab(*shown);
            }
            return;
        }
    }
    if (target) {
        window_->workbench().update_chat_homes();
        const workbench::Tab* t = window_->workbench().tab(target->first);
        const pane_group::PaneItem* item =
            t && t->pane_group ? t->pane_group->item(target->second) : nullptr;
        // A target that is gone or is no longer a chat pane ends the call without opening a tab.
        if (!item || item->kind() != pane_group::PaneKind::Chat || !item->chat())
            return;
        // The pane may sit in a pop-out window; either way the load runs after this update.
        gui::Window* main = window_->main_window();
        uint64_t window = main ? main->id() : 0;
        if (auto out = t->pane_group->popped_out.find(target->second);
            out != t->pane_group->popped_out.end())
            window = out->second.window;
        // The closure holds its own copy of the pane item and the window's id instead of pointers,
        // because the group may change or the window close before it runs. The window is looked up
        // again then, and if it is not found nothing is loaded.
        window_->app().defer([pane = *item, window, chat = std::move(chat)](gui::App& a) mutable {
            if (gui::Window* w = gui::find_window(a, window); w && pane.chat())
                pane.chat()->open_saved_chat(std::move(chat), *w);
        });
        return;
    }
    std::optional<uint32_t> space = workspace_holding(window_->workbench(), chat.directory);
    // Both the workspace and the directory are taken from the chat before it is moved into the new
    // pane.
    app_state::Path directory = chat.directory;
    auto group = std::make_unique<pane_group::PaneGroup>(pane_group::PaneGroup::new_single(
        std::move(directory), app_state::PaneItemState{std::move(chat)}));
    uint32_t id = opener_->insert_pane_group_tab(
        std::move(group), space ? space : window_->workbench().active_workspace,
        workbench::Preview::No);
    window_->activate_tab(id);
}

}  // namespace zephrin::app
