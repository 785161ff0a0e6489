/*
 * Turns a reasoning level into an icon and a label. The level's index is scaled to 0..1 and used
 * twice, for the number of bars and for a colour blended between neighbouring entries of
 * role::reasoning_levels. Labels other than the two fixed ones go through capitalize_text, which
 * splits off the first code point for capitalize_first.
 */
#include "chat/models/reasoning.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/utf8.h"
#include "components/theme/roles.h"

namespace zephrin::chat::choosers {

namespace {

// Rounds to the nearest integer, halves away from zero, in single precision.
int round_half_away(float x) {
    return static_cast<int>(std::round(x));
}

}  // namespace

std::string capitalize_first(char32_t first, std::string_view rest) {
    // Two units, because a character beyond U+FFFF takes a surrogate pair in UTF-16.
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(first));
    UChar upper[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = u_strToUpper(upper, 8, source, length, "", &status);
    std::string out;
    // If the mapping fails or does not fit, the character is kept as it was.
    if (U_FAILURE(status) || written > 8) {
        utf8::append(out, first);
    } else {
        for (int32_t i = 0; i < written;) {
            UChar32 c;
            U16_NEXT(upper, i, written, c);
            utf8::append(out, static_cast<char32_t>(c));
        }
    }
    out.append(rest);
    return out;
}

std::string capitalize_text(std::string_view text) {
    if (text.empty())
        return {};
    size_t i = 0;
    char32_t first = utf8::decode(text, i);
    return capitalize_first(first, text.substr(i));
}

ReasoningIcon reasoning_effort_icon(const std::vector<std::string>& levels,
                                    const std::optional<std::string>& level) {
    ReasoningIcon plain{"icons/signal-bars-1.svg", std::nullopt};
    if (!level || levels.empty())
        return plain;
    auto it = std::find(levels.begin(), levels.end(), *level);
    if (it == levels.end())
        return plain;
    const float i = static_cast<float>(it - levels.begin());
    const float n = static_cast<float>(levels.size());
    // The divisor is at least 1, so a single level gives 0 / 1 and not 0 / 0.
    const float t = i / std::max(n - 1.f, 1.f);
    const int bars = std::min(round_half_away(t * 3.f), 3);
    ReasoningIcon icon{"icons/signal-bars-" + std::to_string(bars + 1) + ".svg", std::nullopt};
    // The cap keeps s + 1 at 4 or below. The last level has t = 1, so s = 3 and f = 1, which is
    // exactly the last colour; the middle of three has t = 0.5, so s = 2 and f = 0.
    const int s = std::min(static_cast<int>(std::floor(t * 4.f)), 3);
    const float f = t * 4.f - static_cast<float>(s);
    uint32_t color = 0;
    for (int shift : {16, 8, 0}) {
        const float a = static_cast<float>((role::reasoning_levels[s] >> shift) & 0xFF);
        const float b = static_cast<float>((role::reasoning_levels[s + 1] >> shift) & 0xFF);
        color |= static_cast<uint32_t>(round_half_away(a + f * (b - a))) << shift;
    }
    icon.color = color;
    return icon;
}

std::string reasoning_effort_label(const std::optional<std::string>& level) {
    if (!level)
        return "Default";
    if (*level == "xhigh")
        return "Extra high";
    return capitalize_text(*level);
}

}  // namespace zephrin::chat::choosers
