#pragma once

// The sessions the kill harness saves: generation N is recognisable in every part that a save
// writes (the workspace name, a sent marker, and a document draft whose texts are derived from N,
// some of them large enough to be stored in parts), so a torn save shows as a mismatch.

#include <string>

#include "app_state/session_state.h"

namespace zephrin::session_kill {

inline std::string draft_text(uint64_t generation, char side) {
    // Every 13th generation crosses the inline limit and is stored in parts.
    size_t size = generation % 13 == 0 ? 8 * 1024 * 1024 + 4096 + generation % 1000
                                       : 1000 + generation % 5000;
    std::string head = "gen " + std::to_string(generation) + " side " + side + "|";
    std::string text = head;
    text.resize(size, static_cast<char>('a' + generation % 26));
    return text;
}

inline app_state::SessionState make_generation(uint64_t generation) {
    using namespace app_state;
    SessionState s;
    Workspace w;
    w.id = 1;
    w.name = "gen " + std::to_string(generation);
    w.directory = "/tmp/kill";
    s.workspaces.push_back(w);
    s.active_workspace = 1;
    for (uint32_t t = 0; t < 3 + generation % 4; ++t) {
        TabState tab;
        tab.workspace = 1;
        tab.left = WallTime{1765800000 + static_cast<int64_t>(generation), 0};
        tab.idle_deadline = AwakeTime{generation, 0};
        tab.pane_group.directory = "/tmp/kill";
        tab.pane_group.layout.root = LayoutNode{PaneNode{1}};
        tab.pane_group.layout.active = 1;
        tab.pane_group.layout.next_id = 2;
        if (t == 0) {
            DocumentDraft draft{make_draft_text(draft_text(generation, 'e')),
                                make_draft_text(draft_text(generation, 's'))};
            tab.pane_group.panes.emplace_back(
                1, DocumentState{"/tmp/kill", Path("/tmp/kill/a.txt"), draft});
        } else {
            tab.pane_group.panes.emplace_back(
                1, TerminalState{"/tmp/kill", 13.0f, static_cast<int64_t>(generation)});
        }
        s.tabs.push_back(std::move(tab));
    }
    s.sent.push_back({0, 1, "gen " + std::to_string(generation)});
    return s;
}

}  // namespace zephrin::session_kill
