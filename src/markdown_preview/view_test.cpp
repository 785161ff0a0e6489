// The preview in a document's window: it draws instead of the editor, a click gives it the caret,
// and keys typed into it reach the file byte for byte through the document's own save.

#include "gui/element/view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/assets.h"
#include "base/testing/env.h"
#include "components/highlighter/language_registry.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/theme/theme.h"
#include "document/document.h"
#include "gui/input/keymap.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "markdown_preview/install.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::markdown_preview {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct PreviewViewTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"markdown-preview"};

    void SetUp() override {
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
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
};

TEST_F(PreviewViewTest, KeysTypedIntoThePreviewReachTheFileThroughTheSave) {
    const fs::path file = dir.path() / "notes.md";
    std::ofstream(file, std::ios::binary) << "3. x\n";
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {700, 500});
    w.run_until_parked();
    ASSERT_TRUE(cx.read(doc).preview_shown());
    // The editor is not what the pane shows: its text has no painted line.
    auto editor = *cx.read(doc).editor();
    EXPECT_FALSE(cx.read(editor).last_layout().has_value());

    // A click far right of the first row puts the caret at its end.
    w.simulate_click(gui::Point<>{650, 46});
    w.run_until_parked();
    w.simulate_keystrokes("enter");
    w.simulate_input("y");
    w.run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), "3. x\n4. y\n");
    w.simulate_keystrokes("ctrl-s");
    w.run_until_parked();
    EXPECT_EQ(read_file(file), "3. x\n4. y\n");
}

// Focusing the document's pane, before and after its preview is first drawn, gives the keys to
// the preview: typing needs no click first.
TEST_F(PreviewViewTest, AFocusedDocumentGivesItsKeysToThePreview) {
    const fs::path file = dir.path() / "notes.md";
    std::ofstream(file, std::ios::binary) << "x\n";
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {700, 500});
    cx.read(doc).focus(w.window(), cx.app());
    w.run_until_parked();
    ASSERT_TRUE(cx.read(doc).preview_shown());
    auto editor = *cx.read(doc).editor();
    w.simulate_input("a");
    w.run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), "ax\n");
    w.window().blur();
    cx.read(doc).focus(w.window(), cx.app());
    w.simulate_input("b");
    w.run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), "abx\n");
}

}  // namespace
}  // namespace zephrin::markdown_preview
