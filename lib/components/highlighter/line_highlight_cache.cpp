#include "components/highlighter/line_highlight_cache.h"

namespace zephrin::components {

std::shared_ptr<const LineHighlightCache::Line> LineHighlightCache::find(
    size_t line, std::string_view text) const {
    auto it = lines_.find(line);
    if (it == lines_.end() || it->second->text != text)
        return nullptr;
    return it->second;
}

void LineHighlightCache::store(size_t line, Line entry) {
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

void LineHighlightCache::reparsed(std::span<const std::pair<size_t, size_t>> changed_rows) {
    for (const auto& [first, last] : changed_rows)
        lines_.erase(lines_.lower_bound(first), lines_.upper_bound(last));
    std::erase_if(lines_, [](const auto& entry) { return entry.second->basis == Basis::Edited; });
}

}  // namespace zephrin::components
