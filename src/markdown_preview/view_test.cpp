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
#include "markdown_preview/row_element.h"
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

// The table's cells stand in columns across the row: a click in the left half of the header
// lands in its first cell, which a row of plain text would have placed after the last one.
TEST_F(PreviewViewTest, AClickInATableColumnLandsInItsCell) {
    const fs::path file = dir.path() / "notes.md";
    std::ofstream(file, std::ios::binary) << "| a | b |\n|---|---|\n| one | two |\n";
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {700, 500});
    w.run_until_parked();
    auto editor = *cx.read(doc).editor();
    w.simulate_click(gui::Point<>{200, 48});
    w.run_until_parked();
    w.simulate_input("Z");
    w.run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), "| aZ | b |\n|---|---|\n| one | two |\n");
    w.simulate_click(gui::Point<>{450, 48});
    w.run_until_parked();
    w.simulate_input("Y");
    w.run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), "| aZ | bY |\n|---|---|\n| one | two |\n");
}

// Each task box is an element named by its check character, showing the ticked or the open
// box icon; a click on it ticks the task in the file's text.
TEST_F(PreviewViewTest, TaskBoxesAreNamedIconsThatToggle) {
    const fs::path file = dir.path() / "notes.md";
    const std::string text = "- [ ] todo\n- [x] done\n";
    std::ofstream(file, std::ios::binary) << text;
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {700, 500});
    w.run_until_parked();
    auto editor = *cx.read(doc).editor();
    const std::string open_id = "div#markdown-task#" + std::to_string(text.find("[ ]") + 1);
    const std::string done_id = "div#markdown-task#" + std::to_string(text.find("[x]") + 1);
    auto open_box = w.element_bounds(open_id);
    ASSERT_TRUE(open_box) << w.element_tree();
    ASSERT_TRUE(w.element_bounds(done_id)) << w.element_tree();
    EXPECT_TRUE(w.element_bounds("svg icons/square-line.svg"));
    EXPECT_TRUE(w.element_bounds("svg icons/checkbox-fill.svg"));
    EXPECT_GT(open_box->size.width, 0);
    w.simulate_click(open_box->center());
    w.run_until_parked();
    EXPECT_EQ(cx.read(editor).text_string(), "- [x] todo\n- [x] done\n");
}

// A ticked task's text is struck through (and muted); an open one's is not.
TEST_F(PreviewViewTest, ATickedTaskIsStruckThrough) {
    const fs::path file = dir.path() / "notes.md";
    std::ofstream(file, std::ios::binary) << "- [ ] todo\n- [x] done\n";
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {700, 500});
    w.run_until_parked();
    auto open_row = w.element_bounds("markdown-row \"todo\"");
    auto done_row = w.element_bounds("markdown-row \"done\"");
    ASSERT_TRUE(open_row && done_row) << w.element_tree();
    auto struck_in = [&](const gui::Bounds<>& row) {
        for (const gui::Primitive& p : w.scene().primitives())
            if (const auto* s = std::get_if<gui::Strikethrough>(&p.kind);
                s && s->origin.y >= row.origin.y && s->origin.y <= row.origin.y + row.size.height &&
                s->width > 0)
                return true;
        return false;
    };
    EXPECT_FALSE(struck_in(*open_row));
    EXPECT_TRUE(struck_in(*done_row));
}

// A table's delimiter line is drawn as source only while the caret is on it; a task's text
// takes the row's width, so a short one stays on one line.
TEST_F(PreviewViewTest, DelimiterRowsShowOnlyUnderTheCaretAndTasksKeepOneLine) {
    const fs::path file = dir.path() / "notes.md";
    std::ofstream(file, std::ios::binary) << "- [x] finished task two\n\n| a |\n|---|\n| b |\n";
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {700, 500});
    w.run_until_parked();
    EXPECT_EQ(w.element_tree().find("|---|"), std::string::npos) << w.element_tree();
    auto task = w.element_bounds("markdown-row \"finished task two\"");
    ASSERT_TRUE(task) << w.element_tree();
    EXPECT_LT(task->size.height, 14 * 1.5f * 2) << w.element_tree();
    // Up from the body row passes over the delimiter into the header's cell.
    auto b = w.element_bounds("markdown-row \"b\"");
    ASSERT_TRUE(b) << w.element_tree();
    w.simulate_click({b->origin.x + 200, b->center().y});
    w.run_until_parked();
    w.simulate_keystrokes("up");
    w.simulate_input("Z");
    w.run_until_parked();
    auto editor = *cx.read(doc).editor();
    EXPECT_EQ(cx.read(editor).text_string(), "- [x] finished task two\n\n| aZ |\n|---|\n| b |\n");
}

// Down in a wrapped paragraph goes to its next visual line, at the same x, not to the next
// row (page moves take the same steps).
TEST_F(PreviewViewTest, DownMovesOverWrappedLines) {
    const fs::path file = dir.path() / "notes.md";
    std::string para;
    for (int i = 0; i < 60; ++i)
        para += "word ";
    std::ofstream(file, std::ios::binary) << para << "\n\nnext\n";
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {400, 500});
    w.run_until_parked();
    auto row = w.element_bounds("markdown-row \"" + para + "\"");
    ASSERT_TRUE(row) << w.element_tree();
    ASSERT_GT(row->size.height, 14 * 1.5f * 3) << "the paragraph wraps";
    w.simulate_click({row->origin.x + 1, row->origin.y + 10});
    w.run_until_parked();
    w.simulate_keystrokes("down");
    w.simulate_input("Z");
    w.run_until_parked();
    auto editor = *cx.read(doc).editor();
    const std::string now = cx.read(editor).text_string();
    const size_t z = now.find('Z');
    EXPECT_GT(z, 0u);
    EXPECT_LT(z, para.size() / 2) << now;
    EXPECT_EQ(now.substr(z - 1, 2), " Z") << "at the start of a visual line: " << now;
    // End goes to that visual line's end, where the next line starts, and the caret is drawn
    // there, at the end of the upper line, not at the start of the lower one.
    w.simulate_keystrokes("end");
    w.run_until_parked();
    const float lh = 14 * 1.5f;
    bool caret_on_second_line = false;
    for (const gui::Primitive& p : w.scene().primitives())
        if (const auto* q = std::get_if<gui::Quad>(&p.kind);
            q && q->bounds.size.width == 1.5f && q->bounds.origin.y > row->origin.y + lh * 0.5f &&
            q->bounds.origin.y < row->origin.y + lh * 1.5f && q->bounds.origin.x > 200)
            caret_on_second_line = true;
    EXPECT_TRUE(caret_on_second_line);
    w.simulate_input("Q");
    w.run_until_parked();
    const std::string after = cx.read(editor).text_string();
    const size_t q = after.find('Q');
    EXPECT_GT(q, z);
    EXPECT_LT(q + 10, after.find('\n')) << after;
    EXPECT_EQ(after.substr(q - 1, 2), " Q") << after;
}

// Whether a row showing `text` lies (at least partly) inside the preview's list viewport, not
// only among the rows built around it.
bool shown(const gui::TestWindow& w, const std::string& text) {
    auto row = w.element_bounds("markdown-row \"" + text + "\"");
    auto list = w.element_bounds("list");
    return row && list && row->origin.y + row->size.height > list->origin.y &&
           row->origin.y < list->origin.y + list->size.height;
}

std::string long_document(size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i)
        text += "Line " + std::to_string(i) + "\n\n";
    return text;
}

// A long document shows a scrollbar over its rows; dragging its thumb scrolls them.
TEST_F(PreviewViewTest, TheScrollbarScrollsTheRows) {
    const fs::path file = dir.path() / "notes.md";
    std::ofstream(file, std::ios::binary) << long_document(200);
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {700, 500});
    w.run_until_parked();
    ASSERT_TRUE(w.element_bounds("markdown-row \"Line 0\"")) << w.element_tree();
    ASSERT_NE(w.element_tree().find("scrollbar"), std::string::npos) << w.element_tree();
    // The thumb shows while the list is scrolled; a wheel turn brings it.
    w.simulate_scroll({300, 250}, {0, -40});
    w.run_until_parked();
    // Press on the thumb, at the strip's top along the list's right edge, and drag it down.
    auto list = w.element_bounds("list");
    ASSERT_TRUE(list);
    const float x = list->origin.x + list->size.width - 4;
    w.simulate_mouse_move({x, list->origin.y + 8});
    w.simulate_mouse_down({x, list->origin.y + 8});
    w.run_until_parked();
    cx.advance_clock(std::chrono::milliseconds(20));
    w.simulate_mouse_move({x, list->origin.y + list->size.height + 40}, gui::MouseButton::Left);
    w.run_until_parked();
    cx.advance_clock(std::chrono::milliseconds(20));
    w.simulate_mouse_up({x, list->origin.y + list->size.height + 40});
    w.run_until_parked();
    EXPECT_FALSE(shown(w, "Line 0")) << w.element_tree();
    EXPECT_TRUE(shown(w, "Line 199")) << w.element_tree();
}

// Holding the pointer below the rows while selecting scrolls them on and extends the selection
// to what comes into view; a release ends it.
TEST_F(PreviewViewTest, SelectingPastTheBottomEdgeScrollsAndExtends) {
    const fs::path file = dir.path() / "notes.md";
    const std::string text = long_document(200);
    std::ofstream(file, std::ios::binary) << text;
    auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, dir.path(), c);
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(doc), {700, 500});
    w.run_until_parked();
    auto first = w.element_bounds("markdown-row \"Line 0\"");
    ASSERT_TRUE(first) << w.element_tree();
    const gui::Point<> start{first->origin.x + 1, first->center().y};
    w.simulate_mouse_down(start);
    w.run_until_parked();
    w.simulate_mouse_move({300, 520}, gui::MouseButton::Left);
    w.run_until_parked();
    // The display's frames, 50 ms apart, while the pointer stays below the rows.
    for (int i = 0; i < 30; ++i) {
        cx.advance_clock(std::chrono::milliseconds(50));
        w.draw();
        w.run_until_parked();
    }
    EXPECT_FALSE(shown(w, "Line 0")) << w.element_tree();
    w.simulate_mouse_up({300, 520});
    w.run_until_parked();
    // Frames after the release scroll no more.
    auto shown = w.element_tree();
    cx.advance_clock(std::chrono::milliseconds(50));
    w.draw();
    w.run_until_parked();
    EXPECT_EQ(w.element_tree(), shown);
    // The selection reaches from the first line to rows that were out of view at the press:
    // typing replaces it all.
    w.simulate_input("Z");
    w.run_until_parked();
    auto editor = *cx.read(doc).editor();
    const std::string now = cx.read(editor).text_string();
    EXPECT_EQ(now.substr(0, 1), "Z");
    EXPECT_EQ(now.find("Line 15\n"), std::string::npos) << now.substr(0, 80);
    EXPECT_NE(now.find("Line 199\n"), std::string::npos);
}

}  // namespace
}  // namespace zephrin::markdown_preview
