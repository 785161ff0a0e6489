// The palette's file search: the workspace folder walked in the background by the ignore rules,
// names ranked as typed, the rows marked and labelled, and Enter, a click or a typed path opening
// the file in a tab.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "app/key_bindings.h"
#include "app/test_support/app_window_fixture.h"
#include "app/view_slot.h"
#include "app_state/test_support/sample_session.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "common/actions.h"
#include "components/actions.h"
#include "file_search/app_index.h"
#include "file_search/index.h"
#include "path_search/view.h"

namespace zephrin::app {
namespace {

using app_state::Path;
using path_search::PathPicker;
using path_search::view::PathSearch;
using zephrin::testing::write_file;

struct FileSearchTest : testing::SettingsWindowTest {
    zephrin::testing::TempDir home{"file-search-home"};
    zephrin::testing::TempDir dir{"file-search"};
    zephrin::testing::TempDir other{"file-search-other"};
    // No ignore rules of the machine's user reach the folders.
    zephrin::testing::ScopedEnv home_env{"HOME", home.path().string()};
    zephrin::testing::ScopedEnv xdg_env{"XDG_CONFIG_HOME", std::nullopt};

    void SetUp() override {
        SettingsWindowTest::SetUp();
        (void)components::install_key_bindings(cx.app());
        register_global_key_bindings(cx.app());
        write_file(dir.path() / "README.md", "x");
        write_file(dir.path() / ".gitignore", "node_modules/\n");
        write_file(dir.path() / "src" / "main.cpp", "x");
        write_file(dir.path() / "src" / "maintenance.txt", "x");
        write_file(dir.path() / "docs" / "guide.md", "x");
        write_file(dir.path() / "node_modules" / "pkg" / "main.js", "x");
        write_file(other.path() / "main.rs", "x");
    }
    app_state::SessionState session() {
        app_state::SessionState s = app_state::testing::minimal_session();
        s.workspaces[0].directory = dir.path();
        app_state::Workspace second;
        second.id = 2;
        second.name = "Other";
        second.directory = other.path();
        s.workspaces.push_back(second);
        return s;
    }
    const PathSearch* search() {
        const auto* palette = std::get_if<modal::Palette>(&cx.read(*entity).modal());
        if (!palette || palette->mode != modal::PaletteMode::Files || !palette->files)
            return nullptr;
        return &cx.read(palette->files->view);
    }
    const PathPicker& picker() { return cx.read(search()->picker()); }
    std::vector<Path> rows() {
        std::vector<Path> out;
        for (const auto& e : picker().results())
            out.push_back(e.path);
        return out;
    }
    void type(gui::TestWindow& w, std::string_view text) {
        w.simulate_input(text);
        w.run_until_parked();
        // The search waits for the typing to pause.
        cx.advance_clock(std::chrono::milliseconds(120));
        w.run_until_parked();
    }
    void open_search(gui::TestWindow& w) {
        w.window().dispatch_action(SearchFiles{});
        w.run_until_parked();
        ASSERT_TRUE(search());
    }
    Path shown_document() {
        const workbench::Tab* tab = wb().tab(wb().active_tab);
        return tab ? active_pane_path(*tab).value_or(Path()) : Path();
    }
};

TEST_F(FileSearchTest, TypingRanksTheWorkspacesFilesAndEnterOpensTheHighlightedOne) {
    auto w = open(session());
    open_search(w);
    // Nothing typed: the folder's own files, the first highlighted.
    EXPECT_EQ(rows(), (std::vector<Path>{dir.path() / "README.md"}));
    EXPECT_EQ(picker().selected(), 0u);
    EXPECT_TRUE(shows(w, "div#path-choice#0"));

    type(w, "main");
    EXPECT_EQ(rows(), (std::vector<Path>{dir.path() / "src" / "main.cpp",
                                         dir.path() / "src" / "maintenance.txt"}))
        << "ignored folders and other workspaces stay out";
    EXPECT_EQ(picker().status(), PathPicker::Status::Complete);
    EXPECT_EQ(picker().results_needle(), "main");
    EXPECT_EQ(picker().parent_label(0), "src");
    EXPECT_EQ(picker().selected(), 0u);
    ASSERT_TRUE(shows(w, "div#path-choice#1"));

    w.simulate_keystroke("down");
    w.run_until_parked();
    EXPECT_EQ(picker().selected(), 1u);
    w.simulate_keystroke("up");
    w.run_until_parked();
    EXPECT_EQ(picker().selected(), 0u);
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_FALSE(search()) << "the palette closes";
    EXPECT_EQ(shown_document(), dir.path() / "src" / "main.cpp");

    // A click opens its row.
    open_search(w);
    type(w, "guide");
    ASSERT_EQ(rows(), (std::vector<Path>{dir.path() / "docs" / "guide.md"}));
    w.simulate_click(testing::centre(*w.element_bounds("div#path-choice#0")));
    w.run_until_parked();
    EXPECT_FALSE(search());
    EXPECT_EQ(shown_document(), dir.path() / "docs" / "guide.md");
}

// A name may hold any byte but the slash: a right-to-left override, a line break and a tab show
// as escapes, so a name reads as it is, on one row; a name longer than its row ends where the
// row does.
TEST_F(FileSearchTest, NamesShowTheirControlCharactersAsEscapesAndEndWithTheirRow) {
    const std::string long_name = std::string(200, 'w') + ".txt";
    for (const std::string& name :
         std::vector<std::string>{"\u202Ertl.txt", "new\nline.txt", "tab\tname.txt", long_name})
        write_file(dir.path() / name, "x");
    write_file(dir.path() / "in\u202Edir" / "deep.txt", "x");
    auto w = open(session());
    open_search(w);
    type(w, "txt");
    const std::vector<Path> found = rows();
    ASSERT_EQ(found.size(), 6u) << w.element_tree();
    const std::string tree = w.element_tree();
    EXPECT_NE(tree.find("\"\\u{202E}rtl.txt\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"new\\nline.txt\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"tab\\tname.txt\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"in\\u{202E}dir\""), std::string::npos) << "the folder beside a name";
    EXPECT_EQ(tree.find("\u202E"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("new\nline"), std::string::npos) << tree;
    const auto list = w.element_bounds("div#palette-choices");
    ASSERT_TRUE(list);
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].filename() != long_name)
            continue;
        const auto row = w.element_bounds("div#path-choice#" + std::to_string(i));
        const auto name = w.element_bounds("div#path-choice-name#" + std::to_string(i));
        ASSERT_TRUE(row && name) << tree;
        EXPECT_LE(name->origin.x + name->size.width, row->origin.x + row->size.width + 0.5f);
        EXPECT_LE(row->origin.x + row->size.width, list->origin.x + list->size.width + 0.5f);
    }
}

// The searches share one index of the folder: a second search reads it without walking again,
// and once it is stale (30 s after its last refresh) the next search brings in what changed on
// disk meanwhile, without reopening anything.
TEST_F(FileSearchTest, ALaterSearchFindsAFileMadeMeanwhile) {
    auto w = open(session());
    open_search(w);
    type(w, "fresh");
    EXPECT_TRUE(rows().empty());
    write_file(dir.path() / "src" / "fresh_start.cpp", "x");
    cx.advance_clock(std::chrono::seconds(31));
    w.run_until_parked();
    type(w, "_");
    EXPECT_EQ(rows(), (std::vector<Path>{dir.path() / "src" / "fresh_start.cpp"}));
    EXPECT_EQ(picker().status(), PathPicker::Status::Complete);
}

// The index watches the searched folders through the application's watcher: a file made on disk
// while the search is open shows up in it without typing or reopening anything.
TEST_F(FileSearchTest, AFileMadeOnDiskShowsUpThroughTheWatcher) {
    auto w = open(session());
    open_search(w);
    type(w, "watched");
    ASSERT_TRUE(rows().empty());
    write_file(dir.path() / "src" / "watched_file.txt", "x");
    // The watcher's thread reports the new file in real time; the rescan waits 150 ms of the
    // test's clock.
    (void)zephrin::testing::wait_until([&] { return !rows().empty(); },
                                       [&] {
                                           cx.advance_clock(std::chrono::milliseconds(200));
                                           w.run_until_parked();
                                       });
    EXPECT_EQ(rows(), (std::vector<Path>{dir.path() / "src" / "watched_file.txt"}));
}

TEST_F(FileSearchTest, EscapeEmptiesTheQueryThenCloses) {
    auto w = open(session());
    open_search(w);
    type(w, "zz");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(shows(w, "div#path-search-empty"));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    ASSERT_TRUE(search()) << "the first Escape only empties the query";
    EXPECT_EQ(picker().query(), "");
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_FALSE(search());
    EXPECT_TRUE(std::holds_alternative<modal::None>(cx.read(*entity).modal()));
}

TEST_F(FileSearchTest, ATypedPathOpensItsFileOrSaysWhyNot) {
    ASSERT_EQ(::mkfifo((dir.path() / "docs" / "feed").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() / "queue").c_str(), 0600), 0);
    auto w = open(session());
    struct Case {
        std::string typed;
        std::optional<Path> opened;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"docs/guide.md", dir.path() / "docs" / "guide.md", std::nullopt},
        {"docs/none.md", std::nullopt, "none.md not found"},
        {"docs/", std::nullopt, "Choose a file, not a directory"},
        {"src", std::nullopt, "Choose a file, not a directory"},
        {"docs/feed", std::nullopt, "Not a regular file"},
        {"queue", std::nullopt, "Not a regular file"},
    };
    for (const Case& c : cases) {
        open_search(w);
        type(w, c.typed);
        w.simulate_keystroke("enter");
        w.run_until_parked();
        if (c.opened) {
            EXPECT_FALSE(search()) << c.typed;
            EXPECT_EQ(shown_document(), *c.opened) << c.typed;
            continue;
        }
        ASSERT_TRUE(search()) << c.typed;
        EXPECT_EQ(picker().error(), c.error) << c.typed;
        w.window().dispatch_action(DismissPalette{});
        w.run_until_parked();
    }
}

TEST_F(FileSearchTest, TheScopeKeyAndChipSwitchToEveryWorkspacesFolderAndBack) {
    auto w = open(session());
    open_search(w);
    type(w, "main");
    const std::vector<Path> own = {dir.path() / "src" / "main.cpp",
                                   dir.path() / "src" / "maintenance.txt"};
    EXPECT_EQ(rows(), own);
    auto all = [&] { return settings::config_or_defaults(cx.app()).search_all_workspaces; };

    w.simulate_keystroke("ctrl-shift-a");
    w.run_until_parked();
    EXPECT_TRUE(all());
    EXPECT_EQ(rows(), (std::vector<Path>{other.path() / "main.rs", dir.path() / "src" / "main.cpp",
                                         dir.path() / "src" / "maintenance.txt"}));
    EXPECT_EQ(picker().parent_label(0), other.path().filename().string());
    EXPECT_EQ(picker().selected(), 1u) << "the highlighted row stays";
    // Over every workspace's folder the rows stand under "Workspaces"; over the own folder they
    // stand under its display form.
    ASSERT_TRUE(w.element_bounds("div#path-section#0")) << w.element_tree();
    EXPECT_NE(w.element_tree().find("\"Workspaces\""), std::string::npos);

    w.simulate_click(testing::centre(*w.element_bounds("div#palette-search-scope")));
    w.run_until_parked();
    EXPECT_FALSE(all());
    EXPECT_EQ(rows(), own);
    EXPECT_EQ(w.element_tree().find("\"Workspaces\""), std::string::npos);
    EXPECT_NE(w.element_tree().find("\"" + picker().directory_label() + "\""), std::string::npos)
        << w.element_tree();
    ASSERT_TRUE(search());
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(shown_document(), dir.path() / "src" / "main.cpp")
        << "the keys are back in the search";
}

// Tab puts the highlighted row's path into the query, which then searches that path.
TEST_F(FileSearchTest, TabCompletesTheHighlightedPath) {
    auto w = open(session());
    open_search(w);
    type(w, "maint");
    ASSERT_EQ(rows(), (std::vector<Path>{dir.path() / "src" / "maintenance.txt"}));
    w.simulate_keystroke("tab");
    cx.advance_clock(std::chrono::milliseconds(120));
    w.run_until_parked();
    EXPECT_EQ(picker().query(), (dir.path() / "src" / "maintenance.txt").string());
    EXPECT_EQ(rows(), (std::vector<Path>{dir.path() / "src" / "maintenance.txt"}));
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(shown_document(), dir.path() / "src" / "maintenance.txt");
}

// A typed path that names a file is offered first even where the index does not look (an
// ignored folder); a typed folder below a file says which part is the file.
TEST_F(FileSearchTest, ATypedFileIsOfferedFirstAndAFileInThePathIsNamed) {
    auto w = open(session());
    open_search(w);
    write_file(dir.path() / "logs" / ".gitignore", "*.log\n");
    write_file(dir.path() / "logs" / "today.log", "x");
    type(w, "logs/today.log");
    ASSERT_FALSE(rows().empty());
    EXPECT_EQ(rows()[0], dir.path() / "logs" / "today.log");
    EXPECT_EQ(picker().selected(), 0u);
    w.simulate_keystroke("ctrl-a");
    type(w, "README.md/sub/");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(picker().error(), std::optional<std::string>("README.md is a file, not a folder"));
}

// Toggling the scope asks the index to list the folders the rows came from again.
TEST_F(FileSearchTest, TheScopeToggleRefreshesTheShownFolders) {
    auto w = open(session());
    open_search(w);
    type(w, "main");
    const auto index = file_search::index::app_search_index(cx.app()).shared();
    auto root_index = [&]() -> std::shared_ptr<file_search::index::RootIndex> {
        std::lock_guard lock(index->roots_mutex);
        for (const auto& r : index->roots)
            if (file_search::index::same_path(r->root, dir.path()))
                return r;
        return nullptr;
    };
    ASSERT_TRUE(root_index());
    EXPECT_FALSE(root_index()->dirty.load());
    const auto* palette = std::get_if<modal::Palette>(&cx.read(*entity).modal());
    ASSERT_TRUE(palette && palette->files);
    palette->files->view.update(cx.app(), [&](PathSearch& s, gui::Context<PathSearch>& scx) {
        s.toggle_search_scope(w.window(), scx);
    });
    EXPECT_TRUE(root_index()->dirty.load() || root_index()->refresh_scheduled.load());
    w.run_until_parked();
    EXPECT_EQ(rows().size(), 3u);
}

// Over every workspace's folder, one that is gone is named on one line and the others are
// searched all the same; back on the own folder the line goes.
TEST_F(FileSearchTest, AGoneWorkspaceFolderIsNamedAndTheOthersAreSearched) {
    app_state::SessionState s = session();
    app_state::Workspace gone;
    gone.id = 3;
    gone.name = "Scratch";
    gone.directory = other.path().parent_path() / "scratch-ws-gone";
    s.workspaces.push_back(gone);
    auto w = open(s);
    open_search(w);
    w.simulate_keystroke("ctrl-shift-a");
    type(w, "main");
    EXPECT_EQ(rows(), (std::vector<Path>{other.path() / "main.rs", dir.path() / "src" / "main.cpp",
                                         dir.path() / "src" / "maintenance.txt"}));
    EXPECT_EQ(picker().error(), std::nullopt);
    EXPECT_EQ(picker().missing_roots(), (std::vector<std::string>{"scratch-ws-gone not found"}));
    EXPECT_TRUE(shows(w, "div#path-search-missing#0"));
    w.simulate_keystroke("ctrl-shift-a");
    EXPECT_TRUE(picker().missing_roots().empty());
    EXPECT_FALSE(shows(w, "div#path-search-missing#0"));
    EXPECT_EQ(rows().size(), 2u);
}

TEST(ResolveQueryTarget, SplitsTheFolderPartFromTheName) {
    using path_search::QueryTarget;
    const Path root = "/w";
    const std::optional<Path> home = Path("/home/u");
    struct Case {
        std::string query;
        std::variant<QueryTarget, std::string> expected;
        std::optional<Path> home;
    };
    auto target = [](Path folder, std::string name, bool part) {
        return QueryTarget{std::move(folder), std::move(name), part};
    };
    const std::vector<Case> cases = {
        {"main", target("/w", "main", false), home},
        {"  src/ma", target("/w/src/", "ma", true), home},
        {"src/", target("/w/src/", "", true), home},
        {"..", target("/w/..", "", true), home},
        {"a/..", target("/w/a/..", "", true), home},
        {"~/x/y", target("/home/u/x/", "y", true), home},
        {"~", target("/home/u", "", true), home},
        {"/etc/pa", target("/etc/", "pa", true), home},
        {"~/x", std::string("Home directory is unavailable"), std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = path_search::resolve_query_target(c.query, root, c.home);
        ASSERT_EQ(got.index(), c.expected.index()) << c.query;
        if (auto* t = std::get_if<QueryTarget>(&got)) {
            const auto& e = std::get<QueryTarget>(c.expected);
            EXPECT_EQ(t->folder.lexically_normal(), e.folder.lexically_normal()) << c.query;
            EXPECT_EQ(t->name, e.name) << c.query;
            EXPECT_EQ(t->has_folder_part, e.has_folder_part) << c.query;
        } else {
            EXPECT_EQ(std::get<std::string>(got), std::get<std::string>(c.expected)) << c.query;
        }
    }
}

}  // namespace
}  // namespace zephrin::app
