#pragma once

// Small sessions for the session layer's tests.

#include "app_state/session_state.h"

namespace zephrin::app_state::testing {

// A chat record for `directory` on `harness`, with the given agent session.
inline ChatState make_chat(Harness harness, Path directory,
                           std::optional<std::string> session = {}) {
    ChatState chat = ChatState::create(std::move(directory));
    chat.harness = harness;
    chat.session = std::move(session);
    return chat;
}

// One pane of content `item` in a group at `directory`.
inline PaneGroupState single_pane_group(PaneItemState item, Path directory = "/tmp/app") {
    PaneGroupState g;
    g.directory = std::move(directory);
    g.layout.root = LayoutNode{PaneNode{1}};
    g.layout.active = 1;
    g.layout.next_id = 2;
    g.panes.emplace_back(1, std::move(item));
    return g;
}

inline TabState tab_in(std::optional<uint32_t> workspace, PaneItemState item) {
    TabState t;
    t.workspace = workspace;
    t.left = WallTime{1765800000, 250000000};
    t.idle_deadline = AwakeTime{90061, 0};
    t.pane_group = single_pane_group(std::move(item));
    return t;
}

// A valid session: one workspace (id 1) with one file-browser tab, active.
inline SessionState minimal_session() {
    SessionState s;
    Workspace w;
    w.id = 1;
    w.name = "App";
    w.directory = "/tmp/app";
    w.selected_tab = 0;
    s.workspaces.push_back(w);
    s.active_workspace = 1;
    s.tabs.push_back(tab_in(1, FilesState{"/tmp/app"}));
    s.active = 0;
    return s;
}

}  // namespace zephrin::app_state::testing
