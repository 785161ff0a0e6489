// Frame figures for the element layer: a full 1100 x 740 window of a text-heavy view tree laid
// out and painted into a scene (no rasterising), and frames of a 10,000-item variable-height list.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gui/element/div.h"
#include "gui/element/list.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace {

using namespace gui;

// Times whole frames of a window whose root entity calls a stored function for its elements, so
// one view type serves both a fixed tree of text rows and a scrolled list. Row text comes from a
// formula on the row number, which keeps the content the same from run to run. Setup stays outside
// the timed loops, which request a refresh before each draw.
struct Tree {
    std::function<AnyElement(Window&)> fn;
    AnyElement render(Window& w, Context<Tree>&) { return fn(w); }
};

// Joins 9 to 15 words, stepping 3 through the table of 16 from a start set by i. As 3 and 16 share
// no factor, no entry comes twice in a sentence. For i = 0 the entries are 0, 3, 6, 9, 12, 15, 2,
// 5, 8: "agent workspace proposes change" and so on.
std::string sentence(size_t i) {
    static const char* words[] = {"agent",    "reads",  "the",     "workspace", "file", "and",
                                  "proposes", "a",      "small",   "change",    "to",   "its",
                                  "tests",    "before", "running", "them"};
    std::string out;
    for (size_t k = 0; k < 9 + i % 7; ++k) {
        if (!out.empty())
            out += ' ';
        out += words[(i * 7 + k * 3) % 16];
    }
    return out;
}

AnyElement text_heavy(Window&) {
    std::vector<AnyElement> rows;
    for (size_t i = 0; i < 48; ++i) {
        rows.push_back(
            div()
                .flex_row()
                .gap(px(8))
                .p_x(px(6))
                .rounded(abs_px(4))
                .bg(rgb(0x2a2a2a))
                .child(div().w(px(120)).truncate().child(text("row " + std::to_string(i))))
                .child(div().flex_1().child(text(sentence(i))))
                .child(div().w(px(80)).text_right().child(text(std::to_string(i * 37)))));
    }
    return div()
        .size_full()
        .flex_col()
        .p(px(12))
        .gap(px(6))
        .bg(rgb(0x1e1e1e))
        .text_color(rgb(0xdddddd))
        .children(std::move(rows));
}

void BM_TextHeavyFrame(benchmark::State& state) {
    TestAppContext cx;
    auto tree = cx.new_entity<Tree>(Tree{text_heavy});
    auto w = TestWindow::open(cx, root_view(tree), {1100, 740});
    w.window().set_record_element_tree(false);  // tests keep the tree; a frame does not
    for (auto _ : state) {
        w.window().refresh();
        w.draw();
        benchmark::DoNotOptimize(w.scene().primitives().size());
    }
}
BENCHMARK(BM_TextHeavyFrame)->Unit(benchmark::kMicrosecond);

void BM_ListFrame10k(benchmark::State& state) {
    TestAppContext cx;
    ListState list_state(10000, ListAlignment::Top, 200);
    // The closure holds its own copy of list_state while the loop scrolls the outer one, so the
    // scrolling reaches the drawn list only as long as copies share their state.
    auto tree = cx.new_entity<Tree>(Tree{[list_state](Window&) -> AnyElement {
        return div().size_full().flex_col().child(
            list(list_state, [](size_t i, Window&, App&) -> AnyElement {
                // The sentence's box is 0, 6, 12, 18 or 24 px high by i % 5 (item 7 gets 12), so
                // neighbouring rows differ in height.
                return div()
                    .p(px(4))
                    .flex_col()
                    .child(text("item " + std::to_string(i)))
                    .child(div().h(px(static_cast<float>(i % 5) * 6)).child(text(sentence(i))));
            }).flex_1());
    }});
    auto w = TestWindow::open(cx, root_view(tree), {1100, 740});
    w.window().set_record_element_tree(false);  // tests keep the tree; a frame does not
    for (auto _ : state) {
        // Scrolling brings new rows into view, measured on their first frame.
        list_state.scroll_by(97);
        // Starts again at the top once the first visible item is 9,950 or later; otherwise long
        // runs would stay at the end and stop bringing in new rows.
        if (list_state.logical_scroll_top().item + 50 >= list_state.item_count())
            list_state.scroll_to({0, 0});
        w.window().refresh();
        w.draw();
        benchmark::DoNotOptimize(w.scene().primitives().size());
    }
}
BENCHMARK(BM_ListFrame10k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
