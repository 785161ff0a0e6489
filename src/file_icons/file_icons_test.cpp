#include "file_icons/file_icons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/test_support/ui_environment.h"
#include "gui/element/div.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::file_icons {
namespace {

// Every name a coloured theme's manifest lists finds its own icon, in any case; a file's longest
// listed extension wins over a shorter one; a name listed nowhere gets the theme's default. The
// expected paths are read straight from the bundled manifest.
TEST(FileIcons, EachNameFindsTheIconItsManifestGivesIt) {
    for (auto [theme, name] : {std::pair{settings::FileIconTheme::Material, "material"},
                               std::pair{settings::FileIconTheme::Vscode, "vscode"}}) {
        const auto text = assets::icon_theme_manifest(name);
        ASSERT_TRUE(text) << name;
        const auto manifest = nlohmann::json::parse(*text);
        const auto path = [&](const char* table, const std::string& key) {
            return manifest.at(table).at(key).get<std::string>();
        };
        size_t checked = 0;
        for (auto [table, kind] :
             {std::pair{"fileNames", IconKind::File}, std::pair{"folderNames", IconKind::Folder},
              std::pair{"folderNamesExpanded", IconKind::FolderExpanded}}) {
            for (const auto& [key, value] : manifest.at(table).items()) {
                std::string upper = key;
                for (char& c : upper)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                ASSERT_EQ(icon_path(theme, upper, kind), value.get<std::string>())
                    << name << " " << table << " " << key;
                ++checked;
            }
        }
        for (const auto& [key, value] : manifest.at("fileExtensions").items()) {
            // Unless a longer listed extension ends this name.
            if (key.find('.') == std::string::npos) {
                ASSERT_EQ(icon_path(theme, "Some File." + key, IconKind::File),
                          value.get<std::string>())
                    << name << " ." << key;
            }
            ++checked;
        }
        EXPECT_GT(checked, 0u) << name;
        // "a.d.ts" is a TypeScript declaration, not plain TypeScript, where the theme lists both.
        const auto& extensions = manifest.at("fileExtensions");
        if (extensions.contains("d.ts") && extensions.contains("ts")) {
            EXPECT_EQ(icon_path(theme, "a.d.ts", IconKind::File), path("fileExtensions", "d.ts"));
            EXPECT_EQ(icon_path(theme, "a.ts", IconKind::File), path("fileExtensions", "ts"));
        }
        EXPECT_EQ(icon_path(theme, "no-such-name.zzqq", IconKind::File),
                  manifest.at("file").get<std::string>());
        EXPECT_EQ(icon_path(theme, "no-such-folder-zzqq", IconKind::Folder),
                  manifest.at("folder").get<std::string>());
        EXPECT_EQ(icon_path(theme, "no-such-folder-zzqq", IconKind::FolderExpanded),
                  manifest.at("folderExpanded").get<std::string>());
    }
}

// The plain theme gives every file one icon and every folder another.
TEST(FileIcons, ThePlainThemeGivesFilesAndFoldersTheirOwnIcon) {
    const auto theme = settings::FileIconTheme::Default;
    EXPECT_EQ(icon_path(theme, "main.rs", IconKind::File), "icons/file-fill.svg");
    EXPECT_EQ(icon_path(theme, "src", IconKind::Folder), "icons/folder-fill.svg");
    EXPECT_EQ(icon_path(theme, "src", IconKind::FolderExpanded), "icons/folder-fill.svg");
}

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
