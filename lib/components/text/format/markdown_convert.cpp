// Markdown syntax tree to rich text nodes.

#include "components/text/format/html.h"
#include "components/text/format/markdown.h"

namespace zephrin::components::text {

// Turns the Markdown syntax tree into rich text nodes and keeps the link definitions met on the
// way. `convert_markdown_block` returns one node per block, recursing through `convert_children`
// for containers, and hands inline content to `convert_markdown_inline`, which appends items to an
// `InlineText` and returns their plain text. Styled content goes through
// `convert_markdown_styled`, which calls back into it. One `ConvertContext` travels by reference
// through the walk: definition blocks insert into it and image references read it, so the order in
// which blocks are converted matters.
void LinkDefinitions::insert(std::string identifier, LinkDefinition definition) {
    if (!map_) {
        map_ = std::make_shared<std::map<std::string, LinkDefinition>>();
    } else if (map_.use_count() > 1) {
        // Another table still reads this map, so the entry goes into a copy. The next insert then
        // finds a use count of 1 and writes in place, unless the table was copied again meanwhile.
        map_ = std::make_shared<std::map<std::string, LinkDefinition>>(*map_);
    }
    (*map_)[std::move(identifier)] = std::move(definition);
}

// The pointer leads into the map itself: it must not be kept after the tables sharing that map are
// gone, and a later insert of the same identifier can overwrite what it points to.
const LinkDefinition* LinkDefinitions::find(const std::string& identifier) const {
    if (!map_)
        return nullptr;
    auto it = map_->find(identifier);
    return it == map_->end() ? nullptr : &it->second;
}

bool operator==(const LinkDefinitions& a, const LinkDefinitions& b) {
    if (a.map_ == b.map_)
        return true;
    // A table without a map equals one whose map is empty. Past this test, a missing map means
    // that the other side has entries.
    if (a.size() == 0 && b.size() == 0)
        return true;
    if (!a.map_ || !b.map_)
        return false;
    return *a.map_ == *b.map_;
}

namespace {

struct SpanStyle {
    std::optional<Link> link{};
    bool bold{};
    bool italic{};
    bool strikethrough{};
    bool code{};
};

std::string convert_markdown_styled(const std::vector<MdNode>& children, InlineText& target,
                                    const SpanStyle& style, ConvertContext& context) {
    // The children write to a scratch text, so the style reaches only their items and not what
    // `target` already held, and `target.source` keeps the position of the styled node instead of
    // a child's.
    InlineText scratch;
    std::string text{};
    for (const MdNode& c : children)
        text += convert_markdown_inline(c, scratch, context);
    for (InlineItem& item : scratch.items) {
        // A linked image carries the link itself as well as in its span. A link by reference is
        // left out, as its URL is still empty here.
        if (style.link && !style.link->reference && item.image)
            item.image->link = style.link;
        // The range counts from the item's own start and covers all of it. Inner styles are added
        // first: for `***b***`, read as strong inside emphasis, the item "b" gets a bold span {0,
        // 1} and then an italic one {0, 1}.
        item.spans.push_back(StyleSpan{.range = {0, item.text.size()},
                                       .link = style.link,
                                       .bold = style.bold,
                                       .italic = style.italic,
                                       .strikethrough = style.strikethrough,
                                       .code = style.code});
        target.items.push_back(std::move(item));
    }
    return text;
}

InlineItem styled_item(std::string text, bool italic, bool code) {
    InlineItem item = InlineItem::from_text(std::move(text));
    item.spans.push_back(StyleSpan{.range = {0, item.text.size()}, .italic = italic, .code = code});
    return item;
}

std::vector<Node> convert_children(std::vector<MdNode>& children, ConvertContext& context,
                                   const SyntaxTheme& syntax) {
    std::vector<Node> out{};
    out.reserve(children.size());
    for (MdNode& c : children)
        out.push_back(convert_markdown_block(std::move(c), context, syntax));
    return out;
}

TableAlignment alignment_of(MdAlign a) {
    switch (a) {
        case MdAlign::Right:
            return TableAlignment::Right;
        case MdAlign::Center:
            return TableAlignment::Center;
        // A column with no alignment given is laid out like a left-aligned one.
        default:
            return TableAlignment::Left;
    }
}

}  // namespace

std::string convert_markdown_inline(const MdNode& node, InlineText& target,
                                    ConvertContext& context) {
    if (node.position)
        target.source = node.position;
    switch (node.kind) {
        case MdKind::Text:
            target.push_text(node.value);
            return node.value;
        case MdKind::InlineCode:
            target.push_item(styled_item(node.value, false, true));
            return node.value;
        case MdKind::Emphasis:
            return convert_markdown_styled(node.children, target, {.italic = true}, context);
        case MdKind::Strong:
            return convert_markdown_styled(node.children, target, {.bold = true}, context);
        case MdKind::Delete:
            return convert_markdown_styled(node.children, target, {.strikethrough = true}, context);
        case MdKind::Link:
            return convert_markdown_styled(node.children, target,
                                           {.link = Link{.url = node.url, .title = node.title}},
                                           context);
        case MdKind::LinkReference:
            return convert_markdown_styled(
                node.children, target,
                {.link = Link{.url = "", .reference = node.identifier, .title = node.label}},
                context);
        case MdKind::Image:
            target.push_image(InlineImage{.src = node.url, .alt = node.alt, .title = node.title});
            return {};
        case MdKind::ImageReference:
            // An identifier that is not in the table so far adds no image and is not an error.
            if (const LinkDefinition* d = context.definitions.find(node.identifier))
                target.push_image(InlineImage{.src = d->url, .alt = node.alt, .title = d->title});
            return {};
        case MdKind::FootnoteReference: {
            // The parser adapter lower-cases the identifier, so `[^Note]` is shown as "[note]".
            std::string text = "[" + node.identifier + "]";
            target.push_item(styled_item(text, true, false));
            return text;
        }
        case MdKind::Html: {
            auto parsed = parse_html(node.value);
            if (!parsed)
                return node.value;
            if (parsed->kind() == NodeKind::Break) {
                target.push_item(InlineItem::from_text(line_break_text()));
                return "\n";
            }
            // Other markup adds no item. Text between an opening and a closing tag stands in
            // sibling nodes of its own, so it is still converted.
            return {};
        }
        case MdKind::Break:
            target.push_item(InlineItem::from_text(line_break_text()));
            return "\n";
        // Lets a footnote definition pass its paragraphs here: their content joins the same
        // `target`, right after the "[1]: " head.
        case MdKind::Paragraph: {
            std::string text{};
            for (const MdNode& c : node.children)
                text += convert_markdown_inline(c, target, context);
            return text;
        }
        default:
            return {};
    }
}

Node convert_markdown_block(MdNode node, ConvertContext& context, const SyntaxTheme& syntax) {
    switch (node.kind) {
        case MdKind::Document:
            return Group{convert_children(node.children, context, syntax)};
        case MdKind::BlockQuote:
            return Blockquote{convert_children(node.children, context, syntax)};
        case MdKind::List:
            return List{convert_children(node.children, context, syntax), node.ordered};
        case MdKind::ListItem:
            return ListItem{convert_children(node.children, context, syntax), node.spread,
                            node.checked};
        case MdKind::Paragraph: {
            Paragraph p;
            for (const MdNode& c : node.children)
                convert_markdown_inline(c, p.text, context);
            return p;
        }
        case MdKind::Heading: {
            Heading h;
            h.level = node.depth;
            for (const MdNode& c : node.children)
                convert_markdown_inline(c, h.text, context);
            return h;
        }
        case MdKind::Code: {
            CodeBlock block;
            block.cell->set_text(node.value);
            if (node.lang)
                block.highlights = highlight_code(*node.lang, node.value, syntax);
            return block;
        }
        case MdKind::Table: {
            Table t;
            for (MdAlign a : node.align)
                t.alignments.push_back(alignment_of(a));
            // The header is a `TableRow` like the others, so it becomes the first entry of `rows`.
            for (const MdNode& row : node.children) {
                if (row.kind != MdKind::TableRow)
                    continue;
                std::vector<InlineText> cells{};
                for (const MdNode& cell : row.children) {
                    if (cell.kind != MdKind::TableCell)
                        continue;
                    InlineText text;
                    for (const MdNode& c : cell.children)
                        convert_markdown_inline(c, text, context);
                    cells.push_back(std::move(text));
                }
                t.rows.push_back(std::move(cells));
            }
            return t;
        }
        case MdKind::ThematicBreak:
            return Divider{};
        case MdKind::Break:
            return Break{};
        case MdKind::Html: {
            auto parsed = parse_html(node.value);
            if (parsed)
                return std::move(parsed).value();
            // Markup that cannot be parsed is shown as its source, so the reader still sees it.
            return Paragraph{InlineText::from_plain(node.value)};
        }
        case MdKind::FootnoteDefinition: {
            Paragraph p;
            InlineItem head = InlineItem::from_text("[" + node.identifier + "]: ");
            head.spans.push_back(StyleSpan{.range = {0, head.text.size()}, .italic = true});
            p.text.push_item(std::move(head));
            for (const MdNode& c : node.children)
                convert_markdown_inline(c, p.text, context);
            return p;
        }
        case MdKind::Definition:
            // The walk fills the shared context here, and a repeated identifier replaces the
            // earlier entry. The empty `Definition` node keeps the block's place among its
            // siblings.
            context.definitions.insert(node.identifier,
                                       LinkDefinition{node.url, node.identifier, node.title});
            return Definition{};
        default:
            // Kinds with no block form, such as front matter, still yield a node, so a container
            // has as many children as its source.
            return Empty{};
    }
}

}  // namespace zephrin::components::text
