#include <algorithm>

#include "markdown_preview/preview.h"

// The model kept in step with the document's editor: a whole sync, an edit applied to the rows
// around it, a settled whole-text build swapped in where it differs.

namespace zephrin::markdown_preview {

void MarkdownPreview::set_active(bool active) {
    if (!active && !active_)
        return;
    if (active) {
        active_ = true;
        sync_from_document();
        restart_caret();
        return;
    }
    active_ = false;
    editor_.select(anchor_, head_);
    const size_t old = rows_.size();
    text_.clear();
    rows_.clear();
    definitions_.clear();
    if (observer_.rows_replaced && old > 0)
        observer_.rows_replaced(0, old, 0);
    changed_rows_ = {};
    synced_version_ = kNeverSynced;
    marked_range_.reset();
    goal_x_.reset();
    goal_column_.reset();
    affinity_ = Affinity::Downstream;
    find_open_ = false;
    matches_.clear();
    current_match_.reset();
}

void MarkdownPreview::sync_from_document() {
    if (editor_.length() > kPreviewLimit)
        return;
    synced_version_ = editor_.version();
    text_ = editor_.text();
    // Room to type into: the first key that outgrows an exactly sized copy would move all of
    // a long document at once.
    text_.reserve(text_.size() + std::min<size_t>(text_.size() / 8, size_t{1} << 20) + 4096);
    apply_rows(markdown_build_rows(text_, 0, {}, highlighter_));
    map_editor_selection();
}

void MarkdownPreview::map_editor_selection() {
    auto map = [&](size_t source) {
        size_t o = snap_offset(source);
        if (rows_.empty())
            return o;
        const MarkdownRow& row = row_ref(row_index(o));
        for (const Range& h : row.hidden)
            if (h.start <= o && o < h.end)
                return h.end;
        return o;
    };
    anchor_ = map(editor_.anchor());
    head_ = map(editor_.head());
}

BuildResult MarkdownPreview::apply_rows(BuildResult build) {
    definitions_ = std::move(build.definitions);
    std::vector<MarkdownRow>& fresh = build.rows;
    size_t p = 0;
    while (p < rows_.size() && p < fresh.size() && row_ref(p) == fresh[p])
        ++p;
    if (p == rows_.size() && p == fresh.size())
        return build;
    size_t s = 0;
    while (p + s < rows_.size() && p + s < fresh.size() &&
           row_ref(rows_.size() - 1 - s) == fresh[fresh.size() - 1 - s])
        ++s;
    if (rows_.size() == fresh.size()) {
        // As many rows as before (a new palette, an edit within a block): only the rows that
        // differ are swapped in, and the replaced ones go back to the caller with the rest of
        // the build, to be freed wherever it likes.
        for (size_t k = p; k < rows_.size() - s; ++k)
            if (!(rows_[k] == fresh[k]))
                std::swap(rows_[k], fresh[k]);
        changed_rows_ = {p, rows_.size() - s};
        if (observer_.rows_replaced)
            observer_.rows_replaced(p, rows_.size() - s, rows_.size() - s - p);
        return build;
    }
    std::vector<MarkdownRow> middle(std::make_move_iterator(fresh.begin() + static_cast<long>(p)),
                                    std::make_move_iterator(fresh.end() - static_cast<long>(s)));
    replace_rows(p, rows_.size() - s, std::move(middle));
    return build;
}

void MarkdownPreview::replace_rows(size_t start, size_t end, std::vector<MarkdownRow> rows) {
    const size_t count = rows.size();
    // The rows both ranges share are assigned in place: only a change in their number moves the
    // rows after them.
    const size_t common = std::min(count, end - start);
    std::move(rows.begin(), rows.begin() + static_cast<long>(common),
              rows_.begin() + static_cast<long>(start));
    if (count < end - start)
        rows_.erase(rows_.begin() + static_cast<long>(start + common),
                    rows_.begin() + static_cast<long>(end));
    else
        rows_.insert(rows_.begin() + static_cast<long>(start + common),
                     std::make_move_iterator(rows.begin() + static_cast<long>(common)),
                     std::make_move_iterator(rows.end()));
    changed_rows_ = {start, start + count};
    if (observer_.rows_replaced)
        observer_.rows_replaced(start, end, count);
}

BuildResult MarkdownPreview::apply_settled(BuildResult build, uint64_t version) {
    if (!active_ || version != synced_version_)
        return build;
    BuildResult rest = apply_rows(std::move(build));
    if (find_open_)
        search(query_);
    return rest;
}

void MarkdownPreview::on_document_changed() {
    if (!active_ || editor_.length() > kPreviewLimit)
        return;
    const uint64_t version = editor_.version();
    if (version == synced_version_)
        return;
    auto change = editor_.last_change();
    if (!change || synced_version_ == kNeverSynced || change->version != synced_version_ + 1 ||
        change->version != version || rows_.empty()) {
        sync_from_document();
        if (find_open_)
            search(query_);
        return;
    }
    const size_t old_start = change->old_range.start, old_end = change->old_range.end;
    const std::string inserted = editor_.slice(change->new_range);
    const size_t removed = old_end > old_start ? old_end - old_start : 0;
    const long long diff =
        static_cast<long long>(inserted.size()) - static_cast<long long>(removed);
    // In place: the rows are rebuilt from the new text, and a copy of 8 MiB per key would cost
    // more than the rebuild.
    text_.replace(old_start, removed, inserted);

    const size_t n = rows_.size();
    auto count_start_le = [&](size_t o) {
        return static_cast<size_t>(
            std::upper_bound(rows_.begin(), rows_.end(), o,
                             [](size_t v, const MarkdownRow& r) { return v < r.start; }) -
            rows_.begin());
    };
    auto count_block_lt = [&](size_t b) {
        return static_cast<size_t>(
            std::lower_bound(rows_.begin(), rows_.end(), b,
                             [](const MarkdownRow& r, size_t v) { return r.block_start < v; }) -
            rows_.begin());
    };
    auto count_block_le = [&](size_t b) {
        return static_cast<size_t>(
            std::upper_bound(rows_.begin(), rows_.end(), b,
                             [](size_t v, const MarkdownRow& r) { return v < r.block_start; }) -
            rows_.begin());
    };
    size_t i0 = std::max<size_t>(count_start_le(old_start), 1) - 1;
    size_t f = count_block_lt(row_ref(i0).block_start);
    size_t p = f > 0 ? f - 1 : 0;
    size_t K = count_block_lt(row_ref(p).block_start);
    size_t i1 = std::max<size_t>(count_start_le(old_end), 1) - 1;
    size_t u = count_block_le(row_ref(i1).block_start);
    size_t q = std::min(u, n - 1);
    size_t J = count_block_le(row_ref(q).block_start);
    if (n == 1) {
        K = 0;
        J = 1;
    }
    const size_t M = row_ref(K).start;
    const size_t L = static_cast<size_t>(static_cast<long long>(row_ref(J - 1).end) + diff);
    std::string suffix = definitions_;
    BuildResult window =
        markdown_build_rows(std::string_view(text_).substr(M, L - M), M, suffix, highlighter_);
    for (size_t k = J; k < n; ++k)
        rows_[k].shift_lazily(diff);
    replace_rows(K, J, std::move(window.rows));

    auto map = [&](size_t o) {
        if (o <= old_start)
            return o;
        if (o < old_end)
            return old_start + inserted.size();
        return static_cast<size_t>(static_cast<long long>(o) + diff);
    };
    anchor_ = map(anchor_);
    head_ = map(head_);
    synced_version_ = change->version;
    anchor_ = snap_offset(anchor_);
    head_ = snap_offset(head_);
    if (find_open_)
        research(old_start, old_end, inserted.size());
    if (observer_.settle)
        observer_.settle();
}

}  // namespace zephrin::markdown_preview
