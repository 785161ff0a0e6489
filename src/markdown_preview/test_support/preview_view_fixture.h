#pragma once

// A markdown file open in a document's window with its preview drawn, on the test platform with
// the built-in fonts, the theme, settings, zoom and the document's key bindings installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/test_support/ui_environment.h"
#include "base/testing/env.h"
#include "components/highlighter/language_registry.h"
#include "components/input/actions.h"
#include "components/theme/theme.h"
#include "document/document.h"
#include "gui/input/keymap.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "markdown_preview/install.h"
#include "markdown_preview/view.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::markdown_preview {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct PreviewViewTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"markdown-preview"};

    void SetUp() override {
        zephrin::testing::install_builtin_fonts(cx.app());
        components::theme::Theme::install(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        zoom::Zoom::install(cx.app());
        components::register_highlight_languages();
        document::register_document_actions();
        input::input_key_bindings(cx.app());
        cx.app().default_global<gui::Keymap>().add_bindings(
            {{"cmd-s", document::Save{}, "Document"}});
        install(cx.app());
    }

    // A markdown file with `text`, open in a window `size` large with its preview drawn.
    gui::Entity<document::Document> open(const std::string& text, gui::Size<> size,
                                         std::optional<gui::TestWindow>& w) {
        const fs::path file = dir.path() / "notes.md";
        std::ofstream(file, std::ios::binary) << text;
        auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
            return document::new_pane_item_entity(file, dir.path(), c);
        });
        w.emplace(gui::TestWindow::open(cx, gui::root_view(doc), size));
        cx.read(doc).focus(w->window(), cx.app());
        w->run_until_parked();
        return doc;
    }
    gui::Entity<PreviewView> preview(const gui::Entity<document::Document>& doc) {
        auto view = preview_of(cx.read(doc), cx.app());
        EXPECT_TRUE(view.has_value());
        return *view;
    }
    // What the preview drew for the row holding `offset`.
    const RowPaint* paint_at(const gui::Entity<PreviewView>& view, size_t offset) {
        const PreviewView& v = cx.read(view);
        auto it = v.row_paints().find(v.model().row_of(offset));
        return it == v.row_paints().end() ? nullptr : &it->second;
    }
};

}  // namespace zephrin::markdown_preview
