#include "components/text/syntax.h"

namespace zephrin::components::text {

std::string language_or_text(std::string_view) { return "text"; }

std::vector<HighlightRun> highlight_code(std::string_view language, std::string_view,
                                         const SyntaxTheme&) {
    // "text" has no grammar and so no captures.
    if (language_or_text(language) == "text") return {};
    return {};
}

}  // namespace zephrin::components::text
