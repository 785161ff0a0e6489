// Layout of a 10,000-node tree, the size of a busy window: rows of wrapping cards with text-like
// leaves. Reports the time of one frame's layout (requesting the nodes and computing the boxes).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "gui/layout/layout_engine.h"

namespace {

using namespace gui;

// 1 root + 100 rows x (1 row + 33 cards x (1 card + 2 leaves)) = 10,001 nodes. A leaf measures
// like two 60 px words of a 16 px line, which is what its twin in layout_bench.html holds, so
// tools/layout-bench-compare can time headless Chromium on the same tree.
LayoutId build_tree(LayoutEngine& engine) {
    MeasureFn text = [](Size<std::optional<Pixels>> known, Size<AvailableSpace> avail) {
        Pixels w = known.width                                            ? *known.width
                   : avail.width.kind == AvailableSpace::Kind::MinContent ? 60.f
                   : avail.width.kind == AvailableSpace::Kind::MaxContent
                       ? 120.f
                       : std::clamp(avail.width.value, 60.f, 120.f);
        return Size<Pixels>{w, w >= 120 ? 16.f : 32.f};
    };
    LayoutStyle card;
    card.flex_direction = FlexDirection::Column;
    card.padding = Edges<DefiniteLength>::all(px(4));
    card.flex_grow = 1;
    card.min_size.width = length(px(60));
    LayoutStyle title;
    title.flex_shrink = 0;
    LayoutStyle body;
    body.flex_grow = 1;
    LayoutStyle row;
    row.flex_wrap = FlexWrap::Wrap;
    row.gap = {px(6), px(6)};
    LayoutStyle root;
    root.flex_direction = FlexDirection::Column;
    root.overflow = {Overflow::Hidden, Overflow::Scroll};

    std::vector<LayoutId> rows;
    for (int r = 0; r < 100; ++r) {
        std::vector<LayoutId> cards;
        for (int c = 0; c < 33; ++c) {
            LayoutId leaves[] = {engine.request_measured_layout(title, text),
                                 engine.request_measured_layout(body, text)};
            cards.push_back(engine.request_layout(card, leaves));
        }
        rows.push_back(engine.request_layout(row, cards));
    }
    return engine.request_layout(root, rows);
}

void BM_LayoutTenThousandNodes(benchmark::State& state) {
    LayoutEngine engine;
    // A window's engine keeps its buffers from frame to frame, as the HTML twin keeps its layout
    // objects from the first layout: that first frame, which grows them, is not timed.
    build_tree(engine);
    engine.clear();
    for (auto _ : state) {
        engine.clear();
        LayoutId root = build_tree(engine);
        engine.compute_layout(root,
                              {AvailableSpace::definite(1600), AvailableSpace::definite(1000)}, 16);
        benchmark::DoNotOptimize(engine.layout_bounds(root));
    }
    state.counters["nodes"] = static_cast<double>(engine.node_count());
    // What tools/layout-bench-compare checks against Chromium's boxes for the same tree.
    state.counters["root_height"] =
        engine.layout_bounds({static_cast<std::uint32_t>(engine.node_count() - 1)}).size.height;
    state.counters["card_width"] = engine.layout_bounds({2}).size.width;
    state.counters["card_height"] = engine.layout_bounds({2}).size.height;
}
BENCHMARK(BM_LayoutTenThousandNodes)->Unit(benchmark::kMillisecond);

}  // namespace
