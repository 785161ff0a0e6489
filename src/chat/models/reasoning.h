#pragma once

// How a reasoning level is shown: a signal-bars icon tinted by the level's place among the
// model's levels, and a short label. Used by the composer's reasoning chip, the reasoning-level
// chooser, the session panel and the commit-message model chooser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephrin::chat::choosers {

// `first` upper-cased by the full Unicode mapping (root locale; "ß" becomes "SS"), then `rest`
// unchanged. The caller splits the text and handles the empty text.
std::string capitalize_first(char32_t first, std::string_view rest);
// The whole text with its first character upper-cased; empty stays empty.
std::string capitalize_text(std::string_view text);

struct ReasoningIcon {
    std::string path;
    std::optional<uint32_t> color;  // 0xRRGGBB
    friend bool operator==(const ReasoningIcon&, const ReasoningIcon&) = default;
};

// The icon of `level` among `levels`: one to four bars and a colour between grey (the first
// level) and amber (the last); one grey-less bar without a colour for an unknown level.
ReasoningIcon reasoning_effort_icon(const std::vector<std::string>& levels,
                                    const std::optional<std::string>& level);
// "xhigh" → "Extra high", none → "Default", otherwise the id with a capital first letter.
std::string reasoning_effort_label(const std::optional<std::string>& level);

}  // namespace zephrin::chat::choosers
