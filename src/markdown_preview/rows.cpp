// The rows' shared helpers: a row's offsets moved by an edit, the rows built for a text, and the
// maps between offsets, lines and what a row shows.

#include "markdown_preview/rows.h"

#include <malloc.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>

#include "base/lowercase.h"
#include "components/text/format/markdown.h"
#include "markdown_preview/row_builder.h"

namespace zephrin::markdown_preview {

namespace text = components::text;
using text::MdNode;

// Compares the row's own fields first and the columns last. Rows of one build share their columns,
// so equal pointers settle it without reading the words; two builds of the same table have
// separate vectors, which are then compared by content. Two rows without columns are equal in that
// respect, while one with and one without are not.
bool operator==(const TableRowData& a, const TableRowData& b) {
    if (a.cells != b.cells || a.pipes != b.pipes || a.content_start != b.content_start ||
        a.header != b.header || a.last != b.last)
        return false;
    if (a.columns == b.columns)
        return true;
    if (!a.columns || !b.columns)
        return false;
    return *a.columns == *b.columns;
}

uint32_t RowRange::narrow(size_t offset) {
    // Checked before the cast, which would otherwise wrap: 4294967295 still fits, but 4294967296
    // would turn into 0.
    ZCHECK(offset <= UINT32_MAX, "a row's offset is past 4 GiB");
    return static_cast<uint32_t>(offset);
}

std::ostream& operator<<(std::ostream& out, const RowString& s) {
    return out << s.view();
}

// Searches from the back, as the innermost container stands last: for a quote, an item and a quote
// inside that item, it returns the item in the middle. The pointer leads into `prefixes`, so it
// holds only until that vector changes; it is null for a row outside any list.
const RowPrefix* MarkdownRow::item() const {
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it)
        if (it->kind == PrefixKind::ListItem)
            return &*it;
    return nullptr;
}

void MarkdownRow::shift(long long diff) {
    settle();
    shift_lazily(diff);
    settle();
}

// Moves the offsets kept in the row's parts and leaves `start`, `end` and `block_start` alone. A
// new field that holds an offset in the document has to be moved here too, or it keeps pointing at
// the place from before the edit.
void MarkdownRow::shift_inside(long long diff) {
    // The sum is made in signed numbers because an edit may shorten the text: 120 moved by -20
    // gives 100.
    auto s = [diff](size_t& v) { v = static_cast<size_t>(static_cast<long long>(v) + diff); };
    auto r = [&](Range& range) {
        s(range.start);
        s(range.end);
    };
    // A `RowRange` is widened to a `Range`, moved, and stored back, so the same `r` serves both
    // kinds.
    auto narrow = [&](RowRange& range) {
        Range wide = range;
        r(wide);
        range = wide;
    };
    for (RowPrefix& p : prefixes) {
        if (p.kind != PrefixKind::ListItem)
            continue;
        s(p.start);
        s(p.end);
        // Only a task's marker has its offset moved, as that is the place of its check character.
        if (p.marker.kind == ListMarkerKind::Task)
            s(p.marker.offset);
    }
    for (Range& h : hidden)
        r(h);
    for (SyntaxMarker& m : markers) {
        narrow(m.range);
        narrow(m.owner);
    }
    for (InlineSpan& span : spans)
        narrow(span.range);
    for (RowLink& l : links)
        r(l.range);
    for (CodeHighlight& c : highlights)
        r(c.range);
    if (kind.tag == RowKindTag::TableRow) {
        for (Range& c : kind.table.cells)
            r(c);
        for (size_t& p : kind.table.pipes)
            s(p);
        s(kind.table.content_start);
    }
}

void return_freed_memory(size_t bytes) {
    // `malloc_trim` goes through the heap to hand free pages back to the system, which is worth
    // its cost only after a large release.
    if (bytes >= kReturnFreedAbove)
        ::malloc_trim(0);
}

BuildResult markdown_build_rows(std::string_view text, size_t base, std::string_view suffix,
                                CodeHighlighter* highlighter) {
    // The text is parsed where it stands unless a suffix has to follow it: a copy of a whole
    // document would add one more of it to the build's peak.
    std::string joined;
    std::string_view buffer = text;
    // The blank line ends the text's last paragraph, so the suffix cannot run on from it. `joined`
    // has to outlive the builder and the parse, which both work on a view of it.
    if (!suffix.empty()) {
        joined.reserve(text.size() + 2 + suffix.size());
        joined += text;
        joined += "\n\n";
        joined += suffix;
        buffer = joined;
    }
    // The second argument is the text's length without the suffix, marking where the lines added
    // for the parse begin.
    row_build::RowBuilder builder(buffer, text.size(), base, highlighter);
    text::MarkdownOptions options;
    options.single_tilde = true;
    options.definitions = true;
    options.exact_positions = true;
    // Front matter can stand only at the very start of a document, so a piece built from further
    // down must not have its opening `---` read as one.
    options.front_matter = base == 0;
    BuildResult built;
    // The rows are built while the parser's tree still stands, so that they are not scattered
    // among its freed blocks, whose pages a long text then gets back whole.
    text::parse_markdown_then(buffer, options, [&](Result<MdNode>& tree) {
        // A failed parse still goes through `finish`, with no nodes, so the caller gets a result
        // either way.
        if (!tree) {
            built = builder.finish({});
            return;
        }
        // Definitions are gathered from the whole tree before the first block is built, so a block
        // can use one that stands after it or in the suffix.
        builder.collect_definitions(*tree);
        for (const MdNode& n : tree->children)
            builder.block(n);
        built = builder.finish(tree->children);
    });
    return built;
}

namespace {

// Whether a list under `node` holds items starting at both offsets.
bool one_list_holds(const MdNode& node, size_t first, size_t next) {
    // The first list found to hold either item decides: it must hold both, or they are not
    // siblings. A list holding neither is passed through, and the search goes on only into
    // children that contain `first`, which is how it reaches nested lists.
    if (node.kind == text::MdKind::List) {
        bool a = false, b = false;
        for (const MdNode& item : node.children)
            if (item.position) {
                a = a || item.position->start == first;
                b = b || item.position->start == next;
            }
        if (a || b)
            return a && b;
    }
    for (const MdNode& c : node.children)
        if (c.position && c.position->start <= first && first < c.position->end &&
            one_list_holds(c, first, next))
            return true;
    return false;
}

}  // namespace

std::optional<std::vector<MarkdownRow>> markdown_build_item_rows(std::string_view skeleton,
                                                                 std::string_view text, size_t base,
                                                                 size_t first, size_t next,
                                                                 std::string_view suffix,
                                                                 CodeHighlighter* highlighter) {
    // Requires `base` <= `first` <= `next` <= `base` plus the text's size. The order of the tests
    // matters: by the time `next - base` is computed it can no longer wrap below zero.
    if (first < base || next < first || next - base > text.size())
        return std::nullopt;
    // The text follows the skeleton directly, so an offset in the document becomes `offset - base
    // + lead` in the buffer. The builder works with a base of 0, and the rows are moved to their
    // real place at the end.
    std::string buffer(skeleton);
    buffer += text;
    const size_t limit = buffer.size();
    if (!suffix.empty()) {
        buffer += "\n\n";
        buffer += suffix;
    }
    const size_t lead = skeleton.size();
    row_build::RowBuilder builder(buffer, limit, 0, highlighter);
    text::MarkdownOptions options;
    options.single_tilde = true;
    options.definitions = true;
    options.exact_positions = true;
    auto tree = text::parse_markdown(buffer, options);
    // If the two items no longer stand in one list, rows built from this piece alone would not be
    // reliable, so none are returned.
    if (!tree || !one_list_holds(*tree, first - base + lead, next - base + lead))
        return std::nullopt;
    builder.collect_definitions(*tree);
    for (const MdNode& n : tree->children)
        builder.block(n);
    std::vector<MarkdownRow> rows = builder.finish(tree->children).rows;
    // The later item's line starts where `next`'s line does.
    size_t next_line = next - base;
    // Steps back over the later item's indentation: for `- a\n  - b` with `next - base` at 6, it
    // stops at 4, just after the line break.
    while (next_line > 0 && text[next_line - 1] != '\n')
        --next_line;
    std::vector<MarkdownRow> out;
    // Signed, as the skeleton may be longer than `base`. With a lead of 10 and a base of 500, a
    // row at 14 in the buffer moves by 490 to 504.
    const long long shift = static_cast<long long>(base) - static_cast<long long>(lead);
    for (MarkdownRow& row : rows)
        if (row.start >= lead && row.start < lead + next_line) {
            // Rows of the skeleton and those from the later item's line on are left out, so only
            // rows new to the caller are moved and returned.
            row.shift(shift);
            out.push_back(std::move(row));
        }
    return out;
}

// Finds the last row that starts at or before the offset; the rows must be sorted by start. With
// starts 0, 10 and 20, offset 15 gives 1, 10 gives 1 and 25 gives 2. An offset before the first
// row gives 0, and so does an empty vector, so the caller has to know that there are rows.
size_t row_at(const std::vector<MarkdownRow>& rows, size_t offset) {
    auto it = std::upper_bound(rows.begin(), rows.end(), offset,
                               [](size_t o, const MarkdownRow& r) { return o < r.start; });
    return it == rows.begin() ? 0 : static_cast<size_t>(it - rows.begin()) - 1;
}

VisibleText row_visible_text(const MarkdownRow& row, std::string_view source,
                             std::optional<size_t> caret) {
    std::vector<Range> hidden = row.hidden;
    const RowPrefix* item = nullptr;
    for (auto it = row.prefixes.rbegin(); it != row.prefixes.rend(); ++it)
        if (it->kind == PrefixKind::ListItem) {
            item = &*it;
            break;
        }
    if (caret && item && item->first_line) {
        auto holder = std::find_if(hidden.begin(), hidden.end(), [&](const Range& h) {
            return h.start <= item->start && item->start < h.end;
        });
        // A caret in the marker brings the marker back: the hidden range that covers it is cut
        // short at the item's start, while indentation or quote signs before it stay hidden. For
        // `- abc` with [0, 2) hidden, a caret at 1 shows the `- `, but a caret at 2 stands in the
        // text and leaves it hidden.
        if (holder != hidden.end() && *caret >= item->start && *caret < holder->end)
            for (Range& h : hidden)
                if (h.start <= item->start && item->start < h.end)
                    h.end = item->start;
    }
    std::vector<Range> cut;
    for (const Range& h : hidden)
        if (!h.empty())
            cut.push_back({h.start - row.start, h.end - row.start});
    for (const SyntaxMarker& m : row.markers) {
        // Both ends of the owner count: for `**bold**` at 10 to 18, a caret at 10 or at 18 shows
        // the asterisks, and one at 19 hides them.
        if (caret && m.owner.start <= *caret && *caret <= m.owner.end)
            continue;
        if (!m.range.empty())
            cut.push_back({m.range.start - row.start, m.range.end - row.start});
    }
    std::stable_sort(cut.begin(), cut.end(),
                     [](const Range& a, const Range& b) { return a.start < b.start; });
    VisibleText out;
    // Merges ranges that overlap or touch: [0, 2), [2, 4) and [3, 6) become [0, 6). The two offset
    // mappings below walk `removed` in order and stop early, so it must stay sorted and without
    // overlaps.
    for (const Range& r : cut) {
        if (!out.removed.empty() && r.start <= out.removed.back().end)
            out.removed.back().end = std::max(out.removed.back().end, r.end);
        else
            out.removed.push_back(r);
    }
    size_t pos = 0;
    for (const Range& r : out.removed) {
        size_t a = std::min(r.start, source.size()), b = std::min(r.end, source.size());
        if (a > pos)
            out.text.append(source.substr(pos, a - pos));
        pos = std::max(pos, b);
    }
    if (pos < source.size())
        out.text.append(source.substr(pos));
    return out;
}

size_t visible_to_offset(const MarkdownRow& row, const VisibleText& visible, size_t index,
                         Affinity side) {
    const bool after = side == Affinity::Downstream;
    size_t offset = index;
    // `offset - index` is what has been removed so far. For `a**b**c`, shown as `abc` with [1, 3)
    // and [4, 6) removed, index 1 stands on the edge of the first range: downstream it becomes 3,
    // just before the `b`, otherwise it stays 1, just after the `a`.
    for (const Range& r : visible.removed) {
        // Visible bytes before this removed range.
        size_t before = r.start - (offset - index);
        if (before < index || (after && before == index))
            offset += r.length();
        else
            break;
    }
    return row.start + offset;
}

// The way back from `visible_to_offset`. In `a**b**c` offset 5 lies inside the second removed
// range and maps to 2, the place where that range was taken out. Offsets before the row give 0,
// and those past its end give the visible text's size.
size_t offset_to_visible(const MarkdownRow& row, const VisibleText& visible, size_t offset) {
    size_t rel = offset > row.start ? offset - row.start : 0;
    size_t removed = 0;
    for (const Range& r : visible.removed) {
        if (r.start >= rel)
            break;
        removed += std::min(rel, r.end) - r.start;
    }
    return std::min(rel - removed, visible.text.size());
}

namespace {

// The UTF-16 text and the byte offset of each of its code units.
struct Utf16 {
    std::u16string units;
    std::vector<size_t> byte_of;  // one per unit, plus the end
};

Utf16 to_utf16(std::string_view s) {
    Utf16 out;
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(s.size());
    while (i < n) {
        int32_t start = i;
        UChar32 cp;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, cp);
        // A malformed sequence becomes the replacement character but keeps its own byte offset, so
        // the later text still maps correctly.
        if (cp < 0)
            cp = 0xFFFD;
        // A character past U+FFFF takes two units, both mapped to its first byte: an `a` followed
        // by a four-byte emoji has the offsets 0, 1, 1 and, for the end, 5.
        if (cp > 0xFFFF) {
            out.units.push_back(static_cast<char16_t>(U16_LEAD(cp)));
            out.byte_of.push_back(static_cast<size_t>(start));
            out.units.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
            out.byte_of.push_back(static_cast<size_t>(start));
        } else {
            out.units.push_back(static_cast<char16_t>(cp));
            out.byte_of.push_back(static_cast<size_t>(start));
        }
    }
    out.byte_of.push_back(s.size());
    return out;
}

// Grapheme boundaries are asked within a line or a row: a window of the text around the offset
// keeps the cost bounded on long lines.
std::pair<size_t, size_t> window_of(std::string_view text, size_t offset) {
    size_t a = offset > 256 ? offset - 256 : 0;
    size_t b = std::min(text.size(), offset + 256);
    // Both edges move outwards to a character's start, since half a character at an edge would
    // decode as a replacement character.
    while (a > 0 && (static_cast<unsigned char>(text[a]) & 0xC0) == 0x80)
        --a;
    while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80)
        ++b;
    return {a, b};
}

// The nearest grapheme boundary after or before `offset`, which lies short of the text's end
// that way, found in a window around it; without the break iterator, the next or previous
// character's start.
size_t nearest_grapheme_boundary(std::string_view text, size_t offset, Direction way) {
    const bool forward = way == Direction::Forward;
    auto [a, b] = window_of(text, offset);
    Utf16 u = to_utf16(text.substr(a, b - a));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        size_t n = forward ? offset + 1 : offset - 1;
        while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n = forward ? n + 1 : n - 1;
        return n;
    }
    // This constructor refers to the units without copying them, so `u` has to live as long as the
    // iterator reads `us`.
    icu::UnicodeString us(false, reinterpret_cast<const UChar*>(u.units.data()),
                          static_cast<int32_t>(u.units.size()));
    it->setText(us);
    // Finds the first unit at or after the offset, which for a surrogate pair is its leading half.
    // The iterator then looks strictly beyond that unit, so the result is not the offset it was
    // asked about.
    size_t unit = static_cast<size_t>(
        std::lower_bound(u.byte_of.begin(), u.byte_of.end(), offset - a) - u.byte_of.begin());
    int32_t found = forward ? it->following(static_cast<int32_t>(unit))
                            : it->preceding(static_cast<int32_t>(unit));
    if (found == icu::BreakIterator::DONE)
        return forward ? b : a;
    // The boundary may be the end of the window; `byte_of` has one entry more than there are units
    // for that case.
    return a + u.byte_of[static_cast<size_t>(found)];
}

}  // namespace

size_t next_grapheme_boundary(std::string_view text, size_t offset) {
    if (offset >= text.size())
        return text.size();
    return nearest_grapheme_boundary(text, offset, Direction::Forward);
}

size_t prev_grapheme_boundary(std::string_view text, size_t offset) {
    if (offset == 0)
        return 0;
    // An offset past the end counts as the end, so the result is then the start of the last
    // grapheme.
    return nearest_grapheme_boundary(text, std::min(offset, text.size()), Direction::Backward);
}

// Splits the text at ICU's word boundaries, which also set spaces and punctuation apart as
// segments. Unless all are asked for, only segments with a letter or a number are kept: `Hi, 42!`
// gives [0, 2) and [4, 6). The ranges are byte offsets into `text`, and the list is empty if no
// break iterator can be made.
std::vector<Range> word_segments(std::string_view text, Segments which) {
    std::vector<Range> words;
    if (text.empty())
        return words;
    Utf16 u = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return words;
    icu::UnicodeString us(false, reinterpret_cast<const UChar*>(u.units.data()),
                          static_cast<int32_t>(u.units.size()));
    it->setText(us);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        bool word = which == Segments::All;
        // Stops at the first character that qualifies; when all segments are wanted, the loop does
        // not run.
        for (int32_t i = start; i < end && !word;) {
            UChar32 c;
            U16_NEXT(us.getBuffer(), i, end, c);
            const int8_t type = u_charType(c);
            word = u_isUAlphabetic(c) || type == U_DECIMAL_DIGIT_NUMBER ||
                   type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        }
        if (word)
            words.push_back(
                {u.byte_of[static_cast<size_t>(start)], u.byte_of[static_cast<size_t>(end)]});
    }
    return words;
}

// `index` must be that of an existing row. The result is where the last cell's trimmed text ends,
// not the line: for `| a | b |` at offset 0 it is 7, before the closing space and pipe.
std::optional<size_t> last_cell_end(const std::vector<MarkdownRow>& rows, size_t index) {
    const MarkdownRow& r = rows[index];
    if (r.kind.tag != RowKindTag::TableRow || r.kind.table.cells.empty())
        return std::nullopt;
    return r.kind.table.cells.back().end;
}

}  // namespace zephrin::markdown_preview
