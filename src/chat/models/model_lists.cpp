/*
 * Narrows the stored favourites and recent choices to one harness, and turns a model's reasoning
 * levels into options. Each function is a single pass over its arguments and keeps nothing between
 * calls. The first two compare the stored harness text with agent::harness_name, so a row whose
 * text differs from that name drops out.
 */
#include "chat/models/model_lists.h"

namespace zephrin::chat::selection {

std::vector<FavouriteModel> favourite_models(
    const std::set<std::pair<std::string, std::string>>& favourites, Harness harness,
    const std::vector<ModelCatalog>& catalogs) {
    std::vector<FavouriteModel> out;
    const std::string_view name = agent::harness_name(harness);
    for (const auto& [h, id] : favourites) {
        if (h != name)
            continue;
        FavouriteModel fav{id, id};
        bool found = false;
        // Walking backwards meets the newest catalog first and `found` stops there: "Old name"
        // then "New name" for m1 gives "New name".
        for (auto c = catalogs.rbegin(); c != catalogs.rend() && !found; ++c) {
            if (c->harness != harness)
                continue;
            for (const auto& m : c->models) {
                if (m.id == id) {
                    fav.name = m.name;
                    found = true;
                    break;
                }
            }
        }
        out.push_back(std::move(fav));
    }
    return out;
}

std::vector<RecentModel> recent_models(
    const std::vector<std::tuple<std::string, std::string, std::int64_t>>& recent, Harness harness,
    const std::vector<Model>& models) {
    std::vector<RecentModel> out;
    const std::string_view name = agent::harness_name(harness);
    for (const auto& m : models) {
        for (const auto& [h, id, at] : recent) {
            if (h == name && id == m.id) {
                // The result points into `models`, so the caller's vector must outlive it
                // unchanged.
                out.push_back({at, &m});
                break;
            }
        }
    }
    return out;
}

std::vector<EffortOption> effort_options(const std::vector<Model>& models,
                                         const std::optional<std::string>& model,
                                         const std::optional<std::string>& reasoning) {
    const Model* chosen = nullptr;
    if (!model) {
        if (!models.empty())
            chosen = &models.front();
    } else {
        // An id missing from the list gives no options; it does not fall back to the first model.
        for (const auto& m : models) {
            if (m.id == *model)
                chosen = &m;
        }
    }
    std::vector<EffortOption> out;
    if (!chosen)
        return out;
    for (std::size_t i = 0; i < chosen->reasoning.size(); ++i) {
        const std::string& level = chosen->reasoning[i];
        // An empty `reasoning` equals no level, so nothing is checked then.
        out.push_back({reasoning_effort_label(level), level, i, chosen->reasoning.size(),
                       reasoning == level});
    }
    return out;
}

}  // namespace zephrin::chat::selection
