#pragma once

// The syntax colours of single lines, kept from frame to frame, so that a frame queries only the
// lines it shows for the first time and a key typed into one line queries that line again
// instead of every line in view. An entry holds its line's text and spans from the line's start,
// and is used only while the line reads the same. An edit drops the lines it touched and renumbers
// the ones after it; a reparse colours the lines it finds here again on its new trees (in the
// background, with the parse), so the frame after it queries nothing. Entries are immutable and
// shared, so a highlighter's snapshot copies the cache for the price of its line numbers.

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/input/text_range.h"
#include "components/theme/theme.h"
#include "gui/core/color.h"

namespace zephrin::components {

// How a highlighted stretch of text is coloured: the spans' style as the cache keeps it.
struct LineSpan {
    ByteRange range;  // from the line's start
    std::optional<gui::Hsla> color;
    friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

class LineHighlightCache {
public:
    // How an entry stands against the next reparse: one coloured on a tree edited since its last
    // parse may be wrong once the parser has seen the edit.
    enum class Basis { Parsed, Edited };

    struct Line {
        std::string text;
        std::vector<LineSpan> spans;
        Basis basis{Basis::Parsed};
    };

    // More lines than a frame ever shows; past it the cache starts again.
    static constexpr size_t kMaxLines = 4096;

    // The entry of `line` when it was coloured under `theme` and the line still reads `text`.
    std::shared_ptr<const Line> find(size_t line, std::string_view text) const;
    void store(size_t line, Line entry);

    // The theme the entries were coloured under; another one drops them all.
    void use_theme(const theme::SyntaxTheme& theme);

    // Rows first..old_last of the text became first..new_last.
    void edited(size_t first, size_t old_last, size_t new_last);
    void clear() { lines_.clear(); }

    size_t size() const { return lines_.size(); }
    // The theme of the entries; none before the first.
    const std::shared_ptr<const theme::SyntaxTheme>& theme() const { return theme_; }
    // The numbers of at most `most` entries, those nearest to `row`, in increasing order.
    std::vector<size_t> lines_near(size_t row, size_t most) const;

private:
    std::map<size_t, std::shared_ptr<const Line>> lines_;
    std::shared_ptr<const theme::SyntaxTheme> theme_;
};

}  // namespace zephrin::components
