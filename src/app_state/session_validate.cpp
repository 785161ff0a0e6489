// The consistency rules a session must meet before it is stored or restored: the first rule broken
// rejects the whole session with its fixed message. A session read at start-up is mended first
// (`repair`), so a damaged record costs only itself.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "app_state/session_state.h"
#include "app_state/texts.h"
#include "base/database_file.h"

namespace zephrin::app_state {
namespace {

// Checks a session against its rules, mends a damaged one, and keeps the references inside it
// intact when tabs or panes are taken out. validate() and leave_out_refused_tabs() both judge a
// tab through pane_group_is_valid(), which walks the split tree with validate_layout_node() and
// then tests what each pane holds, so checking and mending agree on layouts. Tabs are referred to
// by position, so they are dropped through remove_tabs(), which renumbers those positions;
// workspaces are referred to by id. repair() goes from tabs to workspaces to the references
// between them, because each step relies on the one before. prune_closed_chat() works on a single
// closed entry, taking panes out of its tree and its list together.
constexpr size_t kMaxPanes = 128;
// Counted from 0 at the root, so a node at depth 64 still passes and one at depth 65 is refused.
// It also bounds the recursion in validate_layout_node().
constexpr uint32_t kMaxDepth = 64;
constexpr size_t kMaxChatHomes = 4096;

Error fail(std::string_view message) {
    return Error(std::string(message));
}

// Looks at the text alone and never at the disk, so a folder that no longer exists still passes.
bool is_absolute(const Path& p) {
    return !p.native().empty() && p.native().front() == '/';
}

// Not empty, no root, no leading "." and no ".." segment (repeated separators and inner "."
// segments are skipped, as a path reader does).
bool is_plain_relative(const Path& p) {
    if (p.native().empty() || p.native().front() == '/')
        return false;
    auto parts = detail::split_path(p.native());
    if (parts.parts.empty())
        return false;
    for (size_t i = 0; i < parts.parts.size(); ++i) {
        if (parts.parts[i] == "..")
            return false;
        if (parts.parts[i] == "." && i == 0)
            return false;
    }
    return true;
}

// Both ends are included: a font size of exactly 8 or 40 passes. NaN and infinities are refused.
bool is_finite_in(float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

bool is_hex(std::string_view s) {
    // The cast matters because isxdigit is undefined for negative values, which a plain char can
    // hold for bytes above 127. An empty text would pass here; the caller has already fixed the
    // length at 32.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_hyphenated_uuid(std::string_view s) {
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < 36; ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    return true;
}

// The text forms of RFC 4122: 32 hex digits, hyphenated, hyphenated in braces, or its URN form.
bool is_uuid_text(std::string_view s) {
    if (s.size() == 32)
        return is_hex(s);
    if (s.size() == 36)
        return is_hyphenated_uuid(s);
    // 38 is the 36 hyphenated characters plus two braces, and 45 below is the same 36 after a
    // 9-character prefix. The prefix is compared exactly, so its letters must be lower case, while
    // the hex digits may be either case.
    if (s.size() == 38)
        return s.front() == '{' && s.back() == '}' && is_hyphenated_uuid(s.substr(1, 36));
    constexpr std::string_view kUrn = "urn:uuid:";
    if (s.size() == 45 && s.substr(0, 9) == kUrn)
        return is_hyphenated_uuid(s.substr(9));
    return false;
}

// Walks from the front and stops at the first thing that is not white space, so " a " is refused
// as blank at the "a". An empty name counts as blank.
bool is_blank(const std::string& name) {
    // Unicode white space: ASCII white space, NEL, NBSP and the U+2000 block's spaces, trimmed
    // from both ends. A name that is only white space is blank.
    size_t i = 0;
    const size_t n = name.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            ++i;
            continue;
        }
        std::string_view rest(name.data() + i, n - i);
        static constexpr std::string_view kSpaces[] = {
            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
            "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
            "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
            "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
        bool matched = false;
        for (auto sp : kSpaces) {
            // A match must cover a whole multi-byte sequence and moves on by that sequence's
            // length, so the next round starts at a character boundary. substr shortens itself
            // near the end of the name, so a cut-off sequence simply fails to match.
            if (rest.substr(0, sp.size()) == sp) {
                i += sp.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

// Judges what one pane holds, by its kind. Each std::get relies on pane_kind() naming the
// alternative that is really stored; a mismatch would throw std::bad_variant_access.
bool content_is_valid(const PaneItemState& item) {
    switch (pane_kind(item)) {
        case PaneKind::Terminal: {
            const auto& t = std::get<TerminalState>(item);
            return is_absolute(t.directory) && is_finite_in(t.font_size, 8, 40);
        }
        case PaneKind::Document: {
            const auto& d = std::get<DocumentState>(item);
            return is_absolute(d.root) && (!d.path || is_absolute(*d.path));
        }
        case PaneKind::GitDiff: {
            const auto& d = std::get<DiffRequest>(item);
            return is_absolute(d.root) && is_plain_relative(d.path);
        }
        case PaneKind::Archived: {
            const auto& m = std::get<Member>(item);
            return is_absolute(m.archive) && is_plain_relative(m.path);
        }
        case PaneKind::Files:
            return is_absolute(std::get<FilesState>(item).folder);
        case PaneKind::Web: {
            const auto& b = std::get<BrowserState>(item);
            // active is a position in tabs, so with three tabs only 0, 1 and 2 pass. A tab without
            // an address is accepted; one with an address may use at most 8192 bytes.
            if (b.tabs.empty() || b.active >= b.tabs.size())
                return false;
            return std::all_of(b.tabs.begin(), b.tabs.end(),
                               [](const SavedTab& t) { return !t.url || t.url->size() <= 8192; });
        }
        case PaneKind::Simulator: {
            const auto& d = std::get<SimulatorDevice>(item);
            return !d.udid.empty() && d.udid.size() <= 64 &&
                   (!d.device_type || is_absolute(*d.device_type));
        }
        case PaneKind::Chat: {
            const auto& c = std::get<ChatState>(item);
            // A missing machine or session is accepted, but a session that is present must not be
            // empty.
            return (!c.machine || is_uuid_text(*c.machine)) && is_absolute(c.directory) &&
                   (!c.session || (!c.session->empty() && c.session->size() <= 8191));
        }
        case PaneKind::Search:
            return is_absolute(std::get<SearchState>(item).root);
    }
    // Reached only for a kind the switch does not list, so a new kind is refused until it gets its
    // own case.
    return false;
}

// Follows the first child of each split down to a pane. The result refers into the given tree, so
// it is valid only as long as that tree is neither changed nor destroyed.
const LayoutNode& first_pane(const LayoutNode& node) {
    const LayoutNode* n = &node;
    while (const auto* split = std::get_if<SplitNode>(&n->node))
        n = &*split->first;
    return *n;
}

}  // namespace

// Visits the tree depth first and adds each accepted id to the caller's lists, which must start
// empty. Pane ids and split ids are compared only within their own list. After a false result the
// lists hold just the ids met so far and should not be used.
bool validate_layout_node(const LayoutNode& node, uint32_t depth, std::vector<uint32_t>& pane_ids,
                          std::vector<uint32_t>& split_ids) {
    if (depth > kMaxDepth)
        return false;
    if (const auto* pane = std::get_if<PaneNode>(&node.node)) {
        if (pane->id == 0 ||
            std::find(pane_ids.begin(), pane_ids.end(), pane->id) != pane_ids.end())
            return false;
        pane_ids.push_back(pane->id);
        return true;
    }
    const auto& split = std::get<SplitNode>(node.node);
    if (split.id == 0 || std::find(split_ids.begin(), split_ids.end(), split.id) != split_ids.end())
        return false;
    if (!is_finite_in(split.ratio, 0, 1))
        return false;
    split_ids.push_back(split.id);
    // A tree deeper than 64 fails before it gets long enough for the linear id lookups to matter;
    // the pane count limit is checked by the caller.
    return validate_layout_node(*split.first, depth + 1, pane_ids, split_ids) &&
           validate_layout_node(*split.second, depth + 1, pane_ids, split_ids);
}

// A group without a tree is valid as long as it has no panes either; callers that need at least
// one pane test for that themselves.
bool pane_group_is_valid(const PaneGroupState& group) {
    if (!is_absolute(group.directory))
        return false;
    std::vector<uint32_t> tree_panes;
    if (group.layout.root) {
        std::vector<uint32_t> splits;
        if (!validate_layout_node(*group.layout.root, 0, tree_panes, splits))
            return false;
        if (tree_panes.size() > kMaxPanes)
            return false;
        // The active pane must be a leaf of the tree. This is tested only when there is a tree,
        // since an empty group has nothing to point at.
        if (std::find(tree_panes.begin(), tree_panes.end(), group.layout.active) ==
            tree_panes.end())
            return false;
        // next_id must lie above every id in use, for panes and splits alike: with panes 1 and 2
        // under split 3 it has to be at least 4.
        for (uint32_t id : tree_panes)
            if (id >= group.layout.next_id)
                return false;
        for (uint32_t id : splits)
            if (id >= group.layout.next_id)
                return false;
    }
    if (group.panes.size() != tree_panes.size())
        return false;
    std::vector<uint32_t> ids;
    ids.reserve(group.panes.size());
    for (const auto& [id, item] : group.panes)
        ids.push_back(id);
    // Sorting both lists compares them as sets whatever their order, so a tree of 1, 3 matches
    // panes stored as 3, 1. Tree ids are already unique, so a pane stored twice, as in 1, 1,
    // cannot match.
    std::sort(ids.begin(), ids.end());
    std::sort(tree_panes.begin(), tree_panes.end());
    if (ids != tree_panes)
        return false;
    for (const auto& [id, item] : group.panes)
        if (!content_is_valid(item))
            return false;
    return true;
}

Result<void> SessionState::validate() const {
    std::unordered_set<uint32_t> ids;
    // insert reports false for an id already present, which catches duplicates while filling the
    // set that the later tests look ids up in.
    for (const auto& w : workspaces)
        if (!ids.insert(w.id).second)
            return fail(texts::kInvalidWorkspaces);
    if (workspaces.empty() || !ids.count(active_workspace))
        return fail(texts::kInvalidWorkspaces);

    for (const auto& w : workspaces) {
        if (w.id == 0 || (w.icon && *w.icon > 16) || is_blank(w.name) ||
            !is_absolute(w.directory) ||
            (w.file_tree_directory && !is_absolute(*w.file_tree_directory)))
            return fail(texts::kInvalidWorkspaceMetadata);
    }
    for (const auto& t : tabs)
        if (t.workspace && !ids.count(*t.workspace))
            return fail(texts::kUnknownWorkspace);
    for (const auto& w : workspaces) {
        if (!w.selected_tab)
            continue;
        // The range test must come first, as it guards the indexing. A tab without a workspace
        // compares unequal to any id, so a workspace cannot select it.
        if (*w.selected_tab >= tabs.size() || tabs[*w.selected_tab].workspace != w.id)
            return fail(texts::kInvalidWorkspaceSelectedTab);
    }
    if (active) {
        if (*active >= tabs.size())
            return fail(texts::kInvalidSelectedTab);
        const auto& t = tabs[*active];
        // Unlike a workspace's selected tab, the active tab may belong to no workspace at all.
        if (t.workspace && *t.workspace != active_workspace)
            return fail(texts::kInvalidSelectedTab);
    }
    // The position may be any finite number, negative ones included; only the size has limits.
    if (!std::isfinite(window.x) || !std::isfinite(window.y) ||
        !is_finite_in(window.width, 320, 20000) || !is_finite_in(window.height, 240, 20000))
        return fail(texts::kInvalidWindowSize);
    for (const auto& t : tabs)
        if (!pane_group_is_valid(t.pane_group) || t.pane_group.panes.empty())
            return fail(texts::kInvalidPaneLayout);
    // A closed chat may have an empty pane group, where an open tab may not.
    for (const auto& c : closed_chats) {
        if ((c.tab.workspace && !ids.count(*c.tab.workspace)) ||
            !pane_group_is_valid(c.tab.pane_group))
            return fail(texts::kInvalidClosedChat);
    }
    if (chat_homes.size() > kMaxChatHomes)
        return fail(texts::kTooManyChatHomes);
    return ok();
}

// Builds a new tree without the given pane and leaves the old one untouched; nullopt means nothing
// remains. A split that loses one side is replaced by its other side, so its own id and ratio
// disappear: removing pane 1 from split 3 of panes 1 and 2 leaves just pane 2. An unknown pane id
// gives an equal copy.
std::optional<LayoutNode> layout_remove_pane(const LayoutNode& root, uint32_t pane) {
    if (const auto* p = std::get_if<PaneNode>(&root.node)) {
        if (p->id == pane)
            return std::nullopt;
        return root;
    }
    const auto& split = std::get<SplitNode>(root.node);
    auto first = layout_remove_pane(*split.first, pane);
    auto second = layout_remove_pane(*split.second, pane);
    if (!first && !second)
        return std::nullopt;
    if (!first)
        return second;
    if (!second)
        return first;
    return LayoutNode{
        SplitNode{split.id, split.axis, split.ratio, std::move(*first), std::move(*second)}};
}

// Takes out of a closed entry the chats whose harness and session both match one in open. Chats
// without a session and panes of other kinds stay. Returns false when no pane is left.
bool prune_closed_chat(const std::vector<std::pair<Harness, std::string>>& open,
                       ClosedChatState& closed) {
    TabState& tab = closed.tab;
    PaneGroupState& group = tab.pane_group;
    std::vector<std::pair<uint32_t, PaneItemState>> kept;
    for (auto& entry : group.panes) {
        const auto* chat = std::get_if<ChatState>(&entry.second);
        bool remove = chat && chat->session &&
                      std::find(open.begin(), open.end(),
                                std::make_pair(chat->harness, *chat->session)) != open.end();
        if (!remove) {
            kept.push_back(std::move(entry));
            continue;
        }
        uint32_t id = entry.first;
        if (group.layout.root)
            group.layout.root = layout_remove_pane(*group.layout.root, id);
        // The active pane was just removed, so the first remaining one takes over, keeping active
        // a leaf of the tree as pane_group_is_valid() demands.
        if (group.layout.root && group.layout.active == id)
            group.layout.active = std::get<PaneNode>(first_pane(*group.layout.root).node).id;
        // Only a title tied to the removed pane is cleared; any other title still applies.
        if (tab.title) {
            if (const auto* agent = std::get_if<AgentTitle>(&*tab.title);
                agent && agent->pane == id)
                tab.title.reset();
        }
    }
    // Must come before unseen is filtered, because that filter looks ids up in group.panes, whose
    // kept entries have been moved out until now.
    group.panes = std::move(kept);
    std::vector<uint32_t> unseen;
    for (uint32_t id : group.unseen) {
        if (std::any_of(group.panes.begin(), group.panes.end(),
                        [&](const auto& e) { return e.first == id; }))
            unseen.push_back(id);
    }
    group.unseen = std::move(unseen);
    return !group.panes.empty();
}

}  // namespace zephrin::app_state

namespace zephrin::app_state {

// Drops the tabs marked false and renumbers what points at them; tabs beyond the end of keep stay.
// With keep = true, false, true, moved becomes 0, none, 1: an active position of 2 turns into 1,
// and a position of 1 is cleared.
void SessionState::remove_tabs(const std::vector<bool>& keep) {
    std::vector<std::optional<uint64_t>> moved(tabs.size());
    uint64_t next = 0;
    for (size_t i = 0; i < tabs.size(); ++i)
        if (i >= keep.size() || keep[i])
            moved[i] = next++;
    if (next == tabs.size())
        return;
    std::vector<TabState> kept;
    kept.reserve(next);
    for (size_t i = 0; i < tabs.size(); ++i)
        if (moved[i])
            kept.push_back(std::move(tabs[i]));
    tabs = std::move(kept);
    // Compares with moved.size(), the old tab count, since tabs has already shrunk and the
    // positions still use the old numbering.
    auto follow = [&](std::optional<uint64_t>& position) {
        if (position)
            position = *position < moved.size() ? moved[*position] : std::nullopt;
    };
    follow(active);
    for (auto& w : workspaces)
        follow(w.selected_tab);
    std::vector<SentState> kept_sent;
    for (auto& entry : sent) {
        // Entries of a dropped tab go with it, as they would otherwise attach to whichever tab
        // takes over its position.
        if (entry.tab < moved.size() && moved[entry.tab]) {
            entry.tab = *moved[entry.tab];
            kept_sent.push_back(std::move(entry));
        }
    }
    sent = std::move(kept_sent);
}

// Tabs are only marked in the loop and removed afterwards, so the numbers in the notes are the
// positions the tabs had on entry.
std::vector<std::string> SessionState::leave_out_refused_tabs() {
    std::vector<std::string> notes;
    std::vector<bool> keep(tabs.size(), true);
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (pane_group_is_valid(tabs[i].pane_group) && !tabs[i].pane_group.panes.empty())
            continue;
        keep[i] = false;
        // An empty tab without a folder stands for one that could not be read; that was told.
        if (tabs[i].pane_group.panes.empty() && tabs[i].pane_group.directory.empty())
            continue;
        notes.push_back(std::string(texts::kLeftOutTab) + std::to_string(i) + ": " +
                        std::string(texts::kInvalidPaneLayout));
    }
    remove_tabs(keep);
    // The counter lives outside the predicate and is captured by reference, so copies of the
    // predicate share one count.
    size_t index = 0;
    std::erase_if(closed_chats, [&](const ClosedChatState& c) {
        size_t i = index++;
        if (pane_group_is_valid(c.tab.pane_group))
            return false;
        notes.push_back(std::string(texts::kLeftOutClosedChat) + std::to_string(i) + ": " +
                        std::string(texts::kInvalidPaneLayout));
        return true;
    });
    return notes;
}

// Changes the session in place and adds one note for each thing dropped or reset. Tabs go first,
// so tab positions in the notes written further down are those after the removal.
void SessionState::repair(std::vector<std::string>& notes) {
    auto line = [&](std::string_view prefix, std::string_view what, std::string_view why) {
        notes.push_back(std::string(prefix) + std::string(what) + ": " + std::string(why));
    };
    for (auto& n : leave_out_refused_tabs())
        notes.push_back(std::move(n));

    // Workspaces: one without a usable id or folder is left out; the rest keep what is usable.
    std::unordered_set<uint32_t> ids;
    size_t index = 0;
    std::erase_if(workspaces, [&](const Workspace& w) {
        size_t i = index++;
        // The id is inserted last, so a workspace refused for its folder does not claim it. If two
        // share id 5 and the first has a relative folder, the second is kept; if both are usable,
        // the first wins.
        if (w.id != 0 && is_absolute(w.directory) && ids.insert(w.id).second)
            return false;
        line(texts::kLeftOutWorkspace, std::to_string(i), texts::kInvalidWorkspaceMetadata);
        return true;
    });
    for (size_t i = 0; i < workspaces.size(); ++i) {
        Workspace& w = workspaces[i];
        bool changed = false;
        if (w.icon && *w.icon > 16) {
            w.icon.reset();
            changed = true;
        }
        if (is_blank(w.name)) {
            // The name is rebuilt from the folder's last part, or from the whole folder text when
            // there is no last part.
            auto last = w.directory.filename().string();
            w.name = last.empty() ? w.directory.string() : last;
            changed = true;
        }
        if (w.file_tree_directory && !is_absolute(*w.file_tree_directory)) {
            w.file_tree_directory.reset();
            changed = true;
        }
        if (changed)
            line(texts::kResetSaved, "workspace " + std::to_string(i),
                 texts::kInvalidWorkspaceMetadata);
    }
    // No workspace is made up here, and validate() refuses a session that has none.
    if (workspaces.empty()) {
        active_workspace = 0;
    } else if (!ids.count(active_workspace)) {
        line(texts::kResetSaved, "active_workspace", texts::kInvalidWorkspaces);
        active_workspace = workspaces.front().id;
    }
    // A tab of a workspace that is gone joins the active one rather than being lost.
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto& t = tabs[i];
        if (t.workspace && !ids.count(*t.workspace)) {
            line(texts::kResetSaved, "tab " + std::to_string(i) + " workspace",
                 texts::kUnknownWorkspace);
            // Needs active_workspace to be settled already, or the tab could be handed to another
            // workspace that is gone. With no workspaces left, the tab belongs to none.
            t.workspace =
                workspaces.empty() ? std::nullopt : std::optional<uint32_t>(active_workspace);
        }
    }
    // Runs after tabs have changed workspace, so the ownership compared here is the final one.
    for (auto& w : workspaces) {
        if (w.selected_tab &&
            (*w.selected_tab >= tabs.size() || tabs[*w.selected_tab].workspace != w.id)) {
            line(texts::kResetSaved, "selected tab of workspace " + std::to_string(w.id),
                 texts::kInvalidWorkspaceSelectedTab);
            w.selected_tab.reset();
        }
    }
    // active_workspace may have been replaced above, which can leave the active tab in a workspace
    // that is no longer the active one.
    if (active && (*active >= tabs.size() ||
                   (tabs[*active].workspace && *tabs[*active].workspace != active_workspace))) {
        line(texts::kResetSaved, "active", texts::kInvalidSelectedTab);
        active.reset();
    }
    if (!std::isfinite(window.x) || !std::isfinite(window.y) ||
        !is_finite_in(window.width, 320, 20000) || !is_finite_in(window.height, 240, 20000)) {
        line(texts::kResetSaved, "window", texts::kInvalidWindowSize);
        // One bad number resets the whole window, position and size together.
        window = WindowState{};
    }
    index = 0;
    // A closed chat whose workspace is gone is dropped, where an open tab would be moved. Layouts
    // were dealt with at the start, so only the workspace is tested here.
    std::erase_if(closed_chats, [&](const ClosedChatState& c) {
        size_t i = index++;
        if (!c.tab.workspace || ids.count(*c.tab.workspace))
            return false;
        line(texts::kLeftOutClosedChat, std::to_string(i), texts::kInvalidClosedChat);
        return true;
    });
    if (chat_homes.size() > kMaxChatHomes) {
        line(texts::kResetSaved, "chat homes", texts::kTooManyChatHomes);
        // Keeps the first 4096 entries, exactly the most that validate() accepts.
        chat_homes.resize(kMaxChatHomes);
    }
}

}  // namespace zephrin::app_state
