#pragma once

// The model chooser's list builders: favourite models with their names, recently chosen models
// and the reasoning levels of the chat's model.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "agent/records/harness.h"
#include "chat/models/catalog.h"
#include "chat/models/reasoning.h"

namespace zephrin::chat::selection {

using agent::Harness;

// One cached catalog: the models a harness listed for a folder.
struct ModelCatalog {
    Harness harness = Harness::Codex;
    std::string directory;
    std::vector<Model> models;
};

struct FavouriteModel {
    std::string id;
    std::string name;
    friend bool operator==(const FavouriteModel&, const FavouriteModel&) = default;
};

// The harness's favourites, each named from the newest catalog that lists it (catalogs are
// given oldest first), else by its id.
std::vector<FavouriteModel> favourite_models(
    const std::set<std::pair<std::string, std::string>>& favourites, Harness harness,
    const std::vector<ModelCatalog>& catalogs);

struct RecentModel {
    std::int64_t last_selected = 0;
    const Model* model = nullptr;
};

// The harness's models that were chosen before, in list order, with when they were last chosen.
// `recent` rows are (harness name, model id, last selected).
std::vector<RecentModel> recent_models(
    const std::vector<std::tuple<std::string, std::string, std::int64_t>>& recent, Harness harness,
    const std::vector<Model>& models);

using choosers::reasoning_effort_label;

struct EffortOption {
    std::string label;
    std::string value;
    std::size_t position = 0;  // among the model's levels, for its signal-bars icon
    std::size_t count = 0;
    bool checked = false;
    friend bool operator==(const EffortOption&, const EffortOption&) = default;
};

// The reasoning levels of the chat's model (the first model when none is chosen).
std::vector<EffortOption> effort_options(const std::vector<Model>& models,
                                         const std::optional<std::string>& model,
                                         const std::optional<std::string>& reasoning);

}  // namespace zephrin::chat::selection
