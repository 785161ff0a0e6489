// The preview's rows as they are drawn: table cells, task boxes, delimiter rows, indents and
// numbers at the body size, scrolling, the find bar above the rows, and caret moves over the
// visual lines of rows drawn or never drawn.

#include <gtest/gtest.h>

#include <cmath>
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
#include "gui/element/view.h"
#include "gui/input/keymap.h"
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

// A row's text starts after the side padding (1.5 body sizes) and one column per container, all
// measured in body sizes: a quote 1, a bullet or task 1.25, a number 0.6 per digit and
// delimiter plus 0.6; a code block is inset 0.75 more. So a zoom scales the indents with the text.
TEST_F(PreviewViewTest, RowTextIndentsDeriveFromTheBodySize) {
    struct Case {
        const char* name;
        std::string text;
        std::string at;  // a word of the row
        float body_sizes;
    };
    const std::vector<Case> cases = {
        {"a quote", "x\n\n> quoted\n", "quoted", 1.5f + 1},
        {"a bullet", "x\n\n- item\n", "item", 1.5f + 1.25f},
        {"a task", "x\n\n- [ ] task\n", "task", 1.5f + 1.25f},
        {"numbers of up to two digits", "x\n\n1. one\n\n10. ten\n", "one", 1.5f + 2.4f},
        {"a quote inside an item", "x\n\n- a\n\n  > inner\n", "inner", 1.5f + 1.25f + 1},
        {"a code block", "x\n\n```\ncode\n```\n", "code", 1.5f + 0.75f},
        {"a paragraph", "x\n\nplain\n", "plain", 1.5f},
    };
    for (float base : {16.f, 24.f}) {
        zoom::Zoom::set_font_size(cx.app(), base);
        for (const Case& c : cases) {
            std::optional<gui::TestWindow> w;
            auto doc = open(c.text, {700, 500}, w);
            auto view = preview(doc);
            const RowPaint* paint = paint_at(view, c.text.find(c.at));
            ASSERT_TRUE(paint && paint->layout.origin) << c.name;
            EXPECT_NEAR(paint->layout.origin->x - paint->bounds.origin.x,
                        c.body_sizes * base * 0.875f, 0.01)
                << c.name << " at base size " << base;
        }
    }
}

// A list's numbers are body text whatever the item holds: a heading item's number is not drawn
// at the heading's size.
TEST_F(PreviewViewTest, OrderedNumbersAreDrawnAtTheBodySize) {
    std::optional<gui::TestWindow> w;
    auto doc = open("x\n\n1. # Big\n", {700, 500}, w);
    auto view = preview(doc);
    const RowPaint* paint = paint_at(view, 5);
    ASSERT_TRUE(paint && paint->layout.origin);
    std::vector<float> sizes;
    for (const gui::Primitive& p : w->scene().primitives())
        if (const auto* g = std::get_if<gui::GlyphRun>(&p.kind);
            g && !g->glyphs.empty() && g->glyphs.front().position.x < paint->layout.origin->x &&
            g->glyphs.front().position.y >= paint->bounds.origin.y &&
            g->glyphs.front().position.y <= paint->bounds.origin.y + paint->bounds.size.height)
            sizes.push_back(g->font_size);
    ASSERT_FALSE(sizes.empty()) << "the number is drawn left of the text";
    for (float size : sizes)
        EXPECT_EQ(size, 14.f);
}

// The find bar stands above the rows, not over them: while it is open the rows start half a rem
// below it; closed, 2.75 rem below the preview's top.
TEST_F(PreviewViewTest, TheFindBarPushesTheRowsDown) {
    std::optional<gui::TestWindow> w;
    auto doc = open("first\n\nsecond\n", {700, 500}, w);
    auto view = preview(doc);
    auto preview_box = w->element_bounds("div#markdown-preview");
    auto closed = w->element_bounds("markdown-row \"first\"");
    ASSERT_TRUE(preview_box && closed) << w->element_tree();
    // The first row keeps a line of its own height (14 px body, 1.5 lines) above its text.
    const float first_row_space = std::ceil(14 * 1.5f);
    EXPECT_NEAR(closed->origin.y - preview_box->origin.y, 2.75f * 16 + first_row_space, 0.01);
    view.update(cx.app(),
                [&](PreviewView& v, gui::Context<PreviewView>& c) { v.open_find(w->window(), c); });
    w->run_until_parked();
    auto bar = w->element_bounds("div#find-bar");
    auto open_row = w->element_bounds("markdown-row \"first\"");
    ASSERT_TRUE(bar && open_row) << w->element_tree();
    EXPECT_NEAR(bar->origin.y - preview_box->origin.y, 2.5f * 16, 0.01);
    EXPECT_NEAR(open_row->origin.y, bar->origin.y + bar->size.height + 0.5f * 16 + first_row_space,
                0.01);
    view.update(cx.app(), [&](PreviewView& v, gui::Context<PreviewView>& c) {
        v.find_step(Step::Close, w->window(), c);
    });
    w->run_until_parked();
    auto again = w->element_bounds("markdown-row \"first\"");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->origin.y, closed->origin.y);
}

// The last row leaves eight body sizes below it, so the document's end can be read away from the
// pane's edge.
TEST_F(PreviewViewTest, TheLastRowLeavesRoomBelowIt) {
    std::optional<gui::TestWindow> w;
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "paragraph " + std::to_string(i) + "\n\n";
    text += "the end";
    auto doc = open(text, {700, 500}, w);
    auto preview_box = w->element_bounds("div#markdown-preview");
    ASSERT_TRUE(preview_box) << w->element_tree();
    for (int i = 0; i < 200; ++i)
        w->simulate_scroll(preview_box->center(), {0, -200});
    w->run_until_parked();
    w->draw();
    auto last = w->element_bounds("markdown-row \"the end\"");
    ASSERT_TRUE(last) << w->element_tree();
    EXPECT_NEAR(
        preview_box->origin.y + preview_box->size.height - (last->origin.y + last->size.height),
        8 * 14, 1);
}

// Scrolled through, the preview keeps what it drew for the rows of the last frame only, not for
// every row it ever drew.
TEST_F(PreviewViewTest, RowsScrolledAwayKeepNothingOfTheirDrawing) {
    std::optional<gui::TestWindow> w;
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "paragraph " + std::to_string(i) + " with *some* `code` and words\n\n";
    text += "the end";
    auto doc = open(text, {700, 500}, w);
    auto view = preview(doc);
    auto preview_box = w->element_bounds("div#markdown-preview");
    ASSERT_TRUE(preview_box) << w->element_tree();
    ASSERT_NE(paint_at(view, 0), nullptr);
    size_t most = 0;
    for (int i = 0; i < 400 && !w->element_bounds("markdown-row \"the end\""); ++i) {
        w->simulate_scroll(preview_box->center(), {0, -300});
        w->run_until_parked();
        w->draw();
        most = std::max(most, cx.read(view).row_paints().size());
    }
    ASSERT_TRUE(w->element_bounds("markdown-row \"the end\"")) << w->element_tree();
    const PreviewView& v = cx.read(view);
    EXPECT_EQ(paint_at(view, 0), nullptr);
    EXPECT_NE(paint_at(view, text.size()), nullptr);
    EXPECT_LT(most, 200u) << "of " << v.model().row_count() << " rows";
}

// Hiding the preview drops all it keeps only while shown: a drag in progress, the find bar, the
// delayed rebuild, the caret's blink, the images and the highlighted code.
TEST_F(PreviewViewTest, HidingThePreviewDropsItsTransientState) {
    std::optional<gui::TestWindow> w;
    auto doc =
        open("some text here\n\n```rust\nfn main() {}\n```\n\n![p](missing.png)\n", {700, 500}, w);
    auto view = preview(doc);
    ASSERT_GT(cx.read(view).highlighted_blocks(), 0u);
    ASSERT_GT(cx.read(view).images().size(), 0u);
    auto row = w->element_bounds("markdown-row \"some text here\"");
    ASSERT_TRUE(row) << w->element_tree();
    w->simulate_mouse_down({row->origin.x + 30, row->center().y});
    w->run_until_parked();
    w->simulate_mouse_move({row->origin.x + 60, row->center().y}, gui::MouseButton::Left);
    w->run_until_parked();
    view.update(cx.app(), [&](PreviewView& v, gui::Context<PreviewView>& c) {
        v.open_find(w->window(), c);
        v.edit([](MarkdownPreview& m) { m.insert_text(0, 0, "a"); }, c);
    });
    ASSERT_TRUE(cx.read(view).drag_recording());
    ASSERT_TRUE(cx.read(view).model().find_open());
    ASSERT_TRUE(cx.read(view).rebuild_pending());
    view.update(cx.app(),
                [&](PreviewView& v, gui::Context<PreviewView>& c) { v.set_shown(false, c); });
    const PreviewView& v = cx.read(view);
    EXPECT_FALSE(v.drag_recording());
    EXPECT_FALSE(v.model().find_open());
    EXPECT_FALSE(v.rebuild_pending());
    EXPECT_FALSE(v.blinking());
    EXPECT_EQ(cx.read(view).images().size(), 0u);
    EXPECT_EQ(v.highlighted_blocks(), 0u);
}

// A row's layout answers where offsets are drawn: an empty cell's caret sits where its alignment
// puts it, and at a wrap point an offset is drawn at the lower line's start unless its affinity
// keeps it at the upper line's end, which is what a hit right of the upper line gives.
TEST_F(PreviewViewTest, RowLayoutsPlaceOffsetsByAlignmentAndAffinity) {
    std::optional<gui::TestWindow> w;
    open("x\n", {400, 300}, w);
    gui::TextStyle style;
    style.font_family = "Geist";
    style.font_size = gui::abs_px(14);
    style.line_height = gui::fraction(1.5f);
    auto shaped = [&](const std::string& text) {
        return std::make_shared<gui::TextLayout>(text, std::vector{style.to_run(text.size())},
                                                 style, 16.f, w->window().text_system());
    };
    struct Case {
        CellAlign align;
        float x;
    };
    // One cell 100 wide with 5 of padding: a text area from 5, 90 wide.
    for (const Case& c : {Case{0, 5}, Case{1, 50}, Case{2, 95}}) {
        RowTextLayout layout =
            place_row_text("", {shaped("")}, {{{0, 0}, 1, 100, c.align}}, 5, 100, 21);
        ASSERT_EQ(layout.visual_lines().size(), 1u);
        EXPECT_NEAR(layout.position_for_offset(0, Affinity::Downstream).x, c.x, 0.01)
            << int(c.align);
    }
    const std::string text = "aaaa bbbb cccc";
    RowTextLayout wrapped = place_row_text(text, {shaped(text)}, {}, 0, 50, 21);
    const auto lines = wrapped.visual_lines();
    ASSERT_GE(lines.size(), 2u);
    const size_t wrap = lines[0].end;
    EXPECT_FALSE(lines[0].line_end);
    EXPECT_EQ(lines[1].start, wrap);
    EXPECT_EQ(wrapped.position_for_offset(wrap, Affinity::Downstream).y, 21);
    EXPECT_EQ(wrapped.position_for_offset(wrap, Affinity::Downstream).x, 0);
    EXPECT_EQ(wrapped.position_for_offset(wrap, Affinity::Upstream).y, 0);
    EXPECT_GT(wrapped.position_for_offset(wrap, Affinity::Upstream).x, 0);
    EXPECT_EQ(wrapped.offset_for_x(lines[0], 1000), (CaretPlace{wrap, Affinity::Upstream}));
    EXPECT_EQ(wrapped.offset_for_x(lines[1], 0), (CaretPlace{wrap, Affinity::Downstream}));
}

// Up and Down inside a table row keep to the cell: a wrapped cell's lines are visual lines of
// their own, and the next row is entered in the cell nearest the x the moves began at.
TEST_F(PreviewViewTest, VerticalMovesInATableKeepToTheCell) {
    std::string words;
    for (int i = 0; i < 12; ++i)
        words += "word" + std::to_string(i) + " ";
    words.pop_back();
    const std::string text =
        "| a | b |\n|---|---|\n| one | two |\n| three | four |\n| " + words + " | x |\n";
    std::optional<gui::TestWindow> w;
    auto doc = open(text, {420, 500}, w);
    auto editor = *cx.read(doc).editor();
    auto view = preview(doc);
    auto type_at = [&](size_t offset, const char* keys) {
        view.update(cx.app(), [&](PreviewView& v, gui::Context<PreviewView>& c) {
            v.edit([&](MarkdownPreview& m) { m.set_selection(offset, offset); }, c);
        });
        w->run_until_parked();
        w->simulate_keystrokes(keys);
        w->simulate_input("Z");
        w->run_until_parked();
        std::string now = cx.read(editor).text_string();
        w->simulate_keystrokes("ctrl-z");
        w->run_until_parked();
        return now;
    };
    // From the start of "two", Down lands at the start of "four", not at as many bytes into the
    // row ("thre|e").
    std::string now = type_at(text.find("two"), "down");
    EXPECT_NE(now.find("| Zfour |"), std::string::npos) << now;
    // Down from the first line of the wrapped cell stays in that cell, on its next line.
    const size_t cell = text.find("word0");
    now = type_at(cell, "down");
    const size_t z = now.find('Z');
    EXPECT_GT(z, cell + 4) << now;
    EXPECT_LT(z, cell + words.size()) << now;
    EXPECT_EQ(now[z - 1], ' ') << "at the start of the cell's second line: " << now;
}

// Up from the second row into the first keeps the x the move began at; only Up from the first row
// goes to the start of the text.
TEST_F(PreviewViewTest, UpIntoTheFirstRowKeepsTheCaretsPlace) {
    const std::string text = "# Alpha beta gamma delta\nepsilon zeta eta\n";
    std::optional<gui::TestWindow> w;
    auto doc = open(text, {400, 500}, w);
    auto view = preview(doc);
    const size_t from = text.find("eta\n");
    size_t after_one = 0, after_two = 0;
    view.update(cx.app(), [&](PreviewView& v, gui::Context<PreviewView>& c) {
        v.edit(
            [&](MarkdownPreview& m) {
                ASSERT_EQ(m.row_of(from), 1u) << "the heading and the paragraph are two rows";
                m.set_selection(from, from);
                m.move_vertically(-1, Selecting::No);
                after_one = m.head();
                m.move_vertically(-1, Selecting::No);
                after_two = m.head();
            },
            c);
    });
    EXPECT_GT(after_one, text.find("Alpha")) << "near the x the move began at, not the start";
    EXPECT_LT(after_one, text.find('\n'));
    EXPECT_EQ(after_two, 0u);
}

// Vertical moves over rows that were never drawn go over their visual lines too: Up from below a
// long paragraph out of view lands on its last wrapped line, not on its first.
TEST_F(PreviewViewTest, UpIntoAParagraphNeverDrawnLandsOnItsLastLine) {
    std::string para;
    for (int i = 0; i < 60; ++i)
        para += "word ";
    para.pop_back();
    const std::string text = long_document(120) + para + "\n\nlast\n";
    std::optional<gui::TestWindow> w;
    auto doc = open(text, {400, 500}, w);
    auto view = preview(doc);
    const size_t para_start = text.find(para);
    const size_t last = text.rfind("last");
    ASSERT_EQ(paint_at(view, para_start), nullptr) << "the paragraph is out of view";
    view.update(cx.app(), [&](PreviewView& v, gui::Context<PreviewView>& c) {
        v.edit(
            [&](MarkdownPreview& m) {
                m.set_selection(last, last);
                m.move_vertically(-1, Selecting::No);
                m.move_vertically(-1, Selecting::No);
            },
            c);
    });
    const size_t head = cx.read(view).model().head();
    EXPECT_GT(head, para_start + para.size() / 2);
    EXPECT_LT(head, para_start + para.size());
    EXPECT_EQ(text[head - 1], ' ') << "at the start of a visual line";
}

}  // namespace
}  // namespace zephrin::markdown_preview
