/*
 * Keeps matches_ as an ascending list of byte ranges that do not overlap, and current_match_ as
 * the index of the selected one, if there is one. A changed query rebuilds the list through search
 * and moves the selection to a match; an edit patches the list through research; select_match
 * steps through it and wraps at both ends. Both ways of filling the list share find_all, which
 * appends to what it is given.
 */
#include <algorithm>

#include "base/lowercase.h"
#include "markdown_preview/preview.h"

// Find in the preview: case-insensitive (ASCII) matches over the whole text, kept up to date
// around each edit while the find bar is open.

namespace zephrin::markdown_preview {

namespace {

// Case-insensitive (ASCII) matches of `needle` (lower-cased) in [from, to) of `text`.
void find_all(std::string_view text, std::string_view needle, size_t from, size_t to,
              std::vector<Range>& out) {
    // The last test also covers a from beyond to, so the iterators below form a valid range.
    if (needle.empty() || to > text.size() || to < from + needle.size())
        return;
    // std::search passes the text's character first, so only that side is lowered here.
    auto eq = [](char a, char b) { return ascii_lower(a) == b; };
    auto begin = text.begin() + static_cast<long>(from);
    auto end = text.begin() + static_cast<long>(to);
    // Resuming past the whole match keeps matches apart: "aa" in "aaaa" gives {0, 2} and {2, 4},
    // not {1, 3}.
    for (auto it = std::search(begin, end, needle.begin(), needle.end(), eq); it != end;
         it = std::search(it + static_cast<long>(needle.size()), end, needle.begin(), needle.end(),
                          eq)) {
        size_t at = static_cast<size_t>(it - text.begin());
        out.push_back({at, at + needle.size()});
    }
}

}  // namespace

void MarkdownPreview::search(std::string_view query) {
    query_ = std::string(query);
    matches_.clear();
    current_match_.reset();
    if (query_.empty())
        return;
    const std::string needle = ascii_lowercase(query_);
    find_all(text_, needle, 0, text_.size(), matches_);
    Range sel = selection();
    for (size_t i = 0; i < matches_.size(); ++i)
        if (matches_[i] == sel)
            current_match_ = i;
}

// Expects text_ to hold the edited text already, while old_start, old_end and matches_ still use
// offsets from before the edit.
void MarkdownPreview::research(size_t old_start, size_t old_end, size_t inserted) {
    // Matches away from the change only move; around it the new text is searched again. The
    // quiet-time rebuild searches the whole text once more.
    if (query_.empty())
        return;
    const std::string needle = ascii_lowercase(query_);
    // Signed, since a deletion moves later matches back: 5 bytes replaced by 2 give -3.
    const long long diff = static_cast<long long>(inserted) -
                           static_cast<long long>(old_end > old_start ? old_end - old_start : 0);
    const size_t reach = needle.size();
    std::vector<Range> out;
    size_t i = 0;
    for (; i < matches_.size() && matches_[i].end <= old_start; ++i)
        out.push_back(matches_[i]);
    // The earliest start whose match still covers the byte at old_start: with old_start 10 and a
    // 3-byte needle, 8. Near the text's start the subtraction would wrap, hence the 0.
    size_t from = old_start + 1 > reach ? old_start + 1 - reach : 0;
    if (!out.empty())
        from = std::max(from, out.back().end);
    const size_t to = std::min(text_.size(), old_start + inserted + reach);
    find_all(text_, needle, from, std::max(from, to), out);
    for (; i < matches_.size(); ++i) {
        if (matches_[i].start < old_end)
            continue;
        Range moved{static_cast<size_t>(static_cast<long long>(matches_[i].start) + diff),
                    static_cast<size_t>(static_cast<long long>(matches_[i].end) + diff)};
        // The search above reads past the inserted text, so it may have found this match already,
        // or one overlapping it.
        if (!out.empty() && moved.start < out.back().end)
            continue;
        out.push_back(moved);
    }
    matches_ = std::move(out);
    current_match_.reset();
    Range sel = selection();
    for (size_t k = 0; k < matches_.size(); ++k)
        if (matches_[k] == sel)
            current_match_ = k;
}

void MarkdownPreview::on_find_query_changed(std::string_view query) {
    // Copied before search, which empties matches_ and current_match_.
    std::optional<Range> was;
    if (current_match_ && *current_match_ < matches_.size())
        was = matches_[*current_match_];
    search(query);
    if (was && selection() == *was && find_open_ && matches_.empty())
        set_selection(was->start, was->start);
    if (!find_open_ || matches_.empty())
        return;
    // Counting from the selection's start lets a query being lengthened stay on the match it
    // already selects; with none from there on, the first match is chosen.
    const size_t from = selection().start;
    size_t chosen = 0;
    for (size_t i = 0; i < matches_.size(); ++i)
        if (matches_[i].start >= from) {
            chosen = i;
            break;
        }
    set_selection(matches_[chosen].start, matches_[chosen].end);
    current_match_ = chosen;
}

void MarkdownPreview::close_find() {
    find_open_ = false;
    matches_.clear();
    current_match_.reset();
}

void MarkdownPreview::select_match(Step step) {
    if (!find_open_)
        return;
    if (step == Step::Close) {
        close_find();
        restart_caret();
        return;
    }
    if (matches_.empty())
        return;
    // Both directions compare with the selection's start, so the selected match is passed over:
    // with matches at 4, 9 and 15 and the one at 9 selected, Previous takes 4 and the other branch
    // 15.
    size_t m = std::min(anchor_, head_);
    size_t chosen;
    if (step == Step::Previous) {
        chosen = matches_.size() - 1;
        for (size_t i = matches_.size(); i-- > 0;)
            if (matches_[i].start < m) {
                chosen = i;
                break;
            }
    } else {
        chosen = 0;
        for (size_t i = 0; i < matches_.size(); ++i)
            if (matches_[i].start >= m + 1) {
                chosen = i;
                break;
            }
    }
    set_selection(matches_[chosen].start, matches_[chosen].end);
    current_match_ = chosen;
}

}  // namespace zephrin::markdown_preview
