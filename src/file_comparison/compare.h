#pragma once

// What differs between two texts, line by line and word by word inside changed lines, computed
// off the main thread under deadlines (200 ms for the lines, 500 ms for each changed stretch's
// words): past a deadline the answer is coarser, never wrong.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "components/highlighter/syntax_highlighter.h"
#include "components/input/rope.h"
#include "components/input/text_range.h"
#include "gui/core/color.h"

namespace zephrin::file_comparison {

// A half-open range [start, end) of lines or bytes.
struct Span {
    size_t start{0};
    size_t end{0};
    friend bool operator==(const Span&, const Span&) = default;
};

// One run of equal lines.
struct EqualBlock {
    size_t old_index{0};
    size_t new_index{0};
    size_t len{0};
    bool first{false};  // the first operation of the diff
    bool last{false};   // the last one
    friend bool operator==(const EqualBlock&, const EqualBlock&) = default;
};

// What one editor shows of a comparison, in the form the editor takes it: a tint behind each
// changed line and a stronger one behind each changed stretch of bytes.
struct EditorMarks {
    std::vector<std::pair<components::LineRange, gui::Hsla>> lines;
    std::vector<std::pair<components::ByteRange, components::HighlightStyle>> words;
};

struct ComparisonMarks {
    EditorMarks old_side;  // the removed colour
    EditorMarks new_side;  // the added colour
    bool made{false};
};

struct ComparisonResult {
    std::vector<Span> old_lines;     // removed lines of the old text
    std::vector<Span> old_emphasis;  // changed bytes inside them
    std::vector<Span> new_lines;     // inserted lines of the new text
    std::vector<Span> new_emphasis;
    std::vector<EqualBlock> blocks;
    // The editors' marks of the spans above. A long change has tens of thousands of changed
    // words: `compare_texts` makes their marks where it runs (off the main thread), so showing
    // the result only moves them in.
    ComparisonMarks marks;
};

// The editors' marks of `result`'s spans.
ComparisonMarks marks_for(const ComparisonResult& result);

// Texts above this size are not compared.
inline constexpr size_t kCompareLimit = size_t{8} << 20;

ComparisonResult compare_texts(const components::Rope& old_text, const components::Rope& new_text);

// Two texts with what differs between them, compared where the texts were read (off the main
// thread): a comparison made to show exactly these texts takes the result instead of waiting for
// a comparison of its own.
struct ComparedTexts {
    components::Rope old_text;
    components::Rope new_text;
    ComparisonResult result;
};

// Lines with their terminators: a line ends after "\n", "\r\n" or a lone "\r".
std::vector<std::string_view> split_lines_keeping_ends(std::string_view text);

}  // namespace zephrin::file_comparison
