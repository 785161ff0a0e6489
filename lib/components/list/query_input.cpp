/*
 * Picks the source of a list's query input: a QueryInputFactory global whose function is set wins,
 * while a missing global or an empty function falls back to InputStateQuery.
 */
#include "components/list/query_input.h"

#include "components/list/input_query.h"
#include "gui/app/app.h"

namespace zephrin::components::list {

std::shared_ptr<QueryInput> make_query_input(const std::string& placeholder, gui::Window& window,
                                             gui::App& app) {
    const auto* factory = app.try_global<QueryInputFactory>();
    if (factory == nullptr || !factory->make)
        return InputStateQuery::create(placeholder, window, app);
    return factory->make(placeholder, window, app);
}

}  // namespace zephrin::components::list
