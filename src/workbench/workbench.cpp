/*
 * Keeps the model of one window: one ordered list of tabs, the workspaces they belong to, and what
 * is remembered of closed ones. Tabs are named by id, with 0 for none, and pinned tabs stand at
 * the front of the list. activate_tab leaves the old tab, has set_active_tab record the new one
 * and then shows it. focus_order runs from the least to the most recently selected tab and
 * supplies the next choice when one goes away. Closing pushes an entry that reopen_closed takes
 * back, newest first. Pointers into tabs must be looked up again after an insert or erase.
 */
#include "workbench/workbench.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/panic.h"
#include "diagnostics/report.h"
#include "workbench/texts.h"

namespace zephrin::workbench {

using app_state::AgentTitle;
using app_state::ManualTitle;

Workbench::Workbench(AwakeClock& clock) : clock_(clock) {
    // The first idle pass of a new window sweeps terminals.
    next_terminal_sweep = clock_.deadline(0);
}

// --- lookups -------------------------------------------------------------------------------------

Tab* Workbench::tab(uint32_t id) {
    return const_cast<Tab*>(std::as_const(*this).tab(id));
}

const Tab* Workbench::tab(uint32_t id) const {
    // 0 stands for no tab, so tab(active_tab) gives null when nothing is selected.
    if (id == 0)
        return nullptr;
    for (const auto& t : tabs)
        if (t.id == id)
            return &t;
    return nullptr;
}

std::optional<size_t> Workbench::tab_index(uint32_t id) const {
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == id)
            return i;
    return std::nullopt;
}

Workspace* Workbench::workspace(uint32_t id) {
    return const_cast<Workspace*>(std::as_const(*this).workspace(id));
}

const Workspace* Workbench::workspace(uint32_t id) const {
    for (const auto& w : workspaces)
        if (w.id == id)
            return &w;
    return nullptr;
}

Workspace& Workbench::active_workspace_record() {
    Workspace* w = workspace(active_workspace);
    if (!w)
        zephrin::panic(texts::kActiveWorkspaceExists);
    return *w;
}

// A title set by the user or an agent wins over anything derived. Without one, a single terminal
// in /w/one shows "one", a single document shows its own title, and a split tab shows the folder
// again.
std::string Workbench::display_title(const Tab& tab) const {
    if (tab.title) {
        if (const auto* manual = std::get_if<ManualTitle>(&*tab.title))
            return manual->title;
        return std::get<AgentTitle>(*tab.title).title;
    }
    if (!tab.pane_group)
        return {};
    const PaneGroup& group = *tab.pane_group;
    // A lone pane that is not a terminal names the tab; otherwise the folder does.
    if (group.pane_count() == 1) {
        const auto* item = group.item(group.active_pane());
        if (item && item->kind() != app_state::PaneKind::Terminal)
            return item->title();
    }
    return folder_title(group.directory());
}

namespace {
// The path's components without the empty one a trailing separator leaves.
Path without_trailing_separator(const Path& path) {
    Path p = path.lexically_normal();
    // The root "/" has no relative path and is returned as it is, since taking its parent would
    // gain nothing.
    return p.has_relative_path() && p.filename().empty() ? p.parent_path() : p;
}
}  // namespace

// Gives "~" for the home folder, with or without a trailing slash, and otherwise the last
// component: "/w/one/" has an empty filename, so its parent supplies "one". The root has no
// component at all and is shown as the whole path. An unset or empty HOME skips the first test.
std::string folder_title(const Path& directory) {
    if (const char* home = std::getenv("HOME"); home && *home) {
        if (without_trailing_separator(home) == without_trailing_separator(directory))
            return "~";
    }
    Path name = directory.filename();
    if (name.empty() && directory.has_relative_path())
        name = directory.parent_path().filename();
    if (name.empty())
        return diagnostics::utf8_lossy(directory.native());
    return diagnostics::utf8_lossy(name.native());
}

bool Workbench::matches(const Tab& tab, std::optional<uint32_t> workspace) const {
    // No workspace is a value of its own here and not a wildcard: it matches only the tabs that
    // belong to none.
    return tab.workspace == workspace;
}

void Workbench::stamp_used(Tab& tab) {
    tab.left = WallTime::now();
    tab.idle_deadline = clock_.deadline(kIdleSeconds);
    tab.stale = false;
}

// Puts a workspace before another, or at the end when before is empty. The result tells whether
// the order changed: with 1, 2, 3, moving 1 before 3 gives 2, 1, 3 and true, while moving 1 before
// 2 lands it where it was and gives false.
bool Workbench::move_workspace(uint32_t id, std::optional<uint32_t> before) {
    auto find = [&](uint32_t w) {
        return std::find_if(workspaces.begin(), workspaces.end(),
                            [&](const Workspace& x) { return x.id == w; });
    };
    auto from = find(id);
    if (from == workspaces.end() || before == id)
        return false;
    if (before && find(*before) == workspaces.end())
        return false;
    size_t at = static_cast<size_t>(from - workspaces.begin());
    Workspace moving = std::move(*from);
    workspaces.erase(from);
    // The target is searched again after the erase, which invalidated the iterators and may have
    // shifted it one place down.
    size_t to =
        before ? static_cast<size_t>(find(*before) - workspaces.begin()) : workspaces.size();
    workspaces.insert(workspaces.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
    return to != at;
}

void Workbench::mark_used(uint32_t id) {
    if (Tab* t = tab(id))
        stamp_used(*t);
}

// Only tabs that have been selected at some time stand in focus_order, so one that never was is
// not found here. Bar-closed tabs are passed over even when stale ones are accepted. 0 means none.
uint32_t Workbench::most_recent_tab_of(uint32_t workspace_id, StaleTabs stale) const {
    const bool accept_stale = stale == StaleTabs::Accept;
    for (auto it = focus_order.rbegin(); it != focus_order.rend(); ++it) {
        const Tab* t = tab(*it);
        if (t && t->workspace == workspace_id && !t->bar_closed && (accept_stale || !t->stale))
            return t->id;
    }
    return 0;
}

// --- tabs ----------------------------------------------------------------------------------------

uint32_t Workbench::insert_tab_at(uint32_t id, std::optional<TabTitle> title,
                                  std::optional<uint32_t> workspace_id, bool pinned, WallTime left,
                                  std::unique_ptr<PaneGroup> group, size_t position) {
    // p counts the pinned tabs at the front, and the requested position is bent to keep them
    // together. With two pinned tabs of five, an unpinned tab asked to go to 0 lands at 2, and a
    // pinned one asked to go to 9 also lands at 2. The caller picks an id not in use and activates
    // the tab itself.
    size_t p = 0;
    while (p < tabs.size() && tabs[p].pinned)
        ++p;
    size_t index = pinned ? std::min(p, position) : std::clamp(position, p, tabs.size());
    Tab t;
    t.id = id;
    t.title = std::move(title);
    t.workspace = workspace_id;
    t.pinned = pinned;
    t.left = left;
    t.idle_deadline = clock_.deadline(kIdleSeconds);
    t.pane_group = std::move(group);
    if (t.pane_group)
        t.pane_group->pinned = pinned;
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(index), std::move(t));
    return id;
}

uint32_t Workbench::insert_tab(std::optional<uint32_t> workspace_id,
                               std::unique_ptr<PaneGroup> group, Preview preview,
                               Placement placement) {
    if (workspace_id)
        if (const Workspace* w = workspace(*workspace_id))
            group->set_directory(w->directory);
    if (preview == Preview::Yes) {
        // A preview replaces the content of the workspace's existing preview tab, which keeps its
        // id and place, so placement has no effect then. Pinned or split tabs, and those with
        // unsaved or saving documents, are not reused, as their content would be lost.
        for (auto& t : tabs) {
            if (!matches(t, workspace_id) || !t.preview || t.pinned || !t.pane_group ||
                t.pane_group->pane_count() != 1 || t.pane_group->has_unsaved_document() ||
                t.pane_group->is_saving())
                continue;
            // Must run before the group is released, while the chats it holds can still be read.
            update_chat_homes();
            t.pane_group->release();
            t.pane_group = std::move(group);
            stamp_used(t);
            uint32_t id = t.id;
            activate_tab(id);
            return id;
        }
    }
    uint32_t id = ++last_tab_id;
    insert_tab_at(id, std::nullopt, workspace_id, false, WallTime::now(), std::move(group),
                  placement == Placement::Top ? 0 : tabs.size());
    if (preview == Preview::Yes) {
        // Leaves one preview tab in the workspace: an earlier one that could not be reused, for
        // example because of unsaved text, becomes an ordinary tab.
        for (auto& t : tabs)
            if (matches(t, workspace_id))
                t.preview = t.id == id;
    }
    activate_tab(id);
    return id;
}

// Takes the tab out together with its focus and sent entries, which name it by id, and hands it to
// the caller, who still has to release its panes. The next selection is only recorded here; no
// group is shown or hidden.
std::optional<Tab> Workbench::take_tab(uint32_t id) {
    auto index = tab_index(id);
    if (!index)
        return std::nullopt;
    Tab removed = std::move(tabs[*index]);
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(*index));
    std::erase(focus_order, id);
    std::erase_if(sent, [&](const SentEntry& e) { return e.tab == id; });
    // After the erase, *index is the place of the tab that stood to the right, so that one is
    // tried first.
    if (active_tab == id)
        active_tab = next_tab_id(removed.workspace, *index);
    return removed;
}

// Looks for a live tab from index to the right, then leftwards from index, and only then for the
// most recently used one, dormant tabs included. Returns 0 when the workspace has none left.
uint32_t Workbench::next_tab_id(std::optional<uint32_t> workspace_id, size_t index) const {
    index = std::min(index, tabs.size());
    auto usable = [&](const Tab& t) {
        return matches(t, workspace_id) && !t.stale && !t.bar_closed;
    };
    for (size_t i = index; i < tabs.size(); ++i)
        if (usable(tabs[i]))
            return tabs[i].id;
    // The decrement sits in the condition, so an index of 0 ends the loop at once and the unsigned
    // counter does not wrap while in use.
    for (size_t i = index; i-- > 0;)
        if (usable(tabs[i]))
            return tabs[i].id;
    for (auto it = focus_order.rbegin(); it != focus_order.rend(); ++it) {
        const Tab* t = tab(*it);
        if (t && matches(*t, workspace_id) && !t->bar_closed)
            return t->id;
    }
    return 0;
}

void Workbench::activate_previous_tab(uint32_t id) {
    // Does nothing unless the given tab is the selected one, so callers need not check that first.
    if (id == 0 || id != active_tab)
        return;
    const Tab* given = tab(id);
    std::optional<uint32_t> w = given ? given->workspace : std::nullopt;
    for (auto it = focus_order.rbegin(); it != focus_order.rend(); ++it) {
        if (*it == id)
            continue;
        const Tab* t = tab(*it);
        if (t && matches(*t, w) && !t->stale && !t->bar_closed) {
            activate_tab(t->id);
            return;
        }
    }
    activate_tab(0);
}

void Workbench::set_active_tab(uint32_t id) {
    if (id == 0) {
        page = Page::Tabs;
        active_tab = 0;
        return;
    }
    Tab* t = tab(id);
    if (!t)
        return;
    page = Page::Tabs;
    active_tab = id;
    t->bar_closed = false;
    // The tab is visible again, so its bar-closed entry goes too; otherwise a later reopen_closed
    // would spend a step on a tab that is already open.
    std::erase_if(closed_tabs, [&](const ClosedTab& e) {
        const auto* bar = std::get_if<closed::BarClosed>(&e);
        return bar && bar->tab == id;
    });
    // Removing the id before appending it keeps each tab in the order once, with the latest at the
    // back.
    std::erase(focus_order, id);
    focus_order.push_back(id);
}

void Workbench::activate_tab(uint32_t id) {
    if (id != 0 && !tab(id))
        return;
    if (active_tab != id) {
        if (Tab* leaving = tab(active_tab)) {
            // A dormant tab that was only looked at keeps its times, so visiting it does not make
            // it count as recently used.
            if (!leaving->stale) {
                leaving->left = WallTime::now();
                leaving->idle_deadline = clock_.deadline(kIdleSeconds);
            }
            if (leaving->pane_group)
                leaving->pane_group->hide();
        }
    }
    set_active_tab(id);
    if (id == 0)
        return;
    Tab& entering = *tab(id);
    // The window follows the tab into its workspace. If that workspace no longer exists, the
    // active one stays and lends its directory to the panes.
    if (entering.workspace) {
        if (workspace(*entering.workspace))
            active_workspace = *entering.workspace;
        Path directory = active_workspace_record().directory;
        if (entering.pane_group)
            entering.pane_group->set_directory(std::move(directory));
    }
    if (!entering.pane_group)
        return;
    PaneGroup& group = *entering.pane_group;
    group.show();
    for (const auto& [pane, item] : group.panes())
        group.item(pane)->set_document_dormant(false);
    group.unseen.erase(group.active_pane());
    // A terminal that comes back means the tab is in use again; a dormant tab without one stays
    // dormant until it is selected.
    if (restore_terminals(entering))
        stamp_used(entering);
}

bool Workbench::restore_terminals(Tab& tab) {
    // The restoring function is supplied from outside and may be unset; then nothing comes back
    // and the result is false.
    return tab.pane_group && restore_archived_terminals &&
           restore_archived_terminals(*tab.pane_group);
}

void Workbench::push_closed_tab(ClosedTab entry) {
    // The oldest entry is at the front and is dropped first when the list is full, while
    // reopen_closed takes from the back.
    if (closed_tabs.size() >= kMaxClosedTabs)
        closed_tabs.pop_front();
    closed_tabs.push_back(std::move(entry));
}

// Records for each open chat the workspace it was last seen in, with one entry per harness and
// session. If s1 was home in workspace 1 and its tab now belongs to 2, the old entry is removed
// and the new one goes to the back. It reads the open panes, so it has to run before a group is
// released. The oldest entries go first at the limit.
void Workbench::update_chat_homes() {
    for (const auto& t : tabs) {
        if (!t.workspace || !t.pane_group)
            continue;
        for (auto& [harness, session] : t.pane_group->chat_sessions()) {
            ChatHome home{harness, session, t.workspace};
            if (!chat_homes.empty() && chat_homes.back() == home)
                continue;
            std::erase_if(chat_homes, [&](const ChatHome& h) {
                return h.harness == harness && h.session == session;
            });
            chat_homes.push_back(std::move(home));
        }
    }
    if (chat_homes.size() > kMaxChatHomes)
        chat_homes.erase(
            chat_homes.begin(),
            chat_homes.begin() + static_cast<std::ptrdiff_t>(chat_homes.size() - kMaxChatHomes));
}

void Workbench::add_sent(SentEntry entry) {
    sent.push_back(std::move(entry));
    if (sent.size() > kMaxSent)
        sent.erase(sent.begin(),
                   sent.begin() + static_cast<std::ptrdiff_t>(sent.size() - kMaxSent));
}

// --- closing and reopening -----------------------------------------------------------------------

bool Workbench::remove_tab(uint32_t id) {
    // A tab in the middle of saving is refused, and the caller learns it from the false result.
    if (const Tab* t = tab(id); t && t->pane_group && t->pane_group->is_saving())
        return false;
    update_chat_homes();
    auto index = tab_index(id);
    if (!index)
        return false;
    const Tab& t = tabs[*index];
    // The state is copied out before take_tab erases the tab that t refers to.
    TabState state = tab_state(t);
    bool has_chat_session = false;
    bool has_other = false;
    for (const auto& [pane, content] : state.pane_group.panes) {
        if (const auto* chat = std::get_if<app_state::ChatState>(&content))
            has_chat_session = has_chat_session || chat->session.has_value();
        else
            has_other = true;
    }
    // One chat with a session sends the whole tab, other panes included, to closed_chats. Without
    // one, any pane that is not a chat makes it a plain closed tab that remembers its position. A
    // tab holding only chats without sessions leaves nothing to reopen.
    if (has_chat_session) {
        state.left = WallTime::now();
        closed_chats.insert(
            closed_chats.begin(),
            ClosedChat{display_title(t), std::make_shared<TabState>(std::move(state)), id});
        // Only the id is kept here; the content stays in closed_chats, where it can also be
        // restored directly.
        push_closed_tab(closed::Chat{id});
    } else if (has_other) {
        push_closed_tab(closed::Tab{std::move(state), *index, id});
    }
    std::optional<Tab> removed = take_tab(id);
    if (!removed)
        zephrin::panic(texts::kTabExists);
    if (removed->pane_group)
        removed->pane_group->release();
    // take_tab looks only among tabs that also have no workspace. When none is left, the choice
    // goes to the active workspace, dormant tabs included.
    if (active_tab == 0 && !removed->workspace)
        set_active_tab(most_recent_tab_of(active_workspace, StaleTabs::Accept));
    return true;
}

// Compares the chats of a closed tab with those open now, prunes state accordingly and returns the
// tab and pane where one of them is open. The caller's state is changed even though the window is
// not.
std::optional<std::pair<uint32_t, uint32_t>> Workbench::recover_closed_chat(TabState& state) const {
    std::vector<std::pair<app_state::Harness, std::string>> open;
    std::vector<std::tuple<app_state::Harness, std::string, uint32_t, uint32_t>> where;
    for (const auto& t : tabs) {
        if (!t.pane_group)
            continue;
        for (const auto& [pane, item] : t.pane_group->panes()) {
            if (auto s = item.chat_session()) {
                open.push_back(*s);
                where.emplace_back(s->first, s->second, t.id, pane);
            }
        }
    }
    // Which of the state's chats are open, and where; the state's active pane wins.
    std::optional<std::pair<uint32_t, uint32_t>> found;
    for (const auto& [pane, content] : state.pane_group.panes) {
        const auto* chat = std::get_if<app_state::ChatState>(&content);
        if (!chat || !chat->session)
            continue;
        for (const auto& [h, s, tab_id, open_pane] : where) {
            if (h != chat->harness || s != *chat->session)
                continue;
            // The first match stands unless the state's active pane matches too. With panes 1 and
            // 2 both open elsewhere and 2 active, the place of 2 replaces that of 1.
            if (!found || pane == state.pane_group.layout.active)
                found = std::make_pair(tab_id, open_pane);
        }
    }
    app_state::ClosedChatState wrapper{{}, std::move(state)};
    app_state::prune_closed_chat(open, wrapper);
    state = std::move(wrapper.tab);
    return found;
}

std::optional<uint32_t> Workbench::restore_closed_chat(uint32_t id) {
    auto it = std::find_if(closed_chats.begin(), closed_chats.end(),
                           [&](const ClosedChat& c) { return c.tab == id; });
    if (it == closed_chats.end())
        return std::nullopt;
    std::shared_ptr<TabState> shared = std::move(it->state);
    closed_chats.erase(it);
    // The content is moved out only if this was the last holder; otherwise it is copied, so that
    // the other holders keep theirs intact.
    TabState state = shared.use_count() == 1 ? std::move(*shared) : *shared;
    auto open = recover_closed_chat(state);
    if (!state.pane_group.panes.empty()) {
        auto group = std::make_unique<PaneGroup>(state.pane_group);
        std::optional<uint32_t> w;
        if (state.workspace && workspace(*state.workspace)) {
            w = state.workspace;
            group->set_directory(workspace(*w)->directory);
        } else {
            // The old workspace is gone, so the tab joins the active one, and activate_tab below
            // gives the group its directory.
            w = active_workspace;
        }
        insert_tab_at(id, state.title, w, state.pinned, state.left, std::move(group), tabs.size());
        Tab& t = *tab(id);
        // The tab comes back dormant and already due. Activating it makes it live only if an
        // archived terminal is restored with it.
        t.stale = true;
        t.idle_deadline = clock_.deadline(0);
        activate_tab(id);
        return id;
    }
    // Nothing was left to rebuild because the chat is open already, so its pane is selected
    // instead. The returned id can then differ from the one asked for.
    if (open) {
        Tab* t = tab(open->first);
        if (!t)
            return std::nullopt;
        t->pane_group->activate_pane(open->second);
        stamp_used(*t);
        activate_tab(t->id);
        return t->id;
    }
    return std::nullopt;
}

std::optional<uint32_t> Workbench::reopen_closed() {
    if (closed_tabs.empty())
        return std::nullopt;
    // The entry is taken out before anything is activated, because set_active_tab edits
    // closed_tabs too. It is used up even when nothing can be reopened.
    ClosedTab entry = std::move(closed_tabs.back());
    closed_tabs.pop_back();
    if (auto* bar = std::get_if<closed::BarClosed>(&entry)) {
        if (!tab(bar->tab))
            return std::nullopt;
        activate_tab(bar->tab);
        return bar->tab;
    }
    if (auto* chat = std::get_if<closed::Chat>(&entry))
        return restore_closed_chat(chat->tab);
    if (auto* t = std::get_if<closed::Tab>(&entry)) {
        // The closed tab gets its old id back, so a tab that already has that id rules it out.
        if (tab(t->tab))
            return std::nullopt;
        auto group = std::make_unique<PaneGroup>(t->state.pane_group);
        std::optional<uint32_t> w = t->state.workspace;
        if (w && !workspace(*w))
            w = active_workspace;
        insert_tab_at(t->tab, t->state.title, w, t->state.pinned, t->state.left, std::move(group),
                      t->position);
        activate_tab(t->tab);
        return t->tab;
    }
    auto& pane = std::get<closed::Pane>(entry);
    Tab* target = tab(pane.tab);
    if (!target) {
        // Its tab is gone: the pane comes back as a tab of its own.
        auto group = std::make_unique<PaneGroup>(
            PaneGroup::new_single(pane.directory, std::move(pane.content)));
        return insert_tab(active_workspace, std::move(group), Preview::No, Placement::Bottom);
    }
    target->pane_group->restore_closed_pane(std::move(pane));
    activate_tab(target->id);
    return target->id;
}

void Workbench::close_tab_in_bar(uint32_t id) {
    Tab* t = tab(id);
    if (!t || t->bar_closed)
        return;
    // Set before the next tab is chosen, so that next_tab_id, which starts at this tab's own
    // index, passes it over. The tab itself stays in the list.
    t->bar_closed = true;
    t->preview = false;
    // What the tab runs stays, but not its web pages: they stop, and load again if it comes back.
    if (t->pane_group)
        t->pane_group->unload_pages();
    push_closed_tab(closed::BarClosed{id});
    if (active_tab == id) {
        auto index = *tab_index(id);
        activate_tab(next_tab_id(t->workspace, index));
    }
}

// --- moving and pinning --------------------------------------------------------------------------

bool Workbench::move_tab(uint32_t id, TabDestination to) {
    auto index = tab_index(id);
    if (!index)
        return false;
    bool was_active = active_tab == id;
    if (const auto* ws = std::get_if<destination::Workspace>(&to)) {
        if (!workspace(ws->id))
            return false;
        Tab& t = tabs[*index];
        t.workspace = ws->id;
        t.preview = false;
        stamp_used(t);
    } else if (const auto* beside = std::get_if<destination::BesideTab>(&to)) {
        auto target_index = tab_index(beside->tab);
        if (!target_index || beside->tab == id)
            return false;
        Tab moving = std::move(tabs[*index]);
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(*index));
        moving.preview = false;
        // Taking the tab out shifts a target that stood behind it down by one.
        const Tab& target = tabs[*index < *target_index ? *target_index - 1 : *target_index];
        // Beside a dormant tab an unpinned one becomes dormant as well and takes over its times,
        // so both age alike. A pinned tab stays live.
        bool inactive = target.stale && !moving.pinned;
        if (inactive) {
            moving.stale = true;
            moving.left = target.left;
            moving.idle_deadline = target.idle_deadline;
        }
        moving.workspace = target.workspace;
        // The position is worked out in the old numbering and then corrected for the gap. In A B C
        // D, moving A after C gives 2 + 1 = 3, less 1 is 2, and the list becomes B C A D.
        size_t new_index = *target_index + (beside->after ? 1 : 0);
        if (*index < new_index)
            new_index -= 1;
        size_t p = 0;
        while (p < tabs.size() && tabs[p].pinned)
            ++p;
        new_index = moving.pinned ? std::min(new_index, p) : std::max(new_index, p);
        new_index = std::min(new_index, tabs.size());
        if (!inactive)
            stamp_used(moving);
        tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(new_index), std::move(moving));
    } else {
        Tab moving = std::move(tabs[*index]);
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(*index));
        moving.preview = false;
        moving.pinned = false;
        moving.stale = true;
        moving.left = WallTime::now();
        moving.idle_deadline = clock_.deadline(0);
        // Goes in front of the workspace's first dormant tab, so the latest one put away comes
        // first, or to the end if there is none.
        auto first_inactive = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) {
            return t.stale && t.workspace == moving.workspace;
        });
        if (moving.pane_group)
            moving.pane_group->pinned = false;
        tabs.insert(first_inactive, std::move(moving));
    }
    Tab& t = *tab(id);
    if (!t.stale)
        restore_terminals(t);
    if (t.stale && t.pane_group && t.pane_group->has_live_terminal()) {
        // The terminals go to the archive with the next sweep, which is due at once; until
        // they are there the tab stays live.
        t.stale = false;
        next_terminal_sweep = clock_.deadline(0);
    }
    if (t.workspace)
        if (const Workspace* w = workspace(*t.workspace))
            t.pane_group->set_directory(w->directory);
    // A selected tab that has become dormant is left if it has a document or if all its terminals
    // are archived. has_terminal is needed because all_archived stays true for a tab without
    // terminals. A tab with only chats can stay selected.
    if (t.stale && t.pane_group) {
        bool has_document = false;
        bool has_terminal = false;
        bool all_archived = true;
        for (const auto& [pane, item] : t.pane_group->panes()) {
            has_document = has_document || item.kind() == app_state::PaneKind::Document;
            if (item.kind() == app_state::PaneKind::Terminal) {
                has_terminal = true;
                all_archived = all_archived && item.archive_row().has_value();
            }
        }
        if (has_document || (has_terminal && all_archived))
            activate_previous_tab(id);
    }
    const Tab& now = *tab(id);
    // The window does not follow a selected tab into another workspace; it stays and selects the
    // most recent tab there.
    if (was_active && active_tab == id && now.workspace && *now.workspace != active_workspace)
        activate_tab(most_recent_tab_of(active_workspace, StaleTabs::Accept));
    return true;
}

// Unlike move_tab alone, this also steps off a selected tab that has only chats.
bool Workbench::move_to_inactive(uint32_t id) {
    if (!move_tab(id, destination::Inactive{}))
        return false;
    // A tab whose terminals the next sweep archives is still live, and leaving a live tab gives
    // it a fresh idle time; the sweep would then pass it by for hours.
    const Tab& moved = *tab(id);
    const WallTime left = moved.left;
    const AwakeTime due = moved.idle_deadline;
    activate_previous_tab(id);
    Tab& t = *tab(id);
    t.left = left;
    t.idle_deadline = due;
    return true;
}

void Workbench::set_tab_pinned(uint32_t id, bool pinned) {
    auto index = tab_index(id);
    if (!index)
        return;
    Tab t = std::move(tabs[*index]);
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(*index));
    t.pinned = pinned;
    if (t.pane_group)
        t.pane_group->pinned = pinned;
    t.preview = false;
    // A pinned tab is never dormant: what it archived comes back now.
    if (pinned)
        restore_terminals(t);
    stamp_used(t);
    // The tab is already out of the list, so p counts the other pinned ones, and the same place
    // serves both ways: a newly pinned tab becomes the last pinned one, and an unpinned tab the
    // first of the rest.
    size_t p = 0;
    while (p < tabs.size() && tabs[p].pinned)
        ++p;
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(p), std::move(t));
}

// --- workspaces ----------------------------------------------------------------------------------

namespace {

// Folder names are bytes; a name is text, so bytes that are not UTF-8 become U+FFFD.
std::optional<std::string> last_component(const Path& directory) {
    Path name = directory.filename();
    if (name.empty())
        name = directory.parent_path().filename();  // a trailing slash
    std::string text = name.string();
    // The root and the dot names give no usable name; directory_name then shows the whole path
    // instead.
    if (text.empty() || text == "." || text == ".." || text == "/")
        return std::nullopt;
    return diagnostics::utf8_lossy(text);
}

std::string directory_name(const Path& directory) {
    return last_component(directory).value_or(diagnostics::utf8_lossy(directory.native()));
}

}  // namespace

Workspace Workbench::new_workspace(uint32_t id, Path directory) {
    Workspace w;
    w.id = id;
    // The name has to be read before the next line moves the directory away.
    w.name = directory_name(directory);
    w.directory = std::move(directory);
    w.icon = 0;
    return w;
}

uint32_t Workbench::create_workspace(Path folder, std::optional<uint64_t> icon, std::string name,
                                     std::optional<uint32_t> color) {
    // Activating the new workspace selects no tab, since it has none yet, and the tab selected
    // before is left in the usual way. An empty name keeps the one taken from the folder.
    uint32_t id = ++last_workspace_id;
    workspaces.push_back(new_workspace(id, std::move(folder)));
    if (!name.empty())
        workspaces.back().name = std::move(name);
    set_workspace_appearance(id, icon, color);
    activate_workspace(id);
    return id;
}

void Workbench::refolder_workspace(uint32_t id, Path folder) {
    Workspace* w = workspace(id);
    if (!w)
        return;
    // The name follows the folder only while it still equals the old folder's name, so this test
    // comes before the directory changes. Going from /w/one to /w/two, "one" becomes "two", but a
    // workspace called "Third" keeps its name.
    if (last_component(w->directory) == std::optional<std::string>(w->name))
        w->name = directory_name(folder);
    w->directory = folder;
    w->file_tree_directory.reset();
    for (auto& t : tabs)
        if (t.workspace == id && t.pane_group)
            t.pane_group->set_directory(folder);
}

void Workbench::set_workspace_appearance(uint32_t id, std::optional<uint64_t> icon,
                                         std::optional<uint32_t> color) {
    Workspace* w = workspace(id);
    // An icon above the limit rejects the whole call, colour included. An empty icon is accepted
    // and clears the current one.
    if (!w || (icon && *icon > kMaxWorkspaceIcon))
        return;
    w->icon = icon;
    w->color = color;
}

void Workbench::activate_workspace(uint32_t id) {
    if (!workspace(id))
        return;
    // Set here because a workspace without tabs leads to activate_tab(0), which returns before it
    // would set the active workspace.
    active_workspace = id;
    activate_tab(most_recent_tab_of(id, StaleTabs::Accept));
}

void Workbench::rename_workspace(uint32_t id, const std::optional<std::string>& text) {
    Workspace* w = workspace(id);
    // An absent or empty text leaves the name alone, so a workspace cannot lose its name here.
    if (w && text && !text->empty())
        w->name = *text;
}

void Workbench::rename_tab(uint32_t id, const std::optional<std::string>& text) {
    if (!text)
        return;
    Tab* t = tab(id);
    if (!t)
        return;
    t->preview = false;
    // An absent text changes nothing, but an empty one removes the title, and display_title goes
    // back to deriving it from the pane or folder.
    if (text->empty())
        t->title.reset();
    else
        t->title = ManualTitle{*text};
}

void Workbench::show_page(Page p) {
    // Comes first because deselecting the tab also sets the page back to Tabs, which would undo
    // the assignment below.
    activate_tab(0);
    page = p;
}

}  // namespace zephrin::workbench
