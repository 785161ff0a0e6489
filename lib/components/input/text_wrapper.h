#pragma once

// TextWrapper: the display rows of one input. Each text line (between line feeds) becomes one or
// more rows: soft wrap breaks it at the wrap width, and a line longer than 16 KiB is always cut
// into pieces of at most 16 KiB, so no shaping call sees more. Collapsed line ranges show as one
// row, spacer rows stand above a line, and texts over 8 MiB switch to a large-text mode in which
// nothing is shaped and only long lines get extra rows.
//
// Edits re-wrap only the lines they touched (update); row starts after them are shifted.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "components/input/rope.h"
#include "components/input/text_range.h"
#include "gui/text/font.h"

namespace zephrin::components {

inline constexpr size_t kMaxRowBytes = 16384;
inline constexpr size_t kLargeTextBytes = 8u << 20;

// Where rows of one line (at most 16 KiB, no line feeds) start when wrapped at `width`: byte
// indexes of row starts after the first. The text system's line wrapper in the app.
using WrapFn = std::function<std::vector<size_t>(std::string_view line, float width)>;

struct WrappedLine {
    size_t len{0};
    // Rows relative to the line start: contiguous, covering the line; one row for most lines.
    ByteRange first;
    std::vector<ByteRange> more;

    size_t row_count() const { return 1 + more.size(); }
    ByteRange row(size_t i) const { return i == 0 ? first : more[i - 1]; }
};

struct LongLine {
    size_t line{0};
    size_t len{0};
    size_t extra_rows_before{0};
};

class TextWrapper {
public:
    struct RowPosition {
        size_t row{0};  // display row
        size_t row_in_line{0};
        size_t column{0};  // bytes from the row's start
    };

    TextWrapper() = default;

    // The parameters rows are measured with; `wrap` may be empty when no wrap width is set.
    void configure(gui::Font font, float font_size, std::optional<float> wrap_width, WrapFn wrap) {
        font_ = std::move(font);
        font_size_ = font_size;
        wrap_width_ = wrap_width;
        wrap_ = std::move(wrap);
    }
    // After replacing old bytes start..end by `inserted_len` bytes; `text` is the new rope.
    // `cancelled` is read once per 16 KiB chunk (background re-wraps); returns false when it
    // stopped early.
    bool update(const Rope& text, size_t start, size_t end, size_t inserted_len,
                const std::atomic<bool>* cancelled = nullptr);
    // Builds the rows of the whole text from scratch.
    bool rebuild(const Rope& text, const std::atomic<bool>* cancelled = nullptr);
    // Stores new parameters; re-wraps when they differ (unless in large-text mode).
    void set_font(gui::Font font, bool wrap, float font_size, std::optional<float> wrap_width,
                  WrapFn fn);
    void set_collapsed_ranges(std::vector<LineRange> ranges);
    bool set_spacer_rows(std::vector<std::pair<size_t, size_t>> entries);
    void recompute_row_starts();

    // ---- Queries
    size_t line_count() const { return text_.line_count(); }
    size_t line_row_count(size_t line) const;
    // A row of a line, relative to the line start.
    ByteRange row_range(size_t line, size_t row_in_line) const;
    size_t line_for_row(size_t row) const;
    // First display row of a line (spacer rows above it counted before it).
    size_t line_first_row(size_t line) const;
    // (byte offset where the row starts, end of that row relative to its line)
    std::pair<size_t, size_t> row_start(size_t row) const;
    RowPosition row_for_offset(size_t offset) const;
    size_t spacer_rows_of(size_t line) const;
    // Spacer rows that count (not hidden inside a collapsed range).
    size_t counted_spacer_rows(size_t line) const;
    std::optional<LineRange> collapsed_range_of(size_t line) const;
    size_t wrapped_rows_between(size_t a, size_t b) const;

    const Rope& text() const { return text_; }
    const gui::Font& font() const { return font_; }
    float font_size() const { return font_size_; }
    std::optional<float> wrap_width() const { return wrap_width_; }
    const std::vector<LineRange>& collapsed_ranges() const { return collapsed_; }
    const std::vector<std::pair<size_t, size_t>>& spacer_rows() const { return spacers_; }
    bool large_text() const { return large_.has_value(); }
    size_t total_rows() const { return total_rows_; }
    size_t longest_line() const { return longest_line_; }
    size_t longest_line_len() const { return longest_line_len_; }
    size_t revision() const { return revision_; }
    void set_revision(size_t r) { revision_ = r; }
    bool built() const { return built_; }
    void mark_built() { built_ = true; }
    const std::vector<WrappedLine>& lines() const { return lines_; }

    // Wraps one line of `len` bytes starting at `line_start` of `text`.
    WrappedLine wrap_line(const Rope& text, size_t line_start, size_t len,
                          const std::atomic<bool>* cancelled, bool& stopped) const;

private:
    struct LargeIndex {
        std::vector<LongLine> long_lines;
        size_t extra_rows_total{0};
    };
    bool update_normal(const Rope& text, size_t start, size_t end, size_t inserted_len,
                       const std::atomic<bool>* cancelled);
    void update_large(const Rope& text, size_t start, size_t end, size_t inserted_len);
    const LongLine* first_long_line_at_or_after(size_t line) const;

    Rope text_;
    gui::Font font_;
    float font_size_{0};
    std::optional<float> wrap_width_;
    WrapFn wrap_;
    std::vector<WrappedLine> lines_;
    std::vector<size_t> row_starts_;
    std::vector<LineRange> collapsed_;
    std::vector<std::pair<size_t, size_t>> spacers_;
    std::optional<LargeIndex> large_;
    size_t total_rows_{0};
    size_t longest_line_{0};
    size_t longest_line_len_{0};
    size_t revision_{0};
    bool built_{false};
};

// The lines longer than 16 KiB that meet start..end: (line, byte length), probing every 16 KiB.
std::vector<LongLine> long_lines_in(const Rope& rope, size_t start, size_t end);

}  // namespace zephrin::components
