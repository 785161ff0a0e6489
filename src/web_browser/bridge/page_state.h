#pragma once

// `PageState`: what a web view reports of its page, read from the helper's JSON object by key.
// Other keys are ignored; a missing key or a value of the wrong type makes the whole text
// unreadable ("struct PageState"), and an unreadable report is ignored by its reader.

#include <optional>
#include <string>
#include <string_view>

namespace zephrin::web_browser {

struct PageState {
    std::string url;
    std::string title;
    bool loading{false};
    bool back{false};
    bool forward{false};
    std::string error;
    std::string find_query;
    bool find_found{false};
    friend bool operator==(const PageState&, const PageState&) = default;
};

std::optional<PageState> parse_page_state(std::string_view json);

}  // namespace zephrin::web_browser
