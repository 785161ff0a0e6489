#pragma once

// A markdown file open in a document's window with its preview drawn, on the test platform with
// the built-in fonts, the theme, settings, zoom and the document's key bindings installed.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/env.h"
#include "components/input/actions.h"
#include "document/document.h"
#include "document/test_support/document_ui.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "markdown_preview/install.h"
#include "markdown_preview/view.h"

namespace zephrin::markdown_preview {

namespace fs = std::filesystem;

using document::testing::read_file;

struct PreviewViewTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"markdown-preview"};

    void SetUp() override {
        document::testing::install_document_editing(cx.app());
        input::input_key_bindings(cx.app());
        install(cx.app());
    }

    // A markdown file with `text`, open in a window `size` large with its preview drawn.
    gui::Entity<document::Document> open(const std::string& text, gui::Size<> size,
                                         std::optional<gui::TestWindow>& w) {
        const fs::path file = dir.path() / "notes.md";
        document::testing::write_file(file, text);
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
