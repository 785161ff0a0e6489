/*
 * Turns per-model token counts into a treemap whose tiles rise under the pointer. Layout is pure
 * arithmetic on fractions of the unit square, so it can be computed without a window and scales
 * with the container. Hover state is kept apart from it, in one shared object keyed by tile
 * position: handlers write the new target there and ask for a redraw, and the next render reads
 * each tile's height at the current time. While any lift is still moving, every render schedules
 * another frame, which ends by itself once the lifts settle.
 */
#include "home/model_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "components/skeleton.h"
#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "home/usage_dashboard.h"

namespace zephrin::home {

namespace {

using agent::usage_history::ModelUsage;
using gui::fraction;
using gui::rems;

constexpr float kMapHeight = 18.75f;
// Rem by which each edge of a fully lifted tile moves outward.
constexpr float kLiftGrowth = 0.1875f;

// Negative totals count as zero; a plain cast would wrap them to huge unsigned values and swamp
// the layout.
uint64_t tokens_of(const ModelUsage& m) {
    return m.total > 0 ? static_cast<uint64_t>(m.total) : 0;
}

// The map's lifts: one set for the application, as only the main window shows the home page.
struct MapLifts {
    // Shared ownership lets the hover handlers of a drawn frame hold the same state that the next
    // render reads.
    std::shared_ptr<Lifts> lifts = std::make_shared<Lifts>();
};

gui::AnyElement swatch(uint32_t color) {
    return gui::div()
        .size(rems(0.625f))
        .flex_none()
        .rounded(gui::abs_rems(0.25f))
        .bg(gui::rgb(color));
}

// The share is taken of all models' tokens, not of the tiles drawn alone: 250 of 1000 reads
// "25.0%". A zero total gives 0.0% instead of a division by zero.
gui::AnyElement tile_tooltip(const ModelTile& tile, uint32_t color, double share_total) {
    char share[32];
    std::snprintf(share, sizeof share, "%.1f%%",
                  share_total > 0 ? static_cast<double>(tile.tokens) / share_total * 100.0 : 0.0);
    auto line = [](const char* label, std::string value) {
        return gui::div()
            .flex_row()
            .gap(rems(0.75f))
            .child(gui::text(label))
            .child(gui::div().flex_1())
            .child(gui::text(std::move(value)));
    };
    return gui::div()
        .flex_col()
        .gap(rems(0.25f))
        .text_size(gui::abs_rems(0.75f))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(rems(0.5f))
                   .child(swatch(color))
                   .child(gui::text(tile.name)))
        .child(line("Tokens", format_count(tile.tokens)))
        .child(line("Share of total", share));
}

gui::AnyElement render_model_tile(const ModelTile& tile, size_t index, float lift,
                                  double share_total, std::shared_ptr<Lifts> lifts) {
    // The index is the tile's place in the layout, not in the paint order, so raising a tile
    // doesn't change its colour. Past the end of the palette the colours repeat.
    const uint32_t color = role::chart_series[index % role::chart_series.size()];
    // A negative inset pushes the surface beyond its tile on all sides. Only this inner surface
    // grows; the outer element that takes the hover keeps its size.
    auto surface = gui::div()
                       .id("Usage model surface " + tile.name)
                       .absolute()
                       .inset(rems(-kLiftGrowth * lift))
                       .rounded(gui::abs_rems(0.375f))
                       .bg(gui::rgb(color))
                       .overflow_hidden();
    if (lift > 0) {
        const gui::Hsla shade = gui::rgb(role::black).opacity(std::min(0.1f * lift, 1.f));
        surface = std::move(surface).shadow(
            {gui::BoxShadow{shade, {0, 10}, 15, -3}, gui::BoxShadow{shade, {0, 4}, 6, -4}});
    }
    // Sizes are fractions of the map, so a height of 0.12 is 2.25 rem of the 18.75. Smaller tiles
    // stay blank and rely on the tooltip; the token count needs a height above 0.2, to leave room
    // for a second line.
    if (tile.w > 0.1f && tile.h > 0.12f) {
        const bool large = tile.w > 0.25f && tile.h > 0.35f;
        auto label = gui::div()
                         .flex_col()
                         .p(rems(large ? 0.875f : 0.625f))
                         .gap(rems(large ? 0.25f : 0.125f))
                         .text_color(gui::rgb(role::chart_label))
                         .child(gui::div()
                                    .font_weight(gui::FontWeight::Medium)
                                    .text_size(gui::abs_rems(large ? 1.25f : 0.9375f))
                                    .line_height(fraction(1.25f))
                                    .child(gui::text(tile.name)));
        if (tile.h > 0.2f)
            label = std::move(label).child(gui::div()
                                               .text_size(gui::abs_rems(large ? 0.8125f : 0.75f))
                                               .text_color(role::chart_label_veil)
                                               .child(gui::text(format_count(tile.tokens))));
        surface = std::move(surface).child(std::move(label));
    }
    return gui::div()
        .id("Usage model " + tile.name)
        .absolute()
        .left(fraction(tile.x))
        .top(fraction(tile.y))
        .w(fraction(tile.w))
        .h(fraction(tile.h))
        .p(rems(0.125f))
        .on_hover([lifts, index](bool over, gui::Window& w, gui::App& app) {
            // Redraws only when the hover state really changed.
            if (lifts->set_hovered(index, over, app.now()))
                w.refresh();
        })
        .tooltip([tile, color, share_total](gui::Window&, gui::App&) {
            return usage_tooltip_card(tile_tooltip(tile, color, share_total));
        })
        .child(std::move(surface));
}

}  // namespace

void split_model_tiles(const std::vector<std::pair<std::string, uint64_t>>& items, float x, float y,
                       float w, float h, std::vector<ModelTile>& out) {
    size_t first = 0;
    while (items.size() - first > 1) {
        double total = 0;
        for (size_t i = first; i < items.size(); ++i)
            total += static_cast<double>(items[i].second);
        size_t best = 1;
        double best_distance = 0;
        double prefix = 0;
        double best_prefix = 0;
        // k stops short of the full count, so the group is always smaller than its input and the
        // recursion ends. On a tie the shorter group wins.
        for (size_t k = 1; k < items.size() - first; ++k) {
            prefix += static_cast<double>(items[first + k - 1].second);
            const double distance = std::abs(prefix - total / 2);
            if (k == 1 || distance < best_distance) {
                best = k;
                best_distance = distance;
                best_prefix = prefix;
            }
        }
        // When all remaining weights are zero the group gets no area and the rest keeps the whole
        // rectangle.
        const float t = total > 0 ? static_cast<float>(best_prefix / total) : 0.f;
        std::vector<std::pair<std::string, uint64_t>> head(
            items.begin() + static_cast<std::ptrdiff_t>(first),
            items.begin() + static_cast<std::ptrdiff_t>(first + best));
        if (h <= 2.5f * w) {
            split_model_tiles(head, x, y, w * t, h, out);
            x += w * t;
            w *= 1 - t;
        } else {
            split_model_tiles(head, x, y, w, h * t, out);
            y += h * t;
            h *= 1 - t;
        }
        first += best;
    }
    // The last item takes whatever space is left, so rounding leaves no gap. An empty input adds
    // no tile.
    if (items.size() - first == 1)
        out.push_back(ModelTile{items[first].first, items[first].second, x, y, w, h});
}

// With 13 models that all have tokens this gives 12 tiles: eleven of their own and one holding the
// last two. If the folded models have no tokens, that last tile is left out.
std::vector<ModelTile> layout_model_tiles(const std::vector<ModelUsage>& models) {
    std::vector<std::pair<std::string, uint64_t>> items;
    for (size_t i = 0; i < models.size() && i < kOwnTiles; ++i)
        items.emplace_back(models[i].model, tokens_of(models[i]));
    uint64_t rest = 0;
    for (size_t i = kOwnTiles; i < models.size(); ++i)
        rest += tokens_of(models[i]);
    if (rest != 0)
        items.emplace_back(kOtherModels, rest);
    std::vector<ModelTile> tiles;
    split_model_tiles(items, 0, 0, 1, 1, tiles);
    return tiles;
}

float Lift::value(gui::TimePoint now) const {
    const float target = to ? 1.f : 0.f;
    if (now < started)
        return from;
    const float elapsed = std::chrono::duration<float>(now - started).count();
    // Capping at 1 holds the lift at its target after the time is up.
    const float p = std::min(elapsed / std::chrono::duration<float>(kLiftTime).count(), 1.f);
    const float rest = 1 - p;
    // Quintic ease-out, fast at first and slow at the end: after 80 ms rest is 0.5, its fifth
    // power 0.03125, and the lift has covered about 97% of the way.
    return from + (1 - rest * rest * rest * rest * rest) * (target - from);
}

float Lifts::value(size_t tile, gui::TimePoint now) const {
    auto it = lifts.find(tile);
    return it == lifts.end() ? 0.f : it->second.value(now);
}

bool Lifts::set_hovered(size_t tile, bool over, gui::TimePoint now) {
    // Starts the new movement from the height the tile has right now, so a pointer that leaves
    // midway lowers it without a jump.
    auto retarget = [&](size_t k, bool target) { lifts[k] = Lift{now, value(k, now), target}; };
    if (over) {
        if (hovered == tile)
            return false;
        if (hovered)
            retarget(*hovered, false);
        retarget(tile, true);
        hovered = tile;
        return true;
    }
    // When the pointer enters a neighbour before the old tile reports its leave, the hover has
    // already moved on, and this late leave must not clear it.
    if (hovered != tile)
        return false;
    retarget(tile, false);
    hovered.reset();
    return true;
}

bool Lifts::animating(gui::TimePoint now) const {
    return std::any_of(lifts.begin(), lifts.end(), [&](const auto& entry) {
        return now < entry.second.started || now - entry.second.started < kLiftTime;
    });
}

gui::AnyElement render_model_map(gui::App& app, const std::vector<ModelUsage>& models,
                                 bool loading) {
    auto map = gui::div().id("usage-model-hover").relative().w_full().h(rems(kMapHeight));
    if (loading) {
        // Sample weights run through the real layout give the skeleton the look of a typical map.
        // This branch returns before the lifts are touched.
        std::vector<std::pair<std::string, uint64_t>> weights;
        for (uint64_t weight : {40, 24, 14, 9, 7, 6})
            weights.emplace_back(std::string(), weight);
        std::vector<ModelTile> tiles;
        split_model_tiles(weights, 0, 0, 1, 1, tiles);
        for (const auto& tile : tiles)
            map = std::move(map).child(gui::div()
                                           .absolute()
                                           .left(fraction(tile.x))
                                           .top(fraction(tile.y))
                                           .w(fraction(tile.w))
                                           .h(fraction(tile.h))
                                           .p(rems(0.125f))
                                           .child(components::skeleton()
                                                      .style([](gui::Div d) {
                                                          return std::move(d).size_full().rounded(
                                                              gui::abs_rems(0.375f));
                                                      })
                                                      .render(app)));
        return map;
    }
    std::shared_ptr<Lifts> lifts = app.default_global<MapLifts>().lifts;
    const gui::TimePoint now = app.now();
    std::vector<ModelTile> tiles = layout_model_tiles(models);
    // Sums every model, including those folded into the last tile, so the shares in the tooltips
    // refer to the full total.
    double share_total = 0;
    for (const auto& m : models)
        share_total += static_cast<double>(tokens_of(m));
    struct Drawn {
        size_t index;
        float lift;
    };
    // Each lift is read once with the same now, so sorting and drawing agree on its value.
    std::vector<Drawn> order;
    for (size_t i = 0; i < tiles.size(); ++i)
        order.push_back({i, lifts->value(i, now)});
    // Later tiles paint over earlier ones: the lifted ones, and the hovered one last of all.
    std::stable_sort(order.begin(), order.end(), [&](const Drawn& a, const Drawn& b) {
        // False sorts before true: resting tiles, then lifted ones, then the hovered one, even
        // while its lift is still 0. With tile 5 hovered and tile 2 sinking, six tiles paint as 0,
        // 1, 3, 4, 2, 5.
        auto key = [&](const Drawn& d) {
            return std::make_pair(lifts->hovered == d.index, d.lift > 0);
        };
        return key(a) < key(b);
    });
    for (const Drawn& d : order)
        map = std::move(map).child(
            render_model_tile(tiles[d.index], d.index, d.lift, share_total, lifts));
    if (lifts->animating(now)) {
        // Keep drawing frames until the lifts settle.
        map = std::move(map).child(gui::canvas([](gui::Bounds<>, gui::Window& w,
                                                  gui::App&) { w.request_animation_frame(); },
                                               [](gui::Bounds<>, gui::Window&, gui::App&) {})
                                       .absolute_fill());
    }
    return map;
}

}  // namespace zephrin::home
