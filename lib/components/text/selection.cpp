#include "components/text/selection.h"

#include <algorithm>

#include "components/text/parse.h"
#include "components/text/utf8.h"

namespace zephrin::components::text {

const std::string& SelectionMember::text(const SyntaxTheme& syntax) {
    if (!plain_text) {
        ParseCache cache;
        auto result = parse_content(cache, source, TextViewStyle{}, syntax);
        if (auto* doc = std::get_if<0>(&result)) {
            plain_text = (*doc)->plain_text;
        } else {
            plain_text = std::make_shared<const std::string>();
        }
    }
    return **plain_text;
}

std::optional<SelectionBounds> TextSelection::bounds() const {
    if (!anchor || !head) return std::nullopt;
    auto by_start = [](const SelectionPoint& p) { return std::pair(p.key, p.start); };
    auto by_end = [](const SelectionPoint& p) { return std::pair(p.key, p.end); };
    const SelectionPoint& first = by_start(*anchor) <= by_start(*head) ? *anchor : *head;
    const SelectionPoint& last = by_end(*anchor) >= by_end(*head) ? *anchor : *head;
    return SelectionBounds{first.key, first.start, last.key, last.end};
}

bool TextSelection::is_empty() const {
    auto b = bounds();
    return !b || (b->start_key == b->end_key && b->start == b->end);
}

void TextSelection::clear() {
    anchor.reset();
    head.reset();
    dragging = false;
}

std::optional<std::string> TextSelection::selected_text(const SyntaxTheme& syntax) {
    if (is_empty()) return std::nullopt;
    SelectionBounds b = *bounds();
    std::string out;
    bool first_part = true;
    for (auto it = members.lower_bound(b.start_key); it != members.end() && it->first <= b.end_key; ++it) {
        const std::string& text = it->second.text(syntax);
        size_t from = it->first == b.start_key ? std::min(b.start, text.size()) : 0;
        size_t to = it->first == b.end_key ? std::min(b.end, text.size()) : text.size();
        from = floor_char_boundary(text, from);
        to = floor_char_boundary(text, to);
        if (from >= to) continue;
        std::string_view part(text.data() + from, to - from);
        while (!part.empty() && part.back() == '\n') part.remove_suffix(1);
        if (!first_part) out += "\n\n";
        out += part;
        first_part = false;
    }
    return out;
}

}  // namespace zephrin::components::text
