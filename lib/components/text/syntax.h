#pragma once

// Code blocks are highlighted with the editor's highlighter and language registry: a fence's
// language word names a registered language exactly (no aliases, no case folding); any other word
// is plain "text", which has no colour runs.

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
