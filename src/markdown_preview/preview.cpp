#include "markdown_preview/preview.h"

#include <algorithm>
#include <charconv>

namespace zephrin::markdown_preview {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && is_blank(s[a]))
        ++a;
    while (b > a && is_blank(s[b - 1]))
        --b;
    return std::string(s.substr(a, b - a));
}

bool on_boundary(std::string_view text, size_t o) {
    return o >= text.size() || (static_cast<unsigned char>(text[o]) & 0xC0) != 0x80;
}

// "\r\n" and lone "\r" as "\n": a pasted or typed line break is always the document's own.
std::string normalize_breaks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            out += '\n';
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string continuation_prefix(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        len = std::min(len, text.size() - i);
        std::string_view ch = text.substr(i, len);
        // White space (ASCII and the no-break and typographic spaces) and quote markers stay.
        bool keep = ch == " " || ch == "\t" || ch == ">" || ch == "\xC2\xA0" ||
                    (ch.size() == 3 && ch[0] == '\xE2' && ch[1] == '\x80' &&
                     static_cast<unsigned char>(ch[2]) >= 0x80 &&
                     static_cast<unsigned char>(ch[2]) <= 0x8A) ||
                    ch == "\xE3\x80\x80";
        out += keep ? std::string(ch) : std::string(" ");
        i += len;
    }
    return out;
}

MarkdownPreview::MarkdownPreview(EditorPort& editor, CodeHighlighter* highlighter,
                                 PreviewObserver observer)
    : editor_(editor), highlighter_(highlighter), observer_(std::move(observer)) {}

// ---- Document sync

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
    affinity_ = false;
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

// ---- Caret and selection

size_t MarkdownPreview::snap_offset(size_t offset) const {
    size_t o = std::min(offset, text_.size());
    while (o > 0 && !on_boundary(text_, o))
        --o;
    if (rows_.empty())
        return o;
    const MarkdownRow& r = row_ref(row_index(o));
    if (r.is(RowKindTag::TableRow)) {
        const auto& cells = r.kind.table.cells;
        const auto& pipes = r.kind.table.pipes;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (o <= cells[i].end)
                return std::max(o, cells[i].start);
            if (i < pipes.size() && o <= pipes[i])
                return cells[i].end;
        }
        return cells.empty() ? o : cells.back().end;
    }
    if (const RowPrefix* item = r.item(); item && item->first_line) {
        for (const Range& h : r.hidden)
            if (h.start <= item->start && item->start < h.end) {
                if (item->start <= o && o < h.end)
                    return o;
                break;
            }
    }
    for (const Range& h : r.hidden)
        if (h.start <= o && o < h.end)
            return h.end;
    return o;
}

void MarkdownPreview::set_selection(size_t anchor, size_t head, bool affinity) {
    size_t a = snap_offset(anchor), h = snap_offset(head);
    if (a != anchor_ || h != head_)
        editor_.start_new_undo_step();
    anchor_ = a;
    head_ = h;
    affinity_ = affinity;
    goal_x_.reset();
    goal_column_.reset();
    restart_caret();
}

Range MarkdownPreview::word_range_at(size_t offset) const {
    if (rows_.empty())
        return {0, 0};
    const MarkdownRow& row = row_ref(row_index(offset));
    const std::string_view source = std::string_view(text_).substr(row.start, row.end - row.start);
    std::optional<size_t> caret;
    if (anchor_ == head_)
        caret = anchor_;
    const VisibleText visible = row_visible_text(row, source, caret);
    const size_t d = offset_to_visible(row, visible, offset);
    const std::vector<Range> segments = word_segments(visible.text, Segments::All);
    if (segments.empty())
        return {row.start, row.start};
    Range unit = segments.back();
    for (const Range& s : segments)
        if (s.end > d) {
            unit = s;
            break;
        }
    return {visible_to_offset(row, visible, unit.start, false),
            visible_to_offset(row, visible, unit.end, true)};
}

Range MarkdownPreview::line_range_at(size_t offset) const {
    const size_t p = std::min(offset, text_.size());
    const size_t before = p == 0 ? std::string::npos : text_.rfind('\n', p - 1);
    size_t start = snap_offset(before == std::string::npos ? 0 : before + 1);
    if (!rows_.empty()) {
        const MarkdownRow& r = row_ref(row_index(start));
        for (const Range& h : r.hidden)
            if (h.start <= start && start < h.end) {
                start = h.end;
                break;
            }
        // A heading's marker is concealed rather than hidden, and is no more part of the line's
        // text: the unit starts after it.
        if (r.is(RowKindTag::Heading))
            for (const SyntaxMarker& m : r.markers)
                if (m.range.start == start) {
                    start = m.range.end;
                    break;
                }
    }
    const size_t after = text_.find('\n', p);
    const size_t end = after == std::string::npos ? text_.size() : after;
    return {start, std::max(start, end)};
}

void MarkdownPreview::restart_caret() {
    if (rows_.empty())
        return;
    if (observer_.caret_restarted)
        observer_.caret_restarted();
}

// ---- Editing

void MarkdownPreview::replace_range(size_t start, size_t end, std::string_view replacement,
                                    size_t caret) {
    start = std::min(start, text_.size());
    end = std::clamp(end, start, text_.size());
    const bool line_break =
        replacement.find('\n') != std::string_view::npos ||
        std::string_view(text_).substr(start, end - start).find('\n') != std::string_view::npos;
    const uint64_t before = editor_.version();
    if (line_break)
        editor_.start_new_undo_step();
    editor_.replace({start, end}, replacement);
    on_document_changed();
    // A read-only editor changed nothing: the caret and the composition stay as they were, so
    // nothing suggests an edit that did not happen.
    if (editor_.version() == before)
        return;
    anchor_ = head_ = snap_offset(caret);
    affinity_ = false;
    goal_x_.reset();
    goal_column_.reset();
    marked_range_.reset();
    restart_caret();
}

void MarkdownPreview::insert_text(size_t start, size_t end, std::string_view input) {
    if (rows_.empty())
        return;
    const std::string typed = normalize_breaks(input);
    size_t r0 = row_index(start), r1 = row_index(end);
    bool table = row_ref(r0).is(RowKindTag::TableRow);
    for (size_t r = r0; table && r <= r1; ++r)
        table = row_ref(r).is(RowKindTag::TableRow) || row_ref(r).is(RowKindTag::TableDelimiter);
    if (!table) {
        replace_range(start, end, typed, start + typed.size());
        return;
    }
    std::string escaped;
    for (char c : typed) {
        if (c == '\n')
            escaped += ' ';
        else if (c == '|')
            escaped += "\\|";
        else
            escaped += c;
    }
    std::string kept;
    size_t cut = start;
    for (size_t r = r0; r <= r1; ++r) {
        if (!row_ref(r).is(RowKindTag::TableRow))
            continue;
        for (const Range& cell : row_ref(r).kind.table.cells) {
            size_t a = std::clamp(cell.start, start, end), b = std::clamp(cell.end, start, end);
            if (a >= b)
                continue;
            kept += text_.substr(cut, a > cut ? a - cut : 0);
            cut = std::max(cut, b);
        }
    }
    if (cut < end)
        kept += text_.substr(cut, end - cut);
    replace_range(start, end, escaped + kept, start + escaped.size());
}

void MarkdownPreview::type_text(std::string_view input) {
    commit_text(std::nullopt, input);
}

Range MarkdownPreview::input_target(std::optional<Range> range) const {
    if (!range)
        return marked_range_ ? *marked_range_ : selection();
    const size_t a = std::min(range->start, text_.size()), b = std::min(range->end, text_.size());
    return {std::min(a, b), std::max(a, b)};
}

bool MarkdownPreview::close_fence(Range target, std::string_view input) {
    if (input != "`" || !target.empty() || marked_range_ || rows_.empty())
        return false;
    const size_t s = target.start;
    const MarkdownRow& row = row_ref(row_index(s));
    if (row.is(RowKindTag::Code) || row.is(RowKindTag::TableRow) || line_end(s) != s)
        return false;
    // The line's own text starts after its hidden quote or list markers.
    const size_t line = line_start_of(s);
    size_t content = line;
    for (const Range& h : row.hidden)
        if (h.start == line) {
            content = std::min(s, h.end);
            break;
        }
    std::string_view typed = std::string_view(text_).substr(content, s - content);
    while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t'))
        typed.remove_prefix(1);
    if (typed != "``")
        return false;
    // The closing fence stands under the opening one, inside the same quotes and indentation.
    std::string inserted = "`\n";
    inserted += continuation_prefix(std::string_view(text_).substr(line, s - 2 - line));
    inserted += "```";
    replace_range(s, target.end, inserted, s + 1);
    return true;
}

void MarkdownPreview::commit_text(std::optional<Range> range, std::string_view input) {
    const Range target = input_target(range);
    if (!close_fence(target, input))
        insert_text(target.start, target.end, input);
    // A commit ends the composition, whatever it changed.
    marked_range_.reset();
}

size_t MarkdownPreview::set_marked_text(std::string_view input, std::optional<Range> range) {
    const Range target = input_target(range);
    const uint64_t before = editor_.version();
    const std::string typed = normalize_breaks(input);
    insert_text(target.start, target.end, typed);
    if (editor_.version() == before)
        return target.start;
    // Up to where the insertion left the caret: in a table cell that is past the escapes the
    // text gained, so the marked range covers what the document now holds.
    if (!typed.empty())
        marked_range_ = Range{target.start, std::max(target.start, head_)};
    else
        marked_range_.reset();
    return target.start;
}

void MarkdownPreview::select_in_composition(size_t anchor, size_t head) {
    auto boundary = [&](size_t o) {
        o = std::min(o, text_.size());
        while (o > 0 && o < text_.size() && (static_cast<unsigned char>(text_[o]) & 0xC0) == 0x80)
            --o;
        return o;
    };
    anchor_ = boundary(anchor);
    head_ = boundary(head);
    affinity_ = false;
    goal_x_.reset();
    goal_column_.reset();
}

size_t MarkdownPreview::line_start_of(size_t offset) const {
    size_t lf = offset == 0 ? std::string::npos : text_.rfind('\n', offset - 1);
    return lf == std::string::npos ? 0 : lf + 1;
}

size_t MarkdownPreview::line_end(size_t offset) const {
    size_t lf = text_.find('\n', std::min(offset, text_.size()));
    return lf == std::string::npos ? text_.size() : lf;
}

size_t MarkdownPreview::visible_before(const MarkdownRow& row, size_t offset) const {
    VisibleText v = row_visible_text(
        row, std::string_view(text_).substr(row.start, row.end - row.start), head_);
    return offset_to_visible(row, v, offset);
}

void MarkdownPreview::delete_backward() {
    if (rows_.empty())
        return;
    Range sel = selection();
    if (!sel.empty()) {
        insert_text(sel.start, sel.end, "");
        return;
    }
    if (delete_at_cell_edge(true))
        return;
    const size_t h = head_;
    const size_t ri = row_index(h);
    const MarkdownRow& R = row_ref(ri);
    const size_t L = line_start_of(h);
    bool after_markup = std::any_of(R.hidden.begin(), R.hidden.end(),
                                    [&](const Range& r) { return r.start == L && r.end == h; });
    if (after_markup && h > L) {
        if (L == R.start) {
            for (auto it = R.prefixes.rbegin(); it != R.prefixes.rend(); ++it) {
                if (it->kind != PrefixKind::ListItem)
                    continue;
                if (!it->first_line)
                    break;
                if (it->depth == 0) {
                    replace_range(it->start, h, "", it->start);
                } else {
                    for (const RowPrefix& parent : R.prefixes)
                        if (parent.kind == PrefixKind::ListItem && parent.depth + 1 == it->depth) {
                            shift_lines(*it, static_cast<long long>(parent.column) -
                                                 static_cast<long long>(it->column));
                            break;
                        }
                }
                return;
            }
            bool quote_innermost =
                !R.prefixes.empty() && R.prefixes.back().kind == PrefixKind::Quote;
            bool prev_quoted =
                ri > 0 &&
                std::any_of(row_ref(ri - 1).prefixes.begin(), row_ref(ri - 1).prefixes.end(),
                            [](const RowPrefix& p) { return p.kind == PrefixKind::Quote; });
            if (quote_innermost && !prev_quoted) {
                size_t q = std::string_view(text_).substr(L, h - L).rfind('>');
                if (q != std::string::npos) {
                    q += L;
                    size_t e = q + 1;
                    if (e < text_.size() && (text_[e] == ' ' || text_[e] == '\t'))
                        ++e;
                    replace_range(q, e, "", q);
                    return;
                }
            }
        }
        if (L > 0)
            replace_range(L - 1, h, "", L - 1);
        return;
    }
    VisibleText v =
        row_visible_text(R, std::string_view(text_).substr(R.start, R.end - R.start), head_);
    size_t n = offset_to_visible(R, v, h);
    if (n == 0) {
        if (ri > 0)
            replace_range(row_ref(ri - 1).end, h, "", row_ref(ri - 1).end);
        return;
    }
    size_t g = prev_grapheme_boundary(v.text, n);
    size_t d = visible_to_offset(R, v, g, true);
    replace_range(d, h, "", d);
}

void MarkdownPreview::delete_forward() {
    if (rows_.empty())
        return;
    Range sel = selection();
    if (!sel.empty()) {
        insert_text(sel.start, sel.end, "");
        return;
    }
    if (delete_at_cell_edge(false))
        return;
    const size_t h = head_;
    const size_t ri = row_index(h);
    const MarkdownRow& R = row_ref(ri);
    VisibleText v =
        row_visible_text(R, std::string_view(text_).substr(R.start, R.end - R.start), head_);
    size_t n = offset_to_visible(R, v, h);
    if (n >= v.text.size()) {
        // At the row's end: the next row joins this one, its hidden lead-in going with the
        // line break.
        if (ri + 1 < rows_.size()) {
            const MarkdownRow& next = row_ref(ri + 1);
            size_t to = next.start;
            for (const Range& hr : next.hidden)
                if (hr.start == next.start)
                    to = hr.end;
            replace_range(h, std::max(to, h + 1), "", h);
        }
        return;
    }
    size_t g = next_grapheme_boundary(v.text, n);
    size_t e = visible_to_offset(R, v, g, false);
    // A line break inside the row takes the next line's hidden lead-in (a quote marker, an
    // item's indentation) with it, so the two lines join.
    if (v.text.compare(n, g - n, "\n") == 0)
        for (const Range& hr : R.hidden)
            if (hr.start == e)
                e = hr.end;
    replace_range(h, std::max(e, h), "", h);
}

bool MarkdownPreview::delete_at_cell_edge(bool backward) {
    if (rows_.empty())
        return false;
    const size_t ri = row_index(head_);
    const MarkdownRow& R = row_ref(ri);
    if (!R.is(RowKindTag::TableRow) || R.kind.table.cells.empty())
        return false;
    const auto& cells = R.kind.table.cells;
    size_t i = 0;
    while (i < cells.size() && !(cells[i].start <= head_ && head_ <= cells[i].end))
        ++i;
    if (i == cells.size())
        return false;
    if (head_ != (backward ? cells[i].start : cells[i].end))
        return false;
    if (std::any_of(cells.begin(), cells.end(), [](const Range& c) { return !c.empty(); }))
        return true;
    if (!backward || i != 0 || R.kind.table.header)
        return true;
    size_t caret = R.start > 0 ? R.start - 1 : 0;
    for (size_t k = ri; k-- > 0;) {
        if (row_ref(k).is(RowKindTag::TableDelimiter))
            continue;
        if (auto e = (row_ref(k), last_cell_end(rows_, k)))
            caret = *e;
        break;
    }
    if (R.start == 0)
        return true;
    replace_range(R.start - 1, R.end, "", caret);
    return true;
}

std::string MarkdownPreview::copy() const {
    Range sel = selection();
    return text_.substr(sel.start, sel.length());
}

std::string MarkdownPreview::cut() {
    std::string out = copy();
    Range sel = selection();
    if (!sel.empty())
        insert_text(sel.start, sel.end, "");
    return out;
}

void MarkdownPreview::paste(std::string_view clipboard) {
    Range sel = selection();
    insert_text(sel.start, sel.end, normalize_breaks(clipboard));
}

void MarkdownPreview::indent() {
    if (rows_.empty())
        return;
    const size_t ri = row_index(head_);
    const MarkdownRow& R = row_ref(ri);
    if (R.is(RowKindTag::TableRow)) {
        move_to_adjacent_cell(true);
        return;
    }
    if (const RowPrefix* item = R.item()) {
        const RowPrefix I = *item;
        for (size_t k = ri; k-- > 0;) {
            const RowPrefix* q = row_ref(k).item();
            if (!q)
                continue;
            if (q->depth == I.depth && q->column == I.column && q->first_line &&
                q->end <= I.start) {
                // By the marker and the spaces after it: a task item's content starts after
                // its box, and nesting by that much would only continue the sibling's text.
                size_t p = I.start;
                while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9')
                    ++p;
                if (p < text_.size())
                    ++p;
                size_t spaces = 0;
                while (p < text_.size() && spaces < 4 && text_[p] == ' ') {
                    ++p;
                    ++spaces;
                }
                size_t width = p - I.start;
                if (I.marker.kind != ListMarkerKind::Task)
                    width = std::min(width, I.content_column - I.column);
                shift_lines(I, static_cast<long long>(std::max<size_t>(width, 1)));
                return;
            }
        }
        return;
    }
    if (R.is(RowKindTag::Code)) {
        Range sel = selection();
        insert_text(sel.start, sel.end, "    ");
    }
}

void MarkdownPreview::outdent() {
    if (rows_.empty())
        return;
    const MarkdownRow& R = row_ref(row_index(head_));
    if (R.is(RowKindTag::TableRow)) {
        move_to_adjacent_cell(false);
        return;
    }
    if (const RowPrefix* item = R.item()) {
        const RowPrefix I = *item;
        for (const RowPrefix& parent : R.prefixes)
            if (parent.kind == PrefixKind::ListItem && parent.depth + 1 == I.depth) {
                shift_lines(
                    I, static_cast<long long>(parent.column) - static_cast<long long>(I.column));
                return;
            }
        return;
    }
    if (R.is(RowKindTag::Code)) {
        size_t S = line_start_of(head_);
        for (const Range& h : R.hidden)
            if (h.start == S)
                S = h.end;
        if (S >= text_.size() || text_[S] != ' ')
            return;
        size_t n = 0;
        while (n < 4 && S + n < text_.size() && text_[S + n] == ' ')
            ++n;
        size_t caret = std::max(S, head_ >= n ? head_ - n : 0);
        replace_range(S, S + n, "", caret);
    }
}

void MarkdownPreview::move_to_adjacent_cell(bool forward) {
    if (rows_.empty())
        return;
    const size_t ri = row_index(head_);
    const MarkdownRow& R = row_ref(ri);
    if (!R.is(RowKindTag::TableRow))
        return;
    const auto& cells = R.kind.table.cells;
    size_t i = 0;
    while (i < cells.size() && !(cells[i].start <= head_ && head_ <= cells[i].end))
        ++i;
    if (i == cells.size())
        i = 0;
    std::optional<size_t> N;
    if (forward) {
        for (size_t k = ri + 1; k < rows_.size(); ++k)
            if (!row_ref(k).is(RowKindTag::TableDelimiter)) {
                N = k;
                break;
            }
    } else {
        for (size_t k = ri; k-- > 0;)
            if (!row_ref(k).is(RowKindTag::TableDelimiter)) {
                N = k;
                break;
            }
    }
    if (forward) {
        if (i + 1 < cells.size()) {
            set_selection(cells[i + 1].end, cells[i + 1].end);
        } else if (N && row_ref(*N).is(RowKindTag::TableRow) && !row_ref(*N).kind.table.header &&
                   !row_ref(*N).kind.table.cells.empty()) {
            size_t t = row_ref(*N).kind.table.cells.front().end;
            set_selection(t, t);
        } else {
            insert_table_row(ri, 0);
        }
        return;
    }
    if (i > 0) {
        set_selection(cells[i - 1].end, cells[i - 1].end);
    } else if (!R.kind.table.header && N && row_ref(*N).is(RowKindTag::TableRow) &&
               !row_ref(*N).kind.table.cells.empty()) {
        size_t t = row_ref(*N).kind.table.cells.back().end;
        set_selection(t, t);
    }
}

void MarkdownPreview::insert_table_row(size_t r, size_t k) {
    if (r >= rows_.size() || !row_ref(r).is(RowKindTag::TableRow))
        return;
    const MarkdownRow& R = row_ref(r);
    size_t after = r;
    if (R.kind.table.header && r + 1 < rows_.size() &&
        row_ref(r + 1).is(RowKindTag::TableDelimiter))
        after = r + 1;
    const size_t P = row_ref(after).end;
    const size_t columns = R.kind.table.columns ? R.kind.table.columns->size() : 1;
    std::string inserted = "\n";
    inserted += continuation_prefix(
        std::string_view(text_).substr(R.start, R.kind.table.content_start - R.start));
    inserted += "|";
    size_t caret = P;
    for (size_t c = 0; c < columns; ++c) {
        if (c == k)
            caret = P + inserted.size() + 1;
        inserted += "  |";
    }
    replace_range(P, P, inserted, caret);
}

void MarkdownPreview::shift_lines(const RowPrefix& item, long long delta) {
    if (delta == 0 || item.start > text_.size())
        return;
    const size_t from = line_start_of(item.start);
    const size_t to = std::clamp(item.end, from, text_.size());
    std::string rebuilt;
    long long total = 0;
    std::optional<long long> caret_delta;
    size_t pos = from;
    while (true) {
        const size_t e = std::min(line_end(pos), to);
        std::string_view line = std::string_view(text_).substr(pos, e - pos);
        // x: the byte at the item's column on this line, or the line's end.
        size_t x = 0, chars = 0;
        while (x < line.size() && chars < item.column) {
            ++x;
            while (x < line.size() && (static_cast<unsigned char>(line[x]) & 0xC0) == 0x80)
                ++x;
            ++chars;
        }
        const size_t xa = pos + x;
        std::string out(line);
        long long change = 0, local = 0;
        if (delta > 0) {
            bool blank = std::all_of(line.begin(), line.end(), is_blank);
            if (!blank && x < line.size()) {
                out.insert(x, static_cast<size_t>(delta), ' ');
                change = delta;
                if (head_ >= xa)
                    local = delta;
            }
        } else {
            size_t spaces = 0;
            while (spaces < x && line[x - 1 - spaces] == ' ')
                ++spaces;
            const size_t remove = std::min(static_cast<size_t>(-delta), spaces);
            out.erase(x - remove, remove);
            change = -static_cast<long long>(remove);
            const size_t gone = xa - remove;
            if (head_ >= xa)
                local = change;
            else if (head_ > gone)
                local = static_cast<long long>(gone) - static_cast<long long>(head_);
        }
        if (!caret_delta && head_ >= pos && head_ <= e)
            caret_delta = total + local;
        rebuilt += out;
        total += change;
        if (e >= to)
            break;
        rebuilt += '\n';
        pos = e + 1;
    }
    long long moved = head_ < from ? 0 : caret_delta ? *caret_delta : total;
    replace_range(
        from, to, rebuilt,
        static_cast<size_t>(std::max<long long>(0, static_cast<long long>(head_) + moved)));
}

void MarkdownPreview::newline() {
    if (rows_.empty())
        return;
    Range sel = selection();
    const size_t a = sel.start, b = sel.end;
    const size_t ri = row_index(a);
    const MarkdownRow& R = row_ref(ri);
    if (R.is(RowKindTag::TableRow)) {
        size_t k = 0;
        const auto& cells = R.kind.table.cells;
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].start <= head_ && head_ <= cells[i].end) {
                k = i;
                break;
            }
        insert_table_row(ri, k);
        return;
    }
    const size_t L = line_start_of(a);
    size_t C = L;
    for (const Range& h : R.hidden)
        if (h.start == L)
            C = h.end;
    const size_t E = line_end(a);
    const RowPrefix* item = R.item();
    if (item && !(item->first_line && L == R.start))
        item = nullptr;
    if (L < C && a == b && (R.is(RowKindTag::Line) || R.is(RowKindTag::Text))) {
        std::string content = trim(std::string_view(text_).substr(C, E - C));
        if (content.empty() ||
            (item && (content == "[ ]" || content == "[x]" || content == "[X]"))) {
            if (!item || item->depth == 0) {
                replace_range(L, E, "\n", L + 1);
            } else {
                const RowPrefix I = *item;
                for (const RowPrefix& parent : R.prefixes)
                    if (parent.kind == PrefixKind::ListItem && parent.depth + 1 == I.depth) {
                        shift_lines(I, static_cast<long long>(parent.column) -
                                           static_cast<long long>(I.column));
                        break;
                    }
            }
            return;
        }
    }
    std::string P = text_.substr(L, C - L);
    if (item) {
        for (const char* box : {"[x]", "[X]"})
            for (size_t at = P.find(box); at != std::string::npos; at = P.find(box, at + 3))
                P.replace(at, 3, "[ ]");
        size_t end = P.find_last_of("0123456789");
        if (end != std::string::npos) {
            size_t begin = end;
            while (begin > 0 && P[begin - 1] >= '0' && P[begin - 1] <= '9')
                --begin;
            uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(P.data() + begin, P.data() + end + 1, value);
            (void)ptr;
            if (ec == std::errc() && value != UINT64_MAX)
                P.replace(begin, end + 1 - begin, std::to_string(value + 1));
        }
    }
    if (R.is(RowKindTag::Code)) {
        size_t w = C;
        while (w < E && (text_[w] == ' ' || text_[w] == '\t'))
            ++w;
        P += text_.substr(C, w - C);
    }
    std::string inserted = "\n" + P;
    replace_range(a, b, inserted, a + inserted.size());
}

void MarkdownPreview::toggle_task(size_t offset) {
    const size_t keep_anchor = anchor_;
    const uint64_t before = editor_.version();
    const bool ticked = offset < text_.size() && (text_[offset] == 'x' || text_[offset] == 'X');
    replace_range(offset, std::min(offset + 1, text_.size()), ticked ? " " : "x", head_);
    if (editor_.version() != before)
        anchor_ = snap_offset(keep_anchor);
}

void MarkdownPreview::undo_redo(bool redo) {
    if (redo)
        editor_.redo();
    else
        editor_.undo();
    on_document_changed();
    anchor_ = head_ = snap_offset(editor_.head());
    marked_range_.reset();
    restart_caret();
}

// ---- Movement

size_t MarkdownPreview::char_target(size_t offset, bool forward) const {
    if (rows_.empty())
        return offset;
    const size_t ri = row_index(offset);
    const MarkdownRow& R = row_ref(ri);
    VisibleText v =
        row_visible_text(R, std::string_view(text_).substr(R.start, R.end - R.start), offset);
    size_t n = offset_to_visible(R, v, offset);
    size_t target = offset;
    if (!forward) {
        // Just after a list item's hidden marker, a step back goes into the marker, where the
        // caret may stand (and shows the marker's source).
        const RowPrefix* item = nullptr;
        for (auto it = R.prefixes.rbegin(); it != R.prefixes.rend(); ++it)
            if (it->kind != PrefixKind::Quote) {
                item = &*it;
                break;
            }
        if (item && item->kind == PrefixKind::ListItem && item->first_line)
            for (const Range& h : R.hidden)
                if (h.start <= item->start && item->start < h.end) {
                    if (offset == h.end && offset > 0)
                        return snap_offset(prev_grapheme_boundary(text_, offset));
                    break;
                }
    }
    // A table's delimiter row shows nothing to stand in: steps across rows pass over it.
    auto neighbour = [&](size_t from, bool later) -> std::optional<size_t> {
        size_t k = from;
        while (later ? k + 1 < rows_.size() : k > 0) {
            k = later ? k + 1 : k - 1;
            if (!rows_[k].is(RowKindTag::TableDelimiter))
                return k;
        }
        return std::nullopt;
    };
    if (forward) {
        if (n < v.text.size()) {
            target = visible_to_offset(R, v, next_grapheme_boundary(v.text, n), false);
            if (target <= offset)
                target = snap_offset(next_grapheme_boundary(text_, offset));
        } else if (auto k = neighbour(ri, true)) {
            const MarkdownRow& next = row_ref(*k);
            VisibleText nv = row_visible_text(
                next, std::string_view(text_).substr(next.start, next.end - next.start),
                std::nullopt);
            target = visible_to_offset(next, nv, 0, true);
        }
    } else {
        if (n > 0) {
            target = visible_to_offset(R, v, prev_grapheme_boundary(v.text, n), true);
            if (target >= offset)
                target = snap_offset(prev_grapheme_boundary(text_, offset));
        } else if (auto k = neighbour(ri, false)) {
            target = row_ref(*k).end;
        }
    }
    return snap_offset(target);
}

void MarkdownPreview::move_horizontally(bool forward, bool extend) {
    if (rows_.empty())
        return;
    Range sel = selection();
    if (!extend && !sel.empty()) {
        size_t t = forward ? sel.end : sel.start;
        set_selection(t, t);
        return;
    }
    size_t target = char_target(head_, forward);
    set_selection(extend ? anchor_ : target, target);
}

size_t MarkdownPreview::word_target(bool forward) const {
    if (rows_.empty())
        return head_;
    const MarkdownRow& R = row_ref(row_index(head_));
    // Words are found in the row as it reads with all its markup hidden, so the markup around
    // a word is passed (forward) or kept after the caret (backward) as one with the word.
    VisibleText v =
        row_visible_text(R, std::string_view(text_).substr(R.start, R.end - R.start), std::nullopt);
    const size_t d = offset_to_visible(R, v, head_);
    if (forward ? d >= v.text.size() : d == 0)
        return char_target(head_, forward);
    const std::vector<Range> words = word_segments(v.text);
    size_t e = forward ? v.text.size() : 0;
    if (forward) {
        for (const Range& w : words)
            if (w.end > d) {
                e = w.end;
                break;
            }
    } else {
        for (const Range& w : words)
            if (w.start < d)
                e = w.start;
    }
    // Forward, the markup closing the word is passed; backward, the markup opening it stays
    // after the caret.
    return snap_offset(visible_to_offset(R, v, e, forward));
}

void MarkdownPreview::move_by_word(bool forward, bool extend) {
    if (rows_.empty())
        return;
    size_t target = word_target(forward);
    set_selection(extend ? anchor_ : target, target);
}

void MarkdownPreview::move_by_page(bool down, bool extend, float viewport_height,
                                   float line_height) {
    if (rows_.empty())
        return;
    long steps = 1;
    if (line_height > 0 && viewport_height > 0)
        steps = std::max(static_cast<long>(viewport_height / line_height) - 2, 1L);
    Range sel = selection();
    if (!extend && !sel.empty()) {
        size_t from = down ? sel.end : sel.start;
        set_selection(from, from);
    }
    move_vertically(down ? steps : -steps, extend);
}

void MarkdownPreview::delete_to(size_t target) {
    if (rows_.empty())
        return;
    Range sel = selection();
    if (!sel.empty()) {
        insert_text(sel.start, sel.end, "");
        return;
    }
    const MarkdownRow& R = row_ref(row_index(head_));
    if (R.is(RowKindTag::TableRow)) {
        for (const Range& cell : R.kind.table.cells)
            if (cell.start <= head_ && head_ <= cell.end) {
                target = std::clamp(target, cell.start, cell.end);
                break;
            }
    }
    const size_t a = std::min(head_, target), b = std::max(head_, target);
    if (a < b)
        replace_range(a, b, "", a);
}

void MarkdownPreview::delete_by_word(bool forward) {
    if (rows_.empty())
        return;
    size_t target = word_target(forward);
    if (target != head_ || !selection().empty())
        delete_to(target);
}

void MarkdownPreview::delete_to_line_edge(bool end) {
    if (rows_.empty())
        return;
    size_t target = line_edge_target(end);
    if (target != head_ || !selection().empty())
        delete_to(target);
    else if (end)
        delete_forward();
    else
        delete_backward();
}

size_t MarkdownPreview::column_target(size_t r, size_t column) const {
    const MarkdownRow& T = row_ref(r);
    VisibleText v =
        row_visible_text(T, std::string_view(text_).substr(T.start, T.end - T.start), std::nullopt);
    size_t index = std::min(column, v.text.size());
    while (index > 0 && !on_boundary(v.text, index))
        --index;
    return visible_to_offset(T, v, index, true);
}

std::optional<CaretPlace> MarkdownPreview::visual_step(CaretPlace from, int direction,
                                                       float goal) const {
    if (!geometry_)
        return std::nullopt;
    const size_t r = row_index(from.offset);
    auto here = geometry_->locate(r, from.offset, from.affinity);
    if (!here)
        return std::nullopt;
    // The next visual line of the same cell; a table row's other cells lie beside it, not
    // above or below.
    const long j = static_cast<long>(here->line) + direction;
    if (j >= 0 && j < static_cast<long>(geometry_->line_count(r)) &&
        geometry_->line_cell(r, static_cast<size_t>(j)) == here->cell)
        return geometry_->offset_at(r, static_cast<size_t>(j), goal);
    long q = static_cast<long>(r);
    do
        q += direction;
    while (q >= 0 && q < static_cast<long>(rows_.size()) &&
           rows_[static_cast<size_t>(q)].is(RowKindTag::TableDelimiter));
    if (q < 0)
        return CaretPlace{0, false};
    if (q >= static_cast<long>(rows_.size()))
        return CaretPlace{text_.size(), false};
    auto line = geometry_->edge_line(static_cast<size_t>(q), goal, direction < 0);
    if (!line)
        return std::nullopt;
    return geometry_->offset_at(static_cast<size_t>(q), *line, goal);
}

void MarkdownPreview::move_vertically(long delta, bool extend) {
    if (rows_.empty())
        return;
    // Up and Down with a selection only collapse it to the end in their direction.
    if (Range sel = selection(); !extend && !sel.empty() && (delta == 1 || delta == -1)) {
        size_t t = delta < 0 ? sel.start : sel.end;
        set_selection(t, t);
        return;
    }
    const int direction = delta < 0 ? -1 : 1;
    CaretPlace head{head_, affinity_};
    std::optional<float> goal = goal_x_;
    std::optional<size_t> column = goal_column_;
    for (long step = 0; step < std::abs(delta); ++step) {
        // Over the visual lines of rows as they are drawn, keeping the x the moves began at.
        if (geometry_) {
            if (!goal)
                if (auto here =
                        geometry_->locate(row_index(head.offset), head.offset, head.affinity))
                    goal = here->x;
            if (goal)
                if (auto next = visual_step(head, direction, *goal)) {
                    head = {snap_offset(next->offset), next->affinity};
                    continue;
                }
        }
        // Rows that cannot be laid out: a row at a time, at the same count of shown bytes,
        // passing over a table's delimiter row.
        const size_t ri = row_index(head.offset);
        if (!column)
            column = visible_before(row_ref(ri), head.offset);
        long target_row = static_cast<long>(ri);
        do
            target_row += direction;
        while (target_row >= 0 && target_row < static_cast<long>(rows_.size()) &&
               rows_[static_cast<size_t>(target_row)].is(RowKindTag::TableDelimiter));
        if (target_row < 0) {
            head = {0, false};
            break;
        }
        if (target_row >= static_cast<long>(rows_.size())) {
            head = {text_.size(), false};
            break;
        }
        head = {snap_offset(column_target(static_cast<size_t>(target_row), *column)), false};
    }
    head.offset = snap_offset(head.offset);
    editor_.start_new_undo_step();
    set_selection(extend ? anchor_ : head.offset, head.offset, head.affinity);
    goal_x_ = goal;
    goal_column_ = column;
}

size_t MarkdownPreview::line_edge_target(bool end) const {
    if (rows_.empty())
        return head_;
    const size_t r = row_index(head_);
    const MarkdownRow& R = row_ref(r);
    // Home and End work on the visual line the caret is drawn on, where the row was drawn.
    if (geometry_)
        if (auto here = geometry_->locate(r, head_, affinity_))
            if (auto span = geometry_->line_span(r, here->line)) {
                size_t target = end ? span->end : span->start;
                if (!end)
                    for (const Range& h : R.hidden)
                        if (h.start == target)
                            target = h.end;
                return snap_offset(target);
            }
    size_t target;
    if (end) {
        target = line_end(head_);
    } else {
        target = line_start_of(head_);
        for (const Range& h : R.hidden)
            if (h.start == target)
                target = h.end;
    }
    return snap_offset(target);
}

void MarkdownPreview::move_to_line_edge(bool end, bool extend) {
    if (rows_.empty())
        return;
    size_t target = line_edge_target(end);
    // The end of a wrapped line is also where the next one starts: the caret keeps to the end
    // of this one.
    bool affinity = false;
    if (end && geometry_) {
        const size_t r = row_index(head_);
        if (auto here = geometry_->locate(r, head_, affinity_);
            here && here->line + 1 < geometry_->line_count(r) &&
            geometry_->line_cell(r, here->line + 1) == here->cell)
            affinity = true;
    }
    set_selection(extend ? anchor_ : target, target, affinity);
}

void MarkdownPreview::move_to_document_edge(bool end, bool extend) {
    size_t target = snap_offset(end ? text_.size() : 0);
    set_selection(extend ? anchor_ : target, target);
}

void MarkdownPreview::select_all() {
    set_selection(0, text_.size());
}

// ---- Find

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive (ASCII) matches of `needle` (lower-cased) in [from, to) of `text`.
void find_all(std::string_view text, std::string_view needle, size_t from, size_t to,
              std::vector<Range>& out) {
    if (needle.empty() || to > text.size() || to < from + needle.size())
        return;
    auto eq = [](char a, char b) { return ascii_lower(a) == b; };
    auto begin = text.begin() + static_cast<long>(from);
    auto end = text.begin() + static_cast<long>(to);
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
    std::string needle(query_.size(), '\0');
    std::transform(query_.begin(), query_.end(), needle.begin(), ascii_lower);
    find_all(text_, needle, 0, text_.size(), matches_);
    Range sel = selection();
    for (size_t i = 0; i < matches_.size(); ++i)
        if (matches_[i] == sel)
            current_match_ = i;
}

void MarkdownPreview::research(size_t old_start, size_t old_end, size_t inserted) {
    // Matches away from the change only move; around it the new text is searched again. The
    // quiet-time rebuild searches the whole text once more.
    if (query_.empty())
        return;
    std::string needle(query_.size(), '\0');
    std::transform(query_.begin(), query_.end(), needle.begin(), ascii_lower);
    const long long diff = static_cast<long long>(inserted) -
                           static_cast<long long>(old_end > old_start ? old_end - old_start : 0);
    const size_t reach = needle.size();
    std::vector<Range> out;
    size_t i = 0;
    for (; i < matches_.size() && matches_[i].end <= old_start; ++i)
        out.push_back(matches_[i]);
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
    std::optional<Range> was;
    if (current_match_ && *current_match_ < matches_.size())
        was = matches_[*current_match_];
    search(query);
    if (was && selection() == *was && find_open_ && matches_.empty())
        set_selection(was->start, was->start);
    if (!find_open_ || matches_.empty())
        return;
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
