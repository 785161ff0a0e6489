#include "components/text/syntax.h"

#include <atomic>

#include "components/highlighter/language_registry.h"
#include "components/highlighter/syntax_highlighter.h"

namespace zephrin::components::text {

std::string language_or_text(std::string_view name) {
    if (LanguageRegistry::lookup(name))
        return std::string(name);
    return "text";
}

std::vector<HighlightRun> highlight_code(std::string_view language, std::string_view code,
                                         const SyntaxTheme& theme) {
    // "text" has no highlights query, so an unknown language gives no runs either; nor does a
    // theme without colours (the plain text of a search or a copy needs none).
    if (language == "text" || theme.colors.empty())
        return {};
    std::optional<SyntaxHighlighter> highlighter = LanguageRegistry::language(language);
    if (!highlighter)
        return {};
    std::atomic<bool> cancel{false};
    highlighter->parse(Rope(code), SyntaxTree(), cancel);
    theme::SyntaxTheme colors{theme.name, {theme.colors.begin(), theme.colors.end()}};
    std::vector<HighlightRun> runs;
    for (const HighlightSpan& span : highlighter->highlight_range(0, code.size(), colors))
        if (span.style.color)
            runs.push_back(
                {{span.range.start, span.range.end}, HighlightStyle{.color = span.style.color}});
    return runs;
}

}  // namespace zephrin::components::text
