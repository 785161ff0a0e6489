/*
 * Turns a node tree into a compact string, so a test can check structure and styling with one
 * comparison. The node overload picks a form by kind and recurses through `children` for
 * containers, while the inline overload writes the text of paragraphs, headings and table cells.
 */
#include "components/text/test_support/tree_text.h"

namespace zephrin::components::text::testing {
namespace {

// Flags come in a fixed order with the link last: a bold link to `u` gives "bl<u>". A span with no
// flag gives "-", so it still shows in the list.
std::string span_flags(const StyleSpan& s) {
    std::string f;
    if (s.bold)
        f += 'b';
    if (s.italic)
        f += 'i';
    if (s.strikethrough)
        f += 's';
    if (s.code)
        f += 'c';
    if (s.link)
        f += "l<" + s.link->url + ">";
    return f.empty() ? "-" : f;
}

template <class Nodes>
std::string children(const Nodes& nodes) {
    std::string out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i)
            out += ", ";
        out += outline(nodes[i]);
    }
    return out;
}

}  // namespace

std::string outline(const InlineText& text) {
    std::string out;
    for (size_t i = 0; i < text.items.size(); ++i) {
        const InlineItem& item = text.items[i];
        if (i)
            out += " ";
        // An image stands for the whole item; its text and spans are not written.
        if (item.image) {
            out += "img(" + item.image->src + ")";
            continue;
        }
        std::string escaped;
        // A line break becomes a backslash and an "n", which keeps inline text on one line.
        for (char c : item.text)
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        out += "'" + escaped + "'";
        // Text "ab" with a bold and an unstyled span gives 'ab'{b,-}; which characters each span
        // covers is not shown.
        if (!item.spans.empty()) {
            out += "{";
            for (size_t k = 0; k < item.spans.size(); ++k) {
                if (k)
                    out += ",";
                out += span_flags(item.spans[k]);
            }
            out += "}";
        }
    }
    return out;
}

std::string outline(const Node& node) {
    if (auto* g = node.as<Group>())
        return "Group[" + children(g->children) + "]";
    if (auto* p = node.as<Paragraph>())
        return "P(" + outline(p->text) + ")";
    if (auto* h = node.as<Heading>())
        return "H" + std::to_string(h->level) + "(" + outline(h->text) + ")";
    if (auto* q = node.as<Blockquote>())
        return "Quote[" + children(q->children) + "]";
    if (auto* l = node.as<List>())
        return std::string(l->ordered ? "OL[" : "UL[") + children(l->items) + "]";
    if (auto* li = node.as<ListItem>()) {
        // `checked` has three states: unset gives "LI[...]", true "LI[x][...]" and false "LI[
        // ][...]".
        std::string box = !li->checked ? "" : *li->checked ? "x" : " ";
        return "LI" + (li->checked ? "[" + box + "]" : std::string()) + "[" +
               children(li->children) + "]";
    }
    if (auto* c = node.as<CodeBlock>())
        return "Code('" + c->cell->text() + "')";
    if (auto* t = node.as<Table>()) {
        std::string out = "Table[";
        // Two rows of two cells give "Table['a' | 'b' / 'c' | 'd']".
        for (size_t r = 0; r < t->rows.size(); ++r) {
            if (r)
                out += " / ";
            for (size_t c = 0; c < t->rows[r].size(); ++c) {
                if (c)
                    out += " | ";
                out += outline(t->rows[r][c]);
            }
        }
        return out + "]";
    }
    // Kinds written by name alone; any kind not handled above ends up as "Empty".
    switch (node.kind()) {
        case NodeKind::Break:
            return "Break";
        case NodeKind::Divider:
            return "Divider";
        case NodeKind::Definition:
            return "Definition";
        default:
            return "Empty";
    }
}

}  // namespace zephrin::components::text::testing
