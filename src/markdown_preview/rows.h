#pragma once

// The rows of the markdown preview: one per leaf block (a paragraph, a heading, a whole code
// block, one line of a table, a rule, an image paragraph, front matter, an HTML block) or per
// source line no block covers (a blank line, the bare marker line of a list item). Rows cover
// whole lines, so every line of the text belongs to exactly one row, and every offset a row holds
// is a byte offset into the document, so editing a row edits the document in place.
//
// `markdown_build_rows` builds the rows of a text or of a slice of it; the helpers below map
// between offsets, lines and what a row shows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown_preview/directions.h"
#include "markdown_preview/row_list.h"
#include "markdown_preview/row_string.h"

namespace zephrin::markdown_preview {

// A half-open byte range of the document.
struct Range {
    size_t start{0};
    size_t end{0};
    bool empty() const { return end <= start; }
    size_t length() const { return end > start ? end - start : 0; }
    bool contains(size_t offset) const { return start <= offset && offset < end; }
    friend bool operator==(const Range&, const Range&) = default;
};

// A range as the most numerous lists of a row keep it (spans and markers): 32-bit offsets,
// half a `Range`'s size. A preview holds no text past `kPreviewLimit`, far below 4 GiB; an
// offset past 4 GiB is refused. Reads as a `Range`.
struct RowRange {
    uint32_t start{0};
    uint32_t end{0};
    RowRange() = default;
    RowRange(size_t start_offset, size_t end_offset)
        : start(narrow(start_offset)), end(narrow(end_offset)) {}
    RowRange(const Range& range) : RowRange(range.start, range.end) {}
    operator Range() const { return {start, end}; }
    bool empty() const { return end <= start; }
    size_t length() const { return end > start ? end - start : 0; }
    friend bool operator==(const RowRange&, const RowRange&) = default;
    friend bool operator==(const RowRange& a, const Range& b) { return Range(a) == b; }

private:
    static uint32_t narrow(size_t offset);
};

// An offset and the side of a wrap point it is drawn on: `Upstream` at the end of the upper
// visual line, `Downstream` at the start of the lower one.
struct CaretPlace {
    size_t offset{0};
    Affinity affinity{Affinity::Downstream};
    friend bool operator==(const CaretPlace&, const CaretPlace&) = default;
};

enum class ListMarkerKind : uint8_t { Bullet, Ordered, Task };

struct ListMarker {
    ListMarkerKind kind{ListMarkerKind::Bullet};
    RowString text;      // Ordered: the digits and the delimiter after them
    uint8_t checked{0};  // Task: 0 or 1
    size_t offset{0};    // Task: the check character, just after the "["
    friend bool operator==(const ListMarker&, const ListMarker&) = default;
};

enum class PrefixKind : uint8_t { Quote, ListItem };

// A block quote or list item around a row, outermost first. Every row inside a container
// holds one, so the counts that never come near 4 Gi are 32 bits wide.
struct RowPrefix {
    PrefixKind kind{PrefixKind::Quote};
    bool first_line{false};  // the row's first line is the item's first line
    uint32_t marker_width{1};
    ListMarker marker;
    size_t start{0};  // the item's source range
    size_t end{0};
    uint32_t column{0};          // characters from its first line's start to the item
    uint32_t content_column{0};  // where the item's content starts
    uint32_t depth{0};           // list items around this one
    friend bool operator==(const RowPrefix&, const RowPrefix&) = default;
};

// A container with the lines it covers: [first_line, end_line).
struct ContainerSpan {
    RowPrefix prefix;
    size_t first_line{0};
    size_t end_line{0};
};

struct SyntaxMarker {
    RowRange range;  // the syntax characters
    RowRange owner;  // the construct they belong to
    friend bool operator==(const SyntaxMarker&, const SyntaxMarker&) = default;
};

enum class SpanStyle : uint8_t { Strong, Emphasis, Strikethrough, Code, Link, Marker, Raw };

struct InlineSpan {
    RowRange range;
    SpanStyle style{SpanStyle::Raw};
    // How many of the row's markers were set down before this span. Outside a code block every
    // marker is drawn as a `Marker` span over its characters, at the place among the spans it
    // was set down in (see `for_each_drawn_span`), so it needs no span of its own here.
    uint32_t markers_before{0};
    friend bool operator==(const InlineSpan&, const InlineSpan&) = default;
};

struct RowLink {
    Range range;
    RowString url;
    friend bool operator==(const RowLink&, const RowLink&) = default;
};

// One run of a highlighted code row: a byte range within one line and its colour (0xRRGGBBAA).
struct CodeHighlight {
    Range range;
    uint32_t rgba{0};
    friend bool operator==(const CodeHighlight&, const CodeHighlight&) = default;
};

struct TableColumn {
    std::vector<std::string> words;
    float weight{1};
    uint8_t alignment{0};  // 0 left, 1 center, 2 right
    friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

using TableColumns = std::shared_ptr<const std::vector<TableColumn>>;

struct TableRowData {
    RowList<Range> cells;
    RowList<size_t> pipes;
    TableColumns columns;
    size_t content_start{0};
    bool header{false};
    bool last{false};
    friend bool operator==(const TableRowData& a, const TableRowData& b);
};

enum class RowKindTag : uint8_t {
    Line,
    Text,
    Heading,
    Code,
    FrontMatter,
    TableRow,
    TableDelimiter,
    Rule,
    Html,
    Image,
};

struct RowKind {
    RowKindTag tag{RowKindTag::Line};
    uint8_t depth{0};  // Heading
    TableRowData table;
    RowString url;       // Image
    RowString language;  // Code: the fence's first word
    friend bool operator==(const RowKind&, const RowKind&) = default;
};

struct MarkdownRow {
    RowList<RowPrefix> prefixes;
    RowList<Range> hidden;
    RowList<SyntaxMarker> markers;
    RowList<InlineSpan> spans;
    RowList<RowLink> links;
    RowList<CodeHighlight> highlights;
    RowKind kind;
    size_t start{0};
    size_t end{0};
    size_t block_start{0};
    // How far the offsets inside the row (every one but `start`, `end` and `block_start`) still
    // have to move: an edit moves the rows after it at once only where they are looked up, so
    // a key typed early in a long document does not rewrite every later row. Zero once settled.
    long long lag{0};
    friend bool operator==(const MarkdownRow&, const MarkdownRow&) = default;

    bool is(RowKindTag tag) const { return kind.tag == tag; }
    // The innermost list item around the row, quotes skipped.
    const RowPrefix* item() const;
    // Moves every offset the row holds by `diff`.
    void shift(long long diff);
    // Moves the row's range by `diff` now and the offsets inside it when it is next settled.
    void shift_lazily(long long diff) {
        start = static_cast<size_t>(static_cast<long long>(start) + diff);
        end = static_cast<size_t>(static_cast<long long>(end) + diff);
        block_start = static_cast<size_t>(static_cast<long long>(block_start) + diff);
        lag += diff;
    }
    void settle() {
        if (lag != 0)
            shift_inside(std::exchange(lag, 0));
    }

private:
    void shift_inside(long long diff);
};

// Calls `fn` with the range and style of each span a row is drawn with, in the order they were
// set down: its spans, and outside a code block its markers as `Marker` spans among them.
template <typename F>
void for_each_drawn_span(const MarkdownRow& row, F&& fn) {
    const bool markers_drawn = !row.is(RowKindTag::Code);
    size_t next_marker = 0;
    auto markers_until = [&](size_t count) {
        if (!markers_drawn)
            return;
        for (; next_marker < count && next_marker < row.markers.size(); ++next_marker)
            fn(Range(row.markers[next_marker].range), SpanStyle::Marker);
    };
    for (const InlineSpan& span : row.spans) {
        markers_until(span.markers_before);
        fn(Range(span.range), span.style);
    }
    markers_until(row.markers.size());
}

// Highlights code of a language into runs of the code's own offsets; empty for a language it
// does not know. Shared by builds; may be called from any thread.
class CodeHighlighter {
public:
    virtual ~CodeHighlighter() = default;
    virtual std::vector<CodeHighlight> highlight(std::string_view language,
                                                 std::string_view code) = 0;
};

struct BuildResult {
    std::vector<MarkdownRow> rows;
    std::string definitions;  // every link reference definition of the text, joined by "\n"
};

// A build parses its text into a tree many times its size, in small blocks freed at its end
// under the rows it keeps; the allocator would hold those pages for good. After a build (or a
// free of rows) of `bytes` of text, at least `kReturnFreedAbove`, this gives the heap's free
// pages back to the system. It takes tens of milliseconds for a long document: call it off the
// main thread.
inline constexpr size_t kReturnFreedAbove = 64 * 1024;
void return_freed_memory(size_t bytes);

// Builds the rows of `text`, whose first byte is document offset `base`. `suffix` is parsed
// after the text (behind "\n\n") only so that reference links inside a slice find their
// definitions; nothing of it becomes a row.
BuildResult markdown_build_rows(std::string_view text, size_t base, std::string_view suffix,
                                CodeHighlighter* highlighter);

// The rows of a run of list items inside a long list, so that a key in one item does not parse
// the whole list again. `text` starts at document offset `base` on the first line of an item,
// and its last line is the first line of a later item. The items around the run are stood in
// for by `skeleton`: one line per enclosing item, opening it at its own column and content
// column with a thematic break as its content, so the run's lines meet the containers they
// meet in the document. `first` and `next` are the document offsets of the first item and of
// the later one. None unless both are items of one list: then the run, up to the later item's
// line, parses as it does in the whole text (what lies before the first line and after the later
// one is the same text). The rows are those of the run's lines before the later item's,
// offsets in the document; the enclosing items' prefixes and `block_start` are the skeleton's
// and the run's list's marker width counts only the items here, for the caller to set.
std::optional<std::vector<MarkdownRow>> markdown_build_item_rows(std::string_view skeleton,
                                                                 std::string_view text, size_t base,
                                                                 size_t first, size_t next,
                                                                 std::string_view suffix,
                                                                 CodeHighlighter* highlighter);

// The index of the last row whose start is at most `offset` (0 when none).
size_t row_at(const std::vector<MarkdownRow>& rows, size_t offset);

// What a row shows: its source with the hidden ranges and the concealed markers cut out. With
// `caret` the markers of the construct holding the caret stay, and on a list item's first line
// the marker shows while the caret stands in it. Ranges are relative to the row's start.
struct VisibleText {
    std::string text;
    std::vector<Range> removed;  // sorted, merged
};
VisibleText row_visible_text(const MarkdownRow& row, std::string_view source,
                             std::optional<size_t> caret);

// The document offset of visible byte `index` of a row, placed after removed text at a seam
// (`Downstream`) or before it (`Upstream`).
size_t visible_to_offset(const MarkdownRow& row, const VisibleText& visible, size_t index,
                         Affinity side);
// The visible byte index of a document offset in a row (an offset inside removed text counts as
// the seam's place).
size_t offset_to_visible(const MarkdownRow& row, const VisibleText& visible, size_t offset);

// Grapheme cluster boundaries (UAX #29) after and before `offset`.
size_t next_grapheme_boundary(std::string_view text, size_t offset);
size_t prev_grapheme_boundary(std::string_view text, size_t offset);

// The word-boundary segments (UAX #29) of a text, in order. `Words`: only those holding at least
// one letter or digit, so punctuation and spaces between words are never a word of their own
// (word moves); `All`: every segment, runs of spaces and single punctuation included (the unit a
// double click selects).
enum class Segments : uint8_t { Words, All };
std::vector<Range> word_segments(std::string_view text, Segments which = Segments::Words);

// The end of the last cell of a table row; none for other rows.
std::optional<size_t> last_cell_end(const std::vector<MarkdownRow>& rows, size_t index);

}  // namespace zephrin::markdown_preview
