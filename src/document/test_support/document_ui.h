#pragma once

// What a document's views draw in on the test platform, for the fixtures of the document and of
// the views that show one (header-only, for *_test.cpp files): the built-in fonts, the theme,
// settings with nothing stored and the zoom; for editing, the highlighted languages, the
// document's actions and its save key.

#include <filesystem>
#include <string>
#include <string_view>

#include "assets/test_support/ui_environment.h"
#include "base/testing/files.h"
#include "components/highlighter/language_registry.h"
#include "components/theme/theme.h"
#include "document/document.h"
#include "gui/app/app.h"
#include "gui/input/keymap.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::document::testing {

using zephrin::testing::read_file;
using zephrin::testing::write_file;

inline void install_document_ui(gui::App& app) {
    zephrin::testing::install_builtin_fonts(app);
    components::theme::Theme::install(app);
    auto [tx, rx] = persist::channel<std::string>(1);
    settings::install_settings(app, settings::Settings({}, tx, rx, std::nullopt));
    zoom::Zoom::install(app);
}

inline void install_document_editing(gui::App& app) {
    install_document_ui(app);
    components::register_highlight_languages();
    register_document_actions();
    app.default_global<gui::Keymap>().add_bindings({{"cmd-s", Save{}, "Document"}});
}

}  // namespace zephrin::document::testing
