#pragma once

// SessionState: the whole saved window state, one JSON document in the session store. Positions
// (`active`, `selected_tab`, a sent marker's `tab`) are 0-based indexes into `tabs`.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app_state/box.h"
#include "app_state/pane_item_state.h"
#include "app_state/times.h"
#include "base/result.h"

namespace zephrin::app_state {

enum class Axis : uint8_t { Horizontal, Vertical };

struct LayoutNode;

struct PaneNode {
    uint32_t id{0};
    friend bool operator==(const PaneNode&, const PaneNode&) = default;
};

struct SplitNode {
    uint32_t id{0};
    Axis axis{Axis::Horizontal};
    float ratio{0.5f};
    Box<LayoutNode> first;
    Box<LayoutNode> second;
    friend bool operator==(const SplitNode&, const SplitNode&) = default;
};

struct LayoutNode {
    std::variant<PaneNode, SplitNode> node;
    friend bool operator==(const LayoutNode&, const LayoutNode&) = default;
};

struct Layout {
    std::optional<LayoutNode> root;
    uint32_t active{0};
    uint32_t next_id{0};
    friend bool operator==(const Layout&, const Layout&) = default;
};

struct PaneGroupState {
    Path directory;
    Layout layout;
    std::vector<std::pair<uint32_t, PaneItemState>> panes;
    std::vector<uint32_t> unseen;
};

struct ManualTitle {
    std::string title;
    friend bool operator==(const ManualTitle&, const ManualTitle&) = default;
};
struct AgentTitle {
    uint32_t pane{0};
    std::string title;
    friend bool operator==(const AgentTitle&, const AgentTitle&) = default;
};
using TabTitle = std::variant<ManualTitle, AgentTitle>;

struct TabState {
    std::optional<uint32_t> workspace;
    std::optional<TabTitle> title;
    bool pinned{false};
    bool bar_closed{false};
    WallTime left;
    AwakeTime idle_deadline;
    bool stale{false};
    PaneGroupState pane_group;
};

struct Workspace {
    uint32_t id{0};
    std::string name;
    Path directory;
    std::optional<Path> file_tree_directory;
    std::optional<uint64_t> selected_tab;
    std::optional<uint64_t> icon;
    std::optional<uint32_t> color;
    friend bool operator==(const Workspace&, const Workspace&) = default;
};

struct WindowState {
    float x{0};
    float y{0};
    float width{1100};
    float height{740};
    bool maximized{false};
    bool fullscreen{false};
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

struct ClosedChatState {
    std::string title;
    TabState tab;
};

struct SentState {
    uint64_t tab{0};
    uint32_t pane{0};
    std::string text;
    friend bool operator==(const SentState&, const SentState&) = default;
};

struct ChatHome {
    Harness harness{Harness::Codex};
    std::string session;
    std::optional<uint32_t> workspace;
    friend bool operator==(const ChatHome&, const ChatHome&) = default;
};

struct SessionState {
    std::vector<Workspace> workspaces;
    uint32_t active_workspace{0};
    WindowState window;
    std::vector<TabState> tabs;
    std::optional<uint64_t> active;
    std::vector<ClosedChatState> closed_chats;
    std::vector<SentState> sent;
    std::vector<ChatHome> chat_homes;

    // Appends the compact JSON text to `out` (fails on a path that is not UTF-8 or a time before
    // the epoch; `out` is then of no use).
    Result<void> write_json(agent::AgentStores& stores, std::string& out) const;
    // Reads a parsed tree; the whole document or nothing.
    static Result<SessionState> read_json(agent::AgentStores& stores,
                                          const nlohmann::ordered_json& tree);
    // The nine consistency rules; the first one broken gives its message.
    Result<void> validate() const;
    // Takes out the tabs and closed chats whose pane layout is refused (a split ratio outside
    // 0..1, a repeated id, panes that do not match the tree), so that one damaged tab does not
    // cost the rest of the session. Positions that named a removed tab are dropped, the others
    // follow their tab. Returns one line per removal.
    std::vector<std::string> leave_out_refused_tabs();

    // Reads as much of a parsed tree as can be read: a list entry that cannot be read is left out
    // (a tab keeps its place as an empty tab until `repair`), a single value that cannot be read
    // takes its default; one line per loss in `notes`. Fails only when the tree is not a session
    // record at all.
    static Result<SessionState> read_json_salvaging(agent::AgentStores& stores,
                                                    const nlohmann::ordered_json& tree,
                                                    std::vector<std::string>& notes);
    // Mends what the consistency rules would refuse, so that a damaged record costs only itself:
    // unusable workspaces, closed chats and layouts are left out, positions and references that
    // no longer fit are cleared, a bad window size takes the default. One line per change in
    // `notes`. Afterwards `validate` passes unless no workspace is left (the window then starts
    // one of its own).
    void repair(std::vector<std::string>& notes);
    // Removes the tabs whose `keep` entry is false; saved positions follow their tab, positions
    // that named a removed tab are cleared and its sent markers dropped.
    void remove_tabs(const std::vector<bool>& keep);
};

// Parses stored text into a tree: keys keep their text order, a repeated key keeps its last value
// in the place of its first appearance.
Result<nlohmann::ordered_json> parse_session_text(std::string_view text);

// Rewrites old Web pane contents (a bare address or null) in the tree into the browser record.
void upgrade_old_web_panes(nlohmann::ordered_json& tree);

Result<void> write_pane_item(agent::AgentStores& stores, const PaneItemState& item,
                             std::string& out);
Result<PaneItemState> read_pane_item(agent::AgentStores& stores,
                                     const nlohmann::ordered_json& value);

bool pane_group_is_valid(const PaneGroupState& group);
bool validate_layout_node(const LayoutNode& node, uint32_t depth, std::vector<uint32_t>& pane_ids,
                          std::vector<uint32_t>& split_ids);

// Removes the pane from a split tree; a split left with one child becomes that child; removing the
// last pane leaves no tree.
std::optional<LayoutNode> layout_remove_pane(const LayoutNode& root, uint32_t pane);

// Drops from a closed chat's tab every chat pane whose (harness, session) is in `open`; returns
// whether a pane remains.
bool prune_closed_chat(const std::vector<std::pair<Harness, std::string>>& open,
                       ClosedChatState& closed);

}  // namespace zephrin::app_state
