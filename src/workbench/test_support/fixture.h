/*
 * Supplies the window tests with a ready Workbench and with pane groups holding one pane each.
 * WindowFixture builds a clock on FakeRaw's time, gives the window two workspaces and adds tabs
 * through insert_tab, so each added tab also becomes the active one.
 */
#pragma once

// A window model on a clock the test moves, and small pane groups to fill it.

#include <memory>

#include "app_state/awake_clock.h"
#include "app_state/test_support/sample_session.h"
#include "workbench/test_support/saved_forms.h"
#include "workbench/workbench.h"

namespace zephrin::workbench::testing {

using namespace app_state;

struct FakeRaw {
    // The time is shared and not held by value, so the function from source() sees later calls of
    // advance even when it has been copied into a clock.
    std::shared_ptr<AwakeTime> value = std::make_shared<AwakeTime>(AwakeTime{500, 0});
    AwakeClock::RawSource source() const {
        return [v = value] { return *v; };
    }
    void advance(uint64_t secs) { *value = awake_add(*value, {secs, 0}); }
};

inline std::unique_ptr<PaneGroup> group_of(PaneItemState item, Path dir = "/w/one") {
    return std::make_unique<PaneGroup>(PaneGroup::new_single(dir, std::move(item)));
}
inline std::unique_ptr<PaneGroup> files_group(Path dir = "/w/one") {
    return group_of(FilesState{dir}, dir);
}
inline ChatState make_chat_state(std::optional<std::string> session) {
    return app_state::testing::make_chat(Harness::Claude, "/w/one", std::move(session));
}
inline std::unique_ptr<PaneGroup> chat_group(std::optional<std::string> session,
                                             std::string draft = {}) {
    ChatState chat = app_state::testing::make_chat(Harness::Claude, "/w/one", std::move(session));
    chat.recovery->draft.text = std::move(draft);
    return group_of(std::move(chat));
}
inline std::unique_ptr<PaneGroup> document_group(Path file = "/w/one/a.txt") {
    return group_of(DocumentState{"/w/one", file, std::nullopt});
}
inline std::unique_ptr<PaneGroup> terminal_group(bool live) {
    auto g = group_of(TerminalState{"/w/one", 13.0f, std::nullopt});
    // The only pane of a new single group is pane 1.
    g->item(1)->set_terminal_live(live);
    return g;
}

// Members are built in the order declared and destroyed in reverse: the clock needs raw, and wb
// refers to the clock, so the order must stay.
struct WindowFixture {
    // The tabs are titled by their kinds' saved forms, as in the application.
    KindSavedForms saved_forms;
    FakeRaw raw;
    AwakeClock clock{raw.source(), "run-test"};
    Workbench wb{clock};

    WindowFixture() {
        wb.workspaces.push_back(Workbench::new_workspace(1, "/w/one"));
        wb.workspaces.push_back(Workbench::new_workspace(2, "/w/two"));
        // The two records are pushed without create_workspace, so the counter is set by hand and
        // the next workspace gets id 3.
        wb.last_workspace_id = 2;
        wb.active_workspace = 1;
    }
    uint32_t add(std::unique_ptr<PaneGroup> g, std::optional<uint32_t> workspace = 1) {
        return wb.insert_tab(workspace, std::move(g), Preview::No, Placement::Bottom);
    }
    // Ids in list order, pinned and bar-closed tabs included.
    std::vector<uint32_t> order() const {
        std::vector<uint32_t> ids;
        for (const auto& t : wb.tabs)
            ids.push_back(t.id);
        return ids;
    }
};

}  // namespace zephrin::workbench::testing
