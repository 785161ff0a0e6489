/*
 * Keeps coloured lines in a map ordered by line number, which lets an edit renumber everything
 * after it and lets a search walk outwards from a row.
 */
#include "components/highlighter/line_highlight_cache.h"

#include <algorithm>
#include <iterator>

namespace zephrin::components {

std::shared_ptr<const LineHighlightCache::Line> LineHighlightCache::find(
    size_t line, std::string_view text) const {
    auto it = lines_.find(line);
    if (it == lines_.end() || it->second->text != text)
        return nullptr;
    return it->second;
}

void LineHighlightCache::store(size_t line, Line entry) {
    // Tested before the insertion, so a full cache is emptied even when `line` already has an
    // entry.
    if (lines_.size() >= kMaxLines)
        lines_.clear();
    lines_[line] = std::make_shared<const Line>(std::move(entry));
}

void LineHighlightCache::use_theme(const theme::SyntaxTheme& theme) {
    if (theme_ && theme_->name == theme.name && theme_->styles == theme.styles)
        return;
    lines_.clear();
    theme_ = std::make_shared<const theme::SyntaxTheme>(theme);
}

void LineHighlightCache::edited(size_t first, size_t old_last, size_t new_last) {
    auto touched = lines_.lower_bound(first);
    auto after = lines_.upper_bound(old_last);
    if (new_last == old_last) {
        lines_.erase(touched, after);
        return;
    }
    // The lines after the edit move by the rows it added or took away.
    std::map<size_t, std::shared_ptr<const Line>> moved;
    for (auto it = after; it != lines_.end(); ++it)
        moved.emplace_hint(moved.end(), it->first - old_last + new_last, std::move(it->second));
    lines_.erase(touched, lines_.end());
    lines_.merge(moved);
}

std::vector<size_t> LineHighlightCache::lines_near(size_t row, size_t most) const {
    // Outwards from the first entry at or after `row`, taking the nearer side each time.
    auto after = lines_.lower_bound(row);
    auto before = after;
    std::vector<size_t> near;
    while (near.size() < most && (before != lines_.begin() || after != lines_.end())) {
        // A tie goes to the later line: for row 10 with entries 8 and 12, 12 is taken first.
        const bool take_before =
            after == lines_.end() ||
            (before != lines_.begin() && row - std::prev(before)->first < after->first - row);
        if (take_before)
            near.push_back((--before)->first);
        else
            near.push_back((after++)->first);
    }
    std::sort(near.begin(), near.end());
    return near;
}

}  // namespace zephrin::components
