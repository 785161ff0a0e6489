// The tree in a window, driven as a user would: keys, the inline editor, a drag onto a folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "common/actions.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/test_support/widget_test.h"
#include "file_tree/disk_hooks.h"
#include "file_tree/file_tree.h"
#include "file_tree/texts.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"
#include "path_search/view.h"
#include "persist/channel.h"
#include "recent_directories/recent_directories.h"
#include "settings/settings_global.h"
#include "watch/watcher.h"
#include "zoom/zoom.h"

namespace zephrin::file_tree {
namespace {

using zephrin::testing::write_file;

// The user's Trash takes files from its own file system only.
bool same_file_system(const std::filesystem::path& folder, const std::filesystem::path& home) {
    struct stat here {
    }, there{};
    return ::stat(folder.c_str(), &here) == 0 && ::stat(home.c_str(), &there) == 0 &&
           here.st_dev == there.st_dev;
}

gui::Point<> centre(gui::Bounds<> b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
}

struct FileTreeViewTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"file-tree-view"};
    std::optional<gui::Entity<FileTree>> tree;
    std::optional<gui::TestWindow> window;
    std::vector<PathMoved> moved;
    std::vector<OpenFile> opened;
    std::vector<gui::Subscription> subs;
    // Another element that takes the keys, as the active pane beside the tree does.
    std::optional<gui::FocusHandle> pane_focus;

    Path root() { return std::filesystem::canonical(dir.path()); }

    std::shared_ptr<watch::Watcher> watcher;

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        auto started = watch::Watcher::start();
        ASSERT_TRUE(started) << started.error().to_string();
        watcher = std::move(started).value();
        use_watcher(watcher);
        write_file(dir.path() / "a.txt", "a");
        write_file(dir.path() / "b.txt", "b");
        write_file(dir.path() / "src" / "main.cpp", "x");
        window = gui::TestWindow::open(
            cx,
            [this](gui::Window&, gui::App&) -> gui::AnyElement {
                if (!tree)
                    return gui::div();
                auto root = gui::div().size_full();
                if (pane_focus) {
                    auto pane = gui::div().id("pane").track_focus(*pane_focus).flex_none();
                    root = std::move(root).child(std::move(pane).size(gui::px(20)));
                }
                return std::move(root).child(gui::view(*tree));
            },
            {320, 400});
        auto watch = watch_folder(dir.path(), Listing::Filtered);
        ASSERT_TRUE(watch) << watch.error().to_string();
        tree = cx.new_entity<FileTree>([&](gui::Context<FileTree>& c) {
            return FileTree(std::move(watch).value(), TreeMode::FileBrowser, window->window(), c);
        });
        subs.push_back(cx.app().subscribe<PathMoved>(
            *tree, [this](const auto&, const PathMoved& e, gui::App&) { moved.push_back(e); }));
        subs.push_back(cx.app().subscribe<OpenFile>(
            *tree, [this](const auto&, const OpenFile& e, gui::App&) { opened.push_back(e); }));
        settle();
        window->window().focus(t().focus_handle());
        settle();
    }
    void TearDown() override { set_watcher_factory(nullptr); }
    // The tree lists its folders on the loader's own thread.
    void settle() {
        zephrin::testing::wait_until([&] { return !t().loading() && !t().navigating(); },
                                     [&] {
                                         cx.run_until_parked();
                                         window->run_until_parked();
                                     });
        window->run_until_parked();
    }
    const FileTree& t() { return cx.read(*tree); }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& r : t().rows())
            out.push_back(std::string(r.depth * 2, ' ') + r.name);
        return out;
    }
    void keys(std::string_view k) {
        window->simulate_keystrokes(k);
        settle();
    }
    // The tree of a file sidebar on the same folder: with its header and filter field.
    void use_sidebar_tree() {
        if (!cx.app().has_global<settings::Settings>()) {
            auto [tx, rx] = persist::channel<std::string>(1);
            settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        }
        auto watch = watch_folder(dir.path(), Listing::Filtered);
        ASSERT_TRUE(watch) << watch.error().to_string();
        tree = cx.new_entity<FileTree>([&](gui::Context<FileTree>& c) {
            return FileTree(std::move(watch).value(), TreeMode::Sidebar, window->window(), c);
        });
        subs.push_back(cx.app().subscribe<PathMoved>(
            *tree, [this](const auto&, const PathMoved& e, gui::App&) { moved.push_back(e); }));
        settle();
        ASSERT_TRUE(t().filter_input());
    }
    // Lets the watcher's news arrive until `done`: the kernel reports on the watcher's thread.
    template <typename F>
    void wait_for_rows(F done) {
        zephrin::testing::wait_until(done, [&] {
            // The loader gathers a burst of changes for a moment on the test's clock.
            cx.advance_clock(std::chrono::milliseconds(100));
            cx.run_until_parked();
            window->run_until_parked();
        });
    }
    // Types into the filter field, as the user does.
    void filter(const std::string& text) {
        cx.update(*t().filter_input(),
                  [&](components::InputState& s, auto& c) { s.set_value(text, c); });
        window->run_until_parked();
    }
    std::string filter_text() { return cx.read(*t().filter_input()).text_string(); }
    // Lets the scan's pause run out and the walk (on the scan's own thread) end.
    void finish_scan() {
        zephrin::testing::wait_until([&] { return !t().filter_scanning(); },
                                     [&] {
                                         cx.advance_clock(std::chrono::milliseconds(100));
                                         cx.run_until_parked();
                                         window->run_until_parked();
                                     });
        window->run_until_parked();
    }
    bool shows_text(const std::string& text) {
        return window->element_tree().find("\"" + text + "\"") != std::string::npos;
    }
    std::optional<gui::Bounds<>> row_bounds(const std::string& name) {
        for (size_t i = 0; i < t().rows().size(); ++i)
            if (t().rows()[i].name == name)
                return window->element_bounds("div#file#" + std::to_string(i));
        return std::nullopt;
    }
    void open_menu_on(const std::string& name) {
        auto row = row_bounds(name);
        ASSERT_TRUE(row) << window->element_tree();
        window->simulate_mouse_down(centre(*row), gui::MouseButton::Right);
        window->simulate_mouse_up(centre(*row), gui::MouseButton::Right);
        settle();
    }

    // What the user types replaces the editor's text (as an input method commits it).
    void type_in_editor(const std::string& text) {
        ASSERT_TRUE(t().editing());
        cx.update(*t().editor_input(),
                  [&](components::InputState& s, gui::Context<components::InputState>& c) {
                      s.select_all(c);
                  });
        window->simulate_input(text);
        window->run_until_parked();
    }
};

TEST_F(FileTreeViewTest, ArrowKeysMoveTheSelectionAndOpenAndCloseFolders) {
    EXPECT_EQ(rows(), (std::vector<std::string>{"src", "a.txt", "b.txt"}));
    keys("down");
    EXPECT_EQ(t().selection(), root() / "src");
    keys("right");
    EXPECT_EQ(rows(), (std::vector<std::string>{"src", "  main.cpp", "a.txt", "b.txt"}));
    keys("right");
    EXPECT_EQ(t().selection(), root() / "src" / "main.cpp") << "right on an open folder: child";
    keys("left");
    EXPECT_EQ(t().selection(), root() / "src") << "left on a file: its folder";
    keys("left");
    EXPECT_EQ(rows(), (std::vector<std::string>{"src", "a.txt", "b.txt"}));
    keys("down down down");
    EXPECT_EQ(t().selection(), root() / "b.txt") << "down on the last row keeps it";
    keys("up");
    EXPECT_EQ(t().selection(), root() / "a.txt");
    keys("space");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, root() / "a.txt");
    EXPECT_FALSE(opened[0].preview);
}

TEST_F(FileTreeViewTest, F2RenamesAndAnExistingNameIsRefusedWithTheDiskUnchanged) {
    keys("down down");
    ASSERT_EQ(t().selection(), root() / "a.txt");
    keys("f2");
    ASSERT_TRUE(t().editing());
    type_in_editor("b.txt");
    keys("enter");
    EXPECT_EQ(t().operation_error(), std::optional<std::string>("b.txt already exists"));
    EXPECT_TRUE(t().editing()) << "the editor stays open after a failed Enter";
    std::ifstream b(dir.path() / "b.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(b)), {}), "b");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.txt"));
    type_in_editor("c.txt");
    EXPECT_FALSE(t().operation_error()) << "typing clears the error";
    keys("enter");
    EXPECT_FALSE(t().editing());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "c.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.txt"));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].from, root() / "a.txt");
    EXPECT_EQ(moved[0].to, root() / "c.txt");
    EXPECT_EQ(t().selection(), root() / "c.txt");
    EXPECT_EQ(rows(), (std::vector<std::string>{"src", "b.txt", "c.txt"}));
}

// Rename from the row's menu, opened while another pane holds the keys: the name field takes
// the keys at once, with no click into it.
TEST_F(FileTreeViewTest, RenameFromTheMenuTakesTheKeysWithoutAClick) {
    pane_focus = window->window().focus_handle();
    settle();
    window->window().focus(*pane_focus);
    settle();
    std::optional<gui::Bounds<>> row;
    for (size_t i = 0; i < t().rows().size(); ++i)
        if (t().rows()[i].name == "a.txt")
            row = window->element_bounds("div#file#" + std::to_string(i));
    ASSERT_TRUE(row) << window->element_tree();
    window->simulate_mouse_down(centre(*row), gui::MouseButton::Right);
    window->simulate_mouse_up(centre(*row), gui::MouseButton::Right);
    settle();
    const std::string tree = window->element_tree();
    // The menu row holding the "Rename" label.
    std::optional<gui::Bounds<>> rename;
    const auto label = tree.find(std::string("text \"") + text::kRename + "\"");
    const auto row_at = label == std::string::npos ? label : tree.rfind("div##", label);
    if (row_at != std::string::npos)
        rename = window->element_bounds(tree.substr(row_at, tree.find(' ', row_at) - row_at));
    ASSERT_TRUE(rename) << tree;
    window->simulate_click(centre(*rename));
    settle();
    ASSERT_TRUE(t().editing());
    EXPECT_FALSE(window->window().is_focused(*pane_focus));
    // The name up to the extension is selected: typing replaces it.
    window->simulate_input("renamed");
    window->run_until_parked();
    EXPECT_EQ(cx.read(*t().editor_input()).text_string(), "renamed.txt");
    keys("enter");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "renamed.txt"));
}

TEST_F(FileTreeViewTest, ANewFileIsCreatedInPlaceAndOpened) {
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
        ft.begin_edit(EditState::create(root() / "src", EditState::Entry::File), window->window(),
                      c);
    });
    settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"src", "  ", "  main.cpp", "a.txt", "b.txt"}));
    type_in_editor("new.txt");
    keys("enter");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "src" / "new.txt"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, root() / "src" / "new.txt");
    EXPECT_EQ(t().selection(), root() / "src" / "new.txt");
}

TEST_F(FileTreeViewTest, ADragOntoAFolderMovesTheFile) {
    auto file = window->element_bounds("div#file#1");    // a.txt
    auto folder = window->element_bounds("div#file#0");  // src
    ASSERT_TRUE(file && folder) << window->element_tree();
    window->simulate_mouse_down(centre(*file));
    window->simulate_mouse_move(centre(*file) + gui::Point<>{4, 4}, gui::MouseButton::Left);
    window->simulate_mouse_move(centre(*folder), gui::MouseButton::Left);
    window->simulate_mouse_up(centre(*folder));
    settle();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "src" / "a.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.txt"));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].to, root() / "src" / "a.txt");
    EXPECT_EQ(t().selection(), root() / "src" / "a.txt");
}

// Files an agent makes appear without anyone asking: the watcher wakes the loader, which relists.
TEST_F(FileTreeViewTest, AFileCreatedOnDiskAppearsAsARow) {
    write_file(dir.path() / "new.txt", "x");
    wait_for_rows([&] { return rows().size() >= 4; });
    EXPECT_EQ(rows(), (std::vector<std::string>{"src", "a.txt", "b.txt", "new.txt"}));
    std::filesystem::remove(dir.path() / "b.txt");
    wait_for_rows([&] { return rows().size() <= 3; });
    EXPECT_EQ(rows(), (std::vector<std::string>{"src", "a.txt", "new.txt"}));
}

// The sidebar's folder button opens a folder search from the root: it lists folders only, a chosen
// folder (listed or typed) becomes the root, a file is refused with its reason, and dismissing it
// leaves the tree as it was.
TEST_F(FileTreeViewTest, TheFolderButtonChoosesTheRootInAFolderSearch) {
    // The search's query takes its keys as the application binds them.
    input::input_key_bindings(cx.app());
    std::filesystem::create_directories(dir.path() / "src" / "deep");
    std::filesystem::create_directories(dir.path() / "docs");
    auto watch = watch_folder(dir.path(), Listing::Filtered);
    ASSERT_TRUE(watch);
    tree = cx.new_entity<FileTree>([&](gui::Context<FileTree>& c) {
        return FileTree(std::move(watch).value(), TreeMode::Sidebar, window->window(), c);
    });
    settle();
    using path_search::view::PathSearch;
    auto open_search = [&] {
        window->draw();
        const auto b = *window->element_bounds("div#change-directory");
        window->simulate_click({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
        settle();
        EXPECT_TRUE(window->element_bounds("div#tree-folder-search"));
        EXPECT_FALSE(window->element_bounds("div#change-directory")) << "the search stands there";
        return *t().path_prompt();
    };
    auto picker = [&](const gui::Entity<PathSearch>& s) { return cx.read(s).picker(); };
    // The picker searches on worker threads.
    auto wait_for = [&](const gui::Entity<PathSearch>& s, auto done) {
        zephrin::testing::wait_until([&] { return done(cx.read(picker(s))); },
                                     [&] {
                                         cx.run_until_parked();
                                         window->run_until_parked();
                                     });
    };
    auto type = [&](const gui::Entity<PathSearch>& s, const std::string& text) {
        cx.update(picker(s), [&](path_search::PathPicker& p, auto& pc) {
            p.set_query(text, gui::Duration{0}, pc);
        });
        wait_for(s, [](const path_search::PathPicker& p) {
            return !p.stale() && p.status() != path_search::PathPicker::Status::Searching;
        });
    };
    auto confirm = [&](const gui::Entity<PathSearch>& s) {
        cx.update(picker(s), [](path_search::PathPicker& p, auto& pc) { p.confirm(pc); });
        // The check of the typed path runs on the test executor; a new root loads through settle.
        settle();
        settle();
    };

    auto search = open_search();
    EXPECT_EQ(cx.read(picker(search)).kind(), path_search::PickKind::Folders);
    EXPECT_EQ(cx.read(picker(search)).root(), root()) << "the sidebar's starts at its root";
    type(search, "de");
    ASSERT_FALSE(cx.read(picker(search)).results().empty());
    for (const auto& row : cx.read(picker(search)).results())
        EXPECT_TRUE(row.directory) << row.path;
    EXPECT_EQ(cx.read(picker(search)).results().front().path.filename(), "deep");

    // A file typed out is no folder: the search stays, saying so.
    type(search, "a.txt");
    confirm(search);
    EXPECT_EQ(cx.read(picker(search)).error(), std::optional<std::string>(text::kChooseDirectory));
    EXPECT_TRUE(t().path_prompt_open());
    EXPECT_EQ(t().root(), root());

    // Escape dismisses it, and the tree keeps its root.
    keys("escape");
    EXPECT_FALSE(t().path_prompt_open());
    EXPECT_TRUE(window->window().contains_focused(t().focus_handle()));
    EXPECT_EQ(t().root(), root());

    // A typed folder becomes the root and closes the search.
    search = open_search();
    type(search, "src/deep");
    confirm(search);
    EXPECT_FALSE(t().path_prompt_open());
    EXPECT_EQ(t().root(), root() / "src" / "deep");
    EXPECT_TRUE(window->window().contains_focused(t().focus_handle())) << "the keys are the tree's";
}

// The folder search closes itself when the keys leave it: a click into the pane beside the tree
// closes it and the keys stay in that pane; closing it from inside (Escape) gives them back to
// the tree.
TEST_F(FileTreeViewTest, TheFolderSearchClosedByAClickElsewhereLeavesTheKeysThere) {
    input::input_key_bindings(cx.app());
    use_sidebar_tree();
    pane_focus = window->window().focus_handle();
    settle();
    auto open_search = [&] {
        window->window().focus(t().focus_handle());
        window->draw();
        const auto b = window->element_bounds("div#change-directory");
        ASSERT_TRUE(b) << window->element_tree();
        window->simulate_click(centre(*b));
        settle();
        ASSERT_TRUE(t().path_prompt_open());
        const auto& query = cx.read(*t().path_prompt()).query_input();
        ASSERT_TRUE(query);
        EXPECT_TRUE(cx.read(*query).is_focused(window->window())) << "the search has the keys";
    };

    open_search();
    window->draw();
    const auto pane = window->element_bounds("div#pane");
    ASSERT_TRUE(pane) << window->element_tree();
    window->simulate_click(centre(*pane));
    settle();
    EXPECT_FALSE(t().path_prompt_open()) << "losing the keys closes the search";
    EXPECT_TRUE(window->window().is_focused(*pane_focus)) << "the keys stay in the pane";
    EXPECT_FALSE(window->window().contains_focused(t().focus_handle()));
    EXPECT_EQ(t().root(), root());

    open_search();
    keys("escape");
    EXPECT_FALSE(t().path_prompt_open());
    EXPECT_TRUE(window->window().contains_focused(t().focus_handle()));
}

// The save dialog's folder chooser searches from the folder picked in it, other trees from their
// root whatever is selected.
TEST_F(FileTreeViewTest, TheFolderSearchStartsAtTheChoosersPickOrTheRoot) {
    struct Case {
        TreeMode mode;
        Path start;
    };
    for (const Case& c : {Case{TreeMode::FolderChooser, root() / "src"},
                          Case{TreeMode::Sidebar, root()}, Case{TreeMode::FileBrowser, root()}}) {
        auto watch = watch_folder(dir.path(),
                                  c.mode == TreeMode::Sidebar ? Listing::Filtered : Listing::Plain);
        ASSERT_TRUE(watch);
        tree = cx.new_entity<FileTree>([&](gui::Context<FileTree>& tc) {
            return FileTree(std::move(watch).value(), c.mode, window->window(), tc);
        });
        settle();
        cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& tc) {
            ASSERT_TRUE(ft.select_path(root() / "src"));
            ft.open_path_prompt(window->window(), tc);
        });
        settle();
        ASSERT_TRUE(t().path_prompt_open());
        EXPECT_EQ(cx.read(cx.read(*t().path_prompt()).picker()).root(), c.start)
            << static_cast<int>(c.mode);
    }
}

// The zoom keys in the tree step the whole interface; with per-pane zoom the tree steps its own
// size, kept until every zoom is reset.
TEST_F(FileTreeViewTest, ZoomFollowsTheWindowOrTheTree) {
    if (!cx.app().has_global<settings::Settings>()) {
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
    }
    zoom::Zoom::install(cx.app());
    auto watch = watch_folder(dir.path(), Listing::Filtered);
    ASSERT_TRUE(watch);
    tree = cx.new_entity<FileTree>([&](gui::Context<FileTree>& c) {
        return FileTree(std::move(watch).value(), TreeMode::Sidebar, window->window(), c);
    });
    settle();
    window->window().focus(t().focus_handle());
    settle();
    auto press = [&](const gui::Action& action) {
        window->window().dispatch_action(action);
        settle();
    };
    press(::zoom::ZoomIn{});
    EXPECT_FLOAT_EQ(zoom::Zoom::global(cx.app()).font_size, 17);
    EXPECT_FLOAT_EQ(t().font_size(), 17);
    press(::zoom::ResetZoom{});
    EXPECT_FLOAT_EQ(t().font_size(), 16);

    zoom::toggle_independent_zoom(cx.app());
    settle();
    press(::zoom::ZoomOut{});
    press(::zoom::ZoomOut{});
    EXPECT_FLOAT_EQ(t().font_size(), 14);
    EXPECT_FLOAT_EQ(zoom::Zoom::global(cx.app()).font_size, 16) << "the interface stays";
    EXPECT_FLOAT_EQ(settings::config_or_defaults(cx.app()).file_tree_font_size, 14);
    zoom::Zoom::set_font_size(cx.app(), 20);
    settle();
    EXPECT_FLOAT_EQ(t().font_size(), 14);
    zoom::reset_all_zoom(cx.app());
    settle();
    EXPECT_FLOAT_EQ(t().font_size(), 16);
}

TEST_F(FileTreeViewTest, ANavigationToAFileOrNowhereKeepsTheRootAndSaysWhy) {
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) { ft.navigate_to("a.txt", c); });
    settle();
    EXPECT_EQ(t().path_prompt_error(), std::optional<std::string>(text::kChooseDirectory));
    EXPECT_EQ(t().root(), root());
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) { ft.navigate_to("", c); });
    settle();
    EXPECT_EQ(t().path_prompt_error(), std::optional<std::string>(text::kEnterPath));
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) { ft.navigate_to("src", c); });
    settle();
    EXPECT_EQ(t().root(), root() / "src");
    EXPECT_EQ(rows(), (std::vector<std::string>{"main.cpp"}));
}

// The tree is laid out at its own size, as a whole: with its own zoom the rows stand exactly one
// row height apart, and the header and the rows' text grow with them.
TEST_F(FileTreeViewTest, TheTreeIsDrawnAtItsOwnSize) {
    use_sidebar_tree();
    zoom::Zoom::install(cx.app());
    zoom::toggle_independent_zoom(cx.app());
    settle();
    cx.update(*tree, [](FileTree& ft, gui::Context<FileTree>& c) { ft.zoom_to(24, c); });
    settle();
    ASSERT_FLOAT_EQ(t().font_size(), 24);
    auto first = window->element_bounds("div#file#0");
    auto second = window->element_bounds("div#file#1");
    auto header = window->element_bounds("div#change-directory");
    ASSERT_TRUE(first && second && header) << window->element_tree();
    const float row = kRowHeight * 24;
    EXPECT_FLOAT_EQ(first->size.height, row) << "a row is as high as the list spaces it";
    EXPECT_FLOAT_EQ(second->origin.y - first->origin.y, row) << "no overlap, no gap";
    EXPECT_FLOAT_EQ(header->size.height, 1.625f * 24) << "the header follows the tree too";
}

// "No matches" waits for the scan: while it pauses or walks, the tree may yet find something.
TEST_F(FileTreeViewTest, NoMatchesIsSaidOnlyOnceTheScanHasEnded) {
    use_sidebar_tree();
    filter("zzzz");
    ASSERT_TRUE(t().filter_scanning());
    EXPECT_FALSE(shows_text(text::kNoMatches)) << window->element_tree();
    finish_scan();
    EXPECT_TRUE(t().rows().empty());
    EXPECT_TRUE(shows_text(text::kNoMatches)) << window->element_tree();
}

// A tree led to another folder shows that folder unfiltered, says so in its filter field,
// forgets the old folder's scan, and remembers the folder among the recent ones.
TEST_F(FileTreeViewTest, ANavigationClearsTheFilterCancelsItsScanAndIsRemembered) {
    zephrin::testing::TempDir state{"file-tree-recent"};
    auto service = recent_directories::RecentDirectories::start(state.path() / "history.sqlite3");
    ASSERT_TRUE(service);
    std::shared_ptr<recent_directories::RecentDirectories> shared(std::move(*service));
    cx.app().set_global(recent_directories::RecentDirectoriesGlobal{shared});
    use_sidebar_tree();
    filter("a");
    ASSERT_EQ(t().state().query, "a");
    ASSERT_TRUE(t().filter_scanning());
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) { ft.navigate_to("src", c); });
    settle();
    ASSERT_EQ(t().root(), root() / "src");
    EXPECT_EQ(filter_text(), "");
    EXPECT_EQ(t().state().query, "");
    EXPECT_FALSE(t().filter_scanning()) << "the old folder's scan is cancelled";
    finish_scan();
    EXPECT_TRUE(t().state().filter_listings.empty());
    EXPECT_EQ(rows(), (std::vector<std::string>{"main.cpp"}));

    auto [tx, rx] = gui::bounded_channel<recent_directories::ListReply>(1);
    shared->list(std::move(tx));
    shared->close();
    shared->join();
    auto reply = rx.try_recv();
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(**reply, (std::vector<std::string>{(root() / "src").string()}));
}

// Renaming an entry while the tree is filtered looks for the matches again: the scan found the
// old name.
TEST_F(FileTreeViewTest, ARenameWhileFilteringScansAgain) {
    use_sidebar_tree();
    filter("a");
    finish_scan();
    ASSERT_TRUE(row_bounds("a.txt")) << window->element_tree();
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
        ft.begin_edit(EditState::rename(root() / "a.txt"), window->window(), c);
    });
    settle();
    type_in_editor("zeta.txt");
    keys("enter");
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "zeta.txt"));
    EXPECT_TRUE(t().filter_scanning());
    finish_scan();
    EXPECT_TRUE(row_bounds("zeta.txt")) << window->element_tree();
    EXPECT_FALSE(row_bounds("a.txt"));
}

// A renamed entry that sorts far away, out of the tree's view, is scrolled into view: the user
// sees where the new name went.
TEST_F(FileTreeViewTest, ARenamedRowIsScrolledIntoView) {
    for (int i = 0; i < 40; ++i)
        write_file(dir.path() / ("m" + std::to_string(10 + i) + ".txt"), "x");
    wait_for_rows([&] { return t().rows().size() == 43; });
    keys("down down");
    ASSERT_EQ(t().selection(), root() / "a.txt");
    keys("f2");
    type_in_editor("zz.txt");
    keys("enter");
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "zz.txt"));
    ASSERT_EQ(t().selection(), root() / "zz.txt");
    auto row = row_bounds("zz.txt");
    ASSERT_TRUE(row) << window->element_tree();
    EXPECT_GE(row->origin.y, 0);
    EXPECT_LE(row->origin.y + row->size.height, 400);
}

// A file dropped onto a folder far down is shown at once where it went, selected and in view.
TEST_F(FileTreeViewTest, ADroppedFileIsShownSelectedAndInViewAtOnce) {
    for (int i = 0; i < 40; ++i)
        write_file(dir.path() / "src" / ("m" + std::to_string(10 + i) + ".txt"), "x");
    write_file(dir.path() / "z.txt", "z");
    wait_for_rows([&] { return row_bounds("z.txt").has_value(); });
    auto file = row_bounds("z.txt");
    auto folder = row_bounds("src");
    ASSERT_TRUE(file && folder) << window->element_tree();
    window->simulate_mouse_down(centre(*file));
    window->simulate_mouse_move(centre(*file) + gui::Point<>{4, 4}, gui::MouseButton::Left);
    window->simulate_mouse_move(centre(*folder), gui::MouseButton::Left);
    window->simulate_mouse_up(centre(*folder));
    // No time passes: what shows comes from the move itself, not from the watcher's news.
    window->run_until_parked();
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "src" / "z.txt"));
    ASSERT_EQ(t().selection(), root() / "src" / "z.txt");
    auto row = row_bounds("z.txt");
    ASSERT_TRUE(row) << window->element_tree();
    EXPECT_GE(row->origin.y, 0);
    EXPECT_LE(row->origin.y + row->size.height, 400);
}

// A rename that fails for another reason than a taken name says that reason.
TEST_F(FileTreeViewTest, ARenameOfAFileGoneMeanwhileSaysItIsGone) {
    keys("down down");
    ASSERT_EQ(t().selection(), root() / "a.txt");
    keys("f2");
    type_in_editor("c.txt");
    std::filesystem::remove(dir.path() / "a.txt");
    keys("enter");
    EXPECT_EQ(t().operation_error(), std::optional<std::string>("a.txt no longer exists"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "c.txt"));
}

// Hiding dotfiles while scrolled among them keeps the nearest entry still shown at the top, even
// when every row from the top one down goes.
TEST_F(FileTreeViewTest, HidingDotfilesBelowTheTopKeepsTheNearestRowAbove) {
    std::filesystem::remove(dir.path() / "a.txt");
    std::filesystem::remove(dir.path() / "b.txt");
    std::filesystem::remove(dir.path() / "src" / "main.cpp");
    for (int i = 0; i < 60; ++i)
        write_file(dir.path() / "src" / (".d" + std::to_string(10 + i)), "x");
    use_sidebar_tree();
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
        ft.toggle_folder(root() / "src", c);
    });
    // The files written above may still be on their way as news from the watcher.
    wait_for_rows([&] { return !t().loading() && rows().size() == 61; });
    ASSERT_EQ(rows().size(), 61u) << ::testing::PrintToString(rows());
    window->simulate_scroll({100, 200}, {0, -5000});
    settle();
    (void)settings::toggle_setting(
        cx.app(), [](settings::Config& c) -> bool& { return c.file_tree_show_dotfiles; });
    wait_for_rows([&] { return !t().loading() && rows().size() == 1; });
    EXPECT_EQ(rows(), (std::vector<std::string>{"src"}));
    auto row = row_bounds("src");
    ASSERT_TRUE(row) << window->element_tree();
    EXPECT_GE(row->origin.y, 0);
}

// A rename that fails when the editor loses the keys (a click elsewhere) closes the editor and
// leaves the reason on show; the disk is untouched.
TEST_F(FileTreeViewTest, AFailedRenameIsDroppedWhenTheEditorLosesTheKeys) {
    keys("down down");
    ASSERT_EQ(t().selection(), root() / "a.txt");
    keys("f2");
    type_in_editor("b.txt");
    auto other = row_bounds("src");
    ASSERT_TRUE(other);
    window->simulate_click(centre(*other));
    settle();
    EXPECT_FALSE(t().editing());
    EXPECT_EQ(t().operation_error(), std::optional<std::string>("b.txt already exists"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.txt"));
}

// Files made outside while the tree is filtered are matched like the others once the folder is
// listed again: a matching one shows among the matches, one that does not match stays hidden.
TEST_F(FileTreeViewTest, AFileMadeOutsideWhileFilteringIsFilteredToo) {
    use_sidebar_tree();
    filter("alp");
    finish_scan();
    ASSERT_TRUE(t().rows().empty()) << window->element_tree();
    write_file(dir.path() / "zeta.txt", "x");
    write_file(dir.path() / "alpha.md", "x");
    wait_for_rows([&] {
        if (t().filter_scanning())
            return false;
        for (const auto& r : t().rows())
            if (r.name == "alpha.md")
                return true;
        return false;
    });
    finish_scan();
    EXPECT_EQ(rows(), (std::vector<std::string>{"alpha.md"}));
}

// The sidebar's tree follows its own dotfile setting as it changes, not the one of the other
// trees.
TEST_F(FileTreeViewTest, TheSidebarTreeFollowsItsDotfileSetting) {
    write_file(dir.path() / ".env", "x");
    use_sidebar_tree();
    auto shows_env = [&] {
        const auto r = rows();
        return std::find(r.begin(), r.end(), ".env") != r.end();
    };
    auto toggle = [&](settings::Settings::FlagSelector flag) {
        (void)settings::toggle_setting(cx.app(), flag);
        settle();
    };
    const settings::Settings::FlagSelector others = [](settings::Config& c) -> bool& {
        return c.show_dotfiles;
    };
    const settings::Settings::FlagSelector sidebar = [](settings::Config& c) -> bool& {
        return c.file_tree_show_dotfiles;
    };
    ASSERT_TRUE(shows_env()) << "shown by default";
    toggle(others);
    EXPECT_TRUE(shows_env()) << "the other trees' setting";
    toggle(sidebar);
    EXPECT_FALSE(shows_env());
    toggle(sidebar);
    EXPECT_TRUE(shows_env());

    // Another setting leaves the filtered view alone: no new scan, the matches stay.
    filter("env");
    finish_scan();
    ASSERT_TRUE(shows_env());
    toggle(others);
    EXPECT_FALSE(t().filter_scanning());
    EXPECT_TRUE(shows_env());
}

// A full relisting (the watcher lost track) looks for the matches again, at once.
TEST_F(FileTreeViewTest, AFullRelistingScansTheFilterAgain) {
    use_sidebar_tree();
    filter("a");
    finish_scan();
    ASSERT_FALSE(t().filter_scanning());
    t().state().source()->handle_watch_event(WatchEvent{WatchEvent::Kind::Other, true, {}});
    cx.run_until_parked();
    // The loader gathers a burst of changes for a moment first.
    cx.advance_clock(std::chrono::milliseconds(60));
    cx.run_until_parked();
    window->run_until_parked();
    EXPECT_TRUE(t().filter_scanning());
}

// Moving a matched entry to the Trash looks for the matches again, and a file the tree was asked
// to show before it had loaded is forgotten with it.
TEST_F(FileTreeViewTest, TheTrashScansTheFilterAgainAndForgetsAPendingReveal) {
    zephrin::testing::TempDir home{"file-tree-trash"};
    const char* old_data = std::getenv("XDG_DATA_HOME");
    const std::string saved = old_data ? old_data : "";
    ::setenv("XDG_DATA_HOME", (home.path() / ".local" / "share").c_str(), 1);
    struct Restore {
        std::string saved;
        bool had;
        ~Restore() {
            if (had)
                ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
            else
                ::unsetenv("XDG_DATA_HOME");
        }
    } restore{saved, old_data != nullptr};

    use_sidebar_tree();
    filter("b");
    finish_scan();
    ASSERT_TRUE(row_bounds("b.txt"));
    if (!same_file_system(dir.path(), home.path()))
        GTEST_SKIP() << "no Trash on the file system of the test folder";
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
        ft.move_to_trash(root() / "b.txt", window->window(), c);
    });
    ASSERT_FALSE(t().operation_error()) << *t().operation_error();
    EXPECT_TRUE(t().filter_scanning());
    finish_scan();
    EXPECT_FALSE(row_bounds("b.txt"));

    // A new tree is asked to show a.txt before its folder is listed; a.txt goes to the Trash and
    // a namesake appears: the namesake is not the file that was asked for.
    auto watch = watch_folder(dir.path(), Listing::Filtered);
    ASSERT_TRUE(watch);
    tree = cx.new_entity<FileTree>([&](gui::Context<FileTree>& c) {
        return FileTree(std::move(watch).value(), TreeMode::FileBrowser, window->window(), c);
    });
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
        ASSERT_FALSE(ft.reveal_path(root() / "a.txt")) << "not listed yet";
        ft.move_to_trash(root() / "a.txt", window->window(), c);
    });
    ASSERT_FALSE(std::filesystem::exists(dir.path() / "a.txt"));
    write_file(dir.path() / "a.txt", "new");
    wait_for_rows([&] { return row_bounds("a.txt").has_value(); });
    ASSERT_TRUE(row_bounds("a.txt"));
    EXPECT_FALSE(t().selection());
}

// A ZIP archive is a file like any other for the Trash; what is inside it is read-only.
TEST_F(FileTreeViewTest, AZipArchiveGoesToTheTrashButNotWhatItHolds) {
    zephrin::testing::TempDir home{"file-tree-trash"};
    if (!same_file_system(dir.path(), home.path()))
        GTEST_SKIP() << "no Trash on the file system of the test folder";
    zephrin::testing::ScopedEnv data_home("XDG_DATA_HOME", (home.path() / "data").string());
    write_file(dir.path() / "pack.zip", "not read");
    auto trash = [&](const Path& path) {
        cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
            ft.move_to_trash(path, window->window(), c);
        });
    };
    trash(root() / "pack.zip" / "inside.txt");
    EXPECT_EQ(t().operation_error(), std::optional<std::string>(text::kZipReadOnly));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "pack.zip"));
    trash(root() / "pack.zip");
    EXPECT_FALSE(t().operation_error()) << *t().operation_error();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pack.zip"));
}

// The entry that shows a file in the desktop's file manager is named as Linux desktops name it.
TEST_F(FileTreeViewTest, TheMenuShowsAFileInTheFileManager) {
    open_menu_on("a.txt");
    EXPECT_TRUE(shows_text("Show in Files")) << window->element_tree();
    EXPECT_FALSE(shows_text("Open in Finder"));
}

// A name that holds a right-to-left override or a line break is drawn with them visible, so it
// cannot pass for another name.
TEST_F(FileTreeViewTest, ARowShowsTheControlCharactersOfItsName) {
    write_file(dir.path() / "exe\u202Etxt.live", "x");
    write_file(dir.path() / "new\nfile", "x");
    wait_for_rows([&] { return rows().size() == 5; });
    ASSERT_EQ(rows().size(), 5u);
    EXPECT_TRUE(shows_text("exe\\u{202E}txt.live")) << window->element_tree();
    EXPECT_TRUE(shows_text("new\\nfile")) << window->element_tree();
}

// A new entry in a folder that is already open leaves the folder open, the new entry's row above
// what the folder holds.
TEST_F(FileTreeViewTest, ANewEntryInAnOpenFolderLeavesItOpen) {
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
        ft.toggle_folder(root() / "src", c);
    });
    settle();
    ASSERT_EQ(rows(), (std::vector<std::string>{"src", "  main.cpp", "a.txt", "b.txt"}));
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
        ft.begin_edit(EditState::create(root() / "src", EditState::Entry::Folder), window->window(),
                      c);
    });
    settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"src", "  ", "  main.cpp", "a.txt", "b.txt"}));
}

// In the save dialog's folder chooser Enter confirms the folder and is taken by the tree, so the
// dialog around it does not act on it as well; F2 renames nothing there and is left to others.
TEST_F(FileTreeViewTest, EnterInTheFolderChooserConfirmsTheFolderAndIsTaken) {
    auto watch = watch_folder(dir.path(), Listing::Plain);
    ASSERT_TRUE(watch) << watch.error().to_string();
    tree = cx.new_entity<FileTree>([&](gui::Context<FileTree>& c) {
        return FileTree(std::move(watch).value(), TreeMode::FolderChooser, window->window(), c);
    });
    int chosen = 0;
    subs.push_back(cx.app().subscribe<FolderChosen>(
        *tree, [&](const auto&, const FolderChosen&, gui::App&) { ++chosen; }));
    settle();
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
        ASSERT_TRUE(ft.select_path(root() / "src"));
        EXPECT_TRUE(ft.handle_key("enter", false, false, window->window(), c));
        EXPECT_FALSE(ft.handle_key("f2", false, false, window->window(), c));
    });
    settle();
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(t().editing());
}

// The selection stays near an entry sent to the Trash: the next entry of its folder, else the
// one before it, else the folder itself. The rows of an open folder are its own, not its
// neighbours, whichever way the neighbour is looked for.
TEST_F(FileTreeViewTest, TrashingTheSelectedEntrySelectsTheNearestEntryLeft) {
    zephrin::testing::TempDir home{"file-tree-trash"};
    if (!same_file_system(dir.path(), home.path()))
        GTEST_SKIP() << "no Trash on the file system of the test folder";
    zephrin::testing::ScopedEnv data_home("XDG_DATA_HOME", (home.path() / "data").string());
    write_file(dir.path() / "c.txt", "c");
    write_file(dir.path() / "lib" / "one.cpp", "x");
    wait_for_rows([&] { return rows().size() == 5; });
    for (const char* folder : {"lib", "src"})
        cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) {
            ft.toggle_folder(root() / folder, c);
        });
    // The watcher's news of the files above may hold the loader in its pause: the clock moves.
    wait_for_rows([&] { return !t().loading() && rows().size() == 7; });
    ASSERT_EQ(rows(), (std::vector<std::string>{"lib", "  one.cpp", "src", "  main.cpp", "a.txt",
                                                "b.txt", "c.txt"}));
    struct Case {
        const char* why;
        Path trashed;
        Path selected;
    };
    // One after another, each on what the one before left.
    const Case cases[] = {
        {"the next entry of its folder", root() / "b.txt", root() / "c.txt"},
        {"the last entry: the one before it", root() / "c.txt", root() / "a.txt"},
        {"the one before past an open folder's rows", root() / "a.txt", root() / "src"},
        {"an open folder: the next entry past its rows", root() / "lib", root() / "src"},
        {"the only entry of a folder: the folder", root() / "src" / "main.cpp", root() / "src"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& tc) {
            (void)ft.select_path(c.trashed);
            ASSERT_EQ(ft.selection(), c.trashed);
            ft.move_to_trash(c.trashed, window->window(), tc);
        });
        ASSERT_FALSE(t().operation_error()) << *t().operation_error();
        EXPECT_EQ(t().selection(), c.selected);
        wait_for_rows([&] { return !t().loading(); });
    }
}

}  // namespace
}  // namespace zephrin::file_tree
