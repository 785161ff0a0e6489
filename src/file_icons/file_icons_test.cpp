#include "file_icons/file_icons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/test_support/ui_environment.h"
#include "gui/element/div.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::file_icons {
namespace {

// A coloured icon drawn before its theme's manifest was read does not read it while the frame is
// built (it would hold up the frame, the first one of a launch among them): the icon keeps its
// room, the manifest is read on a background thread, and the window drawn again shows the
// picture. In a process of its own, where no manifest has been read yet.
TEST(FileIconsDeathTest, AnIconDrawnFirstReadsItsThemeInTheBackground) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (FileIconTheme theme : {FileIconTheme::Material, FileIconTheme::Vscode}) {
        EXPECT_EXIT(
            {
                gui::TestAppContext cx;
                testing::install_ui_environment(cx.app());
                bool with_icon = false;
                auto w = gui::TestWindow::open(cx, [&](gui::Window&, gui::App&) {
                    auto icon = gui::div().id("icon");
                    if (with_icon)
                        icon = std::move(icon).child(
                            FileIcons::icon_for(theme, "main.rs", IconKind::File, 16));
                    return gui::AnyElement(gui::div().child(std::move(icon)));
                });
                // The frame that first shows the icon, drawn without running any other work.
                with_icon = true;
                w.window().refresh();
                w.draw();
                const bool frame_waited = manifest_parsed(theme);
                const auto room = w.element_bounds("div#icon");
                w.run_until_parked();
                const bool parsed = manifest_parsed(theme);
                const bool shown = w.element_tree().find(icon_path(
                                       theme, "main.rs", IconKind::File)) != std::string::npos;
                const auto after = w.element_bounds("div#icon");
                const bool same_room =
                    room && after && room->size == after->size && room->size.width == 16;
                std::fprintf(stderr, "frame waited %d, parsed %d, shown %d, same room %d\n",
                             frame_waited, parsed, shown, same_room);
                std::exit(!frame_waited && parsed && shown && same_room ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << static_cast<int>(theme);
    }
}

}  // namespace
}  // namespace zephrin::file_icons
