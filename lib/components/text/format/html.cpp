// HTML to rich text nodes: the parser's document is copied into our own tree, its white space
// collapsed, then walked into blocks while inline content gathers in a pending `InlineText`.

#include "components/text/format/html.h"

#include <gumbo.h>
#include <utf8proc.h>

#include <array>
#include <cstdlib>

#include "base/lowercase.h"
#include "components/text/utf8.h"

namespace zephrin::components::text {
namespace {

// Deeper documents are refused (and shown as their source), so neither the parser's recursive
// clean-up nor our converters can run out of stack.
constexpr int kMaxNesting = 200;

constexpr std::array<std::string_view, 14> kVoid = {"area",  "base",   "br",    "col",  "embed",
                                                    "hr",    "img",    "input", "link", "meta",
                                                    "param", "source", "track", "wbr"};

bool is_void(std::string_view name) {
    for (auto v : kVoid)
        if (v == name)
            return true;
    return false;
}

// An upper bound of the element nesting, from the tags alone.
int estimated_nesting(std::string_view html) {
    int depth = 0, deepest = 0;
    for (size_t i = 0; i + 1 < html.size(); ++i) {
        if (html[i] != '<')
            continue;
        char c = html[i + 1];
        if (c == '/') {
            depth = std::max(0, depth - 1);
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            continue;
        size_t j = i + 1;
        std::string name{};
        while (j < html.size() &&
               (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == '-'))
            name += ascii_lower(html[j++]);
        if (is_void(name))
            continue;
        size_t close = html.find('>', j);
        if (close != std::string_view::npos && close > 0 && html[close - 1] == '/')
            continue;
        deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

std::string element_name(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(e.tag);
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data ? piece.data : "", piece.length);
    for (char& c : name)
        c = ascii_lower(c);
    return name;
}

HtmlNode copy_node(const GumboNode* n) {
    HtmlNode out;
    switch (n->type) {
        case GUMBO_NODE_DOCUMENT:
            out.kind = HtmlNode::Kind::Document;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            out.kind = HtmlNode::Kind::Element;
            out.name = element_name(n->v.element);
            const GumboVector& attrs = n->v.element.attributes;
            for (unsigned i = 0; i < attrs.length; ++i) {
                auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
                out.attributes.emplace_back(a->name, a->value);
            }
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            out.kind = HtmlNode::Kind::Text;
            out.text = n->v.text.text;
            return out;
        case GUMBO_NODE_COMMENT:
            out.kind = HtmlNode::Kind::Comment;
            out.text = n->v.text.text;
            return out;
        default:
            out.kind = HtmlNode::Kind::ProcessingInstruction;
            return out;
    }
    const GumboVector& children =
        n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
    out.children.reserve(children.length);
    for (unsigned i = 0; i < children.length; ++i)
        out.children.push_back(copy_node(static_cast<const GumboNode*>(children.data[i])));
    return out;
}

std::optional<std::string> html_attr(const HtmlNode& e, std::string_view name) {
    for (const auto& [k, v] : e.attributes)
        if (k == name)
            return v;
    return std::nullopt;
}

std::optional<float> parse_number(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    std::string copy(s);
    char* end = nullptr;
    float v = std::strtof(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return v;
}

std::optional<ImageWidth> parse_width(std::string_view v) {
    if (!v.empty() && v.back() == '%') {
        while (!v.empty() && v.back() == '%')
            v.remove_suffix(1);
        if (auto n = parse_number(v))
            return ImageWidth{ImageWidth::Kind::Fraction, *n / 100.f};
        return std::nullopt;
    }
    while (v.size() >= 2 && v.substr(v.size() - 2) == "px")
        v.remove_suffix(2);
    if (auto n = parse_number(v))
        return ImageWidth{ImageWidth::Kind::Pixels, *n};
    return std::nullopt;
}

std::string trim_unicode(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e) {
        size_t i = b;
        if (!is_unicode_whitespace(decode_utf8(s, i)))
            break;
        b = i;
    }
    while (e > b) {
        size_t start = e - 1;
        while (start > b && !is_char_boundary(s, start))
            --start;
        size_t i = start;
        if (!is_unicode_whitespace(decode_utf8(s, i)))
            break;
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

std::string unicode_lower(std::string_view s) {
    std::string out{};
    for (size_t i = 0; i < s.size();)
        append_utf8(out, static_cast<char32_t>(utf8proc_tolower(decode_utf8(s, i))));
    return out;
}

// --- Conversion ---

struct StyleOf {
    std::optional<Link> link{};
    bool bold{}, italic{}, strikethrough{}, code{};
};

std::optional<StyleOf> inline_style(const HtmlNode& e) {
    if (e.name == "a")
        return StyleOf{
            .link = Link{.url = html_attr(e, "href").value_or(""), .title = html_attr(e, "title")}};
    if (e.name == "b" || e.name == "strong")
        return StyleOf{.bold = true};
    if (e.name == "i" || e.name == "em")
        return StyleOf{.italic = true};
    if (e.name == "s" || e.name == "del")
        return StyleOf{.strikethrough = true};
    if (e.name == "code")
        return StyleOf{.code = true};
    return std::nullopt;
}

InlineImage image_of(const HtmlNode& img, std::string src) {
    return InlineImage{.src = std::move(src),
                       .alt = html_attr(img, "alt"),
                       .title = html_attr(img, "title"),
                       .width = html_image_width(img)};
}

constexpr std::array<std::string_view, 35> kBlockContainers = {
    "html",    "body",    "head",    "address", "article", "aside",    "blockquote",
    "details", "summary", "dialog",  "div",     "dl",      "fieldset", "figcaption",
    "figure",  "footer",  "form",    "h1",      "h2",      "h3",       "h4",
    "h5",      "h6",      "header",  "hr",      "main",    "nav",      "ol",
    "p",       "pre",     "section", "table",   "ul",      "style",    "script"};

bool is_block_container(std::string_view name) {
    for (auto n : kBlockContainers)
        if (n == name)
            return true;
    return false;
}

struct InlineResult {
    std::string text{};
    std::vector<StyleSpan> spans{};
};

InlineResult html_inline(const HtmlNode& node, InlineText& target);

InlineResult html_inline_children(const HtmlNode& node, InlineText& target,
                                  const std::optional<StyleOf>& style) {
    InlineText scratch;
    InlineResult out;
    for (const HtmlNode& c : node.children) {
        InlineResult r = html_inline(c, scratch);
        size_t shift = out.text.size();
        for (StyleSpan s : r.spans) {
            s.range.start += shift;
            s.range.end += shift;
            out.spans.push_back(std::move(s));
        }
        out.text += r.text;
    }
    if (style)
        out.spans.push_back(StyleSpan{.range = {0, out.text.size()},
                                      .link = style->link,
                                      .bold = style->bold,
                                      .italic = style->italic,
                                      .strikethrough = style->strikethrough,
                                      .code = style->code});
    InlineItem item = InlineItem::from_text(out.text);
    item.spans = out.spans;
    target.push_item(std::move(item));
    // Images nested in inline markup would vanish with the scratch text; they follow the text.
    for (InlineItem& s : scratch.items)
        if (s.image) {
            if (style && style->link && !s.image->link)
                s.image->link = style->link;
            target.push_item(std::move(s));
        }
    return out;
}

InlineResult html_inline(const HtmlNode& node, InlineText& target) {
    if (node.kind == HtmlNode::Kind::Text) {
        target.push_text(node.text);
        return {node.text, {}};
    }
    if (node.is_element("img")) {
        if (auto src = html_attr(node, "src"))
            target.push_image(image_of(node, *src));
        return {};
    }
    return html_inline_children(
        node, target, node.kind == HtmlNode::Kind::Element ? inline_style(node) : std::nullopt);
}

void flush_paragraph(std::vector<Node>& list, InlineText& pending) {
    bool content = false;
    for (const InlineItem& i : pending.items)
        if (!i.text.empty() || i.image)
            content = true;
    if (!content)
        return;
    Paragraph p;
    p.text.items = std::move(pending.items);
    list.push_back(std::move(p));
    pending = InlineText{};
}

std::optional<Node> prepend_flushed(std::vector<Node> flushed, Node node) {
    if (flushed.empty())
        return node;
    flushed.push_back(std::move(node));
    return Group{std::move(flushed)};
}

std::optional<Node> html_to_node(const HtmlNode& node, InlineText& pending);

bool makes_block(const HtmlNode& n) {
    if (n.kind != HtmlNode::Kind::Element)
        return false;
    const std::string& name = n.name;
    bool heading = name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
    return heading || name == "br" || name == "li" || name == "ol" || name == "ul" ||
           name == "img" || name == "blockquote" || name == "table" || is_block_container(name);
}

// Inline content between blocks gathers into one paragraph: pending text is flushed before each
// block child and at the end, so a block child always starts with nothing pending.
std::vector<Node> html_children_to_nodes(const HtmlNode& node, InlineText& pending) {
    std::vector<Node> list{};
    for (const HtmlNode& c : node.children) {
        if (!makes_block(c)) {
            html_to_node(c, pending);
            continue;
        }
        flush_paragraph(list, pending);
        if (auto n = html_to_node(c, pending))
            list.push_back(std::move(*n));
        flush_paragraph(list, pending);
    }
    flush_paragraph(list, pending);
    return list;
}

Node html_list_item(const HtmlNode& li, InlineText& pending) {
    std::vector<Node> list{};
    flush_paragraph(list, pending);
    for (const HtmlNode& c : li.children) {
        InlineText fresh;
        if (auto n = html_to_node(c, fresh))
            list.push_back(std::move(*n));
        size_t length = 0;
        for (const InlineItem& i : fresh.items)
            length += i.text.size();
        if (length == 0)
            continue;
        if (!list.empty() && list.back().kind() == NodeKind::Paragraph) {
            auto& items = list.back().as<Paragraph>()->text.items;
            for (InlineItem& i : fresh.items)
                items.push_back(std::move(i));
        } else {
            Paragraph p;
            p.text.items = std::move(fresh.items);
            list.push_back(std::move(p));
        }
    }
    flush_paragraph(list, pending);
    return ListItem{std::move(list), false, std::nullopt};
}

std::vector<InlineText> html_table_row(const HtmlNode& row) {
    std::vector<InlineText> cells{};
    for (const HtmlNode& c : row.children) {
        if (!(c.is_element("td") || c.is_element("th")) || c.children.empty())
            continue;
        InlineText cell;
        for (const HtmlNode& part : c.children)
            html_inline(part, cell);
        cells.push_back(std::move(cell));
    }
    return cells;
}

std::optional<Node> html_to_node(const HtmlNode& node, InlineText& pending) {
    switch (node.kind) {
        case HtmlNode::Kind::Document:
            return Group{html_children_to_nodes(node, pending)};
        case HtmlNode::Kind::Text:
            if (!node.text.empty())
                pending.push_text(node.text);
            return std::nullopt;
        case HtmlNode::Kind::Element:
            break;
        default:
            return std::nullopt;
    }
    const std::string& name = node.name;
    if (name == "br")
        return Break{};
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        std::vector<Node> flushed{};
        flush_paragraph(flushed, pending);
        Heading h;
        h.level = static_cast<uint8_t>(name[1] - '0');
        for (const HtmlNode& c : node.children)
            html_inline(c, h.text);
        return prepend_flushed(std::move(flushed), std::move(h));
    }
    if (name == "li")
        return html_list_item(node, pending);
    if (name == "ol" || name == "ul")
        return List{html_children_to_nodes(node, pending), name == "ol"};
    if (name == "img") {
        std::vector<Node> flushed{};
        flush_paragraph(flushed, pending);
        auto src = html_attr(node, "src");
        if (!src) {
            if (flushed.empty())
                return std::nullopt;
            return Group{std::move(flushed)};
        }
        Paragraph p;
        p.text.push_image(image_of(node, *src));
        return prepend_flushed(std::move(flushed), std::move(p));
    }
    if (name == "blockquote")
        return Blockquote{html_children_to_nodes(node, pending)};
    if (name == "table") {
        std::vector<Node> flushed{};
        flush_paragraph(flushed, pending);
        Table t;
        auto add_row = [&](const HtmlNode& row) {
            auto cells = html_table_row(row);
            if (!cells.empty())
                t.rows.push_back(std::move(cells));
        };
        for (const HtmlNode& c : node.children) {
            if (c.is_element("thead") || c.is_element("tbody")) {
                for (const HtmlNode& r : c.children)
                    add_row(r);
            } else {
                add_row(c);
            }
        }
        return prepend_flushed(std::move(flushed), std::move(t));
    }
    if (name == "style" || name == "script")
        return std::nullopt;
    if (is_block_container(name)) {
        std::vector<Node> list = html_children_to_nodes(node, pending);
        if (list.empty())
            return std::nullopt;
        return Group{std::move(list)};
    }
    html_inline(node, pending);
    return std::nullopt;
}

}  // namespace

std::optional<ImageWidth> html_image_width(const HtmlNode& img) {
    if (auto w = html_attr(img, "width"))
        if (auto parsed = parse_width(*w))
            return parsed;
    auto style = html_attr(img, "style");
    if (!style)
        return std::nullopt;
    std::optional<std::string> width{};
    std::string_view rest = *style;
    while (true) {
        size_t semi = rest.find(';');
        std::string_view decl = rest.substr(0, semi);
        size_t colon = decl.find(':');
        if (colon != std::string_view::npos) {
            std::string name = unicode_lower(trim_unicode(decl.substr(0, colon)));
            if (name == "width")
                width = trim_unicode(decl.substr(colon + 1));
        }
        if (semi == std::string_view::npos)
            break;
        rest.remove_prefix(semi + 1);
    }
    if (!width)
        return std::nullopt;
    return parse_width(*width);
}

Result<HtmlNode> parse_html_document(std::string_view html) {
    if (estimated_nesting(html) > kMaxNesting)
        return Error("HTML nested too deeply");
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    if (!output)
        return Error("HTML parser failed");
    HtmlNode doc = copy_node(output->document);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return doc;
}

Result<Node> parse_html(std::string_view html) {
    auto doc = parse_html_document(html);
    if (!doc)
        return std::move(doc).error();
    collapse_whitespace(*doc);
    InlineText pending;
    std::optional<Node> result = html_to_node(*doc, pending);
    Node node = result ? std::move(*result) : Node(Empty{});
    while (auto* g = node.as<Group>()) {
        if (g->children.size() != 1)
            break;
        Node only = g->children.front();
        node = std::move(only);
    }
    return node;
}

}  // namespace zephrin::components::text
