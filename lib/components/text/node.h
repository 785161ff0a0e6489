#pragma once

// The rich text tree: blocks (`Node`) whose leaves hold inline items (`InlineText`). Built once by
// the converters and never changed afterwards, except the text and selection of its `TextCell`s,
// which the renderers write when they draw a block. Cells are shared between copies of a tree, so
// a cached block and every document built from it see the same cells.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/core/color.h"

namespace zephrin::components::text {

// A UTF-8 byte range, end exclusive.
struct ByteRange {
    size_t start{};
    size_t end{};
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
    size_t length() const { return end > start ? end - start : 0; }
};

struct Underline {
    float thickness{1.f};
    std::optional<gui::Hsla> color{};
    bool wavy{};
    friend bool operator==(const Underline&, const Underline&) = default;
};

struct Strikethrough {
    float thickness{1.f};
    std::optional<gui::Hsla> color{};
    friend bool operator==(const Strikethrough&, const Strikethrough&) = default;
};

enum class FontStyle : uint8_t { Normal, Italic };

// What a highlight changes of the text under it; unset fields leave the text style alone.
struct HighlightStyle {
    std::optional<gui::Hsla> color{};
    std::optional<uint16_t> font_weight{};
    std::optional<FontStyle> font_style{};
    std::optional<gui::Hsla> background_color{};
    std::optional<float> fade{};
    std::optional<Underline> underline{};
    std::optional<Strikethrough> strikethrough{};
    friend bool operator==(const HighlightStyle&, const HighlightStyle&) = default;
};

struct HighlightRun {
    ByteRange range{};
    HighlightStyle style;
    friend bool operator==(const HighlightRun&, const HighlightRun&) = default;
};

// One block's (or one inline item's) text as drawn, the part of it the user selected, and where
// it lies in the document's plain text. Only ever locked to copy a value in or out.
class TextCell {
public:
    std::string text() const;
    void set_text(std::string text);
    std::optional<ByteRange> selection() const;
    void set_selection(std::optional<ByteRange> selection);
    ByteRange range() const;
    void set_range(ByteRange range);
    // The selected bytes of `text`, or nothing when no part is selected.
    std::optional<std::string> selected_part() const;

private:
    mutable std::mutex mutex_;
    std::string text_{};
    std::optional<ByteRange> selection_{};
    ByteRange range_{};
};

using CellRef = std::shared_ptr<TextCell>;
CellRef new_cell();

struct Link {
    std::string url{};
    std::optional<std::string> reference{};
    std::optional<std::string> title{};
    friend bool operator==(const Link&, const Link&) = default;
};

struct StyleSpan {
    ByteRange range{};
    std::optional<Link> link{};
    bool bold{};
    bool italic{};
    bool strikethrough{};
    bool code{};
    friend bool operator==(const StyleSpan&, const StyleSpan&) = default;
};

// A width given by HTML: pixels or a fraction of the available width.
struct ImageWidth {
    enum class Kind : uint8_t { Pixels, Fraction };
    Kind kind{Kind::Pixels};
    float value{};
    friend bool operator==(const ImageWidth&, const ImageWidth&) = default;
};

struct InlineImage {
    std::string src{};
    std::optional<Link> link{};
    std::optional<std::string> alt{};
    std::optional<std::string> title{};
    std::optional<ImageWidth> width{};
    friend bool operator==(const InlineImage&, const InlineImage&) = default;
};

struct InlineItem {
    std::string text{};
    std::optional<InlineImage> image{};
    std::vector<StyleSpan> spans{};
    CellRef cell = new_cell();

    // The text, no image, no spans.
    static InlineItem from_text(std::string text);
    // Equal content; cells are not compared.
    bool same_content(const InlineItem& other) const;
};

// "\n": the text of a line-break item.
std::string line_break_text();

struct InlineText {
    std::optional<ByteRange> source{};
    std::vector<InlineItem> items{};
    CellRef cell = new_cell();

    void push_text(std::string text);
    void push_image(InlineImage image);
    void push_item(InlineItem item);
    // One item holding the whole text, no spans.
    static InlineText from_plain(std::string text);

    // Appends the items' text to `out` and records the cells' ranges in it.
    void write_plain_text(std::string& out) const;
    std::string selected_text() const;
    bool contains_image() const;
    bool same_content(const InlineText& other) const;
};

enum class TableAlignment : uint8_t { Left = 0, Center = 1, Right = 2 };

struct Node;

struct Group { std::vector<Node> children; };
struct Paragraph { InlineText text; };
struct Heading { InlineText text; uint8_t level{1}; };
struct Blockquote { std::vector<Node> children; };
struct List { std::vector<Node> items; bool ordered{}; };
struct ListItem { std::vector<Node> children; bool spread{}; std::optional<bool> checked; };
struct CodeBlock { std::vector<HighlightRun> highlights; CellRef cell = new_cell(); };
struct Table {
    std::vector<std::vector<InlineText>> rows{};
    std::vector<TableAlignment> alignments{};
};
struct Break {};
struct Divider {};
struct Definition {};
struct Empty {};

enum class NodeKind : uint8_t {
    Group, Paragraph, Heading, Blockquote, List, ListItem, CodeBlock, Table, Break, Divider,
    Definition, Empty,
};

// A node shares its content with its copies until one of them is changed, so copying a tree
// (a cached block into each new document) costs a reference count, not the tree. Cells stay
// shared either way.
struct Node {
    using Value = std::variant<Group, Paragraph, Heading, Blockquote, List, ListItem, CodeBlock, Table, Break,
                               Divider, Definition, Empty>;

    template <class T>
    Node(T v) : value_(std::make_shared<Value>(std::move(v))) {}  // NOLINT: a node is any of its kinds

    NodeKind kind() const { return static_cast<NodeKind>(value_->index()); }
    template <class T> const T* as() const { return std::get_if<T>(value_.get()); }
    // Changing a node first gives it a content of its own.
    template <class T> T* as() {
        if (!std::holds_alternative<T>(*value_)) return nullptr;
        if (value_.use_count() > 1) value_ = std::make_shared<Value>(*value_);
        return std::get_if<T>(value_.get());
    }

    bool contains_image() const;
    // Appends the node's plain text: blocks end with "\n", table cells are joined by "\t".
    void write_plain_text(std::string& out) const;
    std::string selected_text() const;
    // Equal structure and content; cells are compared by their code text only for code blocks.
    bool same_content(const Node& other) const;

private:
    std::shared_ptr<Value> value_;
};

std::string join_selected_text(const std::vector<Node>& nodes);
std::string table_row_selected_text(const std::vector<InlineText>& row);

}  // namespace zephrin::components::text
