#pragma once

// The syntax highlighter: parses a rope with a registered language's tree-sitter grammar (and
// embedded regions in other languages), runs the highlights queries over a byte range and maps
// capture names to colours through the theme's syntax map. A highlighter moves between threads
// whole and is used by one thread at a time.

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "components/highlighter/language_registry.h"
#include "components/highlighter/line_highlight_cache.h"
#include "components/input/rope.h"
#include "components/input/text_range.h"
#include "components/theme/theme.h"
#include "gui/core/color.h"
#include "gui/text/font.h"

extern "C" {
typedef struct TSTree TSTree;
}

namespace zephrin::components {

using theme::SyntaxTheme;

// How a highlighted stretch of text differs from its base style. Syntax colouring only ever sets
// the colour; owners of an input may set any field.
struct HighlightStyle {
    std::optional<gui::Hsla> color{};
    std::optional<gui::FontWeight> font_weight{};
    std::optional<gui::FontStyle> font_style{};
    std::optional<gui::Hsla> background_color{};
    std::optional<gui::UnderlineStyle> underline{};
    std::optional<gui::StrikethroughStyle> strikethrough{};
    // 0 leaves the colour as it is, 1 makes it fully transparent.
    std::optional<float> fade_out{};
    friend bool operator==(const HighlightStyle&, const HighlightStyle&) = default;

    // A set field replaces the run's own; a fade thins the colour's alpha.
    void apply_to(gui::TextRun& run) const {
        if (color)
            run.color = *color;
        if (font_weight)
            run.font.weight = *font_weight;
        if (font_style)
            run.font.style = *font_style;
        if (background_color)
            run.background_color = *background_color;
        if (underline)
            run.underline = *underline;
        if (strikethrough)
            run.strikethrough = *strikethrough;
        if (fade_out)
            run.color.a *= 1 - std::clamp(*fade_out, 0.f, 1.f);
    }
};

struct HighlightSpan {
    ByteRange range;
    HighlightStyle style;
    friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

// A tree-sitter input edit in bytes and (row, column) points.
struct TextEdit {
    size_t start_byte{0}, old_end_byte{0}, new_end_byte{0};
    std::pair<size_t, size_t> start_point, old_end_point, new_end_point;
};

// Owns one tree-sitter tree.
class SyntaxTree {
public:
    SyntaxTree() = default;
    explicit SyntaxTree(TSTree* tree) : tree_(tree) {}
    SyntaxTree(SyntaxTree&& o) noexcept : tree_(std::exchange(o.tree_, nullptr)) {}
    SyntaxTree& operator=(SyntaxTree&& o) noexcept;
    ~SyntaxTree();
    SyntaxTree copy() const;
    TSTree* get() const { return tree_; }
    explicit operator bool() const { return tree_ != nullptr; }
    void edit(const TextEdit& edit);

private:
    TSTree* tree_{nullptr};
};

class SyntaxHighlighter {
public:
    explicit SyntaxHighlighter(std::shared_ptr<const CompiledLanguage> language)
        : language_(std::move(language)) {}

    // Parses `text`, reusing `previous` (already edited to the new text). On cancel or failure
    // the highlighter keeps its previous text and has no main tree. The lines coloured before
    // (up to kRecolouredLines of them, those nearest the last edit) are coloured again on the new
    // trees, as the last highlight_lines call asked for them.
    void parse(const Rope& text, SyntaxTree previous, const std::atomic<bool>& cancel);
    // More lines than a frame shows, fewer than a long scroll leaves coloured.
    static constexpr size_t kRecolouredLines = 512;
    // For views that highlight on their own: applies `edit` to the trees and reparses.
    void update(const Rope& text, std::optional<TextEdit> edit);
    // Spans covering [start, end) without gaps, neighbouring spans differing in style.
    std::vector<HighlightSpan> highlight_range(size_t start, size_t end,
                                               const SyntaxTheme& theme) const;
    // The colours of whole lines of the highlighter's text, in the order given, as spans in text
    // offsets: each line from its start to its end, or to `max_line_bytes` past its start when
    // longer (nothing past that is coloured). Each line's spans cover it without gaps; the line
    // breaks between them are left out. Lines coloured before and not changed since come from
    // the line cache; the others are queried in one query per run of neighbouring lines.
    std::vector<HighlightSpan> highlight_lines(std::span<const size_t> lines, size_t max_line_bytes,
                                               const SyntaxTheme& theme) const;
    // How many lines the last highlight_lines call queried (the others came from the cache);
    // after a parse, how many it coloured again.
    size_t lines_queried() const { return lines_queried_; }

    // Applies an edit to the main tree and every injection tree (the code editor's edit step).
    void edit_trees(const TextEdit& edit);
    SyntaxTree take_tree() { return std::move(tree_); }
    // A cheap snapshot for a background reparse: shared language, rope clone, copied trees.
    SyntaxHighlighter snapshot() const;

    const Rope& text() const { return text_; }
    Rope& text() { return text_; }
    const std::string& language_name() const { return language_->language.name; }
    bool has_tree() const { return static_cast<bool>(tree_); }
    size_t injection_count() const { return layers_.size(); }

private:
    struct Layer {
        std::shared_ptr<const CompiledLanguage> language;
        SyntaxTree tree;
    };

    Rope text_;
    std::vector<Layer> layers_;
    std::shared_ptr<const CompiledLanguage> language_;
    SyntaxTree tree_;
    // Whether the trees took edits since they were parsed: lines coloured meanwhile are redone
    // after the next parse.
    bool edited_since_parse_{false};
    // The first row of the last edit: the lines nearest it are coloured again first.
    size_t last_edit_row_{0};
    mutable LineHighlightCache line_cache_;
    mutable size_t lines_queried_{0};
    // The line limit of the last highlight_lines call, which the cached lines were cut at.
    mutable size_t line_limit_{0};
};

// The theme's map with "function" set to `color`.
SyntaxTheme highlight_theme_override_function(SyntaxTheme theme, gui::Hsla color);

}  // namespace zephrin::components
