/*
 * Implements the document tree's text: its plain form, the selected part of it, and the comparison
 * of two trees. write_plain_text walks the tree appending to one string and records in each cell
 * where its text landed. Selections are kept in the same cells but count from the start of the
 * cell's own text, and selected_text walks the tree again to gather them. Cells lock themselves,
 * so each call on one is atomic but a walk over many is not. NodePrefix lets successive node lists
 * share their leading nodes instead of copying them.
 */
#include "components/text/node.h"

#include <algorithm>

#include "components/text/utf8.h"

namespace zephrin::components::text {

// Returns a copy, since a reference would be read after the lock is gone.
std::string TextCell::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void TextCell::set_text(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

std::optional<ByteRange> TextCell::selection() const {
    std::lock_guard lock(mutex_);
    return selection_;
}

void TextCell::set_selection(std::optional<ByteRange> selection) {
    std::lock_guard lock(mutex_);
    selection_ = selection;
}

ByteRange TextCell::range() const {
    std::lock_guard lock(mutex_);
    return range_;
}

void TextCell::set_range(ByteRange range) {
    std::lock_guard lock(mutex_);
    range_ = range;
}

std::optional<std::string> TextCell::selected_part() const {
    std::lock_guard lock(mutex_);
    if (!selection_)
        return std::nullopt;
    // The cell's text can be rewritten by a later render after the selection was recorded, so a
    // stale range is cut to the text rather than trusted.
    size_t end = floor_char_boundary(text_, std::min(selection_->end, text_.size()));
    // Start is limited by the cut end, not by the text's size, so the subtraction cannot go
    // negative. For a text of 5 bytes, a selection of 3 to 9 in ASCII gives bytes 3 and 4, and one
    // of 7 to 9 gives an empty string rather than none.
    size_t start = floor_char_boundary(text_, std::min(selection_->start, end));
    return text_.substr(start, end - start);
}

CellRef new_cell() {
    return std::make_shared<TextCell>();
}

InlineItem InlineItem::from_text(std::string text) {
    InlineItem item;
    item.text = std::move(text);
    return item;
}

// Leaves the cell out, so a changed selection or document offset does not make equal content
// differ.
bool InlineItem::same_content(const InlineItem& other) const {
    return text == other.text && image == other.image && spans == other.spans;
}

std::string line_break_text() {
    return "\n";
}

void InlineText::push_text(std::string text) {
    InlineItem item;
    // The size must be read before the text is moved away below. The one span covers the whole
    // text; from_text adds none, so the same words made both ways do not compare equal.
    item.spans.push_back(StyleSpan{.range = {0, text.size()}});
    item.text = std::move(text);
    items.push_back(std::move(item));
}

void InlineText::push_image(InlineImage image) {
    InlineItem item;
    item.image = std::move(image);
    items.push_back(std::move(item));
}

void InlineText::push_item(InlineItem item) {
    items.push_back(std::move(item));
}

InlineText InlineText::from_plain(std::string text) {
    InlineText t;
    t.items.push_back(InlineItem::from_text(std::move(text)));
    return t;
}

// An image's cell gets the run of text that ends at the image, and the block's own cell gets what
// follows the last one. With base 10 and the items "ab", an image without text and "cd", the
// image's cell gets 10 to 12 and the block's cell 12 to 14. `base` is the document offset at which
// `out` begins, so it stays the same while `out` grows.
void InlineText::write_plain_text(std::string& out, size_t base) const {
    size_t segment_start = base + out.size();
    for (const InlineItem& item : items) {
        out += item.text;
        if (item.image) {
            item.cell->set_range({segment_start, base + out.size()});
            segment_start = base + out.size();
        }
    }
    cell->set_range({segment_start, base + out.size()});
}

// Item cells come before the block's own cell because that one holds the text after the last
// image; this keeps document order.
std::string InlineText::selected_text() const {
    std::string out;
    for (const InlineItem& item : items)
        if (auto part = item.cell->selected_part())
            out += *part;
    if (auto part = cell->selected_part())
        out += *part;
    return out;
}

bool InlineText::contains_image() const {
    return std::any_of(items.begin(), items.end(),
                       [](const InlineItem& i) { return i.image.has_value(); });
}

bool InlineText::same_content(const InlineText& other) const {
    if (source != other.source || items.size() != other.items.size())
        return false;
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i].same_content(other.items[i]))
            return false;
    return true;
}

namespace {

template <class Nodes>
bool any_contains_image(const Nodes& nodes) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [](const Node& n) { return n.contains_image(); });
}

template <class Nodes>
void write_all(const Nodes& nodes, std::string& out, size_t base) {
    for (const Node& n : nodes)
        n.write_plain_text(out, base);
}

template <class Nodes>
bool same_nodes(const Nodes& a, const Nodes& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].same_content(b[i]))
            return false;
    return true;
}

// Empty text stays empty, so an unselected paragraph adds no blank line to the copied text.
std::string with_line_feed(std::string s) {
    if (!s.empty())
        s += '\n';
    return s;
}

}  // namespace

bool Node::contains_image() const {
    if (auto* g = as<Group>())
        return any_contains_image(g->children);
    if (auto* q = as<Blockquote>())
        return any_contains_image(q->children);
    if (auto* l = as<List>())
        return any_contains_image(l->items);
    if (auto* li = as<ListItem>())
        return any_contains_image(li->children);
    if (auto* p = as<Paragraph>())
        return p->text.contains_image();
    if (auto* h = as<Heading>())
        return h->text.contains_image();
    if (auto* t = as<Table>()) {
        for (const auto& row : t->rows)
            for (const auto& cell : row)
                if (cell.contains_image())
                    return true;
    }
    return false;
}

// Containers only recurse; the leaves write text and separators. Kinds not handled here add
// nothing.
void Node::write_plain_text(std::string& out, size_t base) const {
    if (auto* g = as<Group>())
        return write_all(g->children, out, base);
    if (auto* q = as<Blockquote>())
        return write_all(q->children, out, base);
    if (auto* l = as<List>())
        return write_all(l->items, out, base);
    if (auto* li = as<ListItem>())
        return write_all(li->children, out, base);
    if (auto* p = as<Paragraph>()) {
        p->text.write_plain_text(out, base);
        out += '\n';
    } else if (auto* h = as<Heading>()) {
        h->text.write_plain_text(out, base);
        out += '\n';
    } else if (auto* c = as<CodeBlock>()) {
        size_t start = base + out.size();
        out += c->cell->text();
        // The range is taken before the line feed is added, so the separator belongs to no cell.
        c->cell->set_range({start, base + out.size()});
        out += '\n';
    } else if (auto* t = as<Table>()) {
        // A row of "a" and "b" at offset 10 becomes "a", a tab, "b" and a line feed, with the
        // cells at 10 to 11 and 12 to 13.
        for (const auto& row : t->rows) {
            for (size_t i = 0; i < row.size(); ++i) {
                if (i > 0)
                    out += '\t';
                row[i].write_plain_text(out, base);
            }
            out += '\n';
        }
    }
}

namespace {

template <class Nodes>
std::string join_all(const Nodes& nodes) {
    std::string out;
    for (const Node& n : nodes)
        out += n.selected_text();
    return out;
}

}  // namespace

std::string join_selected_text(const std::vector<Node>& nodes) {
    return join_all(nodes);
}
std::string join_selected_text(const NodeList& nodes) {
    return join_all(nodes);
}

NodeList::NodeList(std::vector<Node> nodes) : own_(std::move(nodes)) {}

// `shared` is a bare pointer into memory that `keep` owns, so `keep` must be held as long as the
// list is. `own` holds the nodes belonging to this list alone.
NodeList::NodeList(std::shared_ptr<const void> keep, const Node* shared, size_t count,
                   std::vector<Node> own)
    : keep_(std::move(keep)), shared_(shared), count_(count), own_(std::move(own)) {}

void NodeList::push_back(Node node) {
    own_.push_back(std::move(node));
}

// A full vector is never grown in place, because that would move the nodes earlier lists point at.
// With spare room the node is appended behind them, and those lists do not see it, as each took
// its own count. Capacity starts at 64 and doubles when full: 64, then 128.
void NodePrefix::push_back(Node node) {
    if (!nodes_ || nodes_->size() == nodes_->capacity()) {
        // Lists made before keep the old run; the new node goes to a larger copy.
        auto grown = std::make_shared<std::vector<Node>>();
        grown->reserve(std::max<size_t>(64, size_ * 2));
        if (nodes_)
            grown->insert(grown->end(), nodes_->begin(), nodes_->end());
        nodes_ = std::move(grown);
    }
    nodes_->push_back(std::move(node));
    ++size_;
}

NodeList NodePrefix::with(std::vector<Node> own) const {
    // An empty prefix has no vector yet, so there is no data pointer to take.
    if (size_ == 0)
        return NodeList(std::move(own));
    return NodeList(nodes_, nodes_->data(), size_, std::move(own));
}

// Cells are parted by a space here, not by the tab of the plain text: "a" and "b" give "a b" and a
// line feed.
std::string table_row_selected_text(const std::vector<InlineText>& row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += row[i].selected_text();
    }
    out += '\n';
    return out;
}

// Group and quote add a line feed to what their children already end with, so a quoted "x" is
// followed by a blank line. Lists and items add none of their own.
std::string Node::selected_text() const {
    if (auto* g = as<Group>())
        return with_line_feed(join_selected_text(g->children));
    if (auto* q = as<Blockquote>())
        return with_line_feed(join_selected_text(q->children));
    if (auto* l = as<List>())
        return join_selected_text(l->items);
    if (auto* li = as<ListItem>())
        return join_selected_text(li->children);
    if (auto* p = as<Paragraph>())
        return with_line_feed(p->text.selected_text());
    if (auto* h = as<Heading>())
        return with_line_feed(h->text.selected_text());
    if (auto* c = as<CodeBlock>())
        return with_line_feed(c->cell->selected_part().value_or(""));
    if (auto* t = as<Table>()) {
        std::string out;
        for (const auto& row : t->rows)
            if (!row.empty())
                out += table_row_selected_text(row);
        return with_line_feed(std::move(out));
    }
    return {};
}

bool Node::same_content(const Node& other) const {
    // A block kept from the last parse shares its content with its copies.
    if (value_ == other.value_)
        return true;
    // Equal kinds are what makes each other.as below non-null, so this test must stay ahead of
    // them.
    if (kind() != other.kind())
        return false;
    if (auto* g = as<Group>())
        return same_nodes(g->children, other.as<Group>()->children);
    if (auto* q = as<Blockquote>())
        return same_nodes(q->children, other.as<Blockquote>()->children);
    if (auto* l = as<List>()) {
        auto* o = other.as<List>();
        return l->ordered == o->ordered && same_nodes(l->items, o->items);
    }
    if (auto* li = as<ListItem>()) {
        auto* o = other.as<ListItem>();
        return li->spread == o->spread && li->checked == o->checked &&
               same_nodes(li->children, o->children);
    }
    if (auto* p = as<Paragraph>())
        return p->text.same_content(other.as<Paragraph>()->text);
    if (auto* h = as<Heading>()) {
        auto* o = other.as<Heading>();
        return h->level == o->level && h->text.same_content(o->text);
    }
    if (auto* c = as<CodeBlock>()) {
        auto* o = other.as<CodeBlock>();
        // Each text call returns a copy and releases its lock before the comparison, so the two
        // cells are not locked together.
        return c->highlights == o->highlights && c->cell->text() == o->cell->text();
    }
    if (auto* t = as<Table>()) {
        auto* o = other.as<Table>();
        // Row counts, and then each row's cell count, are matched before indexing, which keeps the
        // other table's accesses in range.
        if (t->alignments != o->alignments || t->rows.size() != o->rows.size())
            return false;
        for (size_t r = 0; r < t->rows.size(); ++r) {
            if (t->rows[r].size() != o->rows[r].size())
                return false;
            for (size_t c = 0; c < t->rows[r].size(); ++c)
                if (!t->rows[r][c].same_content(o->rows[r][c]))
                    return false;
        }
        return true;
    }
    // Reached by kinds with no comparison above; for them the same kind is enough.
    return true;
}

}  // namespace zephrin::components::text
