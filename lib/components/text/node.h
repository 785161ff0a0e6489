#pragma once

// The rich text tree: blocks (`Node`) whose leaves hold inline items (`InlineText`). Built once by
// the converters and never changed afterwards, except the text and selection of its `TextCell`s,
// which the renderers write when they draw a block. Cells are shared between copies of a tree, so
// a cached block and every document built from it see the same cells.

#include <cstddef>
#include <cstdint>
#include <iterator>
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

    // Appends the items' text to `out` and records the cells' ranges in it, `out` starting at
    // byte `base` of the plain text.
    void write_plain_text(std::string& out, size_t base = 0) const;
    std::string selected_text() const;
    bool contains_image() const;
    bool same_content(const InlineText& other) const;
};

enum class TableAlignment : uint8_t { Left = 0, Center = 1, Right = 2 };

struct Node;

// The children of a group: a run of nodes shared with other lists, then nodes of its own. The
// documents parsed from a growing text share its settled blocks this way, so making a document
// neither copies nor later releases each of them.
class NodeList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        using pointer = const Node*;
        using reference = const Node&;
        const_iterator() = default;
        const_iterator(const NodeList* list, size_t i) : list_(list), i_(i) {}
        reference operator*() const;
        pointer operator->() const;
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.i_ == b.i_;
        }

    private:
        const NodeList* list_{};
        size_t i_{};
    };

    NodeList() = default;
    NodeList(std::vector<Node> nodes);  // NOLINT: a list is made from any vector of nodes
    // The first `count` nodes at `shared` (kept alive by `keep`), then `own`.
    NodeList(std::shared_ptr<const void> keep, const Node* shared, size_t count,
             std::vector<Node> own);

    size_t size() const;
    bool empty() const { return size() == 0; }
    const Node& operator[](size_t i) const;
    const Node& front() const { return (*this)[0]; }
    const Node& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    void push_back(Node node);

private:
    std::shared_ptr<const void> keep_;
    const Node* shared_{};
    size_t count_{};
    std::vector<Node> own_;
};

struct Group {
    NodeList children;
};
struct Paragraph {
    InlineText text;
};
struct Heading {
    InlineText text;
    uint8_t level{1};
};
struct Blockquote {
    std::vector<Node> children;
};
struct List {
    std::vector<Node> items;
    bool ordered{};
};
struct ListItem {
    std::vector<Node> children;
    bool spread{};
    std::optional<bool> checked;
};
struct CodeBlock {
    std::vector<HighlightRun> highlights;
    CellRef cell = new_cell();
};
struct Table {
    std::vector<std::vector<InlineText>> rows{};
    std::vector<TableAlignment> alignments{};
};
struct Break {};
struct Divider {};
struct Definition {};
struct Empty {};

enum class NodeKind : uint8_t {
    Group,
    Paragraph,
    Heading,
    Blockquote,
    List,
    ListItem,
    CodeBlock,
    Table,
    Break,
    Divider,
    Definition,
    Empty,
};

// A node shares its content with its copies until one of them is changed, so copying a tree
// (a cached block into each new document) costs a reference count, not the tree. Cells stay
// shared either way.
struct Node {
    using Value = std::variant<Group, Paragraph, Heading, Blockquote, List, ListItem, CodeBlock,
                               Table, Break, Divider, Definition, Empty>;

    template <class T>
    Node(T v)
        : value_(std::make_shared<Value>(std::move(v))) {}  // NOLINT: a node is any of its kinds

    NodeKind kind() const { return static_cast<NodeKind>(value_->index()); }
    template <class T>
    const T* as() const {
        return std::get_if<T>(value_.get());
    }
    // Changing a node first gives it a content of its own.
    template <class T>
    T* as() {
        if (!std::holds_alternative<T>(*value_))
            return nullptr;
        if (value_.use_count() > 1)
            value_ = std::make_shared<Value>(*value_);
        return std::get_if<T>(value_.get());
    }

    bool contains_image() const;
    // Appends the node's plain text: blocks end with "\n", table cells are joined by "\t". `out`
    // starts at byte `base` of the plain text the cells' ranges refer to.
    void write_plain_text(std::string& out, size_t base = 0) const;
    std::string selected_text() const;
    // Equal structure and content; cells are compared by their code text only for code blocks.
    bool same_content(const Node& other) const;

private:
    std::shared_ptr<Value> value_;
};

inline size_t NodeList::size() const {
    return count_ + own_.size();
}
inline const Node& NodeList::operator[](size_t i) const {
    return i < count_ ? shared_[i] : own_[i - count_];
}
inline const Node& NodeList::const_iterator::operator*() const {
    return (*list_)[i_];
}
inline const Node* NodeList::const_iterator::operator->() const {
    return &(*list_)[i_];
}

std::string join_selected_text(const std::vector<Node>& nodes);
std::string join_selected_text(const NodeList& nodes);

// The writer of a run of nodes shared by lists: appends nodes and hands out lists that begin
// with all of them. Used by one thread at a time; the lists it made may be read on any thread.
class NodePrefix {
public:
    NodePrefix() = default;
    // Two writers of one run would write over each other's nodes.
    NodePrefix(const NodePrefix&) = delete;
    NodePrefix& operator=(const NodePrefix&) = delete;
    NodePrefix(NodePrefix&&) = default;
    NodePrefix& operator=(NodePrefix&&) = default;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Node& operator[](size_t i) const { return (*nodes_)[i]; }
    void push_back(Node node);
    // Starts a new, empty run; lists made before keep theirs.
    void clear() { *this = NodePrefix{}; }
    // The nodes appended so far followed by `own`.
    NodeList with(std::vector<Node> own) const;

private:
    // Never grown past its reserved room, so the nodes lists point at stay where they are.
    std::shared_ptr<std::vector<Node>> nodes_;
    size_t size_{};
};
std::string table_row_selected_text(const std::vector<InlineText>& row);

}  // namespace zephrin::components::text
