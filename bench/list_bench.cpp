// Figures for the list component: a searchable list of N rows in 5 sections, one frame while
// scrolling (render, layout and paint of the rows in view, no rasterising), and applying a query
// that keeps 1% of the rows (the filter, the list's query handling and the next frame). Run with
// the row count as the argument to see that neither grows with it beyond the matching itself.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "components/list/list.h"
#include "components/list/test_support/test_query_input.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace {

using namespace zephrin::components;
using list::IndexPath;

// The number of sections stays fixed: a query that empties a section leaves the section itself in
// place with a length of 0.
constexpr size_t kSections = 5;

// Five sections of rows; every hundredth row carries the word the query looks for.
struct BenchRows {
    using List = list::ListState<BenchRows>;
    using Cx = gui::Context<List>;
    static constexpr list::CancelPassesOn kCancel = list::CancelPassesOn::No;

    // Every row's text, by section. The constructor fills it and nothing changes it afterwards, so
    // the indices in `shown` stay valid.
    std::vector<std::vector<std::string>> all;
    // For each section, the indices into `all[s]` of the rows that pass the current query, in
    // ascending order. A row the list asks for is a position in here, not in `all`.
    std::vector<std::vector<size_t>> shown;

    // Rows are dealt out in turn, so row i lands in section i % 5. The matching rows are 42, 142,
    // 242 and so on, and each of these leaves 2 when divided by 5: every match sits in section 2,
    // and a query for the word empties the other four. With 10,000 rows that is 100 matches, the
    // first at `all[2][8]`.
    explicit BenchRows(size_t rows) : all(kSections), shown(kSections) {
        for (size_t i = 0; i < rows; ++i) {
            std::string text = "workspace/file_" + std::to_string(i) + ".rs";
            if (i % 100 == 42)
                text += " needle";
            all[i % kSections].push_back(std::move(text));
        }
        // Before any query every row is shown, so each section starts with the identity mapping.
        for (size_t s = 0; s < kSections; ++s) {
            for (size_t r = 0; r < all[s].size(); ++r)
                shown[s].push_back(r);
        }
    }

    size_t section_count() const { return kSections; }
    size_t section_len(size_t s) const { return shown[s].size(); }
    // Goes through two lookups, from the list's position to the index in `shown` and from there to
    // the text. A position past the end of the filtered rows gives an item without text instead of
    // an out-of-range read.
    gui::AnyElement render_row(List& l, IndexPath p, gui::Window&, Cx& cx) {
        list::ListItem item = l.decorate(list::ListItem(p), p);
        if (p.section < kSections && p.row < shown[p.section].size())
            item = std::move(item).child(gui::AnyElement(all[p.section][shown[p.section][p.row]]));
        return List::wrap_row(cx.weak_entity(), p, std::move(item), list::ClickConfirms::Yes);
    }
    gui::AnyElement render_section_header(size_t s, gui::Window&, Cx&) {
        return gui::div().h(gui::px(20)).child(gui::AnyElement("Section " + std::to_string(s)));
    }
    gui::AnyElement render_search_header(list::QueryInput* input, gui::Window&, Cx&) {
        return gui::div().id("bench-search").h(gui::px(28)).child(input->element());
    }
    gui::AnyElement render_empty(List&, gui::Window&, Cx&) { return gui::AnyElement("No rows"); }
    // Tests every row again for each query instead of narrowing the last result, so the cost grows
    // with the total row count. The work is finished before the function returns, which is why it
    // can hand back a ready task.
    gui::Task<void> update_matches(const std::string& query, gui::Window&, Cx&) {
        list::WordFilter filter(query);
        for (size_t s = 0; s < kSections; ++s) {
            shown[s].clear();
            for (size_t r = 0; r < all[s].size(); ++r) {
                if (filter.matches(all[s][r]))
                    shown[s].push_back(r);
            }
        }
        return list::ready_task();
    }
};

// The window's root view. The window has to exist before the list can be created, so `list` is
// still empty at first and an empty div stands in for it.
struct Owner {
    gui::Entity<BenchRows::List> list;
    gui::AnyElement render(gui::Window&, gui::Context<Owner>&) {
        if (!list)
            return gui::div();
        return gui::div().size_full().child(
            list::List<BenchRows>(list).item_rounding(gui::abs_rems(0.5f)).show_scrollbar(true));
    }
};

// Members are destroyed in reverse order: the window goes first and the app context, declared
// first, goes last.
struct Bench {
    explicit Bench(size_t rows) {
        gui::App& app = cx.app();
        gui::install_test_platform(app);
        theme::Theme::install(app);
        theme::Theme::apply_palette(app);
        list::testing::install_test_query_inputs(app, inputs);
        owner = cx.new_entity<Owner>(Owner{});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(owner), {800, 600}));
        window->window().set_record_element_tree(false);
        auto l =
            BenchRows::List::create(BenchRows(rows), list::Searchable::Yes, window->window(), app);
        // Hands the list to the root view and notifies it to render again; the pending work then
        // runs out here, before any timing begins.
        cx.update(owner, [&](Owner& o, gui::Context<Owner>& c) {
            o.list = l;
            c.notify();
        });
        window->run_until_parked();
    }
    gui::TestAppContext cx;
    std::shared_ptr<std::vector<std::shared_ptr<list::testing::TestQueryInput>>> inputs =
        std::make_shared<std::vector<std::shared_ptr<list::testing::TestQueryInput>>>();
    gui::Entity<Owner> owner;
    std::optional<gui::TestWindow> window;
};

void BM_ListScrollFrame(benchmark::State& state) {
    Bench b(size_t(state.range(0)));
    auto handle = b.cx.read(b.cx.read(b.owner).list).scroll_handle;
    float y = 0;
    // Each frame moves 37 px further down and starts again from the top once past 1,000,000 px,
    // which happens on frame 27,028.
    for (auto _ : state) {
        y -= 37;
        if (y < -1e6f)
            y = 0;
        handle.set_offset({0, y});
        b.window->window().refresh();
        b.window->draw();
        benchmark::DoNotOptimize(b.window->scene().primitives().size());
    }
}
BENCHMARK(BM_ListScrollFrame)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);

void BM_ListQueryKeepingOnePercent(benchmark::State& state) {
    Bench b(size_t(state.range(0)));
    bool flip = false;
    for (auto _ : state) {
        // Two queries that each keep the same 1% of the rows.
        b.inputs->back()->set_text(flip ? "needle" : "NEEDLE .rs", b.cx.app());
        // Alternating the two spellings makes every iteration set a text that differs from the one
        // before.
        flip = !flip;
        b.window->draw();
        benchmark::DoNotOptimize(b.window->scene().primitives().size());
    }
    // Read after the loop, so it reports what the last query left without adding to the timed
    // work.
    const auto& l = b.cx.read(b.cx.read(b.owner).list);
    state.counters["kept"] = double(l.layout.row_count);
}
BENCHMARK(BM_ListQueryKeepingOnePercent)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
