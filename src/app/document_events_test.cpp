// What the window does with live documents and diffs in its panes: the reports a document sends
// its tab, saving them before a close, bytes a pane asks to save, archive members and moved paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/child_process.h"
#include "agent/search_path.h"
#include "app/app_window.h"
#include "app/save_flow.h"
#include "app/test_support/app_window_fixture.h"
#include "app/test_support/record_only_view.h"
#include "app_state/test_support/sample_session.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "components/input/input_state.h"
#include "components/save_dialog/save_dialog.h"
#include "document/document.h"
#include "git_diff/git_diff.h"
#include "gui/element/div.h"
#include "pane_group/pane_content.h"

namespace zephrin::app {
namespace {

using testing::RecordOnlyView;
using testing::SidebarTest;
namespace signal = pane_group::pane_signal;
using zephrin::testing::read_file;

// Two workspaces, the first ("App") holding a file browser tab; documents are added as tabs of
// their own in the temporary folder, where their views are made as the window draws them.
struct DocumentEventsTest : SidebarTest {
    zephrin::testing::TempDir dir{"document-events"};
    std::filesystem::path root;

    void SetUp() override {
        SidebarTest::SetUp();
        document::register_document_pane(cx.app());
        git_diff::register_git_diff_pane(cx.app());
        root = std::filesystem::canonical(dir.path());
    }
    gui::TestWindow open_two_workspaces() {
        app_state::SessionState s = app_state::testing::minimal_session();
        s.workspaces[0].directory = root;
        app_state::Workspace other;
        other.id = 2;
        other.name = "Other";
        other.directory = "/tmp/other";
        s.workspaces.push_back(other);
        s.tabs.push_back(app_state::testing::tab_in(2, app_state::FilesState{"/tmp/other"}));
        return open(s);
    }
    void with_window(const std::function<void(AppWindow&)>& f) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            f(a);
            c.notify();
        });
    }
    // A new active tab of the first workspace whose panes (side by side) show `items`.
    uint32_t add_tab(gui::TestWindow& w, std::vector<app_state::PaneItemState> items) {
        uint32_t id = 0;
        with_window([&](AppWindow& a) {
            auto group = workbench::testing::group_of(items[0], root);
            for (size_t i = 1; i < items.size(); ++i)
                group->split(layout::PaneSide::Right, items[i]);
            id = a.workbench().insert_tab(1, std::move(group), workbench::Preview::No,
                                          workbench::Placement::Top);
            a.activate_tab(id);
        });
        w.run_until_parked();
        return id;
    }
    uint32_t add_document(gui::TestWindow& w, std::optional<std::string> name) {
        std::optional<app_state::Path> path;
        if (name)
            path = root / *name;
        return add_tab(w, {app_state::DocumentState{root, path, std::nullopt}});
    }
    gui::Entity<document::Document> doc(uint32_t tab, uint32_t pane = 1) {
        auto live = live_document(wb(), tab, pane);
        EXPECT_TRUE(live) << "pane " << pane << " of tab " << tab << " has no live document";
        return *live;
    }
    void type(gui::TestWindow& w, const gui::Entity<document::Document>& d,
              const std::string& text) {
        auto editor = cx.read(d).editor();
        ASSERT_TRUE(editor);
        cx.update(*editor, [&](components::InputState& s, gui::Context<components::InputState>& c) {
            s.replace_bytes({0, 0}, text, c);
        });
        w.run_until_parked();
    }
    // The document sends `event`, as its own views would.
    void report(gui::TestWindow& w, const gui::Entity<document::Document>& d,
                document::DocumentEvent event) {
        cx.update(d, [&](document::Document&, gui::Context<document::Document>& c) {
            c.emit(std::move(event));
        });
        w.run_until_parked();
    }
    const AppWindow& window() { return cx.read(*entity); }
    // Shows a tab of the first workspace other than `tab`.
    void show_other_than(gui::TestWindow& w, uint32_t tab) {
        with_window([&](AppWindow& x) {
            for (const auto& t : x.workbench().tabs)
                if (t.id != tab && t.workspace == std::optional<uint32_t>(1)) {
                    x.activate_tab(t.id);
                    return;
                }
        });
        w.run_until_parked();
        ASSERT_NE(wb().active_tab, tab);
    }
    const modal::Close* close_modal() { return std::get_if<modal::Close>(&window().modal()); }
    // Types `name` into the save dialog showing and confirms it.
    void save_as(gui::TestWindow& w, const std::string& name) {
        const auto* close = close_modal();
        ASSERT_TRUE(close && close->dialog);
        auto input = cx.read(close->dialog->dialog).name_input;
        cx.update(input, [&](components::InputState& s, gui::Context<components::InputState>& c) {
            s.set_value(name, c);
        });
        with_window([](AppWindow& a) { a.parts().modal.act(ModalAction::ConfirmSave, 0); });
        w.run_until_parked();
    }
    std::shared_ptr<RecordOnlyView> record_pane(gui::TestWindow& w, uint32_t tab) {
        auto view = std::make_shared<RecordOnlyView>(app_state::FilesState{root});
        with_window([&](AppWindow& a) {
            auto* group = a.workbench().tab(tab)->pane_group.get();
            group->set_pane_item(group->active_pane(),
                                 pane_group::PaneItem(view->saved_state(), view));
        });
        w.run_until_parked();
        return view;
    }
};

// Documents and diffs are live views made from their records, and give their records back as
// they were: a restored session passes through unchanged.
TEST_F(DocumentEventsTest, DocumentsAndDiffsAreLiveViewsWhoseRecordsComeBackUnchanged) {
    { std::ofstream(root / "a.txt") << "file text"; }
    auto w = open_two_workspaces();
    const app_state::DocumentState edited{
        root, root / "a.txt",
        app_state::DocumentDraft{app_state::make_draft_text("edited"),
                                 app_state::make_draft_text("file text")}};
    const app_state::DocumentState saved{root, root / "a.txt", std::nullopt};
    const app_state::DocumentState untitled{
        root, std::nullopt,
        app_state::DocumentDraft{app_state::make_draft_text("draft"),
                                 app_state::make_draft_text("")}};
    const app_state::DiffRequest diff{root, "a.txt", true};
    uint32_t tab = add_tab(w, {edited, saved, untitled, diff});
    const auto* group = wb().tab(tab)->pane_group.get();
    ASSERT_EQ(group->pane_count(), 4u);
    for (uint32_t pane = 1; pane <= 4; ++pane)
        EXPECT_TRUE(group->item(pane)->live()) << pane;
    EXPECT_EQ(std::get<app_state::DocumentState>(group->item(1)->saved_state()), edited);
    EXPECT_EQ(std::get<app_state::DocumentState>(group->item(2)->saved_state()), saved);
    EXPECT_EQ(std::get<app_state::DocumentState>(group->item(3)->saved_state()), untitled);
    EXPECT_EQ(std::get<app_state::DiffRequest>(group->item(4)->saved_state()), diff);
    EXPECT_TRUE(group->item(1)->document_modified());
    EXPECT_FALSE(group->item(2)->document_modified());
    EXPECT_TRUE(group->item(3)->document_modified());
    EXPECT_EQ(cx.read(doc(tab, 1)).text(cx.app()).to_string(), "edited")
        << "the file is not read over the edits";
    EXPECT_EQ(cx.read(doc(tab, 2)).text(cx.app()).to_string(), "file text");
    EXPECT_EQ(group->item(3)->title(), "Untitled");
    EXPECT_EQ(group->item(4)->title(), "a.txt · Staged");
}

// Each kind of report reaches the document's tab: a path opens, a change and a save make a
// preview tab a tab of its own, a missing name opens the save dialog, a failed save is said, and
// a document that wants to be looked at is shown while a close of its scope waits.
// A document that gets unsaved edits, or reads as its file again, tells its pane's window (the
// tab row follows), and its draft goes with the window's next save rather than one of its own: a
// text of some megabytes is written whole with every save, and a character typed and taken back
// would write it twice.
TEST_F(DocumentEventsTest, ADocumentsUnsavedMarkLeavesItsDraftToTheNextSave) {
    { std::ofstream(root / "a.txt") << "a"; }
    auto w = open_two_workspaces();
    const uint32_t tab = add_document(w, "a.txt");
    auto a = doc(tab);
    std::vector<signal::Changed> changes;
    pane_group::set_pane_signal_sink(
        cx.app(), [&](const pane_group::PaneContent&, const pane_group::PaneSignal& s, gui::App&) {
            if (const auto* changed = std::get_if<signal::Changed>(&s))
                changes.push_back(*changed);
        });
    type(w, a, "x");
    ASSERT_TRUE(cx.read(a).modified());
    auto editor = cx.read(a).editor();
    ASSERT_TRUE(editor);
    cx.update(*editor, [&](components::InputState& s, gui::Context<components::InputState>& c) {
        s.replace_bytes({0, 1}, "", c);
    });
    w.run_until_parked();
    ASSERT_FALSE(cx.read(a).modified());
    ASSERT_EQ(changes.size(), 2u) << "modified, then as the file again";
    for (const signal::Changed& changed : changes)
        EXPECT_EQ(changed.save, signal::SaveSession::WithNextSave);
}

TEST_F(DocumentEventsTest, EachReportOfADocumentReachesItsTab) {
    { std::ofstream(root / "a.txt") << "a"; }
    { std::ofstream(root / "other.txt") << "o"; }
    auto w = open_two_workspaces();
    const uint32_t tab = add_document(w, "a.txt");
    auto a = doc(tab);
    const size_t tabs = wb().tabs.size();

    // 0: the path opens in a tab of its own, resolved.
    report(w, a, document::event::OpenPath{(dir.path() / "." / "other.txt").string()});
    ASSERT_EQ(wb().tabs.size(), tabs + 1);
    EXPECT_EQ(active_pane_path(*wb().tab(wb().active_tab)), root / "other.txt");

    // 1 and 2: a dormant preview tab is a used tab of its own afterwards.
    for (document::DocumentEvent e : {document::DocumentEvent{document::event::Edited{}},
                                      document::DocumentEvent{document::event::Clean{}}}) {
        with_window([&](AppWindow& x) {
            x.workbench().tab(tab)->preview = true;
            x.workbench().tab(tab)->stale = true;
        });
        report(w, a, e);
        EXPECT_FALSE(wb().tab(tab)->preview) << static_cast<int>(document::event_kind(e));
        EXPECT_FALSE(wb().tab(tab)->stale) << static_cast<int>(document::event_kind(e));
    }

    // 4, with no save dialog of its own: the user is told.
    report(w, a, document::event::SaveFailed{"disk is full"});
    ASSERT_FALSE(cx.read(*window().alerts()).alerts.empty());
    EXPECT_EQ(cx.read(*window().alerts()).alerts.front().title, "Cannot save a.txt");
    EXPECT_EQ(cx.read(*window().alerts()).alerts.front().detail,
              std::optional<std::string>("disk is full"));

    // 5: only while a close of its scope waits, the document is shown.
    show_other_than(w, tab);
    report(w, a, document::event::SaveConflict{});
    EXPECT_NE(wb().active_tab, tab);
    with_window([&](AppWindow& x) {
        x.parts().modal.show(modal::Close{
            workbench::CloseTarget{workbench::CloseKind::Workspace, workbench::kClosePane, 2, 0}});
    });
    report(w, a, document::event::SaveConflict{});
    EXPECT_NE(wb().active_tab, tab) << "another workspace's close is not about it";
    with_window([&](AppWindow& x) {
        x.parts().modal.show(modal::Close{
            workbench::CloseTarget{workbench::CloseKind::Workspace, workbench::kClosePane, 1, 0}});
    });
    report(w, a, document::event::SaveConflict{});
    EXPECT_EQ(wb().active_tab, tab);
    EXPECT_TRUE(close_modal()) << "the confirmation stays";
    with_window([](AppWindow& x) { x.parts().modal.show(modal::None{}); });

    // 3: an untitled document asks for a name; the dialog alone, and the tab shows after it.
    const uint32_t draft = add_document(w, std::nullopt);
    auto untitled = doc(draft);
    type(w, untitled, "draft text");
    with_window([&](AppWindow& x) { x.activate_tab(tab); });
    cx.update(untitled,
              [](document::Document& d, gui::Context<document::Document>& c) { d.save(c); });
    w.run_until_parked();
    const auto* close = close_modal();
    ASSERT_TRUE(close && close->dialog && close->save_only);
    EXPECT_EQ(cx.read(cx.read(close->dialog->dialog).name_input).text_string(),
              "Untitled " + std::to_string(draft) + ".txt");
    save_as(w, "named.txt");
    EXPECT_EQ(read_file(root / "named.txt"), "draft text");
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_EQ(wb().active_tab, draft);
    EXPECT_EQ(active_pane_path(*wb().tab(draft)), root / "named.txt");
    EXPECT_FALSE(wb().tab(draft)->pane_group->has_unsaved_document());
}

// Closing a tab saves its live documents one at a time, each in its own pane, then closes it;
// a failed save keeps the confirmation and the tab.
TEST_F(DocumentEventsTest, ClosingATabSavesItsLiveDocumentsOneAtATimeThenCloses) {
    { std::ofstream(root / "a.txt") << "a"; }
    { std::ofstream(root / "b.txt") << "b"; }
    auto w = open_two_workspaces();
    const uint32_t tab = add_tab(w, {app_state::DocumentState{root, root / "a.txt", std::nullopt},
                                     app_state::DocumentState{root, root / "b.txt", std::nullopt}});
    type(w, doc(tab, 1), "1");
    type(w, doc(tab, 2), "2");
    with_window([&](AppWindow& x) {
        x.workbench().tab(tab)->pane_group->activate_pane(2);
        x.parts().saves.request_close(
            workbench::CloseTarget{workbench::CloseKind::Tab, workbench::kClosePane, tab, 0});
    });
    ASSERT_TRUE(close_modal());
    with_window([](AppWindow& x) { x.parts().modal.act(ModalAction::DialogButton, kConfirm); });
    ASSERT_TRUE(close_modal());
    EXPECT_EQ(close_modal()->saving, (modal::PaneRef{tab, 1}))
        << "the first document is saved first";
    EXPECT_EQ(wb().tab(tab)->pane_group->active_pane(), 1u) << "in its own pane";
    EXPECT_TRUE(cx.read(doc(tab, 1)).saving());
    EXPECT_FALSE(cx.read(doc(tab, 2)).saving()) << "one at a time";
    w.run_until_parked();
    EXPECT_EQ(read_file(root / "a.txt"), "1a");
    EXPECT_EQ(read_file(root / "b.txt"), "2b");
    EXPECT_EQ(wb().tab(tab), nullptr);
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));

    // A save that fails (its folder is gone) closes nothing.
    std::filesystem::create_directories(root / "gone");
    { std::ofstream(root / "gone" / "c.txt") << "c"; }
    const uint32_t lost =
        add_tab(w, {app_state::DocumentState{root, root / "gone" / "c.txt", std::nullopt}});
    type(w, doc(lost), "x");
    std::filesystem::remove_all(root / "gone");
    with_window([&](AppWindow& x) {
        x.parts().saves.request_close(
            workbench::CloseTarget{workbench::CloseKind::Tab, workbench::kClosePane, lost, 0});
        x.parts().modal.act(ModalAction::DialogButton, kConfirm);
    });
    w.run_until_parked();
    ASSERT_TRUE(close_modal());
    EXPECT_FALSE(close_modal()->saving);
    ASSERT_NE(wb().tab(lost), nullptr);
    EXPECT_TRUE(wb().tab(lost)->pane_group->has_unsaved_document());
}

// A live document whose save fails (its folder is gone) says why in its message line, and the
// window in a card that can be closed and goes by itself.
TEST_F(DocumentEventsTest, AFailedSaveIsACardThatGoes) {
    std::filesystem::create_directories(root / "gone");
    { std::ofstream(root / "gone" / "c.txt") << "c"; }
    auto w = open_two_workspaces();
    const uint32_t tab =
        add_tab(w, {app_state::DocumentState{root, root / "gone" / "c.txt", std::nullopt}});
    type(w, doc(tab), "x");
    std::filesystem::remove_all(root / "gone");
    cx.update(doc(tab),
              [](document::Document& d, gui::Context<document::Document>& c) { d.save(c); });
    w.run_until_parked();
    EXPECT_EQ(cx.read(doc(tab)).save_error(),
              std::optional<std::string>("Can't save c.txt: folder not found"));
    EXPECT_TRUE(window().notices().list().empty());
    const auto& cards = cx.read(*window().alerts()).alerts;
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].title, "Cannot save c.txt");
    EXPECT_EQ(cards[0].detail, std::optional<std::string>("Can't save c.txt: folder not found"));
    auto close = w.element_bounds("div#dismiss-alert#" + std::to_string(cards[0].id));
    ASSERT_TRUE(close) << w.element_tree();
    w.simulate_click(testing::centre(*close));
    w.run_until_parked();
    EXPECT_EQ(cx.read(*window().alerts()).live_count(), 0u);
}

// "Don't Save" loses the unsaved edits: the quit keeps no draft of a live document nor of one
// whose tab was never shown, and a tab closed that way comes back with its file's text.
TEST_F(DocumentEventsTest, DontSaveThrowsTheEditsAway) {
    { std::ofstream(root / "a.txt") << "a"; }
    { std::ofstream(root / "b.txt") << "b"; }
    { std::ofstream(root / "c.txt") << "c"; }
    auto w = open_two_workspaces();
    int quits = 0;
    with_window([&](AppWindow& x) { x.set_quit([&] { ++quits; }); });
    const auto draft_of = [](const app_state::SessionState& s, const std::string& name) {
        for (const auto& tab : s.tabs)
            for (const auto& [pane, content] : tab.pane_group.panes)
                if (const auto* d = std::get_if<app_state::DocumentState>(&content);
                    d && d->path && d->path->filename() == name)
                    return d->draft.has_value();
        ADD_FAILURE() << name << " is not in the session";
        return false;
    };

    // A tab closed without saving.
    const uint32_t closed = add_document(w, "c.txt");
    type(w, doc(closed), "lost ");
    with_window([&](AppWindow& x) {
        x.parts().saves.request_close(
            workbench::CloseTarget{workbench::CloseKind::Tab, workbench::kClosePane, closed, 0});
    });
    ASSERT_TRUE(close_modal());
    with_window([](AppWindow& x) { x.parts().modal.act(ModalAction::DialogButton, kDiscard); });
    w.run_until_parked();
    ASSERT_EQ(wb().tab(closed), nullptr);
    with_window([](AppWindow& x) { x.parts().reopen.reopen_closed(); });
    w.run_until_parked();
    const uint32_t back = wb().active_tab;
    ASSERT_NE(wb().tab(back), nullptr);
    EXPECT_EQ(cx.read(doc(back)).text(cx.app()).to_string(), "c");
    EXPECT_FALSE(cx.read(doc(back)).modified());

    // The window: a live document with edits, and one whose edits wait in its record.
    const uint32_t shown = add_document(w, "a.txt");
    type(w, doc(shown), "thrown away ");
    with_window([&](AppWindow& x) {
        app_state::DocumentState record{
            root, root / "b.txt",
            app_state::DocumentDraft{app_state::make_draft_text("unseen edit b"),
                                     app_state::make_draft_text("b")}};
        x.workbench().insert_tab(1, workbench::testing::group_of(std::move(record), root),
                                 workbench::Preview::No, workbench::Placement::Top);
    });
    w.run_until_parked();
    ASSERT_TRUE(draft_of(window().session_snapshot(), "a.txt"));
    ASSERT_TRUE(draft_of(window().session_snapshot(), "b.txt"));
    with_window([](AppWindow& x) {
        x.parts().saves.request_close(
            workbench::CloseTarget{workbench::CloseKind::Window, workbench::kClosePane, 0, 0});
    });
    ASSERT_TRUE(close_modal());
    with_window([](AppWindow& x) { x.parts().modal.act(ModalAction::DialogButton, kDiscard); });
    w.run_until_parked();
    EXPECT_EQ(quits, 1);
    const app_state::SessionState saved = window().session_snapshot();
    EXPECT_FALSE(draft_of(saved, "a.txt"));
    EXPECT_FALSE(draft_of(saved, "b.txt"));
    EXPECT_EQ(read_file(root / "a.txt"), "a");
    EXPECT_EQ(read_file(root / "b.txt"), "b");
}

// Closing a workspace whose only unsaved document is untitled names it through the save dialog
// first; the dialog keeps the close, which goes on once the file is written.
TEST_F(DocumentEventsTest, AnUntitledDocumentIsNamedBeforeItsWorkspaceCloses) {
    auto w = open_two_workspaces();
    const uint32_t tab = add_document(w, std::nullopt);
    type(w, doc(tab), "words");
    with_window([&](AppWindow& x) {
        x.parts().saves.request_close(
            workbench::CloseTarget{workbench::CloseKind::Workspace, workbench::kClosePane, 1, 0});
        x.parts().modal.act(ModalAction::DialogButton, kConfirm);
    });
    w.run_until_parked();
    const auto* close = close_modal();
    ASSERT_TRUE(close && close->dialog);
    EXPECT_FALSE(close->save_only);
    EXPECT_EQ(close->target.kind, workbench::CloseKind::Workspace);
    // The document's own failure is said in its dialog, which takes another name.
    { std::ofstream(root / "taken.txt") << "keep"; }
    auto dialog = close->dialog->dialog;
    save_as(w, "taken.txt");
    ASSERT_TRUE(close_modal() && close_modal()->dialog);
    ASSERT_TRUE(cx.read(dialog).error);
    EXPECT_EQ(*cx.read(dialog).error, "A file with that name already exists. Choose another name.");
    EXPECT_EQ(read_file(root / "taken.txt"), "keep");
    save_as(w, "kept.txt");
    EXPECT_EQ(read_file(root / "kept.txt"), "words");
    EXPECT_EQ(wb().workspace(1), nullptr);
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
}

// Bytes a pane made are offered under their own name and written to a new file only.
TEST_F(DocumentEventsTest, BytesAPaneMadeAreWrittenUnderTheNameTheUserGives) {
    { std::ofstream(root / "taken.png") << "keep"; }
    auto w = open_two_workspaces();
    const uint32_t tab = add_tab(w, {app_state::FilesState{root}});
    auto view = record_pane(w, tab);
    auto bytes = std::make_shared<const std::string>("PNGDATA");
    pane_group::send_pane_signal(cx.app(), *view, signal::SaveBytes{"Screenshot 1.png", bytes});
    w.run_until_parked();
    const auto* close = close_modal();
    ASSERT_TRUE(close && close->dialog && close->save_only);
    auto dialog = close->dialog;
    EXPECT_EQ(cx.read(cx.read(dialog->dialog).name_input).text_string(), "Screenshot 1.png");

    // A second request while the dialog shows changes nothing.
    pane_group::send_pane_signal(cx.app(), *view, signal::SaveBytes{"Screenshot 2.png", bytes});
    w.run_until_parked();
    ASSERT_TRUE(close_modal());
    EXPECT_EQ(close_modal()->dialog, dialog);

    save_as(w, "taken.png");
    ASSERT_TRUE(cx.read(dialog->dialog).error);
    EXPECT_EQ(*cx.read(dialog->dialog).error,
              "A file with that name already exists. Choose another name.");
    EXPECT_EQ(read_file(root / "taken.png"), "keep");

    show_other_than(w, tab);
    save_as(w, "shot.png");
    EXPECT_EQ(read_file(root / "shot.png"), "PNGDATA");
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_EQ(wb().active_tab, tab) << "the tab that asked is shown";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shot.png", "taken.png"}))
        << "no temporary file is left";
}

// A member of an archive opens once, in a tab of its own, when the shown tab asks for a plain
// member of an absolute archive path.
TEST_F(DocumentEventsTest, AnArchiveMemberOpensOnceAndOnlyWhenItsRequestIsSound) {
    auto w = open_two_workspaces();
    const uint32_t tab = add_tab(w, {app_state::FilesState{root}});
    auto view = record_pane(w, tab);
    const size_t tabs = wb().tabs.size();
    const signal::OpenArchiveMember refused[] = {
        {"", "a.txt"},      {"rel/a.zip", "a.txt"}, {"/a.zip", ""},       {"/a.zip", "/etc/x"},
        {"/a.zip", "../x"}, {"/a.zip", "./x"},      {"/a.zip", "a/../b"},
    };
    for (const auto& r : refused) {
        pane_group::send_pane_signal(cx.app(), *view, r);
        w.run_until_parked();
        EXPECT_EQ(wb().tabs.size(), tabs) << r.archive << " " << r.member;
    }
    const signal::OpenArchiveMember sound{"/a.zip", "docs/readme.md", false};
    pane_group::send_pane_signal(cx.app(), *view, sound);
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), tabs + 1);
    const uint32_t member = wb().active_tab;
    EXPECT_EQ(active_pane_path(*wb().tab(member)), app_state::Path("/a.zip/docs/readme.md"));

    // Asked again from the tab on show: the open member comes forward.
    with_window([&](AppWindow& x) { x.activate_tab(tab); });
    pane_group::send_pane_signal(cx.app(), *view, sound);
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), tabs + 1);
    EXPECT_EQ(wb().active_tab, member);

    // A tab that is not shown is not heard.
    pane_group::send_pane_signal(cx.app(), *view, signal::OpenArchiveMember{"/b.zip", "x", false});
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), tabs + 1);
}

// Files a browser moved or renamed are followed by the documents that show them.
TEST_F(DocumentEventsTest, OpenDocumentsFollowTheFilesABrowserMoved) {
    std::filesystem::create_directories(root / "sub");
    { std::ofstream(root / "a.txt") << "a"; }
    { std::ofstream(root / "sub" / "b.txt") << "b"; }
    auto w = open_two_workspaces();
    const uint32_t docs =
        add_tab(w, {app_state::DocumentState{root, root / "a.txt", std::nullopt},
                    app_state::DocumentState{root, root / "sub" / "b.txt", std::nullopt}});
    const uint32_t browser = add_tab(w, {app_state::FilesState{root}});
    auto view = record_pane(w, browser);
    pane_group::send_pane_signal(
        cx.app(), *view,
        signal::PathsMoved{{{root / "a.txt", root / "c.txt"}, {root / "sub", root / "moved"}}});
    w.run_until_parked();
    EXPECT_EQ(cx.read(doc(docs, 1)).path(), root / "c.txt");
    EXPECT_EQ(cx.read(doc(docs, 2)).path(), root / "moved" / "b.txt");
    EXPECT_EQ(wb().tab(docs)->pane_group->item(2)->title(), "b.txt");
}

// Closing a tab whose diff is still loading cancels that load.
TEST_F(DocumentEventsTest, ClosingADiffTabCancelsItsRunningLoad) {
    auto w = open_two_workspaces();
    uint32_t tab = 0;
    with_window([&](AppWindow& x) {
        tab = x.workbench().insert_tab(
            1, workbench::testing::group_of(app_state::DiffRequest{root, "f.txt", false}, root),
            workbench::Preview::No, workbench::Placement::Top);
        x.activate_tab(tab);
    });
    w.draw();
    const auto* item = wb().tab(tab)->pane_group->item(1);
    const auto* pane = item->live()->view_as<git_diff::GitDiffPane>();
    ASSERT_TRUE(pane);
    std::optional<git::CancellationToken> load = cx.read(pane->diff()).load_token();
    ASSERT_TRUE(load);
    EXPECT_TRUE(cx.read(pane->diff()).loading());
    with_window([&](AppWindow& x) {
        x.parts().saves.request_close(
            workbench::CloseTarget{workbench::CloseKind::Tab, workbench::kClosePane, tab, 0});
    });
    EXPECT_EQ(wb().tab(tab), nullptr);
    EXPECT_TRUE(load->cancelled());
    w.run_until_parked();
}

// A document left in a dormant tab lets go of its text; shown again, it reads its file anew.
TEST_F(DocumentEventsTest, ADormantDocumentLetsGoOfItsTextUntilItsTabShowsAgain) {
    { std::ofstream(root / "a.txt") << "text"; }
    auto w = open_two_workspaces();
    const uint32_t tab = add_document(w, "a.txt");
    ASSERT_TRUE(wb().tab(tab)->pane_group->item(1)->live());
    show_other_than(w, tab);
    // Its idle time is over.
    with_window([&](AppWindow& x) { x.workbench().tab(tab)->idle_deadline = {}; });
    w.run_until_parked();
    const pane_group::PaneItem* item = wb().tab(tab)->pane_group->item(1);
    ASSERT_TRUE(wb().tab(tab)->stale);
    EXPECT_FALSE(item->live()) << "the view and its text are gone";
    EXPECT_TRUE(item->document_unloaded());
    EXPECT_EQ(active_pane_path(*wb().tab(tab)), root / "a.txt");

    { std::ofstream(root / "a.txt") << "newer text"; }
    with_window([&](AppWindow& x) { x.activate_tab(tab); });
    w.run_until_parked();
    item = wb().tab(tab)->pane_group->item(1);
    ASSERT_TRUE(item->live());
    EXPECT_FALSE(item->document_unloaded());
    EXPECT_EQ(cx.read(doc(tab)).text(cx.app()).to_string(), "newer text");
}

// A dormant document whose file changed on disk since it was read is not let go: its view
// stays, to take the change through its own refresh.
TEST_F(DocumentEventsTest, ADormantDocumentWhoseFileChangedKeepsItsView) {
    { std::ofstream(root / "a.txt") << "text"; }
    auto w = open_two_workspaces();
    const uint32_t tab = add_document(w, "a.txt");
    ASSERT_TRUE(wb().tab(tab)->pane_group->item(1)->live());
    show_other_than(w, tab);
    // Rewritten as a new file (another inode), as an editor or an agent saving it would.
    std::filesystem::remove(root / "a.txt");
    { std::ofstream(root / "a.txt") << "rewritten outside, longer"; }
    with_window([&](AppWindow& x) { x.workbench().tab(tab)->idle_deadline = {}; });
    w.run_until_parked();
    const pane_group::PaneItem* item = wb().tab(tab)->pane_group->item(1);
    ASSERT_TRUE(wb().tab(tab)->stale);
    EXPECT_TRUE(item->live()) << "the view stays while its file is not the one it read";
    // Kept, it is not counted among the let-go documents (which the idle pass closes past their
    // budget).
    EXPECT_FALSE(item->document_unloaded());
}

// An unsaved document in a dormant tab keeps its view and its edits.
TEST_F(DocumentEventsTest, ADormantDocumentWithEditsKeepsThem) {
    { std::ofstream(root / "a.txt") << "text"; }
    auto w = open_two_workspaces();
    const uint32_t tab = add_document(w, "a.txt");
    type(w, doc(tab), "mine ");
    show_other_than(w, tab);
    // Its idle time is over.
    with_window([&](AppWindow& x) { x.workbench().tab(tab)->idle_deadline = {}; });
    w.run_until_parked();
    ASSERT_TRUE(wb().tab(tab)->stale);
    EXPECT_TRUE(wb().tab(tab)->pane_group->item(1)->live());
    EXPECT_EQ(cx.read(doc(tab)).text(cx.app()).to_string(), "mine text");
}

// What the pane header asks of a document or a diff reaches them through their panes.
TEST_F(DocumentEventsTest, ThePaneHeaderReachesTheDocumentAndTheDiffThroughTheirPanes) {
    { std::ofstream(root / "notes.md") << "x"; }
    auto w = open_two_workspaces();
    const uint32_t tab =
        add_tab(w, {app_state::DocumentState{root, root / "notes.md", std::nullopt},
                    app_state::DiffRequest{root, "notes.md", false}});
    // What each kind's interface gives, none when the content is not of that kind.
    auto document_facts = [](const std::shared_ptr<pane_group::PaneContent>& c) {
        auto* d = c->as_document();
        return d ? std::optional(d->document_facts()) : std::nullopt;
    };
    auto diff_facts = [](const std::shared_ptr<pane_group::PaneContent>& c) {
        auto* d = c->as_diff();
        return d ? std::optional(d->diff_facts()) : std::nullopt;
    };
    const auto content = wb().tab(tab)->pane_group->item(1)->live();
    ASSERT_TRUE(content);
    auto facts = document_facts(content);
    ASSERT_TRUE(facts);
    EXPECT_EQ(*facts,
              (pane_group::DocumentFacts{true, true, false, pane_group::DocumentPreview::Markdown,
                                         false, false, false}));
    type(w, doc(tab), "y");
    content->as_document()->toggle_preview();
    w.run_until_parked();
    facts = document_facts(content);
    EXPECT_TRUE(facts->modified);
    EXPECT_TRUE(facts->preview_shown);
    content->as_document()->save();
    EXPECT_TRUE(document_facts(content)->saving);
    w.run_until_parked();
    EXPECT_EQ(read_file(root / "notes.md"), "yx");
    EXPECT_FALSE(document_facts(content)->modified);
    EXPECT_FALSE(diff_facts(content));

    // Not a repository: nothing loaded, nothing to open.
    const auto diff = wb().tab(tab)->pane_group->item(2)->live();
    ASSERT_TRUE(diff);
    EXPECT_FALSE(document_facts(diff));
    EXPECT_EQ(diff_facts(diff), (pane_group::DiffFacts{false, false}));
    const size_t tabs = wb().tabs.size();
    diff->as_diff()->open_file();
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), tabs);
}

// The window keeps its panes' tree between frames, yet the headers follow their views: typing
// into a document offers Save on the next frame, and a diff whose load ended offers its file.
TEST_F(DocumentEventsTest, TheKeptPanesHeadersFollowTheirDocumentsAndDiffs) {
    auto git = [&](std::vector<std::string> args) {
        auto program = agent::find_executable(agent::agent_search_path(), "git");
        ASSERT_TRUE(program);
        std::vector<std::string> full{
            "-C", root.string(),         "-c", "user.name=T", "-c", "user.email=t@example.com",
            "-c", "commit.gpgsign=false"};
        full.insert(full.end(), args.begin(), args.end());
        auto out = agent::run_to_completion({*program, full, {}}, agent::ChildCancel());
        ASSERT_TRUE(out && out->success()) << (out ? out->err : out.error().to_string());
    };
    { std::ofstream(root / "notes.txt") << "x"; }
    { std::ofstream(root / "f.txt") << "a\n"; }
    git({"init", "-q"});
    git({"add", "f.txt"});
    git({"commit", "-q", "-m", "first"});
    { std::ofstream(root / "f.txt") << "b\n"; }
    auto w = open_two_workspaces();
    const uint32_t tab =
        add_tab(w, {app_state::DocumentState{root, root / "notes.txt", std::nullopt},
                    app_state::DiffRequest{root, "f.txt", false}});
    EXPECT_FALSE(w.element_bounds("div#save-document#1"));
    type(w, doc(tab), "y");
    const auto save = w.element_bounds("div#save-document#1");
    ASSERT_TRUE(save) << "typed into";
    w.simulate_click(testing::centre(*save));
    w.run_until_parked();
    EXPECT_EQ(read_file(root / "notes.txt"), "yx");
    EXPECT_FALSE(w.element_bounds("div#save-document#1")) << "saved";

    auto f_open = [&] {
        for (const auto& t : wb().tabs)
            if (t.pane_group)
                for (const auto& [pane, item] : t.pane_group->panes()) {
                    if (item.kind() != app_state::PaneKind::Document)
                        continue;
                    const auto state = item.saved_state();
                    const auto* d = std::get_if<app_state::DocumentState>(&state);
                    if (d && d->path == root / "f.txt")
                        return true;
                }
        return false;
    };
    const auto diff = wb().tab(tab)->pane_group->item(2)->live();
    ASSERT_TRUE(diff);
    ASSERT_TRUE(diff->as_diff());
    ASSERT_EQ(diff->as_diff()->diff_facts(), (pane_group::DiffFacts{true, true}));
    auto open_file = w.element_bounds("div#open-diff-file#2");
    ASSERT_TRUE(open_file);
    EXPECT_FALSE(f_open());
    w.simulate_click(testing::centre(*open_file));
    w.run_until_parked();
    EXPECT_TRUE(f_open()) << "the loaded diff's header opens its file";
}

// A document opened in a tab of its own takes the keys once its text is read.
TEST_F(DocumentEventsTest, ADocumentOpenedInANewTabTakesTheKeysOnceItsTextIsRead) {
    { std::ofstream(root / "a.txt") << "text"; }
    auto w = open_two_workspaces();
    with_window([&](AppWindow& x) {
        x.parts().opener.open_in_new_tab(
            app_state::DocumentState{root, root / "a.txt", std::nullopt}, root);
    });
    w.run_until_parked();
    auto editor = cx.read(doc(wb().active_tab)).editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(w.window().focused(), cx.read(*editor).focus_handle().id());
    w.simulate_input("typed ");
    w.run_until_parked();
    EXPECT_EQ(cx.read(doc(wb().active_tab)).text(cx.app()).to_string(), "typed text");
}

// A file a pane asks for at a place (a search result) opens with that place selected; asked
// again while open, the open document comes forward and moves to the new place.
TEST_F(DocumentEventsTest, AFileAskedForAtAPlaceOpensThere) {
    { std::ofstream(root / "a.txt") << "one\ntwo\nhello world\n"; }
    auto w = open_two_workspaces();
    const uint32_t tab = add_tab(w, {app_state::FilesState{root}});
    auto view = record_pane(w, tab);
    pane_group::send_pane_signal(
        cx.app(), *view,
        signal::OpenFile{(root / "a.txt").string(), false, pane_group::TextPosition{2, 6, 11}});
    w.run_until_parked();
    const uint32_t opened = wb().active_tab;
    ASSERT_NE(opened, tab);
    auto editor = cx.read(doc(opened)).editor();
    ASSERT_TRUE(editor);
    const size_t third = std::string("one\ntwo\n").size();
    EXPECT_EQ(cx.read(*editor).selected_range().start, third + 6);
    EXPECT_EQ(cx.read(*editor).selected_range().end, third + 11);

    with_window([&](AppWindow& x) { x.activate_tab(tab); });
    w.run_until_parked();
    pane_group::send_pane_signal(
        cx.app(), *view,
        signal::OpenFile{(root / "a.txt").string(), false, pane_group::TextPosition{1, 0, {}}});
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, opened);
    EXPECT_EQ(cx.read(*editor).selected_range().start, 4u);
    EXPECT_EQ(cx.read(*editor).selected_range().end, 4u);
}

}  // namespace
}  // namespace zephrin::app
