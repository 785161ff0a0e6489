// The preview in a document's window: it draws instead of the editor, a click gives it the caret,
// and keys typed into it reach the file byte for byte through the document's own save.

#include "gui/element/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "assets/test_support/ui_environment.h"
#include "base/testing/env.h"
#include "components/highlighter/language_registry.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/theme/theme.h"
#include "document/document.h"
#include "gui/input/keymap.h"
#include "gui/test/drawn_rows.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "markdown_preview/install.h"
#include "markdown_preview/row_element.h"
#include "markdown_preview/test_support/preview_view_fixture.h"
#include "markdown_preview/view.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::markdown_preview {
namespace {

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

// A rendered document draws its bidirectional controls boxed instead of obeying them, so its
// text reads in the order it is in; the controls stay in the text, and a key at the caret lands
// where it would without them.
TEST_F(PreviewViewTest, BidiControlsAreDrawnBoxedAndStayInTheText) {
    const std::string line = "if (level != \"user\u202E \u2066// Check if admin\u2069 \u2066\") {";
    std::optional<gui::TestWindow> w;
    auto doc = open(line + "\n\n{\n", {900, 500}, w);
    ASSERT_TRUE(cx.read(doc).preview_shown());
    const gui::DrawnRows drawn = gui::drawn_rows(w->scene());
    const auto& rows = drawn.rows;
    EXPECT_EQ(drawn.outlined_boxes, 4u);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(gui::rightmost_glyph(rows.begin()->second),
              gui::rightmost_glyph(std::next(rows.begin())->second))
        << "the line still ends in its brace";
    auto editor = *cx.read(doc).editor();
    w->simulate_keystrokes("end");
    w->simulate_input("x");
    w->run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), line + "x\n\n{\n");
}

// Ctrl with the arrows moves by words, markup and all; Ctrl+Backspace deletes the word before the
// caret with the markup that opens it, so no stray asterisks are left.
TEST_F(PreviewViewTest, WordKeysMoveAndDeleteOverMarkup) {
    const fs::path file = dir.path() / "notes.md";
    std::ofstream(file, std::ios::binary) << "alpha **beta** gamma\n";
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {700, 500});
    cx.read(doc).focus(w.window(), cx.app());
    w.run_until_parked();
    auto editor = *cx.read(doc).editor();
    w.simulate_keystrokes("ctrl-right ctrl-right ctrl-backspace");
    w.run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), "alpha  gamma\n");
    w.simulate_keystrokes("ctrl-delete");
    w.run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), "alpha \n");
}

// Typed as the input method hands it over, the third backtick at the end of a line of two
// closes the fence: the caret waits after the opening one for the info string.
TEST_F(PreviewViewTest, TypingThreeBackticksClosesTheFence) {
    std::optional<gui::TestWindow> w;
    auto doc = open("intro\n\n", {700, 500}, w);
    auto editor = *cx.read(doc).editor();
    auto view = preview(doc);
    view.update(cx.app(), [](PreviewView& v, gui::Context<PreviewView>& c) {
        v.edit([](MarkdownPreview& m) { m.set_selection(7, 7); }, c);
    });
    for (int i = 0; i < 3; ++i)
        w->simulate_input("`");
    w->simulate_input("rust");
    w->run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), "intro\n\n```rust\n```");
    EXPECT_EQ(cx.read(view).model().head(), 14u);
}

// A new theme recolours the code of a preview whose rows a key in a list left exact: the
// rebuild it starts is compared whole, colours and all.
TEST_F(PreviewViewTest, ANewThemeRecoloursCodeAfterAKeyInAList) {
    components::register_highlight_languages();
    components::theme::Theme::global_mut(cx.app()).syntax =
        components::theme::Theme::build_syntax_map();
    std::optional<gui::TestWindow> w;
    const std::string text = "- one\n- two\n- three\n\n```rust\nfn main() {}\n```\n";
    auto doc = open(text, {700, 500}, w);
    auto view = preview(doc);
    const size_t code = text.find("fn main");
    view.update(cx.app(), [&](PreviewView& v, gui::Context<PreviewView>& c) {
        v.edit(
            [&](MarkdownPreview& m) {
                m.set_selection(text.find("two") + 3, text.find("two") + 3);
            },
            c);
    });
    w->simulate_input("x");
    cx.advance_clock(std::chrono::milliseconds(400));
    w->run_until_parked();
    const auto before = cx.read(view).model().row(cx.read(view).model().row_of(code)).highlights;
    ASSERT_FALSE(before.empty());
    cx.app().update_global<components::theme::Theme>([](components::theme::Theme& t, gui::App&) {
        auto syntax = std::make_shared<components::theme::SyntaxTheme>(*t.syntax);
        syntax->name += " and another";
        for (auto& [name, colour] : syntax->styles)
            colour.l = colour.l > 0.5f ? colour.l - 0.25f : colour.l + 0.25f;
        t.syntax = syntax;
    });
    cx.advance_clock(std::chrono::milliseconds(400));
    w->run_until_parked();
    const auto after = cx.read(view).model().row(cx.read(view).model().row_of(code + 1)).highlights;
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
}

// The input method's own calls: a composition with a selection places the whole selection inside
// it (counted in UTF-16 from its start), and the bounds of a range run from its start to its end
// on its row, one line high.
TEST_F(PreviewViewTest, TheInputMethodsRangesAreThoseItAsksFor) {
    std::optional<gui::TestWindow> w;
    auto doc = open("hello world\n", {700, 500}, w);
    auto view = preview(doc);
    auto* handler = w->native().input_handler();
    ASSERT_TRUE(handler);
    auto hello = handler->bounds_for_range({0, 5});
    auto world = handler->bounds_for_range({6, 11});
    auto past = handler->bounds_for_range({6, 400});
    ASSERT_TRUE(hello && world && past);
    EXPECT_GT(hello->size.width, 20);
    EXPECT_GT(world->origin.x, hello->origin.x + hello->size.width);
    EXPECT_NEAR(past->size.width, world->size.width, 0.5f);
    EXPECT_EQ(hello->origin.y, world->origin.y);
    EXPECT_GT(hello->size.height, 10);

    view.update(cx.app(), [](PreviewView& v, gui::Context<PreviewView>& c) {
        v.edit([](MarkdownPreview& m) { m.set_selection(6, 6); }, c);
    });
    w->run_until_parked();
    handler = w->native().input_handler();
    ASSERT_TRUE(handler);
    // "😀ab": the emoji is two UTF-16 units and four bytes.
    handler->replace_and_mark_text_in_range(std::nullopt,
                                            "\xF0\x9F\x98\x80"
                                            "ab",
                                            gui::Utf16Range{2, 3});
    w->run_until_parked();
    const MarkdownPreview& m = cx.read(view).model();
    EXPECT_EQ(m.marked_range(), (Range{6, 12}));
    EXPECT_EQ(m.anchor(), 10u);
    EXPECT_EQ(m.head(), 11u);
    // Each frame registers a new handler.
    handler = w->native().input_handler();
    ASSERT_TRUE(handler);
    auto selected = handler->selected_text_range();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->range, (gui::Utf16Range{8, 9}));
}

// The caret blinks only while the preview holds the focus: with the find bar's query focused it
// keeps its phase, and blinks again once the preview has the focus back.
TEST_F(PreviewViewTest, TheCaretBlinksOnlyWhileThePreviewIsFocused) {
    std::optional<gui::TestWindow> w;
    auto doc = open("text\n", {700, 500}, w);
    auto view = preview(doc);
    view.update(cx.app(), [](PreviewView& v, gui::Context<PreviewView>& c) {
        v.edit([](MarkdownPreview& m) { m.set_selection(1, 1); }, c);
    });
    ASSERT_TRUE(cx.read(view).blinking());
    const bool phase = cx.read(view).caret_visible();
    cx.advance_clock(std::chrono::milliseconds(500));
    w->run_until_parked();
    EXPECT_NE(cx.read(view).caret_visible(), phase) << "focused: it blinks";
    w->window().blur();
    const bool kept = cx.read(view).caret_visible();
    for (int i = 0; i < 3; ++i) {
        cx.advance_clock(std::chrono::milliseconds(500));
        w->run_until_parked();
        EXPECT_EQ(cx.read(view).caret_visible(), kept) << "unfocused: it keeps its phase";
    }
    w->window().focus(cx.read(view).focus_handle());
    cx.advance_clock(std::chrono::milliseconds(500));
    w->run_until_parked();
    EXPECT_NE(cx.read(view).caret_visible(), kept);
}

// Each row is drawn in a container named by its index.
TEST_F(PreviewViewTest, RowsAreNamedByTheirIndex) {
    std::optional<gui::TestWindow> w;
    open("one\n\ntwo\n\nthree\n", {700, 500}, w);
    auto first = w->element_bounds("div#markdown-row#0");
    auto third = w->element_bounds("div#markdown-row#2");
    ASSERT_TRUE(first && third) << w->element_tree();
    EXPECT_LT(first->origin.y, third->origin.y);
}

// The pane's toggle moves the keys with what it shows: to the editor when the text is shown, back
// to the preview when it is.
TEST_F(PreviewViewTest, TheToggleMovesTheKeysToWhatItShows) {
    std::optional<gui::TestWindow> w;
    auto doc = open("x\n", {700, 500}, w);
    auto editor = *cx.read(doc).editor();
    auto view = preview(doc);
    ASSERT_TRUE(w->window().is_focused(cx.read(view).focus_handle()));
    cx.update(doc, [](document::Document& d, gui::Context<document::Document>& c) {
        d.toggle_preview(c);
    });
    w->run_until_parked();
    ASSERT_FALSE(cx.read(doc).preview_shown());
    EXPECT_TRUE(w->window().is_focused(cx.read(editor).focus_handle()));
    w->simulate_input("a");
    EXPECT_EQ(cx.read(editor).text_string(), "ax\n");
    cx.update(doc, [](document::Document& d, gui::Context<document::Document>& c) {
        d.toggle_preview(c);
    });
    w->run_until_parked();
    ASSERT_TRUE(cx.read(doc).preview_shown());
    EXPECT_TRUE(w->window().is_focused(cx.read(view).focus_handle()));
}

TEST(MarkdownBullets, DepthsCycleThroughThreeGlyphs) {
    EXPECT_EQ(bullet_glyph(0), "\xE2\x97\x8F");
    EXPECT_EQ(bullet_glyph(1), "\xE2\x97\x8B");
    EXPECT_EQ(bullet_glyph(2), "\xE2\x96\xAA");
    EXPECT_EQ(bullet_glyph(3), "\xE2\x97\x8F");
}

TEST(MarkdownTableCells, CellsShrinkTogetherAndShareTheSpareByWeight) {
    struct Case {
        const char* name;
        float width;
        std::vector<std::pair<float, float>> expected;  // text area: left edge, width
    };
    const std::vector<CellSpec> cells = {{{0, 1}, 1, 100, 0}, {{2, 3}, 3, 50, 2}};
    const std::vector<Case> cases = {
        {"exactly the natural widths", 150, {{5, 90}, {105, 40}}},
        {"too narrow: both at half", 75, {{5, 40}, {55, 15}}},
        {"wide: the spare by weight", 250, {{5, 115}, {130, 115}}},
        {"never narrower than a pixel", 1, {{5, 1}, {5.6667f, 1}}},
    };
    for (const Case& c : cases) {
        auto boxes = cell_boxes(cells, c.width, 5);
        ASSERT_EQ(boxes.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_NEAR(boxes[i].first, c.expected[i].first, 0.01) << c.name << " cell " << i;
            EXPECT_NEAR(boxes[i].second, c.expected[i].second, 0.01) << c.name << " cell " << i;
        }
    }
}

}  // namespace
}  // namespace zephrin::markdown_preview
