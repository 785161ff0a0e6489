#pragma once

// Several text views sharing one selection and one search, as a conversation's messages do.

#include <string>
#include <vector>

#include "components/text/search.h"
#include "components/text/selection.h"
#include "components/text/text_view.h"
#include "gui/app/app.h"

namespace zephrin::components::text::testing {

// Makes `views[i]` member i of `selection` and of `search`, each showing `texts[i]` as markdown.
void share_selection_and_search(gui::App& app, const std::vector<gui::Entity<TextViewState>>& views,
                                const std::vector<std::string>& texts,
                                const gui::Entity<TextSelection>& selection,
                                const gui::Entity<TextSearch>& search);

}  // namespace zephrin::components::text::testing
