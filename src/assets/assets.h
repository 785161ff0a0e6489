#pragma once

// The files that ship inside the executable. The asset table holds the interface icons
// ("icons/…") and the two file-icon themes ("icons/vscode/…", "icons/material/…"); the theme
// manifests, the built-in fonts and the alert sound sit beside it. Every lookup returns a view of
// constant data: nothing is copied, decompressed or read from disk. Callable from any thread.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/text/font_file.h"

namespace zephrin::assets {

// The bytes of the table entry at exactly `path`, or nothing.
std::optional<std::string_view> asset_lookup(std::string_view path);

// The paths of all table entries that begin with `prefix`, in table order.
std::vector<std::string_view> asset_list(std::string_view prefix);

// The JSON manifest of an icon theme ("material" or "vscode"), or nothing.
std::optional<std::string_view> icon_theme_manifest(std::string_view theme);

struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};

// The twelve built-in fonts in loading order: Geist Mono Regular, Bold, Italic, Bold Italic; Geist
// Regular, Medium, SemiBold, Bold, Italic, SemiBold Italic, Bold Italic; Bricolage Grotesque
// Medium.
std::vector<EmbeddedFile> builtin_fonts();
// The same fonts as the text system registers them: with their faces described, so each is read
// only once text uses it.
std::vector<gui::FontFile> builtin_font_files();

// The alert sound clip (WAV).
std::string_view alert_sound();

// The licence texts of the packages the assets come from.
std::vector<EmbeddedFile> licences();

}  // namespace zephrin::assets
