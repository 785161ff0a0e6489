/*
 * Turns a text and its edits into display rows and answers which row an offset, line or row number
 * falls on. Normal mode keeps one WrappedLine per text line in lines_ and the row where each
 * starts in row_starts_; large mode leaves both empty and keeps only a sorted list of over-long
 * lines, from which rows are computed on demand. update() picks the mode by text length, and both
 * paths read the previous rope in text_ to find the replaced lines, so text_ takes the new rope
 * only after that. Collapsed ranges and spacer rows never change how a line wraps;
 * recompute_row_starts() lays them over the row counts.
 */
#include "components/input/text_wrapper.h"

#include <algorithm>
#include <tuple>

#include "base/panic.h"
#include "components/input/text_boundaries.h"

namespace zephrin::components {

namespace {

// Both branches keep equal entries in the order given, since the insertion sort swaps only on a
// strict less. Callers rely on this: of two collapsed ranges with the same start, the first one
// passed is met first.
template <typename T, typename Less>
void sort_small_or_stable(std::vector<T>& v, Less less) {
    // Insertion sort for the usual handful of entries, a stable sort beyond.
    if (v.size() <= 20) {
        for (size_t i = 1; i < v.size(); ++i) {
            for (size_t j = i; j > 0 && less(v[j], v[j - 1]); --j)
                std::swap(v[j], v[j - 1]);
        }
    } else {
        std::stable_sort(v.begin(), v.end(), less);
    }
}

}  // namespace

// Steps through the text in strides of kMaxRowBytes instead of visiting every line. A line longer
// than a stride cannot fit between two probes, so it is always hit, while many short lines are
// passed in one step.
std::vector<LongLine> long_lines_in(const Rope& rope, size_t start, size_t end) {
    std::vector<LongLine> out;
    end = std::min(end, rope.len());
    size_t p = start;
    while (p < end) {
        size_t line = rope.line_of_offset(p);
        size_t ls = rope.line_start(line);
        size_t le = rope.line_end(line);
        size_t len = le - ls;
        if (len <= kMaxRowBytes) {
            size_t next = rope.clamp_to_char_boundary(std::min(end, p + kMaxRowBytes), true);
            // Without progress the loop would never end, so a boundary that does not lie past p
            // stops the probing.
            if (next <= p)
                break;
            p = next;
        } else {
            out.push_back({line, len, 0});
            p = std::min(rope.len(), le + 1);
            if (le >= end)
                break;
        }
    }
    return out;
}

// Cuts the line into chunks of at most kMaxRowBytes and wraps each by itself. s is the start of
// the chunk, r the start of the row still open. A chunk's end always closes a row, so rows stay
// contiguous and a non-empty line yields at least one. When stopped is set, the result is
// incomplete and must be dropped.
WrappedLine TextWrapper::wrap_line(const Rope& text, size_t ls, size_t len,
                                   const std::atomic<bool>* cancelled, bool& stopped) const {
    WrappedLine w;
    w.len = len;
    if (len == 0)
        return w;
    if (len <= kMaxRowBytes && !(wrap_width_ && wrap_)) {
        // Unwrapped and short enough for one shaping call: the line is its one row.
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            stopped = true;
            return w;
        }
        w.first = {0, len};
        return w;
    }
    std::vector<ByteRange> rows;
    size_t s = 0, r = 0;
    while (true) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            stopped = true;
            return w;
        }
        size_t e = std::min(len, s + kMaxRowBytes);
        if (e < len) {
            // The cut moves back to a character boundary first, then to a grapheme boundary. With
            // 16383 letters followed by a two-byte character, the cut at 16384 becomes 16383 and
            // the character opens the next row.
            e = text.clamp_to_char_boundary(ls + e) - ls;
            if (!is_grapheme_boundary(text, ls + e))
                e = snap_to_grapheme(text, ls + e, false) - ls;
            // Moving back reached the chunk's start, so a single cluster fills the whole chunk. It
            // is taken whole, even past kMaxRowBytes, because an empty chunk would loop forever.
            if (e <= s)
                e = std::min(len, grapheme_boundary(text, ls + s, true) - ls);
        }
        if (wrap_width_ && wrap_) {
            std::string chunk = text.substr(ls + s, ls + e);
            for (size_t idx : wrap_(chunk, *wrap_width_)) {
                size_t b = s + idx;
                if (b >= len) {
                    b = len;
                } else {
                    b = text.clamp_to_char_boundary(ls + b, true) - ls;
                    if (b < len)
                        b = snap_to_grapheme(text, ls + b, true) - ls;
                }
                // Breaks at the open row's start or at the chunk's end would make an empty or
                // doubled row. For "abcdefgh" at width 3 the breaks 3 and 6 add 0..3 and 3..6, and
                // the tail 6..8 is added after the loop.
                if (r < b && b < e) {
                    rows.push_back({r, b});
                    r = b;
                }
            }
        }
        if (r < e) {
            rows.push_back({r, e});
            r = e;
        }
        if (e >= len)
            break;
        s = e;
    }
    w.first = rows.front();
    w.more.assign(rows.begin() + 1, rows.end());
    return w;
}

bool TextWrapper::update(const Rope& text, size_t start, size_t end, size_t inserted_len,
                         const std::atomic<bool>* cancelled) {
    if (text.len() > kLargeTextBytes) {
        update_large(text, start, end, inserted_len);
        return true;
    }
    // Large mode kept no wrapped lines to splice into, so the whole text is treated as inserted
    // into an empty one. large_ must be reset first, as recompute_row_starts() returns early while
    // it is set.
    if (large_) {
        large_.reset();
        text_ = Rope();
        total_rows_ = 0;
        built_ = false;
        lines_.clear();
        row_starts_.clear();
        return update_normal(text, 0, 0, text.len(), cancelled);
    }
    return update_normal(text, start, end, inserted_len, cancelled);
}

bool TextWrapper::rebuild(const Rope& text, const std::atomic<bool>* cancelled) {
    if (text.len() > kLargeTextBytes) {
        // Dropping the index makes update_large() probe the whole text rather than patch the old
        // list. text_ must stay as it is in this method: set_font() passes text_ itself as the new
        // text.
        large_.reset();
        update_large(text, 0, 0, text.len());
        return true;
    }
    large_.reset();
    lines_.clear();
    row_starts_.clear();
    total_rows_ = 0;
    return update_normal(text, 0, text_.len(), text.len(), cancelled);
}

bool TextWrapper::update_normal(const Rope& text, size_t start, size_t end, size_t inserted_len,
                                const std::atomic<bool>* cancelled) {
    size_t first_old = 0, last_old = 0, old_rows = 0;
    bool had_lines = !lines_.empty();
    if (had_lines) {
        // Old line numbers come from text_, which still holds the rope from before the edit.
        first_old = std::min(text_.line_of_offset(start), lines_.size() - 1);
        last_old = std::min(text_.line_of_offset(end), lines_.size() - 1);
        if (last_old < first_old)
            last_old = first_old;
        for (size_t l = first_old; l <= last_old; ++l)
            old_rows += lines_[l].row_count();
    }
    // Bytes before start are the same in both ropes, so this is the same line number as first_old.
    // The last new line is the one holding the end of the insertion, whose tail may be old text.
    size_t first_new = text.line_of_offset(start);
    size_t last_new = text.line_of_offset(std::min(text.len(), start + inserted_len));
    if (!had_lines) {
        first_new = 0;
        last_new = text.line_count() - 1;
    }
    std::vector<WrappedLine> fresh;
    fresh.reserve(last_new - first_new + 1);
    size_t new_rows = 0;
    bool stopped = false;
    // Each line ends at the next line feed after its start, found in the chunk holding it: no
    // lookup from the top of the rope for every line.
    std::string_view chunk;
    size_t chunk_start = 0;
    // Keeps the last chunk between calls, so consecutive lines in one chunk need no new lookup. A
    // line that runs over a chunk's end continues the search in the next one; the last line ends
    // at the text's end.
    auto line_end_from = [&](size_t at) {
        while (at < text.len()) {
            if (at < chunk_start || at >= chunk_start + chunk.size()) {
                std::tie(chunk, chunk_start) = text.chunk_at(at);
                if (at >= chunk_start + chunk.size())
                    break;
            }
            const size_t found = chunk.find('\n', at - chunk_start);
            if (found != std::string_view::npos)
                return chunk_start + found;
            at = chunk_start + chunk.size();
        }
        return text.len();
    };
    size_t ls = text.line_start(first_new);
    for (size_t l = first_new; l <= last_new; ++l) {
        if (l > first_new)
            ls = std::min(text.len(), ls + fresh.back().len + 1);
        size_t len = line_end_from(ls) - ls;
        fresh.push_back(wrap_line(text, ls, len, cancelled, stopped));
        // lines_, row_starts_ and text_ are still untouched here, because the new lines were
        // gathered in fresh.
        if (stopped)
            return false;
        new_rows += fresh.back().row_count();
        if (len > longest_line_len_) {
            longest_line_len_ = len;
            longest_line_ = l;
        }
    }
    size_t old_line_count = lines_.size();
    if (!had_lines) {
        lines_ = std::move(fresh);
    } else {
        // The lines both ranges share are overwritten in place; only a difference in line count
        // shifts the lines after them (typing within a line of a long text moves nothing).
        size_t old_n = last_old - first_old + 1;
        // Inserting two line feeds within one line gives old_n 1 and three fresh lines: one is
        // overwritten and two are inserted after it. Joining three lines into one overwrites one
        // and erases two.
        size_t shared = std::min(old_n, fresh.size());
        auto at = lines_.begin() + static_cast<ptrdiff_t>(first_old);
        std::move(fresh.begin(), fresh.begin() + static_cast<ptrdiff_t>(shared), at);
        if (old_n > shared)
            lines_.erase(at + static_cast<ptrdiff_t>(shared), at + static_cast<ptrdiff_t>(old_n));
        else if (fresh.size() > shared)
            lines_.insert(at + static_cast<ptrdiff_t>(shared),
                          std::make_move_iterator(fresh.begin() + static_cast<ptrdiff_t>(shared)),
                          std::make_move_iterator(fresh.end()));
    }
    ++revision_;
    built_ = true;
    text_ = text;
    // The shortcut below adds up plain row counts and knows nothing of hidden lines or spacers, so
    // with either present, or with no earlier rows to build on, every start is computed again.
    if (!collapsed_.empty() || !spacers_.empty() || !had_lines) {
        recompute_row_starts();
        return true;
    }
    total_rows_ = total_rows_ + new_rows - old_rows;
    // With line count and row count unchanged, starts after the edited lines still hold. If two
    // lines with 2 and 1 rows become 1 and 2, the starts 0, 2, 3 turn into 0, 1, 3, and only the
    // edited lines need a pass.
    bool same_shape = old_line_count == lines_.size() && new_rows == old_rows;
    row_starts_.resize(lines_.size());
    size_t from = first_old;
    size_t to = same_shape ? std::min(lines_.size(), first_old + (last_new - first_new) + 1)
                           : lines_.size();
    for (size_t l = from; l < to; ++l)
        row_starts_[l] = l == 0 ? 0 : row_starts_[l - 1] + lines_[l - 1].row_count();
    return true;
}

void TextWrapper::update_large(const Rope& text, size_t start, size_t end, size_t inserted_len) {
    ++revision_;
    if (!large_) {
        lines_.clear();
        row_starts_.clear();
        collapsed_.clear();
        spacers_.clear();
        large_ = LargeIndex{long_lines_in(text, 0, text.len()), 0};
    } else {
        // Only the edited lines are probed again; the long lines after them move by the number
        // of lines the edit added or removed.
        auto& v = large_->long_lines;
        // first and old_last are numbers in the old rope, new_last in the new one. Entries from lo
        // up to hi are the long lines the edit touched.
        size_t first = text_.line_of_offset(std::min(start, text_.len()));
        size_t old_last = text_.line_of_offset(std::min(end, text_.len()));
        size_t new_last = text.line_of_offset(std::min(start + inserted_len, text.len()));
        auto by_line = [](const LongLine& l, size_t x) { return l.line < x; };
        auto lo = std::lower_bound(v.begin(), v.end(), first, by_line);
        auto hi = std::lower_bound(lo, v.end(), old_last + 1, by_line);
        for (auto it = hi; it != v.end(); ++it)
            it->line = it->line + new_last - old_last;
        std::vector<LongLine> fresh =
            long_lines_in(text, text.line_start(first), text.line_end(new_last));
        auto at = v.erase(lo, hi);
        v.insert(at, fresh.begin(), fresh.end());
    }
    size_t sum = 0;
    for (auto& l : large_->long_lines) {
        // Holds the extra rows of earlier long lines only, not this line's own. A line of 40,000
        // bytes adds 39,999 / 16384 = 2 extra rows.
        l.extra_rows_before = sum;
        sum += (l.len - 1) / kMaxRowBytes;
    }
    large_->extra_rows_total = sum;
    text_ = text;
    total_rows_ = text.line_count() + sum;
    longest_line_len_ = large_->long_lines.empty() ? 0 : kMaxRowBytes;
    built_ = true;
}

void TextWrapper::set_font(gui::Font font, bool wrap, float font_size,
                           std::optional<float> wrap_width, WrapFn fn) {
    std::optional<float> width = wrap ? wrap_width : std::nullopt;
    // A WrapFn cannot be compared, so a call that differs only in fn counts as no change and the
    // stored function stays.
    if (font == font_ && font_size == font_size_ && width == wrap_width_)
        return;
    // Unwrapped rows are cut by length alone: a new font without a wrap width before or after
    // leaves every row where it was.
    const bool rows_move = width || wrap_width_;
    font_ = std::move(font);
    font_size_ = font_size;
    wrap_width_ = width;
    wrap_ = std::move(fn);
    // An unbuilt wrapper is built even when no row would move, so that an empty text gets its one
    // row.
    if (!large_ && (rows_move || !built_))
        rebuild(text_);
}

void TextWrapper::set_collapsed_ranges(std::vector<LineRange> ranges) {
    sort_small_or_stable(ranges,
                         [](const LineRange& a, const LineRange& b) { return a.start < b.start; });
    std::vector<LineRange> kept;
    for (const auto& r : ranges) {
        // Of overlapping ranges the one starting first wins: after 3..7, the range 5..6 is
        // dropped. Lookups need the kept list sorted and free of overlaps.
        if (!kept.empty() && r.start < kept.back().end)
            continue;
        kept.push_back(r);
    }
    collapsed_ = std::move(kept);
    ++revision_;
    recompute_row_starts();
}

bool TextWrapper::set_spacer_rows(std::vector<std::pair<size_t, size_t>> entries) {
    if (large_)
        return false;
    sort_small_or_stable(entries, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<size_t, size_t>> merged;
    for (const auto& e : entries) {
        // Entries for one line add up: {1,2} and {1,1} become {1,3}. Sorting, merging and dropping
        // zeros first lets the comparison below tell a real change from the same rows given in
        // another way.
        if (!merged.empty() && merged.back().first == e.first)
            merged.back().second += e.second;
        else
            merged.push_back(e);
    }
    std::erase_if(merged, [](const auto& e) { return e.second == 0; });
    if (merged == spacers_)
        return false;
    spacers_ = std::move(merged);
    recompute_row_starts();
    return true;
}

std::optional<LineRange> TextWrapper::collapsed_range_of(size_t line) const {
    auto it = std::upper_bound(collapsed_.begin(), collapsed_.end(), line,
                               [](size_t l, const LineRange& r) { return l < r.start; });
    if (it == collapsed_.begin())
        return std::nullopt;
    // Ranges are sorted and do not overlap, so the last one starting at or before the line is the
    // only candidate.
    --it;
    if (line >= it->start && line < it->end)
        return *it;
    return std::nullopt;
}

size_t TextWrapper::spacer_rows_of(size_t line) const {
    auto it = std::lower_bound(spacers_.begin(), spacers_.end(), line,
                               [](const auto& e, size_t l) { return e.first < l; });
    return it != spacers_.end() && it->first == line ? it->second : 0;
}

// Spacers above a range's first line still show; those of the lines hidden behind it count as
// none.
size_t TextWrapper::counted_spacer_rows(size_t line) const {
    auto c = collapsed_range_of(line);
    if (c && line != c->start)
        return 0;
    return spacer_rows_of(line);
}

void TextWrapper::recompute_row_starts() {
    if (large_) {
        collapsed_.clear();
        spacers_.clear();
        return;
    }
    if (!built_)
        return;
    size_t lines = lines_.size();
    for (auto& r : collapsed_)
        r.end = std::min(r.end, lines);
    // A range cut down to fewer than two lines hides nothing. The test adds to start instead of
    // subtracting, since after clipping end may be smaller than start. Dropped ranges do not come
    // back when the text grows again.
    std::erase_if(collapsed_, [](const LineRange& r) { return r.end < r.start + 2; });
    // An entry at index lines is kept: it stands for spacer rows below the last line and enters
    // only total_rows_.
    std::erase_if(spacers_, [&](const auto& e) { return e.first > lines; });
    row_starts_.resize(lines);
    size_t sum = 0;
    for (size_t i = 0; i < lines; ++i) {
        size_t spacer = counted_spacer_rows(i);
        // The start lies below the line's own spacers. A hidden line adds no rows, so its start
        // equals the row after the collapsed one.
        row_starts_[i] = sum + spacer;
        sum += spacer + line_row_count(i);
    }
    total_rows_ = sum + spacer_rows_of(lines);
}

size_t TextWrapper::line_row_count(size_t line) const {
    if (large_) {
        size_t len = text_.line_end(line) - text_.line_start(line);
        return len == 0 ? 1 : 1 + (len - 1) / kMaxRowBytes;
    }
    ZCHECK(line < lines_.size(), "display row asked for a line past the text");
    if (auto c = collapsed_range_of(line))
        return line == c->start ? 1 : 0;
    return lines_[line].row_count();
}

ByteRange TextWrapper::row_range(size_t line, size_t row) const {
    if (large_) {
        size_t ls = text_.line_start(line);
        size_t len = text_.line_end(line) - ls;
        // Row edges are multiples of kMaxRowBytes moved back to a grapheme boundary. A row's end
        // and the next row's start come from the same call, so rows meet without gap or overlap.
        auto edge = [&](size_t rel) {
            size_t at = text_.clamp_to_char_boundary(ls + std::min(len, rel));
            if (at != text_.len() && !is_grapheme_boundary(text_, at))
                at = snap_to_grapheme(text_, at, false);
            return at - ls;
        };
        return {edge(row * kMaxRowBytes), edge((row + 1) * kMaxRowBytes)};
    }
    const WrappedLine& w = lines_.at(line);
    return w.row(std::min(row, w.row_count() - 1));
}

const LongLine* TextWrapper::first_long_line_at_or_after(size_t line) const {
    const auto& v = large_->long_lines;
    auto it = std::lower_bound(v.begin(), v.end(), line,
                               [](const LongLine& l, size_t x) { return l.line < x; });
    return it == v.end() ? nullptr : &*it;
}

size_t TextWrapper::line_first_row(size_t line) const {
    if (large_) {
        const LongLine* l = first_long_line_at_or_after(line);
        return line + (l ? l->extra_rows_before : large_->extra_rows_total);
    }
    if (line >= row_starts_.size())
        return total_rows_ - spacer_rows_of(row_starts_.size());
    return row_starts_[line];
}

size_t TextWrapper::line_for_row(size_t row) const {
    if (large_) {
        size_t lo = 0, hi = text_.line_count() - 1;
        while (lo < hi) {
            // Rounds up so that lo = mid always advances; rounding down would loop once hi is lo +
            // 1.
            size_t mid = lo + (hi - lo + 1) / 2;
            if (line_first_row(mid) <= row)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }
    if (row_starts_.empty())
        return 0;
    auto it = std::upper_bound(row_starts_.begin(), row_starts_.end(), row);
    size_t line = it == row_starts_.begin() ? 0 : static_cast<size_t>(it - row_starts_.begin()) - 1;
    // The search can land on a hidden line, for instance on a spacer row right below a collapsed
    // range; the range's first line answers for it.
    if (auto c = collapsed_range_of(line))
        line = c->start;
    return line;
}

std::pair<size_t, size_t> TextWrapper::row_start(size_t row) const {
    size_t line = line_for_row(row);
    size_t first = line_first_row(line);
    size_t rows = std::max<size_t>(1, line_row_count(line));
    size_t k = row > first ? std::min(rows - 1, row - first) : 0;
    ByteRange r = row_range(line, k);
    return {text_.line_start(line) + r.start, r.end};
}

TextWrapper::RowPosition TextWrapper::row_for_offset(size_t offset) const {
    offset = std::min(offset, text_.len());
    size_t line = text_.line_of_offset(offset);
    size_t col = offset - text_.line_start(line);
    if (large_) {
        size_t rows = line_row_count(line);
        // The line's end can divide into one row too many: in a line of 32,768 bytes, column
        // 32,768 gives 2 where the last row is 1. Edges only move back, so the position may also
        // belong to the next row, which is checked below.
        size_t k = std::min(rows - 1, col / kMaxRowBytes);
        if (k + 1 < rows && col >= row_range(line, k + 1).start)
            ++k;
        ByteRange r = row_range(line, k);
        return {line_first_row(line) + k, k, col - std::min(col, r.start)};
    }
    if (line >= lines_.size())
        return {total_rows_ == 0 ? 0 : total_rows_ - 1, 0, 0};
    size_t count = line_row_count(line);
    // A hidden line's start is the row after the collapsed one, so one less is the row that shows
    // the range.
    if (count == 0)
        return {row_starts_[line] == 0 ? 0 : row_starts_[line] - 1, 0, 0};
    const WrappedLine& w = lines_[line];
    size_t k = 0;
    while (k + 1 < w.row_count() && w.row(k).end <= col)
        ++k;
    // The first line of a collapsed range counts as one row however often it wraps, so its later
    // rows all answer with the first.
    k = std::min(k, count - 1);
    return {row_starts_[line] + k, k, col - std::min(col, w.row(k).start)};
}

size_t TextWrapper::wrapped_rows_between(size_t a, size_t b) const {
    if (!built_ || large_)
        return b > a ? b - a : 0;
    b = std::min(b, lines_.size());
    if (a >= b)
        return 0;
    size_t end_row = b == lines_.size() ? total_rows_ : row_starts_[b];
    size_t rows = end_row - row_starts_[a];
    // Spacers of line a lie above its start and are already left out. Those of line b lie between
    // the two starts, hence the inclusive bound, which also takes off spacers below the last line
    // when b is the line count.
    for (size_t l = a + 1; l <= b; ++l)
        rows -= counted_spacer_rows(l);
    return rows;
}

}  // namespace zephrin::components
