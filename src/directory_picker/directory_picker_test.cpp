#include "directory_picker/directory_picker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "assets/test_support/ui_environment.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace zephrin::directory_picker {
namespace {

namespace fs = std::filesystem;
using workbench::AppearanceSelection;
using workbench::WorkspaceDialogSeed;

// The dialog in a window over a folder home/{project, other}, with what it emits.
struct DirectoryPickerTest : ::testing::Test {
    zephrin::testing::TempDir dir{"directory-picker"};
    Path home;
    gui::TestAppContext cx;
    std::optional<gui::Entity<DirectoryPicker>> dialog;
    std::vector<DirectoryChosen> chosen;
    gui::Subscription chosen_sub;

    void SetUp() override {
        home = fs::canonical(dir.path());
        fs::create_directories(home / "project");
        fs::create_directories(home / "other");
    }
    gui::TestWindow open(WorkspaceDialogSeed seed) {
        zephrin::testing::install_ui_environment(cx.app());
        auto w = gui::TestWindow::open(
            cx,
            [this, seed](gui::Window& win, gui::App& app) -> gui::AnyElement {
                if (!dialog) {
                    dialog =
                        app.new_entity<DirectoryPicker>([&](gui::Context<DirectoryPicker>& dcx) {
                            return DirectoryPicker(win, dcx, seed);
                        });
                    chosen_sub = app.subscribe<DirectoryChosen>(
                        *dialog, [this](const auto&, const DirectoryChosen& c, gui::App&) {
                            chosen.push_back(c);
                        });
                }
                return gui::view(*dialog);
            },
            {900, 700});
        w.draw();
        settle(w);
        return w;
    }
    // Our timers (the typing delay, "Searching…") run on the test clock; only the folder search
    // itself runs on the file-search worker threads, so real time passes only while it is busy.
    bool searching() {
        if (!dialog || !cx.read(*dialog).folder_search())
            return false;
        const auto& picker = cx.read(cx.read(*cx.read(*dialog).folder_search()).picker());
        return picker.stale() || picker.status() == path_search::PathPicker::Status::Searching;
    }
    void settle(gui::TestWindow& w) {
        // The typing delay is on the test clock; the folder search's listing runs on the file
        // search's own worker threads.
        int steps = 0;
        (void)zephrin::testing::wait_until([&] { return steps > 3 && !searching(); },
                                           [&] {
                                               cx.run_until_parked();
                                               w.run_until_parked();
                                               cx.advance_clock(std::chrono::milliseconds(120));
                                               cx.run_until_parked();
                                               w.run_until_parked();
                                               ++steps;
                                           });
        w.draw();
    }
    void click(gui::TestWindow& w, const std::string& name) {
        auto b = w.element_bounds(name);
        ASSERT_TRUE(b) << name << "\n" << w.element_tree();
        w.simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        settle(w);
    }
    void type_folder(gui::TestWindow& w, const std::string& text) {
        const auto& search = *cx.read(*dialog).folder_search();
        cx.update(*cx.read(search).query_input(),
                  [&](components::InputState& s, gui::Context<components::InputState>& c) {
                      s.set_value(text, c);
                  });
        settle(w);
    }
};

TEST_F(DirectoryPickerTest, TheLookAndNameTravelWithTheFolder) {
    auto w = open({"", home, AppearanceSelection{0, std::nullopt}});
    EXPECT_FALSE(w.element_bounds("div#workspace-icon-chooser")) << "closed until asked for";
    click(w, "div#workspace-appearance");
    // The chooser is a popup menu of the dialog's own popup host, at the tile, and stays open
    // while the look is picked.
    EXPECT_TRUE(cx.read(cx.read(*dialog).popup_host()).is_open());
    EXPECT_TRUE(w.element_bounds("div#workspace-icon-chooser")) << w.element_tree();
    click(w, "div#workspace-color-choice#2");
    click(w, "div#workspace-icon-choice#5");
    EXPECT_TRUE(cx.read(cx.read(*dialog).popup_host()).is_open());
    // Escape closes the chooser alone; the look stays picked.
    w.simulate_keystroke("escape");
    settle(w);
    EXPECT_FALSE(cx.read(cx.read(*dialog).popup_host()).is_open());
    ASSERT_TRUE(w.element_bounds("div#workspace-dialog"));
    type_folder(w, home.string() + "/project");
    click(w, "div#open-folder");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].path, home / "project");
    ASSERT_TRUE(chosen[0].appearance);
    EXPECT_EQ(*chosen[0].appearance, (WorkspaceAppearance{4, "project", 0x59D38C}))
        << "a blank name is the folder's";
}

// Without a look the dialog asks for the folder alone: no name, "Open", and no look in the answer.
TEST_F(DirectoryPickerTest, FolderModeAsksForTheFolderAlone) {
    auto w = open({"Kept", home, std::nullopt});
    EXPECT_FALSE(w.element_bounds("div#workspace-appearance"));
    const std::string tree = w.element_tree();
    EXPECT_EQ(tree.find("\"Workspace Name\""), std::string::npos);
    EXPECT_NE(tree.find("\"Open\""), std::string::npos);
    EXPECT_EQ(tree.find("\"Choose\""), std::string::npos);
    cx.update(*dialog, [](DirectoryPicker& d, auto& c) { d.confirm(c.app()); });
    settle(w);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].path, home) << "the folder it opened on";
    EXPECT_EQ(chosen[0].appearance, std::nullopt);
}

// The primary button waits for something to take: a typed path, or a highlighted row.
TEST_F(DirectoryPickerTest, OpenIsEnabledByATypedPathOrAHighlightedRow) {
    auto w = open({"", home, std::nullopt});
    const auto& search = *cx.read(*dialog).folder_search();
    EXPECT_TRUE(cx.read(search).can_accept(cx.app()));
    type_folder(w, "   ");
    EXPECT_TRUE(cx.read(search).can_accept(cx.app())) << "blank, the listed folder highlighted";
    cx.update(cx.read(search).picker(),
              [](path_search::PathPicker& p, auto& pc) { p.select(std::nullopt, pc); });
    EXPECT_FALSE(cx.read(search).can_accept(cx.app())) << "blank and nothing highlighted";

    type_folder(w, "x");
    EXPECT_TRUE(cx.read(search).can_accept(cx.app()));
}

// The swatch: the colour (the default blue without one) and the icon in its darker shade; the
// round icon (0) is not drawn.
TEST_F(DirectoryPickerTest, TheSwatchShowsTheColourAndAnIconOtherThanTheRoundOne) {
    struct Case {
        AppearanceSelection look;
        bool icon_drawn;
    };
    for (const Case& c : {Case{{0, std::nullopt}, false}, Case{{7, std::nullopt}, true}}) {
        dialog.reset();
        auto w = open({"", home, c.look});
        const std::string tree = w.element_tree();
        EXPECT_EQ(tree.find("world-2-fill") != std::string::npos, c.icon_drawn) << tree;
    }
}

// Without a home folder to start from the dialog says why and cannot confirm.
TEST_F(DirectoryPickerTest, NoStartFolderShowsWhyInItsPlace) {
    zephrin::testing::ScopedEnv no_home{"HOME", std::nullopt};
    auto w = open({"", std::nullopt, std::nullopt});
    EXPECT_FALSE(cx.read(*dialog).folder_search());
    EXPECT_EQ(cx.read(*dialog).error_text(), "Home directory is unavailable");
    EXPECT_TRUE(w.element_bounds("div#workspace-folder-error"));
}

// The tour's dialog steps: at the look until its chooser opens, then at the folder; skipping the
// tour ends both.
TEST_F(DirectoryPickerTest, TheTourPointsAtTheLookThenAtTheFolder) {
    WorkspaceDialogSeed seed{"", home, AppearanceSelection{0, std::nullopt}};
    seed.tour_step = 1;
    auto w = open(seed);
    w.window().focus(cx.read(*dialog).focus_handle());
    w.draw();
    EXPECT_NE(w.element_tree().find("Pick an icon and color"), std::string::npos);
    click(w, "div#workspace-appearance");
    EXPECT_FALSE(w.element_bounds("div#tour-callout")) << "hidden while the chooser is open";
    click(w, "div#workspace-color-choice#2");
    EXPECT_EQ(cx.read(*dialog).tour_step(), 2);
    EXPECT_NE(w.element_tree().find("Choose your project's folder"), std::string::npos);
    click(w, "div#skip-tour");
    EXPECT_EQ(cx.read(*dialog).tour_step(), 6);
    EXPECT_FALSE(w.element_bounds("div#tour-callout"));
}

}  // namespace
}  // namespace zephrin::directory_picker
