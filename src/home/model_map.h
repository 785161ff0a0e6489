#pragma once

// The home dashboard's map of models: one rectangle per model whose area follows its share of the
// tokens, the eleven largest on their own and the rest folded into "Other models". A tile under
// the pointer lifts (its surface grows and casts a shadow) over 160 ms.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/usage_history/usage_store.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::home {

// One rectangle of the map, in fractions of the map's width and height.
struct ModelTile {
    std::string name;
    uint64_t tokens{0};
    float x{0};
    float y{0};
    float w{0};
    float h{0};
    friend bool operator==(const ModelTile&, const ModelTile&) = default;
};

inline constexpr size_t kOwnTiles = 11;
inline constexpr const char* kOtherModels = "Other models";

// The tiles of `models` (most tokens first), in that order with "Other models" last.
std::vector<ModelTile> layout_model_tiles(
    const std::vector<agent::usage_history::ModelUsage>& models);
// Cuts (x, y, w, h) among `items` in order, each where the running sum comes nearest half of the
// rest: side by side unless the rectangle is more than 2.5 times as tall as wide.
void split_model_tiles(const std::vector<std::pair<std::string, uint64_t>>& items, float x, float y,
                       float w, float h, std::vector<ModelTile>& out);

// How far a tile is lifted: eased from `from` toward `to` over 160 ms from `started`.
struct Lift {
    gui::TimePoint started;
    float from{0};
    bool to{false};
    float value(gui::TimePoint now) const;
};

inline constexpr gui::Duration kLiftTime = std::chrono::milliseconds(160);

// The tile under the pointer and every tile's lift, by tile position.
struct Lifts {
    std::optional<size_t> hovered;
    std::map<size_t, Lift> lifts;

    float value(size_t tile, gui::TimePoint now) const;
    // The pointer entered (`over`) or left tile `tile`; whether anything changed.
    bool set_hovered(size_t tile, bool over, gui::TimePoint now);
    // Whether a lift still moves at `now`.
    bool animating(gui::TimePoint now) const;
};

// The map of `models` (most tokens first) in a full-width container 18.75 rem tall, or its
// skeleton while `loading`. Lifts live in the application, so they last from frame to frame.
gui::AnyElement render_model_map(gui::App& app,
                                 const std::vector<agent::usage_history::ModelUsage>& models,
                                 bool loading);

}  // namespace zephrin::home
