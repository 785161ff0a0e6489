// The file sidebar beside the panes: one per workspace, made on first show, following the file of
// the active pane, and the window's answers to its requests.

#include <gtest/gtest.h>

#include "app/test_support/app_window_fixture.h"
#include "app_state/test_support/sample_session.h"
#include "archived_file/archived_file.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "common/folders.h"
#include "components/actions.h"
#include "components/input/input_state.h"
#include "workbench/workspace_dialog.h"

namespace zephrin::app {
namespace {

using app_state::Path;
using file_sidebar::FileSidebar;
using file_tree::FileTree;
using zephrin::testing::write_file;

struct FileSidebarWindowTest : testing::SettingsWindowTest {
    zephrin::testing::TempDir dir{"file-sidebar"};
    zephrin::testing::TempDir other{"file-sidebar-other"};

    FileSidebarWindowTest() { config.file_tree_visible = true; }
    void SetUp() override {
        SettingsWindowTest::SetUp();
        write_file(dir.path() / "a.txt", "x");
        write_file(dir.path() / "index.html", "x");
        write_file(dir.path() / "src" / "main.cpp", "x");
        write_file(other.path() / "b.txt", "x");
    }
    // Workspace 1 on `dir` with a document of a.txt (active), a terminal and a document of
    // src/main.cpp; workspace 2 on `other` with one terminal.
    app_state::SessionState session() {
        app_state::SessionState s = app_state::testing::minimal_session();
        s.workspaces[0].directory = dir.path();
        s.tabs.clear();
        s.tabs.push_back(app_state::testing::tab_in(1, doc(dir.path() / "a.txt")));
        s.tabs.push_back(
            app_state::testing::tab_in(1, app_state::TerminalState{dir.path(), 13, std::nullopt}));
        s.tabs.push_back(app_state::testing::tab_in(1, doc(dir.path() / "src" / "main.cpp")));
        app_state::Workspace second;
        second.id = 2;
        second.name = "Other";
        second.directory = other.path();
        s.workspaces.push_back(second);
        s.tabs.push_back(app_state::testing::tab_in(
            2, app_state::TerminalState{other.path(), 13, std::nullopt}));
        s.active = 0;
        return s;
    }
    app_state::PaneItemState doc(Path path) {
        return app_state::DocumentState{dir.path(), std::move(path), std::nullopt};
    }

    gui::Entity<FileSidebar> sidebar(uint32_t workspace = 1) {
        auto s = cx.read(*entity).parts().file_sidebars.find(workspace);
        EXPECT_TRUE(s) << "workspace " << workspace;
        return *s;
    }
    const FileSidebar& bar(uint32_t workspace = 1) { return cx.read(sidebar(workspace)); }
    const FileTree& tree(uint32_t workspace = 1) {
        EXPECT_TRUE(bar(workspace).file_tree);
        return cx.read(*bar(workspace).file_tree);
    }
    void with_window(const std::function<void(AppWindow&)>& f, gui::TestWindow& w) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            f(a);
            c.notify();
        });
        w.run_until_parked();
    }
    uint32_t tab_at(size_t i) { return wb().tabs[i].id; }
    void show(size_t i, gui::TestWindow& w) {
        const uint32_t id = tab_at(i);
        with_window([id](AppWindow& a) { a.activate_tab(id); }, w);
    }
    void expand(const Path& folder, gui::TestWindow& w) {
        cx.update(*bar().file_tree,
                  [&](FileTree& t, gui::Context<FileTree>& c) { t.toggle(folder, c); });
        w.run_until_parked();
    }
};

TEST_F(FileSidebarWindowTest, TheSidebarIsMadeOnFirstShowAndSelectsTheActiveDocumentOnce) {
    auto w = open(session());
    // The first frame names the document before the tree exists; the tree selects it once made.
    EXPECT_EQ(bar().folder, dir.path());
    EXPECT_EQ(bar().revealed, dir.path() / "a.txt");
    EXPECT_EQ(tree().root(), dir.path());
    EXPECT_EQ(tree().selection(), dir.path() / "a.txt");
    EXPECT_TRUE(shows(w, "div#file-sidebar"));

    // A row the user picks stays picked while the document stays.
    cx.update(*bar().file_tree, [&](FileTree& t, gui::Context<FileTree>& c) {
        ASSERT_TRUE(t.select_path(dir.path() / "index.html"));
        c.notify();
    });
    w.run_until_parked();
    with_window([](AppWindow&) {}, w);
    EXPECT_EQ(tree().selection(), dir.path() / "index.html");

    // A terminal shows no file: the selection stays; back on the document it is selected again.
    show(1, w);
    EXPECT_FALSE(bar().revealed);
    EXPECT_EQ(tree().selection(), dir.path() / "index.html");
    show(0, w);
    EXPECT_EQ(tree().selection(), dir.path() / "a.txt");

    // A file inside a collapsed folder is recorded but cannot be selected, and is not tried again.
    show(2, w);
    EXPECT_EQ(bar().revealed, dir.path() / "src" / "main.cpp");
    EXPECT_EQ(tree().selection(), dir.path() / "a.txt");
    expand(dir.path() / "src", w);
    EXPECT_EQ(tree().selection(), dir.path() / "a.txt");
}

// A lone video beside the open file sidebar fills the content area up to the sidebar, not under
// it: the sidebar never hides the video's right edge and its controls.
TEST_F(FileSidebarWindowTest, ALoneVideoEndsWhereTheFileSidebarBegins) {
    app_state::SessionState s = session();
    s.tabs[0].pane_group.panes[0].second = doc(dir.path() / "clip.mp4");
    auto w = open(s);
    ASSERT_TRUE(shows(w, "div#file-sidebar"));
    const auto video = w.element_bounds("div#video-tab");
    const auto side = w.element_bounds("div#file-sidebar");
    ASSERT_TRUE(video && side) << w.element_tree();
    EXPECT_GT(video->size.width, 0);
    EXPECT_LE(video->right(), side->origin.x + 1);
}

// Focusing the sidebar while it filters gives the keys to the filter field, where the user goes
// on typing; otherwise to the tree.
TEST_F(FileSidebarWindowTest, TheSidebarFocusesItsFilterWhileFiltering) {
    auto w = open(session());
    ASSERT_TRUE(tree().filter_input());
    const auto input = *tree().filter_input();
    cx.read(sidebar()).focus(w.window(), cx.app());
    w.run_until_parked();
    EXPECT_TRUE(w.window().is_focused(tree().focus_handle()));
    cx.update(input, [](components::InputState& s, auto& c) { s.set_value("a", c); });
    w.run_until_parked();
    ASSERT_EQ(tree().state().query, "a");
    cx.read(sidebar()).focus(w.window(), cx.app());
    w.run_until_parked();
    EXPECT_TRUE(w.window().is_focused(cx.read(input).focus_handle()));
}

TEST_F(FileSidebarWindowTest, ThePathOfTheActivePane) {
    struct Case {
        const char* name;
        app_state::PaneItemState item;
        std::optional<Path> path;
    };
    std::vector<Case> cases;
    cases.push_back({"document", doc("/w/a.txt"), Path("/w/a.txt")});
    cases.push_back({"untitled document",
                     app_state::DocumentState{"/w", std::nullopt, std::nullopt}, std::nullopt});
    cases.push_back({"archive member", app_state::Member{"/w/pack.zip", "docs/readme.md"},
                     Path("/w/pack.zip/docs/readme.md")});
    cases.push_back({"terminal", app_state::TerminalState{"/w", 13, std::nullopt}, std::nullopt});
    for (auto& c : cases) {
        workbench::Tab tab;
        tab.pane_group = workbench::testing::group_of(std::move(c.item));
        EXPECT_EQ(active_pane_path(tab), c.path) << c.name;
    }
    EXPECT_EQ(active_pane_path(workbench::Tab{}), std::nullopt);
}

TEST_F(FileSidebarWindowTest, EachWorkspaceKeepsItsOwnSidebarUntilItCloses) {
    auto w = open(session());
    expand(dir.path() / "src", w);
    const auto first = sidebar(1);
    EXPECT_FALSE(cx.read(*entity).parts().file_sidebars.find(2)) << "made only when first shown";

    with_window([](AppWindow& a) { a.activate_workspace(2); }, w);
    EXPECT_EQ(bar(2).folder, other.path());
    EXPECT_EQ(tree(2).rows().size(), 1u);

    with_window([](AppWindow& a) { a.activate_workspace(1); }, w);
    EXPECT_EQ(sidebar(1), first);
    EXPECT_EQ(tree(1).rows().size(), 4u) << "the tree as it was left";

    with_window([](AppWindow& a) { ASSERT_TRUE(a.workbench().close_workspace(2)); }, w);
    EXPECT_FALSE(cx.read(*entity).parts().file_sidebars.find(2));
    EXPECT_TRUE(cx.read(*entity).parts().file_sidebars.find(1));
}

TEST_F(FileSidebarWindowTest, ClickingAFileOpensItOnceAndADoubleClickKeepsItsTab) {
    auto w = open(session());
    const size_t tabs = wb().tabs.size();
    auto row = w.element_bounds("div#file#1");  // folders first: src, a.txt, index.html
    ASSERT_TRUE(row) << w.element_tree();
    ASSERT_EQ(tree().rows()[1].name, "a.txt");
    // a.txt is open already: its tab comes to the front.
    show(1, w);
    w.simulate_click(testing::centre(*row));
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), tabs);
    EXPECT_EQ(wb().active_tab, tab_at(0));

    auto html = w.element_bounds("div#file#2");
    ASSERT_TRUE(html);
    w.simulate_click(testing::centre(*html));
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), tabs + 1);
    const workbench::Tab* opened = wb().tab(wb().active_tab);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->preview);
    EXPECT_EQ(active_pane_path(*opened), dir.path() / "index.html");
    EXPECT_EQ(tree().selection(), dir.path() / "index.html");

    w.simulate_mouse_down(testing::centre(*html), gui::MouseButton::Left, 1);
    w.simulate_mouse_up(testing::centre(*html), gui::MouseButton::Left, 1);
    w.simulate_mouse_down(testing::centre(*html), gui::MouseButton::Left, 2);
    w.simulate_mouse_up(testing::centre(*html), gui::MouseButton::Left, 2);
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), tabs + 1);
    EXPECT_FALSE(wb().tab(wb().active_tab)->preview);
}

// A file asked for by path (the file search's pick) goes to the tab that shows it, also when that
// tab was restored and its document not made yet, and however the path is written.
TEST_F(FileSidebarWindowTest, AFileOpenedByPathReusesItsRestoredTab) {
    auto w = open(session());
    const size_t tabs = wb().tabs.size();
    const uint32_t restored = tab_at(2);
    show(1, w);
    ASSERT_FALSE(wb().tab(restored)->pane_group->item(1)->live()) << "not shown since the start";
    for (const Path& asked :
         {dir.path() / "src" / "main.cpp", dir.path() / "src" / "." / "main.cpp",
          dir.path() / "src" / ".." / "src" / "main.cpp"}) {
        show(1, w);
        with_window([&](AppWindow& a) { a.parts().opener.open_path(asked); }, w);
        EXPECT_EQ(wb().tabs.size(), tabs) << asked;
        EXPECT_EQ(wb().active_tab, restored) << asked;
    }
    // A file with no tab gets one.
    with_window([&](AppWindow& a) { a.parts().opener.open_path(dir.path() / "index.html"); }, w);
    EXPECT_EQ(wb().tabs.size(), tabs + 1);
}

TEST_F(FileSidebarWindowTest, TheMenuOfAnHtmlFileOpensItInTheBrowserAndGivesTheKeysBack) {
    (void)components::install_key_bindings(cx.app());
    auto w = open(session());
    auto html = w.element_bounds("div#file#2");
    auto text = w.element_bounds("div#file#1");
    ASSERT_TRUE(html && text);
    w.simulate_mouse_down(testing::centre(*text), gui::MouseButton::Right);
    w.run_until_parked();
    EXPECT_FALSE(w.element_bounds("text \"Open in Browser\"")) << "not for a text file";
    EXPECT_TRUE(w.element_bounds("text \"Copy File Path\""));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_FALSE(w.element_bounds("text \"Copy File Path\""));

    // The tree has the keys when the menu opens; they come back to it when it closes.
    cx.read(sidebar()).focus(w.window(), cx.app());
    w.run_until_parked();
    w.simulate_mouse_down(testing::centre(*html), gui::MouseButton::Right);
    w.run_until_parked();
    EXPECT_EQ(tree().selection(), dir.path() / "index.html");
    ASSERT_TRUE(w.element_bounds("text \"Open in Browser\"")) << w.element_tree();
    EXPECT_FALSE(cx.read(sidebar()).tree_focused(w.window(), cx.app()));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(cx.read(sidebar()).tree_focused(w.window(), cx.app()));

    // Choosing the entry opens the file's URL in a browser tab.
    w.simulate_mouse_down(testing::centre(*html), gui::MouseButton::Right);
    w.run_until_parked();
    auto entry = w.element_bounds("text \"Open in Browser\"");
    ASSERT_TRUE(entry);
    const size_t tabs = wb().tabs.size();
    w.simulate_click(testing::centre(*entry));
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), tabs + 1);
    auto page = wb().tab(wb().active_tab)->pane_group->item(1)->saved_state();
    ASSERT_TRUE(std::holds_alternative<app_state::BrowserState>(page));
    EXPECT_EQ(std::get<app_state::BrowserState>(page).tabs[0].url,
              *common::file_url(dir.path() / "index.html"));
}

TEST_F(FileSidebarWindowTest, TheSnapshotKeepsATreeRootOtherThanTheFolder) {
    app_state::SessionState s = session();
    s.workspaces[0].file_tree_directory = dir.path() / "src";
    auto w = open(s);
    EXPECT_EQ(bar().folder, dir.path() / "src");
    EXPECT_EQ(cx.read(*entity).session_snapshot().workspaces[0].file_tree_directory,
              dir.path() / "src");

    // A workspace whose tree shows its own folder saves none.
    with_window([](AppWindow& a) { a.activate_workspace(2); }, w);
    ASSERT_TRUE(bar(2).file_tree);
    auto snapshot = cx.read(*entity).session_snapshot();
    EXPECT_FALSE(snapshot.workspaces[1].file_tree_directory);
    EXPECT_EQ(snapshot.workspaces[0].file_tree_directory, dir.path() / "src");
}

TEST_F(FileSidebarWindowTest, AWorkspaceGivenANewFolderTakesItsSidebarAlong) {
    auto w = open(session());
    ASSERT_TRUE(bar().file_tree);
    workbench::WorkspaceChosen chosen;
    chosen.folder = other.path();
    chosen.name = "";
    with_window(
        [&](AppWindow& a) {
            a.parts().workspace_dialogs.apply(workbench::WorkspaceDialogMode::Edit, 1, chosen);
        },
        w);
    EXPECT_EQ(bar().folder, other.path());
    EXPECT_EQ(tree().root(), other.path());
    EXPECT_FALSE(cx.read(*entity).session_snapshot().workspaces[0].file_tree_directory);
}

TEST_F(FileSidebarWindowTest, AFolderThatCannotBeReadIsSaid) {
    app_state::SessionState s = session();
    s.workspaces[0].directory = dir.path() / "gone";
    auto w = open(s);
    EXPECT_FALSE(bar().file_tree);
    EXPECT_EQ(bar().error, std::optional<std::string>("Folder not found"));
    EXPECT_NE(w.element_tree().find("Folder not found"), std::string::npos);
}

TEST_F(FileSidebarWindowTest, TheSidebarsRequestsReachTheWindow) {
    auto w = open(session());
    auto emit = [&](auto event) {
        cx.update(sidebar(), [&](FileSidebar&, gui::Context<FileSidebar>& c) { c.emit(event); });
        w.run_until_parked();
    };
    const size_t tabs = wb().tabs.size();

    // Renamed files: the documents waiting for their view follow, whether moved themselves or
    // inside a moved folder.
    emit(file_sidebar::PathsMoved{
        {{dir.path() / "a.txt", dir.path() / "b.txt"}, {dir.path() / "src", dir.path() / "lib"}}});
    EXPECT_EQ(active_pane_path(*wb().tab(tab_at(0))), dir.path() / "b.txt");
    EXPECT_EQ(active_pane_path(*wb().tab(tab_at(2))), dir.path() / "lib" / "main.cpp");

    app_state::DiffRequest diff{dir.path(), dir.path() / "a.txt", false};
    emit(file_sidebar::OpenDiff{diff});
    ASSERT_EQ(wb().tabs.size(), tabs + 1);
    const uint32_t diff_tab = wb().active_tab;
    show(0, w);
    emit(file_sidebar::OpenDiff{diff});
    EXPECT_EQ(wb().tabs.size(), tabs + 1) << "the open diff comes to the front";
    EXPECT_EQ(wb().active_tab, diff_tab);

    emit(file_sidebar::OpenPath{dir.path() / "index.html"});
    ASSERT_EQ(wb().tabs.size(), tabs + 2);
    EXPECT_EQ(active_pane_path(*wb().tab(wb().active_tab)), dir.path() / "index.html");
    emit(file_sidebar::OpenPath{dir.path() / "src"});
    ASSERT_EQ(wb().tabs.size(), tabs + 3);
    EXPECT_EQ(wb().tab(wb().active_tab)->pane_group->item(1)->kind(), app_state::PaneKind::Files);
}

// A ZIP member's pane follows its ZIP when the ZIP, or a folder above it, is renamed: the
// record waiting for its view and the live view alike.
TEST_F(FileSidebarWindowTest, AZipMembersPaneFollowsItsZipsRename) {
    app_state::SessionState s = session();
    s.tabs.push_back(app_state::testing::tab_in(
        1, app_state::Member{dir.path() / "packs" / "pack.zip", "docs/readme.md"}));
    archived_file::register_archived_pane(cx.app());
    auto w = open(std::move(s));
    auto emit = [&](auto event) {
        cx.update(sidebar(), [&](FileSidebar&, gui::Context<FileSidebar>& c) { c.emit(event); });
        w.run_until_parked();
    };
    const size_t member_tab = wb().tabs.size() - 1;
    emit(file_sidebar::PathsMoved{{{dir.path() / "packs", dir.path() / "zips"}}});
    EXPECT_EQ(active_pane_path(*wb().tab(tab_at(member_tab))),
              dir.path() / "zips" / "pack.zip" / "docs" / "readme.md");

    show(member_tab, w);
    w.draw();
    ASSERT_TRUE(wb().tab(tab_at(member_tab))->pane_group->item(1)->live());
    emit(file_sidebar::PathsMoved{
        {{dir.path() / "zips" / "pack.zip", dir.path() / "zips" / "renamed.zip"}}});
    EXPECT_EQ(active_pane_path(*wb().tab(tab_at(member_tab))),
              dir.path() / "zips" / "renamed.zip" / "docs" / "readme.md");
}

// The divider between the sidebar and the panes follows the pointer on either side of the window
// and writes the width setting, never past its least and greatest width; a move after the release
// changes nothing.
TEST_F(FileSidebarWindowTest, DraggingTheDividerWritesTheWidthOnEitherSide) {
    auto w = open(session());
    auto width = [&] { return settings::config_or_defaults(cx.app()).file_tree_width; };
    for (bool left : {false, true}) {
        settings::update_settings(cx.app(), [&](settings::Config& c) {
            c.file_tree_on_left = left;
            c.file_tree_width = 240;
        });
        // The sidebar slides to its side first.
        cx.advance_clock(std::chrono::seconds(1));
        w.run_until_parked();
        auto edge = w.element_bounds("div#file-tree-divider");
        ASSERT_TRUE(edge) << left;
        const gui::Point<> grab = testing::centre(*edge);
        // Towards the panes widens the sidebar.
        const float wider = left ? 1 : -1;
        struct Step {
            float dx;
            float width;
        };
        w.simulate_mouse_down(grab);
        w.run_until_parked();
        EXPECT_TRUE(shows(w, "div#file-tree-resize-layer")) << left;
        for (const Step& step : {Step{60, 300}, Step{-10, 230}, Step{-500, 220}, Step{900, 360}}) {
            w.simulate_mouse_move({grab.x + wider * step.dx, grab.y + 30}, gui::MouseButton::Left);
            w.run_until_parked();
            EXPECT_FLOAT_EQ(width(), step.width) << left << " " << step.dx;
        }
        w.simulate_mouse_move({grab.x + wider * 60, grab.y}, gui::MouseButton::Left);
        w.run_until_parked();
        auto moved = w.element_bounds("div#file-tree-divider");
        ASSERT_TRUE(moved);
        EXPECT_FLOAT_EQ(moved->origin.x, edge->origin.x + wider * 60) << left;
        w.simulate_mouse_up({grab.x + wider * 60, grab.y});
        w.run_until_parked();
        EXPECT_FALSE(shows(w, "div#file-tree-resize-layer")) << left;
        w.simulate_mouse_move({grab.x + wider * 100, grab.y}, gui::MouseButton::Left);
        w.run_until_parked();
        EXPECT_FLOAT_EQ(width(), 300) << left << ": only a drag changes it";
    }
}

TEST_F(FileSidebarWindowTest, ADiffOpensAsAPreviewOnlyFromTheShownWorkspaceAndOnce) {
    auto w = open(session());
    with_window([](AppWindow& a) { a.activate_workspace(2); }, w);
    with_window([](AppWindow& a) { a.activate_workspace(1); }, w);
    auto emit = [&](uint32_t workspace, app_state::DiffRequest request) {
        cx.update(sidebar(workspace), [&](FileSidebar&, gui::Context<FileSidebar>& c) {
            c.emit(file_sidebar::OpenDiff{std::move(request)});
        });
        w.run_until_parked();
    };
    auto diff_of = [&](uint32_t tab) {
        return std::get<app_state::DiffRequest>(wb().tab(tab)->pane_group->item(1)->saved_state());
    };
    const size_t tabs = wb().tabs.size();
    const app_state::DiffRequest unstaged{dir.path(), dir.path() / "a.txt", false};

    emit(2, unstaged);
    EXPECT_EQ(wb().tabs.size(), tabs) << "a workspace that is not shown opens nothing";

    emit(1, unstaged);
    ASSERT_EQ(wb().tabs.size(), tabs + 1);
    const uint32_t diff_tab = wb().active_tab;
    EXPECT_TRUE(wb().tab(diff_tab)->preview);
    EXPECT_EQ(wb().tab(diff_tab)->pane_group->directory(), dir.path());
    EXPECT_EQ(diff_of(diff_tab), unstaged);

    show(0, w);
    emit(1, unstaged);
    EXPECT_EQ(wb().tabs.size(), tabs + 1);
    EXPECT_EQ(wb().active_tab, diff_tab);

    // The staged changes of the same file are another diff: it takes the preview tab's place.
    app_state::DiffRequest staged = unstaged;
    staged.staged = true;
    emit(1, staged);
    EXPECT_EQ(wb().tabs.size(), tabs + 1);
    EXPECT_EQ(diff_of(wb().active_tab), staged);
}

}  // namespace
}  // namespace zephrin::app
