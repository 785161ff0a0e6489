#pragma once

// FileIcons: the icon every view draws beside a file or folder name, under the theme the user
// chose in `file_icons`. Two coloured themes come with JSON manifests compiled into the program
// (a name, an extension or a folder name to an SVG of the asset table); the plain theme has one
// monochrome file icon and one folder icon. A manifest is parsed once, on its theme's first
// lookup; a coloured icon is rasterised off the main thread at the pixel size it is drawn at and
// kept per (path, pixel size) for the run.
//
//   row.child(file_icons::icon_for(app, name, file_icons::IconKind::File, 14));

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/element/element.h"
#include "settings/config.h"

namespace gui {
class App;
}

namespace zephrin::file_icons {

using settings::FileIconTheme;

enum class IconKind : uint8_t { File, Folder, FolderExpanded };

// The application global: the theme in use. The shell installs it at start-up and replaces it
// when the setting changes (`install_file_icons`).
struct FileIcons {
    FileIconTheme theme{FileIconTheme::Material};

    // The icon `theme` gives `name`, as an element `font_size` / 16 rem square.
    static gui::AnyElement icon_for(FileIconTheme theme, std::string_view name, IconKind kind,
                                    float font_size);
};

// The asset path of the icon `theme` gives `name` (its last path component).
std::string icon_path(FileIconTheme theme, std::string_view name, IconKind kind);

// The theme of the installed global; while none is installed (views drawn outside the app, in
// tests), the `file_icons` setting.
FileIconTheme current_theme(const gui::App& app);

// `FileIcons::icon_for` under the current theme.
gui::AnyElement icon_for(const gui::App& app, std::string_view name, IconKind kind,
                         float font_size);

// The same, under the theme current when the element is laid out: for builders without an App.
gui::AnyElement file_icon(std::string name, IconKind kind, float font_size);

// Whether a coloured theme's manifest has been parsed. An icon drawn before it was does not wait
// for it: the manifest is parsed on a background thread and the window drawn again.
bool manifest_parsed(FileIconTheme theme);

// Installs the global from the settings and keeps it following them.
void install_file_icons(gui::App& app);

}  // namespace zephrin::file_icons
