#pragma once

// The seam to code highlighting. Code blocks are highlighted with the editor's highlighter and
// language registry; until that is available here, every language resolves to plain "text",
// which has no highlight runs. Callers go through `highlight_code` only, so the highlighter can
// take its place without touching them.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/text/node.h"
#include "gui/core/color.h"

namespace zephrin::components::text {

// The syntax colours of the theme: a name and a colour per highlight capture name.
struct SyntaxTheme {
    std::string name;
    std::map<std::string, gui::Hsla> colors;
    friend bool operator==(const SyntaxTheme&, const SyntaxTheme&) = default;
};

using SyntaxThemeRef = std::shared_ptr<const SyntaxTheme>;

// The language registered under exactly `name`, or "text" when none is.
std::string language_or_text(std::string_view name);

// Colour runs of `code` in `language` (resolved with `language_or_text`) over the whole text.
std::vector<HighlightRun> highlight_code(std::string_view language, std::string_view code,
                                         const SyntaxTheme& theme);

}  // namespace zephrin::components::text
