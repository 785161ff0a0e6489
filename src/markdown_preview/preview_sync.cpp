#include <algorithm>

#include "markdown_preview/preview.h"

// The model kept in step with the document's editor: a whole sync, an edit applied to the rows
// around it, a settled whole-text build swapped in where it differs.

namespace zephrin::markdown_preview {

namespace {

// How many rows a look for the items around a change goes over on each side before it leaves
// the change to whole blocks.
constexpr size_t kItemScan = 4096;

size_t digits_at(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9')
        ++n;
    return n;
}

bool only_spaces(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

bool MarkdownPreview::rebuild_list_items(size_t old_start, size_t old_end, long long diff,
                                         std::string_view removed) {
    if (!item_windows_)
        return false;
    const size_t n = rows_.size();
    auto moved = [&](size_t old) {
        return static_cast<size_t>(static_cast<long long>(old) + diff);
    };
    // The text before the change from an offset on, as far as one stretch of it reaches: before
    // the change the same bytes up to it, inside it the bytes it took away, after it moved.
    auto old_text = [&](size_t from) -> std::optional<std::string_view> {
        if (from < old_start)
            return std::string_view(text_).substr(from, old_start - from);
        if (from >= old_end)
            return std::string_view(text_).substr(moved(from));
        return removed.substr(from - old_start);
    };
    // The bullet or the delimiter after the digits of the item marker at `at`, and its digits.
    auto old_marker = [&](size_t at) -> std::optional<std::pair<char, size_t>> {
        auto t = old_text(at);
        if (!t)
            return std::nullopt;
        const size_t digits = digits_at(*t);
        if (digits >= t->size())
            return std::nullopt;
        return std::pair{(*t)[digits], digits};
    };
    const size_t i0 = row_index(old_start);
    const size_t i1 = row_index(old_end);
    // The containers around the change: a blank line between items has only those of the list.
    std::vector<RowPrefix> chain = row_ref(i0).prefixes;
    if (chain.empty() && i0 > 0)
        chain = row_ref(i0 - 1).prefixes;
    if (chain.empty() || std::any_of(chain.begin(), chain.end(), [](const RowPrefix& p) {
            return p.kind != PrefixKind::ListItem;
        }))
        return false;
    // The innermost level first: its items are the fewest to rebuild.
    for (size_t d = chain.size(); d-- > 0;) {
        const std::vector<RowPrefix> around(chain.begin(), chain.begin() + static_cast<long>(d));
        auto at_level = [&](size_t r) {
            const MarkdownRow& row = row_ref(r);
            if (row.prefixes.size() < d)
                return false;
            for (size_t k = 0; k < d; ++k)
                if (row.prefixes[k].kind != PrefixKind::ListItem ||
                    row.prefixes[k].start != around[k].start)
                    return false;
            if (row.prefixes.size() == d)
                return row.is(RowKindTag::Line);
            return row.prefixes[d].kind == PrefixKind::ListItem;
        };
        // The row holding an item's first line, the item first on that line.
        auto item_line = [&](size_t r, size_t line_start) {
            const MarkdownRow& row = row_ref(r);
            if (row.prefixes.size() <= d || !row.prefixes[d].first_line)
                return false;
            auto t = old_text(line_start);
            const size_t width = row.prefixes[d].start - line_start;
            return t && t->size() >= width && only_spaces(t->substr(0, width));
        };
        std::optional<size_t> first_row;
        for (size_t r = i0 + 1, seen = 0; r-- > 0 && seen < kItemScan; ++seen) {
            if (!at_level(r))
                break;
            const MarkdownRow& row = row_ref(r);
            if (item_line(r, row.start)) {
                const size_t eol = text_.find('\n', row.start);
                if (eol != std::string::npos && eol < old_start) {
                    first_row = r;
                    break;
                }
            }
        }
        if (!first_row)
            continue;
        bool ok = true;
        for (size_t r = i0 + 1; r <= i1 && ok; ++r)
            ok = at_level(r);
        std::optional<size_t> next_row;
        bool list_ends = false;
        for (size_t r = i1 + 1, seen = 0; ok && seen < kItemScan; ++r, ++seen) {
            if (r == n || !at_level(r)) {
                list_ends = true;
                break;
            }
            const MarkdownRow& row = row_ref(r);
            if (row.start > old_end && item_line(r, row.start)) {
                next_row = r;
                break;
            }
        }
        if (ok && !next_row && list_ends && d == 0 &&
            rebuild_list_tail(*first_row, i1, old_start, old_end, diff))
            return true;
        if (!ok || !next_row)
            continue;
        const size_t P = *first_row, R = *next_row;
        const size_t block = row_ref(P).block_start;
        if (!block_opens_with_item(block))
            continue;
        // One list before the change: one top-level block, and every item's marker alike (a
        // list ends where another bullet or delimiter starts one of its own).
        std::optional<char> bullet;
        std::vector<size_t> old_digits;
        for (size_t r = P; r <= R && ok; ++r) {
            const MarkdownRow& row = row_ref(r);
            ok = row.block_start == block;
            if (!ok || row.prefixes.size() <= d || !row.prefixes[d].first_line)
                continue;
            auto m = old_marker(row.prefixes[d].start);
            ok = m && (!bullet || *bullet == m->first);
            if (ok) {
                bullet = m->first;
                if (r < R)
                    old_digits.push_back(m->second);
            }
        }
        if (!ok)
            continue;
        // The enclosing items, each opened on a line of its own as in the document.
        std::string skeleton;
        std::vector<size_t> opened;  // where each enclosing item starts in the skeleton
        for (const RowPrefix& a : around) {
            const size_t marker = digits_at(std::string_view(text_).substr(a.start)) + 1;
            const size_t line_start = text_.rfind('\n', a.start) == std::string::npos
                                          ? 0
                                          : text_.rfind('\n', a.start) + 1;
            if (a.content_column < a.column + marker + 1 ||
                a.content_column > a.column + marker + 4 || a.start + marker > old_start) {
                ok = false;
                break;
            }
            const size_t gap = a.content_column - a.column - marker;
            const std::string_view head =
                std::string_view(text_).substr(line_start, a.start + marker + gap - line_start);
            if (a.start + marker + gap > old_start || head.find('\t') != std::string_view::npos ||
                !only_spaces(head.substr(a.start + marker - line_start))) {
                ok = false;
                break;
            }
            skeleton += std::string(a.column, ' ');
            opened.push_back(skeleton.size());
            skeleton += text_.substr(a.start, marker);
            skeleton += std::string(gap, ' ');
            skeleton += "___\n";
        }
        if (!ok)
            continue;
        const MarkdownRow& first = row_ref(P);
        const MarkdownRow& next = row_ref(R);
        const size_t M = first.start;
        const size_t next_start = moved(next.start);
        const size_t next_item = moved(next.prefixes[d].start);
        const size_t line_end = std::min(text_.find('\n', next_start), text_.size());
        const size_t width = first.prefixes[d].marker_width;
        auto built = markdown_build_item_rows(
            skeleton, std::string_view(text_).substr(M, line_end - M), M, first.prefixes[d].start,
            next_item, definitions_, highlighter_);
        if (!built || built->empty() || built->front().start != M ||
            built->back().end + 1 != next_start)
            continue;
        // The run's markers are as wide as its own widest number.
        std::optional<size_t> built_width;
        for (MarkdownRow& row : *built) {
            if (row.prefixes.size() < d) {
                ok = false;
                break;
            }
            // A run line outside an item of the skeleton (one that opens on a blank line takes
            // its content at another column than the skeleton's) parses unlike the document.
            for (size_t k = 0; k < d && ok; ++k)
                ok = row.prefixes[k].kind == PrefixKind::ListItem &&
                     row.prefixes[k].start == M - skeleton.size() + opened[k];
            if (!ok)
                break;
            for (size_t k = 0; k < d; ++k) {
                row.prefixes[k] = around[k];
                row.prefixes[k].end = moved(around[k].end);
                row.prefixes[k].first_line = false;
            }
            row.block_start = block;
            if (row.prefixes.size() > d) {
                RowPrefix& item = row.prefixes[d];
                if (!built_width)
                    built_width = item.marker_width;
                item.marker_width = width;
            }
        }
        // The list's markers stay as wide as before where the run's are as wide as the list's
        // (the items outside it are none wider). A wider run widens the whole list. A narrower
        // run keeps the width when none of its items was as wide as the list before, so the
        // widest number is outside it: a key, an Enter that opens an item or one that ends an
        // empty item, in the middle of a long numbered list, stays a few items' work. (A run
        // that had one of the widest and is narrower now has lost it, and the list may narrow.)
        const bool widest_outside = std::all_of(old_digits.begin(), old_digits.end(),
                                                [&](size_t digits) { return digits + 1 < width; });
        if (!ok || (width > 1 && built_width != width &&
                    (!built_width || *built_width > width || !widest_outside)))
            continue;

        // The rows outside the run: those in the enclosing items see them end `diff` later, and
        // the rest of the list keeps its block.
        const size_t outer_start = d > 0 ? around[0].start : 0;
        const size_t outer_end = d > 0 ? around[0].end : 0;
        for (size_t r = P; r-- > 0;) {
            MarkdownRow& row = rows_[r];
            if (d == 0 || row.end < outer_start)
                break;
            row.settle();
            for (size_t k = 0; k < d && k < row.prefixes.size(); ++k)
                if (row.prefixes[k].start == around[k].start)
                    row.prefixes[k].end = moved(row.prefixes[k].end);
        }
        for (size_t r = R; r < n; ++r) {
            MarkdownRow& row = rows_[r];
            const bool in_block = row.block_start == block;
            const bool inside = d > 0 && row.start < outer_end;
            if (inside)
                row.settle();
            row.shift_lazily(diff);
            if (in_block)
                row.block_start = block;
            if (inside)
                // Moved back now what settling moves on: the enclosing items start where they did.
                for (size_t k = 0; k < d && k < row.prefixes.size(); ++k) {
                    RowPrefix& a = row.prefixes[k];
                    if (a.start != around[k].start)
                        continue;
                    a.start = static_cast<size_t>(static_cast<long long>(a.start) - diff);
                    if (a.marker.kind == ListMarkerKind::Task)
                        a.marker.offset =
                            static_cast<size_t>(static_cast<long long>(a.marker.offset) - diff);
                }
        }
        replace_rows(P, R, std::move(*built));
        return true;
    }
    return false;
}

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
    // Room to type into: the first key that outgrows an exactly sized copy would move all of
    // a long document at once. The room is reserved in an empty string, which takes what it is
    // asked for; a full one would at least double.
    {
        const std::string text = editor_.text();
        std::string copy;
        copy.reserve(text.size() + std::min<size_t>(text.size() / 8, size_t{1} << 20) + 4096);
        copy = text;
        text_ = std::move(copy);
    }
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

BuildResult MarkdownPreview::apply_rows(BuildResult build, size_t known) {
    definitions_ = std::move(build.definitions);
    std::vector<MarkdownRow>& fresh = build.rows;
    size_t p = std::min({known, rows_.size(), fresh.size()});
    while (p < rows_.size() && p < fresh.size() && row_ref(p) == fresh[p])
        ++p;
    // Whatever happens below, the rows are this build's.
    exact_ = true;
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
    // Room to grow, as for the text: the first Enter that outgrows an exactly sized list would
    // move every row of a long document at once.
    const size_t size = rows_.size() - (end - start) + count;
    if (size > rows_.capacity())
        rows_.reserve(size + std::min<size_t>(size / 8, 65536) + 64);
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
    // Rows known exact need no look but where a link or an image may have changed target: a
    // definition edited, added or taken away resolves references anywhere.
    size_t known = 0;
    if (exact_ && build.rows.size() == rows_.size()) {
        known = rows_.size();
        for (size_t k = 0; k < rows_.size() && known == rows_.size(); ++k) {
            const MarkdownRow& fresh = build.rows[k];
            const MarkdownRow& row = rows_[k];
            if ((row.links.empty() && fresh.links.empty() && !row.is(RowKindTag::Image) &&
                 !fresh.is(RowKindTag::Image)) ||
                row_ref(k) == fresh)
                continue;
            known = 0;
        }
    }
    BuildResult rest = apply_rows(std::move(build), known);
    if (find_open_)
        search(query_);
    return rest;
}

bool MarkdownPreview::block_opens_with_item(size_t block) const {
    const size_t k = static_cast<size_t>(
        std::lower_bound(rows_.begin(), rows_.end(), block,
                         [](const MarkdownRow& r, size_t v) { return r.block_start < v; }) -
        rows_.begin());
    if (k == rows_.size() || rows_[k].block_start != block || rows_[k].start != block)
        return false;
    const MarkdownRow& row = row_ref(k);
    return !row.prefixes.empty() && row.prefixes[0].kind == PrefixKind::ListItem &&
           row.prefixes[0].first_line;
}

bool MarkdownPreview::rebuild_list_tail(size_t first, size_t last, size_t old_start, size_t old_end,
                                        long long diff) {
    const size_t n = rows_.size();
    auto moved = [&](size_t old) {
        return static_cast<size_t>(static_cast<long long>(old) + diff);
    };
    auto count_block_le = [&](size_t b) {
        return static_cast<size_t>(
            std::upper_bound(rows_.begin(), rows_.end(), b,
                             [](size_t v, const MarkdownRow& r) { return v < r.block_start; }) -
            rows_.begin());
    };
    const size_t block = row_ref(first).block_start;
    if (!block_opens_with_item(block))
        return false;
    // The rest of the list, to the block after the change's end and the block after that, as
    // whole blocks are rebuilt.
    const size_t list_end = count_block_le(block);
    const size_t after = std::min(count_block_le(row_ref(last).block_start), n - 1);
    size_t end = std::max(list_end, count_block_le(row_ref(after).block_start));
    std::optional<char> bullet;
    for (size_t r = first; r < list_end; ++r) {
        const MarkdownRow& row = row_ref(r);
        if (row.prefixes.empty() || !row.prefixes[0].first_line)
            continue;
        const size_t at = row.prefixes[0].start;
        std::optional<std::string_view> t;
        if (at < old_start)
            t = std::string_view(text_).substr(at, old_start - at);
        else if (at >= old_end)
            t = std::string_view(text_).substr(moved(at));
        const size_t digits = t ? digits_at(*t) : 0;
        if (!t || digits >= t->size() || (bullet && *bullet != (*t)[digits]))
            return false;
        bullet = (*t)[digits];
    }
    const size_t M = row_ref(first).start;
    const size_t width = row_ref(first).prefixes[0].marker_width;
    // Ending only where nothing before can go on: at the text's end, or with a paragraph,
    // heading or rule outside every container followed by a blank line. Where an item ends, and
    // whether it takes the blank lines after it in, depends on the line that closes it, and a
    // paragraph takes in any line that cannot start a block of its own.
    auto blank_after = [&](size_t r) {
        const MarkdownRow& row = rows_[r];
        const std::string_view t =
            std::string_view(text_).substr(moved(row.start), row.end - row.start);
        return row.is(RowKindTag::Line) && row.prefixes.empty() &&
               std::all_of(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t'; });
    };
    BuildResult built;
    for (int more = 0;; ++more) {
        const size_t L = moved(row_ref(end - 1).end);
        built = markdown_build_rows(std::string_view(text_).substr(M, L - M), M, definitions_,
                                    highlighter_);
        const MarkdownRow& last_row = built.rows.back();
        const bool closed = last_row.prefixes.empty() &&
                            (last_row.is(RowKindTag::Text) || last_row.is(RowKindTag::Heading) ||
                             last_row.is(RowKindTag::Rule));
        if (end == n || (closed && blank_after(end)))
            break;
        if (more == 8)
            return false;
        end = count_block_le(rows_[end].block_start);
    }
    // The built list's markers are as wide as its own widest number. Built from the list's
    // first item, or as wide as the list was, that is the list's width (the items before the
    // first are unchanged, none wider than the list). Otherwise the items before the first
    // need another width; the digits of the items cannot tell, as an item whose first line
    // another row holds has no first-line row to count its digits by.
    size_t built_width = width;
    for (const MarkdownRow& row : built.rows)
        if (row.block_start == M && !row.prefixes.empty() &&
            row.prefixes[0].kind == PrefixKind::ListItem) {
            built_width = row.prefixes[0].marker_width;
            break;
        }
    if (built_width != width && M != block)
        return false;
    for (MarkdownRow& row : built.rows) {
        // The first block built is the list going on from the first item: it keeps its start.
        if (row.block_start != M)
            continue;
        row.block_start = block;
        if (!row.prefixes.empty() && row.prefixes[0].kind == PrefixKind::ListItem)
            row.prefixes[0].marker_width = built_width;
    }
    for (size_t r = end; r < n; ++r)
        rows_[r].shift_lazily(diff);
    replace_rows(first, end, std::move(built.rows));
    return true;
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
    // more than the rebuild. What the change took away is kept for the list items' markers.
    const std::string taken = text_.substr(old_start, removed);
    text_.replace(old_start, removed, inserted);

    if (rebuild_list_items(old_start, old_end, diff, taken)) {
        finish_change(*change, inserted.size());
        return;
    }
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
    // A window of whole blocks may parse unlike the whole text, and so may any row outside it.
    exact_ = false;
    replace_rows(K, J, std::move(window.rows));
    finish_change(*change, inserted.size());
}

void MarkdownPreview::finish_change(const EditorChange& change, size_t inserted) {
    const size_t old_start = change.old_range.start, old_end = change.old_range.end;
    const long long diff = static_cast<long long>(inserted) -
                           static_cast<long long>(old_end > old_start ? old_end - old_start : 0);
    auto map = [&](size_t o) {
        if (o <= old_start)
            return o;
        if (o < old_end)
            return old_start + inserted;
        return static_cast<size_t>(static_cast<long long>(o) + diff);
    };
    anchor_ = map(anchor_);
    head_ = map(head_);
    synced_version_ = change.version;
    anchor_ = snap_offset(anchor_);
    head_ = snap_offset(head_);
    if (find_open_)
        research(old_start, old_end, inserted);
    if (observer_.settle)
        observer_.settle();
}

}  // namespace zephrin::markdown_preview
