/*
 * Rebuilds a workbench from a saved session, first folding panes that hold the same conversation
 * into one. Saved parts refer to tabs by position, not by id, so control flows through two
 * translations: combine_duplicates renumbers positions inside the SessionState, and the tab loop
 * of restore_session then turns them into bench ids. Combining runs only after load_every_input
 * has succeeded for each saved chat. Storage work goes through the ChatInputs callbacks, which
 * journal_chat_inputs binds to the agent stores. A failing callback is reported on stderr and the
 * restore goes on.
 */
#include "session_restore/restore.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>

#include "agent/journal/drafts.h"
#include "agent/journal/merge.h"
#include "agent/journal/saved_input.h"
#include "session_restore/texts.h"
#include "workbench/workbench.h"

namespace zephrin::session_restore {
namespace {

using app_state::AgentTitle;
using app_state::ClosedChatState;
using app_state::Harness;
using app_state::LayoutNode;
using app_state::ManualTitle;
using app_state::PaneGroupState;
using app_state::PaneItemState;
using app_state::PaneNode;
using app_state::SessionState;
using app_state::SplitNode;
using app_state::TabState;

using ChatKey = std::pair<Harness, std::string>;
using Place = std::pair<size_t, uint32_t>;  // (tab position, pane id)

void report(std::string_view prefix, const Error& error) {
    // A string_view need not end in a null character, so its length is passed as the precision,
    // which printf expects as an int.
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(),
                 error.to_string().c_str());
}

ChatState* chat_of(PaneItemState& item) {
    return std::get_if<ChatState>(&item);
}

// Identifies a conversation by harness and session together. Panes without a chat, and chats
// without a session yet, give no key, so they never count as duplicates of each other.
std::optional<ChatKey> key_of(const PaneItemState& item) {
    const auto* chat = std::get_if<ChatState>(&item);
    if (!chat || !chat->session)
        return std::nullopt;
    return ChatKey{chat->harness, *chat->session};
}

// The panes of a group with its active pane first, the others in stored order.
std::vector<size_t> pane_scan(const PaneGroupState& group) {
    // Yields indices into group.panes, not pane ids: panes 3, 7, 9 with 7 active give 1, 0, 2. If
    // the active id names no stored pane, the result is simply the stored order.
    std::vector<size_t> order;
    order.reserve(group.panes.size());
    for (size_t i = 0; i < group.panes.size(); ++i)
        if (group.panes[i].first == group.layout.active)
            order.push_back(i);
    for (size_t i = 0; i < group.panes.size(); ++i)
        if (group.panes[i].first != group.layout.active)
            order.push_back(i);
    return order;
}

// The active tab first, then the most recently left first; ties keep the saved order.
std::vector<size_t> tab_scan(const SessionState& s) {
    std::vector<size_t> order(s.tabs.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Tuples compare from left to right, so the active flag outweighs any time and nanos matter
    // only between equal secs. With tab 0 active and tabs 1 and 2 left at 50 s and 90 s, the order
    // is 0, 2, 1.
    auto rank = [&](size_t i) {
        const auto& left = s.tabs[i].left;
        return std::make_tuple(s.active == i ? 1 : 0, left.secs, left.nanos);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rank(a) > rank(b); });
    return order;
}

// Follows the first child of each split down to a leaf, which gives remove_pane a pane that surely
// exists in the remaining tree.
uint32_t first_pane_id(const LayoutNode& root) {
    const LayoutNode* n = &root;
    while (const auto* split = std::get_if<SplitNode>(&n->node))
        n = &*split->first;
    return std::get<PaneNode>(n->node).id;
}

// Takes pane `id` out of a saved tab: out of its tree, its active pane and its agent title.
void remove_pane(TabState& tab, uint32_t id) {
    // When the last pane goes, the root becomes empty and layout.active keeps the removed id, as
    // there is nothing left to activate.
    auto& layout = tab.pane_group.layout;
    if (layout.root)
        layout.root = app_state::layout_remove_pane(*layout.root, id);
    if (layout.root && layout.active == id)
        layout.active = first_pane_id(*layout.root);
    if (tab.title)
        if (const auto* agent = std::get_if<AgentTitle>(&*tab.title); agent && agent->pane == id)
            tab.title.reset();
    std::erase_if(tab.pane_group.panes, [id](const auto& e) { return e.first == id; });
}

// Keeps the rule that unseen ids name panes of the group. A leftover id would also make
// holds_only_idle_chats refuse the tab.
void drop_missing_unseen(PaneGroupState& group) {
    std::erase_if(group.unseen, [&](uint32_t id) {
        return std::none_of(group.panes.begin(), group.panes.end(),
                            [id](const auto& e) { return e.first == id; });
    });
}

// Visits open tabs first and closed chats after them, handing each tab over by mutable reference
// so that f may change it in place.
template <typename F>
void each_saved_tab(SessionState& s, F f) {
    for (auto& tab : s.tabs)
        f(tab);
    for (auto& closed : s.closed_chats)
        f(closed.tab);
}

// Step 1: every chat's stored input must be readable before any combining starts.
bool load_every_input(SessionState& s, const ChatInputs& chats) {
    bool ok = true;
    each_saved_tab(s, [&](TabState& tab) {
        for (auto& [id, item] : tab.pane_group.panes) {
            // After the first failure the pointer stays null, so the remaining chats are skipped
            // and one error is reported.
            ChatState* chat = ok ? chat_of(item) : nullptr;
            if (!chat)
                continue;
            if (auto r = chats.load_saved_input(*chat); !r.ok()) {
                report(texts::kCombiningDuplicateChats, r.error());
                ok = false;
            }
        }
    });
    return ok;
}

// Step 2: one pane per conversation; the positions that named a removed tab are redirected.
void combine_duplicates(SessionState& s, const ChatInputs& chats) {
    const auto scan = tab_scan(s);
    // Only open tabs take part here. The first pane met in scan order becomes the holder of its
    // conversation, and canonical maps each keyed pane to that holder, the holder itself included.
    // Closed chats can add input to a conversation but cannot hold it.
    std::map<ChatKey, Place> first_holder;
    std::map<Place, Place> canonical;
    for (size_t p : scan) {
        const auto& group = s.tabs[p].pane_group;
        for (size_t i : pane_scan(group)) {
            auto key = key_of(group.panes[i].second);
            if (!key)
                continue;
            Place here{p, group.panes[i].first};
            auto [it, inserted] = first_holder.emplace(*key, here);
            canonical[here] = it->second;
        }
    }

    // Merging works on clones, so a failure returns before anything in the session has changed and
    // the duplicates stay as separate panes. The scan order makes the copy in the active or most
    // recently left tab the merge target, with closed chats merged last.
    std::map<ChatKey, ChatState> merged;
    auto merge_group = [&](PaneGroupState& group) -> bool {
        for (size_t i : pane_scan(group)) {
            auto key = key_of(group.panes[i].second);
            if (!key)
                continue;
            const auto& chat = std::get<ChatState>(group.panes[i].second);
            auto it = merged.find(*key);
            if (it == merged.end()) {
                merged.emplace(*key, chat.clone());
                continue;
            }
            if (auto r = chats.merge(it->second, chat); !r.ok()) {
                report(texts::kCombiningDuplicateChats, r.error());
                return false;
            }
        }
        return true;
    };
    for (size_t p : scan)
        if (!merge_group(s.tabs[p].pane_group))
            return;
    for (auto& closed : s.closed_chats)
        if (!merge_group(closed.tab.pane_group))
            return;

    each_saved_tab(s, [&](TabState& tab) {
        for (auto& [id, item] : tab.pane_group.panes) {
            auto key = key_of(item);
            if (!key)
                continue;
            // The lookup cannot miss, because merge_group has visited the same open and closed
            // tabs. Each copy receives the merged recovery, while a title it already has is kept.
            const ChatState& result = merged.at(*key);
            ChatState& chat = std::get<ChatState>(item);
            chat.recovery = result.recovery;
            if (!chat.title)
                chat.title = result.title;
        }
    });

    // Maps an old position to the old position that replaces it. One hop is enough: a redirect
    // leads to a tab with a holder pane, and holder panes are not removed. For example, if tabs 0
    // and 2 both hold only chat X and tab 2 is active, tab 0 empties and redirect[0] becomes 2.
    std::vector<size_t> redirect(s.tabs.size());
    std::iota(redirect.begin(), redirect.end(), size_t{0});
    for (size_t p = 0; p < s.tabs.size(); ++p) {
        TabState& tab = s.tabs[p];
        // Read before any removal, since remove_pane may move the active pane and the redirect
        // below needs the original one.
        const uint32_t noted_active = tab.pane_group.layout.active;
        // The ids are collected first because remove_pane erases from the very vector this loop
        // walks.
        std::vector<uint32_t> removed;
        for (const auto& [id, item] : tab.pane_group.panes) {
            if (!std::holds_alternative<ChatState>(item))
                continue;
            auto place = canonical.find({p, id});
            if (place == canonical.end() || place->second == Place{p, id})
                continue;
            removed.push_back(id);
        }
        for (uint32_t id : removed)
            remove_pane(tab, id);
        drop_missing_unseen(tab.pane_group);
        if (tab.pane_group.panes.empty()) {
            // Validated sessions always find the noted active pane's place; without one the tab
            // simply goes, and positions naming it are cleared.
            if (auto place = canonical.find({p, noted_active}); place != canonical.end())
                redirect[p] = place->second.first;
        }
    }

    // Maps old positions to positions after the emptied tabs are gone. With tab 0 of three
    // removed, this holds none, 0, 1, so a reference to tab 0 redirected to 2 ends at 1.
    std::vector<std::optional<size_t>> new_positions(s.tabs.size());
    {
        std::vector<TabState> kept;
        for (size_t p = 0; p < s.tabs.size(); ++p) {
            if (s.tabs[p].pane_group.panes.empty())
                continue;
            new_positions[p] = kept.size();
            kept.push_back(std::move(s.tabs[p]));
        }
        s.tabs = std::move(kept);
    }
    // Applies the redirect before the renumbering, as redirect speaks in old positions. An
    // out-of-range or vanished tab gives no position.
    auto follow = [&](uint64_t old) -> std::optional<size_t> {
        if (old >= redirect.size())
            return std::nullopt;
        return new_positions[redirect[old]];
    };
    if (s.active)
        s.active = follow(*s.active);
    for (auto& w : s.workspaces) {
        if (!w.selected_tab)
            continue;
        auto t = follow(*w.selected_tab);
        // A redirect can lead to a tab of another workspace, and a workspace may select only its
        // own tabs, so such a selection is cleared.
        w.selected_tab = t && s.tabs[*t].workspace == w.id ? t : std::nullopt;
    }
    std::erase_if(s.sent, [&](app_state::SentState& marker) {
        // The canonical lookup must come before marker.tab is renumbered, because its keys are old
        // positions. A marker whose tab or pane no longer exists is dropped.
        if (auto place = canonical.find({marker.tab, marker.pane}); place != canonical.end()) {
            marker.tab = place->second.first;
            marker.pane = place->second.second;
        }
        auto t = follow(marker.tab);
        if (!t)
            return true;
        marker.tab = *t;
        const auto& panes = s.tabs[*t].pane_group.panes;
        return std::none_of(panes.begin(), panes.end(),
                            [&](const auto& e) { return e.first == marker.pane; });
    });

    std::vector<ChatKey> open;
    for (const auto& [key, place] : first_holder)
        open.push_back(key);
    // A closed entry goes when prune_closed_chat returns false for it, given the conversations
    // that are open in a tab.
    std::erase_if(s.closed_chats, [&](ClosedChatState& closed) {
        return !app_state::prune_closed_chat(open, closed);
    });
}

// A chat without recovery data counts as idle; otherwise one running or waiting child is enough to
// keep it in the window.
bool is_busy(const ChatState& chat) {
    if (!chat.recovery)
        return false;
    return std::any_of(chat.recovery->children.begin(), chat.recovery->children.end(),
                       [](const agent::Child& c) {
                           return c.status == agent::ChildStatus::Running ||
                                  c.status == agent::ChildStatus::Waiting;
                       });
}

// Whether a dormant tab holds only idle chats that can leave the window.
bool holds_only_idle_chats(TabState& tab, const ChatInputs& chats) {
    if (!tab.pane_group.unseen.empty() || tab.pane_group.panes.empty())
        return false;
    for (auto& [id, item] : tab.pane_group.panes) {
        ChatState* chat = chat_of(item);
        // Loading comes first so that the session and the children are checked as the load leaves
        // them. A chat whose input cannot be read keeps its tab open.
        if (!chat || !chats.load_saved_input(*chat).ok() || !chat->session || is_busy(*chat))
            return false;
    }
    return true;
}

// The tab's own title wins, then the title of the chat in the active pane, then the default text.
// A title that is not manual must be an agent title, or std::get throws.
std::string closed_title(const TabState& tab) {
    if (tab.title) {
        if (const auto* manual = std::get_if<ManualTitle>(&*tab.title))
            return manual->title;
        return std::get<AgentTitle>(*tab.title).title;
    }
    for (const auto& [id, item] : tab.pane_group.panes) {
        if (id != tab.pane_group.layout.active)
            continue;
        if (const auto* chat = std::get_if<ChatState>(&item); chat && chat->title)
            return *chat->title;
    }
    return std::string(texts::kNewChat);
}

}  // namespace

// Each callback captures its own shared pointer, so the stores live as long as any copy of a
// callback does.
ChatInputs journal_chat_inputs(std::shared_ptr<agent::AgentStores> stores) {
    ChatInputs chats;
    chats.load_saved_input = [stores](ChatState& chat) -> Result<void> {
        ZTRY(agent::load_saved_input(*stores, chat));
        return ok();
    };
    chats.merge = [stores](ChatState& target, const ChatState& duplicate) {
        return agent::merge_duplicate_chat_inputs(*stores, target, duplicate);
    };
    chats.flush_recovery = [stores](ChatState& chat) {
        return agent::flush_recovery(*stores, chat);
    };
    return chats;
}

// Takes the session by value because its parts are moved into the bench. The order of the steps
// matters: workspaces must be in place before tabs look them up, and tabs need ids before markers
// and selections can be translated.
void restore_session(workbench::Workbench& bench, SessionState s, const ChatInputs& chats) {
    // Nothing of an earlier window stays.
    for (auto& tab : bench.tabs)
        if (tab.pane_group)
            tab.pane_group->release();
    bench.tabs.clear();
    bench.closed_chats.clear();
    bench.focus_order.clear();
    bench.sent.clear();

    if (load_every_input(s, chats))
        combine_duplicates(s, chats);

    // Gathered after combining, when positions are final. The active tab and each workspace's
    // selected tab stay in the window however long they have been idle.
    std::set<uint64_t> protected_positions;
    if (s.active)
        protected_positions.insert(*s.active);
    for (const auto& w : s.workspaces)
        if (w.selected_tab)
            protected_positions.insert(*w.selected_tab);

    bench.workspaces = std::move(s.workspaces);
    bench.active_workspace = s.active_workspace;
    // Continues numbering from the highest restored id: workspaces 2 and 5 give 5. Tab ids are not
    // reset here, so they run on from the bench's last one.
    bench.last_workspace_id = 0;
    for (const auto& w : bench.workspaces)
        bench.last_workspace_id = std::max(bench.last_workspace_id, w.id);

    // Translates a saved position into a bench id. Both paths of the loop must push exactly one id
    // per tab, or later positions would name the wrong tab.
    std::vector<uint32_t> ids;
    ids.reserve(s.tabs.size());
    for (size_t i = 0; i < s.tabs.size(); ++i) {
        TabState& tab = s.tabs[i];
        bool dormant = tab.stale || bench.clock().is_due(tab.idle_deadline);
        if (!protected_positions.count(i) && !tab.pinned && dormant &&
            holds_only_idle_chats(tab, chats)) {
            // The tab leaves the window only if each of its chats was flushed. After a failure it
            // is restored as an open tab, with the chats before the failing one already flushed.
            bool flushed = true;
            for (auto& [id, item] : tab.pane_group.panes) {
                if (auto r = chats.flush_recovery(std::get<ChatState>(item)); !r.ok()) {
                    report(texts::kClearingInactiveChat, r.error());
                    flushed = false;
                    break;
                }
            }
            if (flushed) {
                tab.stale = true;
                uint32_t id = ++bench.last_tab_id;
                ids.push_back(id);
                // The title is worked out before the tab is moved away in the next statement.
                std::string title = closed_title(tab);
                bench.closed_chats.push_back(
                    {std::move(title), std::make_shared<TabState>(std::move(tab)), id});
                continue;
            }
        }
        // Reached by tabs that stay in the window. Appending at the end of bench.tabs keeps their
        // saved order even when tabs between them became closed chats.
        auto group = std::make_unique<workbench::PaneGroup>(tab.pane_group);
        if (tab.workspace)
            if (const auto* w = bench.workspace(*tab.workspace))
                group->set_directory(w->directory);
        uint32_t id = ++bench.last_tab_id;
        ids.push_back(id);
        bench.focus_order.push_back(id);
        bench.insert_tab_at(id, tab.title, tab.workspace, tab.pinned, tab.left, std::move(group),
                            bench.tabs.size());
        workbench::Tab& live = *bench.tab(id);
        live.idle_deadline = tab.idle_deadline;
        live.bar_closed = tab.bar_closed;
        live.stale = tab.stale;
    }

    for (auto& closed : s.closed_chats) {
        // A failed flush is only reported and does not drop the entry. What drops it is a
        // workspace that no longer exists.
        if (closed.tab.stale) {
            for (auto& [id, item] : closed.tab.pane_group.panes)
                if (ChatState* chat = chat_of(item))
                    if (auto r = chats.flush_recovery(*chat); !r.ok())
                        report(texts::kClearingInactiveChat, r.error());
        }
        if (closed.tab.workspace && !bench.workspace(*closed.tab.workspace))
            continue;
        // This id is not added to ids, since saved positions refer to open tabs only.
        uint32_t id = ++bench.last_tab_id;
        bench.closed_chats.push_back(
            {std::move(closed.title), std::make_shared<TabState>(std::move(closed.tab)), id});
    }

    // A home whose workspace is gone is kept but loses its link to that workspace.
    bench.chat_homes = std::move(s.chat_homes);
    for (auto& home : bench.chat_homes)
        if (home.workspace && !bench.workspace(*home.workspace))
            home.workspace.reset();

    // The bench lookup drops markers of tabs that just became closed chats: those have an entry in
    // ids but no live tab.
    for (auto& marker : s.sent)
        if (marker.tab < ids.size() && bench.tab(ids[marker.tab]))
            bench.sent.push_back({std::move(marker.text), ids[marker.tab], marker.pane});

    // Moves each selected tab to the end of the focus order, later workspaces ending up last. With
    // ids 1, 2, 3 and selections 1 then 2, the order becomes 2, 3, 1 and then 3, 1, 2.
    for (const auto& w : bench.workspaces) {
        if (!w.selected_tab || *w.selected_tab >= ids.size())
            continue;
        uint32_t id = ids[*w.selected_tab];
        std::erase(bench.focus_order, id);
        bench.focus_order.push_back(id);
    }
    // Activation comes last, once tabs and focus order are complete; 0 is passed when the session
    // has no usable active position.
    bench.activate_tab(s.active && *s.active < ids.size() ? ids[*s.active] : 0);
}

}  // namespace zephrin::session_restore
