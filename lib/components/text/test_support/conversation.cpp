/*
 * Makes each view a member of one selection and one search under its index, then hands both the
 * same markdown sources, so a key names the same text everywhere.
 */
#include "components/text/test_support/conversation.h"

#include <map>

namespace zephrin::components::text::testing {

void share_selection_and_search(gui::App& app, const std::vector<gui::Entity<TextViewState>>& views,
                                const std::vector<std::string>& texts,
                                const gui::Entity<TextSelection>& selection,
                                const gui::Entity<TextSearch>& search) {
    std::map<uint64_t, TextSource> sources;
    for (size_t i = 0; i < views.size(); ++i) {
        // Reads `texts[i]` for each view, so `texts` needs at least as many entries as `views`.
        app.update(views[i], [&](TextViewState& s, auto&) {
            s.join_selection(selection, i);
            s.set_search(search, i);
        });
        sources[i] = TextSource::markdown(texts[i]);
    }
    // The selection copies its sources first, because the search then takes the map by move.
    app.update(selection, [&](TextSelection& s, auto&) {
        for (auto& [key, source] : sources)
            s.members[key].source = source;
    });
    search_set_sources(search, std::move(sources), app);
}

}  // namespace zephrin::components::text::testing
