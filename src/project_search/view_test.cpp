#include "project_search/view.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "components/test_support/widget_test.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"
#include "pane_group/pane_content.h"

namespace zephrin::project_search::view {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

FileMatches file(std::string path, std::vector<std::pair<std::uint64_t, bool>> lines) {
    FileMatches f;
    f.path = path;
    for (auto [n, match] : lines) {
        MatchLine l;
        l.line = n;
        l.text = "text";
        if (match)
            l.ranges = {{0, 1}};
        f.lines.push_back(l);
    }
    return f;
}

std::string kinds(const std::vector<SearchRow>& rows) {
    std::string out;
    for (const SearchRow& r : rows)
        out += "SFLG"[static_cast<int>(r.kind)];
    return out;
}

// A separator between files (none before the first), each file's header, its lines, and a gap
// before a line that does not follow the one before it.
TEST(ProjectSearchRows, FilesLinesGapsAndSeparators) {
    EXPECT_EQ(
        kinds(rows_for({file("a", {{0, true}}), file("b", {{1, true}}), file("c", {{2, true}})})),
        "FLSFLSFL");
    EXPECT_EQ(
        kinds(rows_for({file(
            "a", {{9, false}, {10, true}, {11, false}, {40, false}, {41, true}, {42, false}})})),
        "FLLLGLLL");
    EXPECT_EQ(kinds(rows_for({})), "");
}

// The status beside the query, in the order the pane picks it.
TEST(ProjectSearchRows, StatusTexts) {
    struct Case {
        std::optional<std::string> error;
        bool searching;
        std::size_t matches, files;
        bool limited;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"bad", true, 3, 1, true, "bad"},
        {std::nullopt, true, 3, 1, false, "Searching\u2026"},
        {std::nullopt, false, 0, 0, false, ""},
        {std::nullopt, false, 0, 0, true, "Search limit reached"},
        {std::nullopt, false, 1, 1, false, "1 result in 1 file"},
        {std::nullopt, false, 12, 3, true, "12 results in 3 files \u00b7 Search limit reached"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_text(c.error, c.searching, c.matches, c.files, c.limited), c.text);
}

struct PaneTest : ::testing::Test {
    TempDir dir{"project-pane"};
    ScopedEnv home{"HOME", (dir.path() / "home").string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir.path() / "xdg").string()};
    fs::path root = dir.path() / "project";
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<ProjectSearch>> pane;
    std::vector<OpenMatch> opened;
    std::vector<gui::Subscription> subs;

    void open(std::string query) {
        components::testing::install_widget_environment(cx.app());
        window =
            gui::TestWindow::open(cx,
                                  [this, query](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                      if (!pane) {
                                          pane = ProjectSearch::create({root, query}, w, app);
                                          subs.push_back(app.subscribe<OpenMatch>(
                                              *pane, [this](const auto&, const OpenMatch& m,
                                                            gui::App&) { opened.push_back(m); }));
                                      }
                                      return gui::view(*pane);
                                  },
                                  {800, 600});
        window->window().set_record_element_tree(true);
        window->draw();
        cx.update(*pane, [&](ProjectSearch& p, gui::Context<ProjectSearch>& c) {
            p.focus(window->window(), c.app());
        });
        settle();
    }
    // Real worker threads search; the fake clock lets batches and timers through.
    void settle() {
        zephrin::testing::wait_until([&] { return !cx.read(*pane).searching(); },
                                     [&] {
                                         cx.advance_clock(50ms);
                                         window->draw();
                                     });
        cx.run_until_parked();
        window->draw();
    }
    const ProjectSearch& state() { return cx.read(*pane); }
};

// A query finds its lines grouped by file, sorted by path, with the first match selected and
// the status counting results and files; Down moves to the next match, Enter opens it there.
TEST_F(PaneTest, ResultsSelectionAndOpening) {
    write_file(root / "b.txt", "one\nneedle here\ntwo\n");
    write_file(root / "a" / "x.txt", "needle\nneedle again\n");
    write_file(root / "none.txt", "hay\n");
    open("needle");
    ASSERT_EQ(state().results().size(), 2u);
    EXPECT_EQ(state().results()[0].path, root / "a" / "x.txt");
    EXPECT_EQ(state().match_count(), 3u);
    EXPECT_EQ(status_text(state().error(), state().show_searching(), state().match_count(),
                          state().results().size(), state().limited()),
              "3 results in 2 files");
    // The first match to arrive is selected, and stays selected as others sort in before it.
    ASSERT_TRUE(state().selected());
    ASSERT_TRUE(state().find_selection());
    cx.update(*pane, [](ProjectSearch& p, gui::Context<ProjectSearch>& c) { p.select_row(0, c); });
    ASSERT_TRUE(state().selected());
    EXPECT_EQ(state().selected()->path, root / "a" / "x.txt");
    EXPECT_EQ(state().selected()->line, 0u);
    window->simulate_keystrokes("down down");
    window->draw();
    ASSERT_TRUE(state().selected());
    EXPECT_EQ(state().selected()->path, root / "b.txt");
    EXPECT_EQ(state().selected()->line, 1u);
    window->simulate_keystrokes("down");
    EXPECT_EQ(state().selected()->path, root / "b.txt") << "no wrap past the last match";
    window->simulate_keystrokes("enter");
    cx.run_until_parked();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, root / "b.txt");
    EXPECT_EQ(opened[0].line, 1u);
    EXPECT_EQ(opened[0].range, (std::pair<std::size_t, std::size_t>{0, 6}));
    EXPECT_TRUE(window->element_bounds("div#project-search-results").has_value());
    // Each file header carries the file's icon.
    auto icon = window->element_bounds("div#project-search-file-icon#0");
    ASSERT_TRUE(icon);
    EXPECT_GE(icon->size.width, 12.f);
}

// Editing the query lets the new search choose its own first match, even where the user had
// chosen another that the new query still finds.
TEST_F(PaneTest, AnEditedQueryChoosesItsOwnMatch) {
    write_file(root / "x.txt", "needle one\nneedle two\n");
    open("needle");
    cx.update(*pane, [](ProjectSearch& p, gui::Context<ProjectSearch>& c) { p.select_row(3, c); });
    ASSERT_TRUE(state().selected());
    ASSERT_EQ(state().selected()->line, 1u);
    cx.update(*pane, [&](ProjectSearch& p, gui::Context<ProjectSearch>& c) {
        cx.read(p.list()).query_input->set_text("needl", c.app());
    });
    settle();
    ASSERT_TRUE(state().selected());
    EXPECT_EQ(state().selected()->line, 0u);
}

// The row under the pointer reads brighter: a context line's number and text come up to the
// light text of a match.
TEST_F(PaneTest, TheRowUnderThePointerIsLit) {
    write_file(root / "x.txt", "context line here\nneedle\n");
    open("needle");
    ASSERT_EQ(state().rows().size(), 3u);
    auto brightest = [&](const char* element) {
        window->draw();
        const auto bounds = window->element_bounds(element);
        EXPECT_TRUE(bounds) << element;
        if (!bounds)
            return 0;
        const std::vector<uint8_t> rgba = window->render_rgba(gui::black());
        int most = 0;
        for (int y = int(bounds->top()) + 1; y < int(bounds->bottom()) - 1; ++y)
            for (int x = int(bounds->left()) + 1; x < int(bounds->right()) - 1; ++x)
                most = std::max<int>(most, rgba[(std::size_t(y) * 800 + std::size_t(x)) * 4]);
        return most;
    };
    const int resting = brightest("div#project-search-row#1");
    const auto bounds = window->element_bounds("div#project-search-row#1");
    ASSERT_TRUE(bounds);
    window->simulate_mouse_move({bounds->left() + 60.f, bounds->top() + bounds->size.height / 2});
    const int lit = brightest("div#project-search-row#1");
    EXPECT_LT(resting, 0xA8);
    EXPECT_GT(lit, 0xC8);
}

// A file's name and folder may hold any byte but the slash: a right-to-left override, a line
// break and a tab show as escapes, so each header reads as the name is, on one row; a name
// longer than its row ends where the row does.
TEST_F(PaneTest, FileNamesShowTheirControlCharactersAsEscapesAndEndWithTheirRow) {
    const std::string long_name = std::string(200, 'w') + ".txt";
    for (const std::string& name : std::vector<std::string>{
             "\u202Ertl.txt", "new\nline.txt", "tab\tname.txt", "in\u202Edir/deep.txt", long_name})
        write_file(root / name, "needle\n");
    open("needle");
    ASSERT_EQ(state().results().size(), 5u);
    window->draw();
    const std::string tree = window->element_tree();
    EXPECT_NE(tree.find("\"\\u{202E}rtl.txt\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"new\\nline.txt\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"tab\\tname.txt\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"in\\u{202E}dir (1)\""), std::string::npos) << "the folder" << tree;
    EXPECT_EQ(tree.find("\u202E"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("new\nline"), std::string::npos) << tree;
    const auto& rows = state().rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].kind != RowKind::File ||
            state().results()[rows[r].file].path.filename() != long_name)
            continue;
        const auto row = window->element_bounds("div#project-search-row#" + std::to_string(r));
        const auto name =
            window->element_bounds("div#project-search-file-name#" + std::to_string(r));
        ASSERT_TRUE(row && name) << tree;
        EXPECT_LE(name->origin.x + name->size.width, row->origin.x + row->size.width + 0.5f);
        EXPECT_LE(row->origin.x + row->size.width, 800.5f);
    }
}

// Blank queries search nothing; a line feed is refused with the matcher's text; a query that
// finds nothing says so.
TEST_F(PaneTest, BlankRefusedAndEmptyQueries) {
    write_file(root / "a.txt", "needle\n");
    // Unicode white space is blank too (an ideographic and a no-break space).
    open("  \t \u3000\u00a0");
    EXPECT_TRUE(state().results().empty());
    EXPECT_FALSE(state().error());
    EXPECT_FALSE(state().searching());
    EXPECT_FALSE(window->element_bounds("div#project-search-empty")) << "nothing was searched";
    cx.update(*pane, [&](ProjectSearch& p, gui::Context<ProjectSearch>& c) {
        cx.read(p.list()).query_input->set_text("a\nb", c.app());
    });
    settle();
    ASSERT_TRUE(state().error());
    EXPECT_EQ(*state().error(), "the literal '\\n' is not allowed in a regex");
    cx.update(*pane, [&](ProjectSearch& p, gui::Context<ProjectSearch>& c) {
        cx.read(p.list()).query_input->set_text("nothing-like-it", c.app());
    });
    settle();
    EXPECT_TRUE(state().results().empty());
    EXPECT_TRUE(window->element_bounds("div#project-search-empty").has_value());
}

// As a pane's content, the search asks its window to open the selected match at its line, with
// the match selected; a context line opens at its start.
TEST_F(PaneTest, ThePaneAsksForTheMatchAtItsPlace) {
    write_file(root / "b.txt", "one\nthe needle\ntwo\n");
    components::testing::install_widget_environment(cx.app());
    register_project_search_pane(cx.app());
    std::vector<pane_group::pane_signal::OpenFile> asked;
    pane_group::set_pane_signal_sink(
        cx.app(),
        [&](const pane_group::PaneContent&, const pane_group::PaneSignal& signal, gui::App&) {
            if (const auto* open = std::get_if<pane_group::pane_signal::OpenFile>(&signal))
                asked.push_back(*open);
        });
    std::shared_ptr<pane_group::PaneContent> content;
    window =
        gui::TestWindow::open(cx,
                              [&](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                  if (!content)
                                      content = pane_group::make_pane_content(
                                          app_state::SearchState{root, "needle"}, false, w, app);
                                  return content->render(w);
                              },
                              {800, 600});
    window->window().set_record_element_tree(true);
    // Real worker threads search until the match and its context line show.
    zephrin::testing::wait_until(
        [&] { return window->element_bounds("div#project-search-row#1").has_value(); },
        [&] {
            cx.advance_clock(50ms);
            window->draw();
        });
    cx.run_until_parked();
    window->draw();
    content->focus(window->window());
    window->simulate_keystrokes("enter");
    cx.run_until_parked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].path, (root / "b.txt").string());
    EXPECT_EQ(asked[0].at, (pane_group::TextPosition{1, 4, 10}));

    // Row 0 is the file's header, row 1 the context line before the match.
    auto context_row = window->element_bounds("div#project-search-row#1");
    ASSERT_TRUE(context_row);
    window->simulate_click(gui::Point<>{context_row->origin.x + 40.f, context_row->origin.y + 5.f});
    cx.run_until_parked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].at, (pane_group::TextPosition{0, 0, std::nullopt}));
}

}  // namespace
}  // namespace zephrin::project_search::view
