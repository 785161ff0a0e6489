/*
 * Turns the helper's JSON text into a PageState, or into nothing when the text is no object or
 * lacks one of the eight keys with its right type.
 */
#include "web_browser/bridge/page_state.h"

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"

namespace zephrin::web_browser {

std::optional<PageState> parse_page_state(std::string_view json) {
    // Bad text comes back as a discarded tree, which is tested before any lookup.
    auto tree = parse_json_bounded(json, nullptr, JsonFailure::Discards);
    if (tree.is_discarded() || !tree.is_object())
        return std::nullopt;
    PageState s;
    auto text = [&](const char* key, std::string& out) {
        auto it = tree.find(key);
        if (it == tree.end() || !it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };
    auto flag = [&](const char* key, bool& out) {
        auto it = tree.find(key);
        if (it == tree.end() || !it->is_boolean())
            return false;
        out = it->get<bool>();
        return true;
    };
    // The chain stops at the first key that fails, and the partly filled state is thrown away.
    if (!text("url", s.url) || !text("title", s.title) || !flag("loading", s.loading) ||
        !flag("back", s.back) || !flag("forward", s.forward) || !text("error", s.error) ||
        !text("find_query", s.find_query) || !flag("find_found", s.find_found))
        return std::nullopt;
    return s;
}

}  // namespace zephrin::web_browser
