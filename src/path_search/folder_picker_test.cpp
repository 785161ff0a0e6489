// The folder picker: its query starts at the folder it opened on, rows can be entered, a missing
// folder can be made, "/~" restarts at home, and where it stands decides what Escape and a lost
// focus do.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/testing/env.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"
#include "path_search/view.h"

namespace zephrin::path_search {
namespace {

namespace fs = std::filesystem;
using view::PathSearch;
using view::Placement;

TEST(RestartAtHome, ATildeAfterASlashStartsThePathAgain) {
    struct Case {
        const char* typed;
        std::optional<std::string> expected;
    };
    for (const Case& c : {Case{"projects/app/~/notes", "~/notes"}, Case{"src/~", "~"},
                          Case{"a/~b", std::nullopt}, Case{"~/x", std::nullopt},
                          Case{"a/~/b/~", "~"}, Case{"/~", "~"}, Case{"a/~b/~/c", "~/c"}})
        EXPECT_EQ(restart_at_home(c.typed), c.expected) << c.typed;
}

TEST(DisplayFolder, HomeAndTheTemporaryFolderReadShort) {
    const Path home = "/home/ann";
    EXPECT_EQ(display_folder("/home/ann", home), "~");
    EXPECT_EQ(display_folder("/home/ann/src/app", home), "~/src/app");
    EXPECT_EQ(display_folder("/home/annex", home), "/home/annex");
    EXPECT_EQ(display_folder("/private/tmp", home), "/tmp");
    EXPECT_EQ(display_folder("/private/tmp/x", home), "/tmp/x");
    EXPECT_EQ(display_folder("/", home), "/");
    EXPECT_EQ(display_folder("/srv/data/", std::nullopt), "/srv/data");
}

TEST(FolderToCreate, OfferedOnlyWhereTheNearestExistingPartIsAFolder) {
    zephrin::testing::TempDir dir{"folder-create"};
    const Path root = fs::canonical(dir.path());
    fs::create_directories(root / "have");
    std::ofstream(root / "file.txt") << "x";
    struct Case {
        const char* name;
        std::optional<Path> expected;
    };
    for (const Case& c :
         {Case{"have", std::nullopt}, Case{"new", root / "new"}, Case{"file.txt", std::nullopt},
          Case{"", std::nullopt}, Case{"..", std::nullopt}})
        EXPECT_EQ(folder_to_create(root, c.name), c.expected) << c.name;
    // A typed folder part that does not exist yet is made with it.
    EXPECT_EQ(folder_to_create(root / "a" / "b", "c"), root / "a" / "b" / "c");
    EXPECT_EQ(folder_to_create(root / "file.txt", "c"), std::nullopt) << "not inside a file";
}

TEST(RecentFolderMatches, InsideTheTypedFolderAndNamedByTheTypedName) {
    const std::vector<Path> recent = {"/w/app", "/w/api/docs", "/other/apple", "/w", "/w/zeta"};
    auto paths = [](const std::vector<PathEntry>& entries) {
        std::vector<Path> out;
        for (const auto& e : entries)
            out.push_back(e.path);
        return out;
    };
    // At the start text every recent folder but the root itself, by name.
    EXPECT_EQ(paths(recent_folder_matches(recent, true, true, "/w", "/w", "")),
              (std::vector<Path>{"/w/app", "/w/api/docs", "/other/apple", "/w/zeta"}));
    EXPECT_EQ(paths(recent_folder_matches(recent, true, true, "/w", "/w", "ap")),
              (std::vector<Path>{"/w/app", "/other/apple"}));
    // A typed folder keeps those inside it, not the folder itself.
    EXPECT_EQ(paths(recent_folder_matches(recent, false, true, "/w", "/home", "")),
              (std::vector<Path>{"/w/app", "/w/api/docs", "/w/zeta"}));
    std::vector<Path> many;
    for (int i = 0; i < 12; ++i)
        many.push_back("/w/f" + std::to_string(i));
    EXPECT_EQ(recent_folder_matches(many, true, false, "/", "/", "").size(), 8u) << "at most 8";
}

struct FolderPickerTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"folder-picker"};
    zephrin::testing::TempDir home_dir{"folder-picker-home"};
    zephrin::testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<PathSearch>> search;
    std::vector<Path> chosen;
    int dismissed = 0;
    std::vector<gui::Subscription> subs;
    std::optional<gui::FocusHandle> elsewhere;

    Path root() { return fs::canonical(dir.path()); }

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        // The query's own keys, as the application installs them.
        input::input_key_bindings(cx.app());
        fs::create_directories(dir.path() / "alpha" / "inner");
        fs::create_directories(dir.path() / "beta");
        std::ofstream(dir.path() / "notes.txt") << "x";
        window = gui::TestWindow::open(
            cx,
            [this](gui::Window& w, gui::App&) -> gui::AnyElement {
                if (!elsewhere)
                    elsewhere = w.focus_handle();
                auto root = gui::div().size_full().flex_col();
                root = std::move(root).child(
                    gui::div().id("elsewhere").h(gui::px(20)).w_full().track_focus(*elsewhere));
                if (search)
                    root =
                        std::move(root).child(gui::div().h(gui::px(400)).child(gui::view(*search)));
                return root;
            },
            {480, 600});
        window->draw();
    }
    void open(Placement placement) {
        search = PathSearch::create_folder_search(root(), window->window(), cx.app());
        cx.update(*search, [&](PathSearch& s, gui::Context<PathSearch>& c) {
            s.set_placement(placement);
            s.focus(window->window(), c.app());
        });
        subs.clear();
        subs.push_back(cx.app().subscribe<PathSearch::FolderChosen>(
            *search, [this](const auto&, const PathSearch::FolderChosen& e, gui::App&) {
                if (e.folder)
                    chosen.push_back(*e.folder);
            }));
        subs.push_back(cx.app().subscribe<PathSearch::Dismissed>(
            *search,
            [this](const auto&, const PathSearch::Dismissed&, gui::App&) { ++dismissed; }));
        settle();
    }
    const PathPicker& picker() { return cx.read(cx.read(*search).picker()); }
    std::string query() { return cx.read(*cx.read(*search).query_input()).text_string(); }
    bool settled() {
        return !picker().stale() && picker().status() != PathPicker::Status::Searching;
    }
    void settle() {
        // Everything the picker waits for runs on the test dispatcher (the index's listing is its
        // background work, the typing delay its timer), so an answer still missing once the fake
        // clock has passed every delay several times over will not come: say so at once.
        constexpr int kSteps = 50;  // 6 s of the fake clock, past the index's own 5 s interval
        cx.run_until_parked();
        window->run_until_parked();
        for (int step = 0; !settled() && step < kSteps; ++step) {
            cx.advance_clock(std::chrono::milliseconds(120));
            cx.run_until_parked();
            window->run_until_parked();
        }
        EXPECT_TRUE(settled()) << "the rows for \"" << picker().query() << "\" never came (still "
                               << (picker().stale() ? "stale" : "searching") << ")";
        window->draw();
    }
    void type(const std::string& text) {
        cx.update(*cx.read(*search).query_input(),
                  [&](components::InputState& s, gui::Context<components::InputState>& c) {
                      s.select_all(c);
                  });
        window->simulate_input(text);
        settle();
    }
    void click(const std::string& element) {
        auto b = window->element_bounds(element);
        ASSERT_TRUE(b) << element << "\n" << window->element_tree();
        window->simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        settle();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : picker().results())
            out.push_back(e.path.filename().string());
        return out;
    }
    bool shows(const std::string& text) {
        return window->element_tree().find("\"" + text + "\"") != std::string::npos;
    }
};

// The query starts at the folder ("…/"), which is row 0 and is taken as it is; its folders follow,
// each with an arrow that searches inside it, and Tab does the same for the highlighted row.
TEST_F(FolderPickerTest, TheQueryStartsAtTheFolderAndRowsCanBeEntered) {
    fs::create_directories(dir.path() / "alpha" / "inner" / "deep");
    open(Placement::Popup);
    EXPECT_EQ(query(), display_folder(root(), home_dir.path()) + "/");
    ASSERT_TRUE(picker().typed_folder_row());
    EXPECT_EQ(names(), (std::vector<std::string>{root().filename().string(), "alpha", "beta"}))
        << "folders only, the listed folder first";
    EXPECT_EQ(picker().selected(), std::optional<std::size_t>(0));
    EXPECT_TRUE(window->element_bounds("div#folder-picker"));
    EXPECT_TRUE(window->element_bounds("div#folder-picker-row#0"));
    EXPECT_FALSE(window->element_bounds("div#folder-picker-enter#0")) << "the listed folder itself";
    ASSERT_TRUE(window->element_bounds("div#folder-picker-enter#1")) << window->element_tree();

    click("div#folder-picker-enter#1");
    EXPECT_EQ(query(), display_folder(root() / "alpha", home_dir.path()) + "/");
    EXPECT_TRUE(chosen.empty()) << "the arrow enters, it does not choose";
    EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "inner"})) << "its own folders only";

    window->simulate_keystroke("down");
    settle();
    window->simulate_keystroke("tab");
    settle();
    EXPECT_EQ(query(), display_folder(root() / "alpha" / "inner", home_dir.path()) + "/");

    window->simulate_keystroke("enter");
    settle();
    EXPECT_EQ(chosen, (std::vector<Path>{root() / "alpha" / "inner"}));
}

// A typed folder that does not exist is offered as "Create folder", which makes it with its
// missing parents and chooses it; when the disk refuses, the reason shows and nothing is chosen.
TEST_F(FolderPickerTest, CreateFolderMakesTheTypedFolderOrSaysWhyNot) {
    open(Placement::Popup);
    type(root().string() + "/fresh/deeper");
    ASSERT_EQ(picker().create_candidate(), std::optional<Path>(root() / "fresh" / "deeper"));
    EXPECT_TRUE(shows("Create folder"));
    EXPECT_FALSE(shows("No matching folders")) << "the row to create stands instead";
    click("div#folder-picker-create");
    EXPECT_TRUE(fs::is_directory(root() / "fresh" / "deeper"));
    EXPECT_EQ(chosen, (std::vector<Path>{root() / "fresh" / "deeper"}));

    // So is a typed folder ending in "/".
    type(root().string() + "/slashed/");
    EXPECT_EQ(picker().create_candidate(), std::optional<Path>(root() / "slashed"));
    EXPECT_FALSE(picker().error());
    EXPECT_TRUE(shows("Create folder"));

    type(root().string() + "/late/x");
    ASSERT_TRUE(picker().create_candidate());
    // Something else takes the name before the click.
    std::ofstream(root() / "late") << "x";
    click("div#folder-picker-create");
    EXPECT_EQ(chosen.size(), 1u);
    ASSERT_TRUE(picker().error());
    EXPECT_NE(picker().error()->find("x"), std::string::npos) << *picker().error();
    EXPECT_TRUE(window->element_bounds("div#path-search-error"));
}

// A click on "Create folder" while the rows still answer an earlier query makes nothing: the
// folder it names is no longer what is typed.
TEST_F(FolderPickerTest, CreateFolderWaitsForTheRowsOfWhatIsTyped) {
    open(Placement::Popup);
    type(root().string() + "/first");
    ASSERT_EQ(picker().create_candidate(), std::optional<Path>(root() / "first"));
    cx.update(*cx.read(*search).query_input(),
              [&](components::InputState& s, gui::Context<components::InputState>& c) {
                  s.select_all(c);
              });
    window->simulate_input(root().string() + "/second");
    ASSERT_TRUE(picker().stale());
    click("div#folder-picker-create");
    EXPECT_FALSE(fs::exists(root() / "first"));
    EXPECT_TRUE(chosen.empty());
}

// Nothing matching and nothing to make: the results say so once; a file typed out is refused.
TEST_F(FolderPickerTest, NoMatchAndAFileAreSaid) {
    open(Placement::Dialog);
    // The folder offered to be made for what was typed before goes with the error.
    type(root().string() + "/fresh/");
    ASSERT_TRUE(picker().create_candidate());
    type(root().string() + "/notes.txt/");
    EXPECT_FALSE(picker().create_candidate());
    EXPECT_FALSE(shows("Create folder"));
    EXPECT_TRUE(picker().results().empty());
    EXPECT_EQ(picker().error(), std::optional<std::string>("notes.txt is a file, not a folder"));
    EXPECT_TRUE(shows("notes.txt is a file, not a folder")) << window->element_tree();
    window->simulate_keystroke("enter");
    settle();
    ASSERT_TRUE(picker().error()) << "a file is no folder to list";
    type(root().string() + "/notes.txt");
    window->simulate_keystroke("enter");
    settle();
    EXPECT_EQ(picker().error(), std::optional<std::string>("Choose a directory, not a file"));
    EXPECT_TRUE(chosen.empty());
    // A file's name: nothing to list, nor to make.
    type("notes.txt");
    EXPECT_TRUE(picker().results().empty());
    EXPECT_FALSE(picker().create_candidate());
    const std::string tree = window->element_tree();
    std::size_t first = tree.find("\"No matching folders\"");
    ASSERT_NE(first, std::string::npos) << tree;
    EXPECT_EQ(tree.find("\"No matching folders\"", first + 1), std::string::npos) << "said once";
}

// "src/~/x" in the query starts again from home.
TEST_F(FolderPickerTest, ATildeAfterASlashRestartsAtHome) {
    fs::create_directories(home_dir.path() / "notes");
    open(Placement::Popup);
    window->simulate_input("~/notes");
    settle();
    EXPECT_EQ(query(), "~/notes");
    EXPECT_EQ(picker().query(), "~/notes");
}

// A "~" without a home folder is said at once, and the picker is not left searching: no
// "searching" indicator comes after the delay.
TEST_F(FolderPickerTest, ATildeWithoutAHomeIsSaidAndEndsTheSearch) {
    open(Placement::Popup);
    zephrin::testing::ScopedEnv no_home{"HOME", std::nullopt};
    type("~/notes");
    EXPECT_EQ(picker().error(), std::optional<std::string>("Home directory is unavailable"));
    EXPECT_TRUE(picker().results().empty());
    EXPECT_EQ(picker().status(), PathPicker::Status::Complete);
    cx.advance_clock(std::chrono::seconds(2));
    cx.run_until_parked();
    EXPECT_FALSE(picker().show_searching());
}

// A listed folder shows every folder in it, however many: only a search by name is cut to the
// best few.
TEST_F(FolderPickerTest, AListedFolderShowsAllItsFolders) {
    for (int i = 0; i < 30; ++i)
        fs::create_directories(dir.path() / "many" / ("f" + std::to_string(100 + i)));
    open(Placement::Popup);
    type(display_folder(root() / "many", home_dir.path()) + "/");
    const std::vector<std::string> shown = names();
    ASSERT_EQ(shown.size(), 31u) << "the listed folder, then its 30 folders";
    EXPECT_EQ(shown.front(), "many");
    EXPECT_EQ(shown.back(), "f129");
}

// Escape and a lost focus dismiss the popup picker; in a dialog both are the dialog's.
TEST_F(FolderPickerTest, EscapeAndALostFocusDismissExceptInADialog) {
    for (Placement placement : {Placement::Popup, Placement::Dialog}) {
        dismissed = 0;
        open(placement);
        window->simulate_keystroke("escape");
        settle();
        EXPECT_EQ(dismissed, placement == Placement::Popup ? 1 : 0) << static_cast<int>(placement);
        open(placement);
        dismissed = 0;
        window->window().focus(*elsewhere);
        settle();
        EXPECT_EQ(dismissed, placement == Placement::Popup ? 1 : 0) << static_cast<int>(placement);
    }
}

// A press on a row keeps the keys in the query (the list does not take them) and chooses it.
TEST_F(FolderPickerTest, AClickOnARowChoosesItWithoutDismissing) {
    open(Placement::Popup);
    click("div#folder-picker-row#2");
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(chosen, (std::vector<Path>{root() / "beta"}));
}

}  // namespace
}  // namespace zephrin::path_search
