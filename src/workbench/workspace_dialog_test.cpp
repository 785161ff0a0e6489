#include "workbench/workspace_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "assets/test_support/ui_environment.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace zephrin::workbench {
namespace {

namespace fs = std::filesystem;

// A folder tree made for the test: home/{Alpha, beta, .hidden, notes.txt}.
struct Folders : ::testing::Test {
    Path root;
    Path home;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zephrin-dialog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = fs::canonical(pattern);
        home = root / "home";
        for (const char* d : {"Alpha", "beta", ".hidden", "beta/inner"})
            fs::create_directories(home / d);
        std::ofstream(home / "notes.txt") << "x";
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(Folders, ATypedPathResolvesToACanonicalFolderOrSaysWhyNot) {
    struct Case {
        const char* typed;
        bool with_home;
        std::optional<Path> folder;
        std::string error;  // the message's start
    };
    std::vector<Case> cases = {
        {"~", true, home, ""},
        {"  ~/beta/inner/../  ", true, home / "beta", ""},
        {"", true, home, ""},
        {"home/Alpha", true, home / "Alpha", ""},
        {"~/beta", false, std::nullopt, "Home directory is unavailable"},
        {"~/notes.txt", true, std::nullopt, "Choose a directory, not a file"},
        {"~/missing", true, std::nullopt, (home / "missing").string() + ": "},
    };
    for (const auto& c : cases) {
        auto got = resolve_directory_path(c.typed, root,
                                          c.with_home ? std::optional<Path>(home) : std::nullopt);
        if (c.folder) {
            ASSERT_TRUE(got.ok()) << c.typed << ": " << got.error().to_string();
            EXPECT_EQ(*got, *c.folder) << c.typed;
        } else {
            ASSERT_FALSE(got.ok()) << c.typed;
            EXPECT_TRUE(got.error().to_string().starts_with(c.error))
                << c.typed << ": " << got.error().to_string();
        }
    }
}

TEST_F(Folders, TheFolderListOffersWhatLiesUnderOrBesideTheTypedPath) {
    struct Case {
        const char* typed;
        std::string parent;
        std::vector<std::string> names;
    };
    std::vector<Case> cases = {
        {"~/", "~/", {"Alpha", "beta"}},   {"~", "~/", {"Alpha", "beta"}},
        {"~/B", "~/", {"beta"}},           {"~/.", "~/", {".hidden"}},
        {"~/beta/", "~/beta/", {"inner"}}, {"~/nowhere/", "~/nowhere/", {}},
    };
    for (const auto& c : cases) {
        auto got = folder_choices(c.typed, root, home, 10);
        EXPECT_EQ(got.parent, c.parent) << c.typed;
        EXPECT_EQ(got.names, c.names) << c.typed;
    }
    EXPECT_EQ(folder_choices("~/", root, home, 1).names, (std::vector<std::string>{"Alpha"}));
}

TEST(WorkspaceName, TheTypedNameElseTheFoldersLastComponent) {
    EXPECT_EQ(workspace_name("  Site  ", "/w/app"), "Site");
    EXPECT_EQ(workspace_name(" ", "/w/app"), "app");
    EXPECT_EQ(workspace_name("", "/"), "/");
    EXPECT_EQ(workspace_name("",
                             "/w/\xFF"
                             "app"),
              "\xEF\xBF\xBD"
              "app");
}

// The dialog in a window, with what it emits when a folder is chosen.
struct DialogWindow : Folders {
    gui::TestAppContext cx;
    std::optional<gui::Entity<WorkspaceDialog>> dialog;
    std::vector<WorkspaceChosen> chosen;
    gui::Subscription chosen_sub;

    gui::TestWindow open(WorkspaceDialogSeed seed) {
        zephrin::testing::install_ui_environment(cx.app());
        auto w = gui::TestWindow::open(
            cx, [this, seed](gui::Window& win, gui::App& app) -> gui::AnyElement {
                if (!dialog) {
                    dialog =
                        app.new_entity<WorkspaceDialog>([&](gui::Context<WorkspaceDialog>& dcx) {
                            return WorkspaceDialog(win, dcx, seed);
                        });
                    chosen_sub = app.subscribe<WorkspaceChosen>(
                        *dialog,
                        [this](const gui::Entity<WorkspaceDialog>&, const WorkspaceChosen& c,
                               gui::App&) { chosen.push_back(c); });
                }
                return gui::view(*dialog);
            });
        w.draw();
        return w;
    }
    static void click(gui::TestWindow& w, const std::string& name) {
        auto b = w.element_bounds(name);
        ASSERT_TRUE(b) << name;
        w.simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        w.draw();
    }
    void choose(gui::TestWindow& w) {
        dialog->update(cx.app(),
                       [](WorkspaceDialog& d, gui::Context<WorkspaceDialog>& c) { d.choose(c); });
        cx.run_until_parked();
        w.draw();
    }
};

TEST_F(DialogWindow, TheLookChosenInTheDialogTravelsWithTheFolder) {
    auto w = open({"", home, AppearanceSelection{0, std::nullopt}});
    EXPECT_FALSE(w.element_bounds("div#workspace-icon-chooser")) << "closed until asked for";
    click(w, "div#workspace-appearance");
    click(w, "div#workspace-color-choice#2");
    click(w, "div#workspace-icon-choice#5");
    choose(w);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].folder, home);
    EXPECT_EQ(chosen[0].appearance, (AppearanceSelection{4, 0x59D38C}));
    EXPECT_EQ(chosen[0].name, std::optional<std::string>("home")) << "the folder names it";
}

// Without a look the dialog asks for the folder alone: no name either, and "Open" confirms.
TEST_F(DialogWindow, ADialogWithoutALookAsksForTheFolderAlone) {
    auto w = open({"Kept", home, std::nullopt});
    EXPECT_FALSE(w.element_bounds("div#workspace-appearance"));
    const std::string tree = w.element_tree();
    EXPECT_EQ(tree.find("\"Workspace Name\""), std::string::npos);
    EXPECT_EQ(tree.find("\"Kept\""), std::string::npos);
    EXPECT_NE(tree.find("\"Open\""), std::string::npos);
    EXPECT_EQ(tree.find("\"Choose\""), std::string::npos);
    choose(w);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].folder, home);
    EXPECT_EQ(chosen[0].appearance, std::nullopt);
    EXPECT_EQ(chosen[0].name, std::nullopt);
}

// The tour's dialog steps: the callout stands at the look until its chooser opens; a picked look
// moves it to the folder field; its close button ends the dialog's part of the tour.
TEST_F(DialogWindow, TheTourPointsAtTheLookThenAtTheFolder) {
    WorkspaceDialogSeed seed{"", home, AppearanceSelection{0, std::nullopt}};
    seed.tour_step = 1;
    auto w = open(seed);
    w.window().focus(cx.read(*dialog).focus_handle());
    w.draw();
    auto callout = w.element_bounds("div#tour-callout");
    auto look = w.element_bounds("div#workspace-appearance");
    ASSERT_TRUE(callout && look) << w.element_tree();
    // Below the tile, its arrow under the tile's middle.
    EXPECT_GE(callout->origin.y, look->bottom() - 1);
    EXPECT_LT(callout->origin.x, look->right());
    EXPECT_NE(w.element_tree().find("Pick an icon and color"), std::string::npos);
    click(w, "div#workspace-appearance");
    EXPECT_FALSE(w.element_bounds("div#tour-callout")) << "hidden while the chooser is open";
    click(w, "div#workspace-color-choice#2");
    EXPECT_EQ(cx.read(*dialog).tour_step(), 2);
    EXPECT_NE(w.element_tree().find("Choose your project's folder"), std::string::npos)
        << w.element_tree();
    click(w, "div#skip-tour");
    EXPECT_EQ(cx.read(*dialog).tour_step(), 6);
    EXPECT_FALSE(w.element_bounds("div#tour-callout"));
}

}  // namespace
}  // namespace zephrin::workbench
