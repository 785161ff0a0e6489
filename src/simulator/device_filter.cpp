/*
 * Finds the devices whose search text contains each word of a query. Query and device text go
 * through the same lowercasing, so they can be compared as plain substrings, and the query is
 * split only after it has been lowered. Results are positions in the caller's list, valid as long
 * as that list is unchanged.
 */
#include "simulator/device_filter.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zephrin::simulator {
namespace {

// Full Unicode lowercasing of the whole text (one character may become several; a final capital
// sigma becomes final sigma), independent of the user's locale.
icu::UnicodeString lowered(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    return s;
}

// The runs of characters without the White_Space property.
std::vector<icu::UnicodeString> words(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> out;
    // Start of the current word, or -1 between words.
    int32_t start = -1;
    for (int32_t i = 0; i < text.length();) {
        // Steps by code point, so a surrogate pair is tested as one character and never split.
        UChar32 c = text.char32At(i);
        int32_t next = text.moveIndex32(i, 1);
        bool space = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (space && start >= 0) {
            out.push_back(icu::UnicodeString(text, start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
        i = next;
    }
    // A word that runs to the end of the text has no space after it to close it.
    if (start >= 0)
        out.push_back(icu::UnicodeString(text, start));
    return out;
}

}  // namespace

std::string search_text(const SimulatorDevice& device) {
    std::string text = device.name + ", " + device.runtime;
    if (device.booted)
        text += ", Booted";
    return text;
}

std::vector<size_t> update_matches(const std::vector<SimulatorDevice>& items,
                                   std::string_view query) {
    const auto wanted = words(lowered(query));
    std::vector<size_t> matches;
    for (size_t i = 0; i < items.size(); ++i) {
        const icu::UnicodeString text = lowered(search_text(items[i]));
        bool all = true;
        // A query without words skips this loop, so every device matches.
        for (const auto& word : wanted)
            if (text.indexOf(word) < 0) {
                all = false;
                break;
            }
        if (all)
            matches.push_back(i);
    }
    return matches;
}

}  // namespace zephrin::simulator
