// The adapter from the CommonMark/GFM parser's tree to `MdNode`, and the corrections that
// `parse_markdown` makes on top of it.
//
// What the parser does differently from the tree the converters expect, and how it is mended:
// - positions come as line and column: they are turned into byte offsets with a line table;
// - soft line breaks are separate nodes and text is split at markup characters: both become one
//   text node with "\n" in it;
// - footnote definitions are moved to the end of the document and their references carry a
//   running number: definitions go back to their place by offset, and both read their label
//   from the source text;
// - bare e-mail addresses found by the autolink extension carry no position: they are told
//   apart from "mailto:" literals by their link text.
// - a code block's literal ends with its last line's line feed: it is dropped;
// - NUL bytes are read as U+FFFD, which is three bytes long in the columns it reports;
// - an angle-bracket autolink on a paragraph's later line gets the wrong columns;
// - nesting is capped, so no input can exhaust the stack of the recursive converters.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>

#include "components/text/format/markdown.h"

namespace zephrin::components::text {
namespace {

constexpr int kMaxDepth = 48;

class LineTable {
public:
    // The parser skips a leading byte order mark but still counts its three bytes in the first
    // line's columns, so that line starts at 0 like any other.
    explicit LineTable(std::string_view text) : size_(text.size()) {
        starts_.push_back(0);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                starts_.push_back(i + 1);
            } else if (text[i] == '\r') {
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                starts_.push_back(i + 1);
            } else if (text[i] == '\0') {
                nuls_.push_back({starts_.size() - 1, i - starts_.back()});
            }
        }
    }

    std::optional<ByteRange> range(cmark_node* n) const {
        int sl = cmark_node_get_start_line(n), sc = cmark_node_get_start_column(n);
        int el = cmark_node_get_end_line(n), ec = cmark_node_get_end_column(n);
        if (sl <= 0 || el <= 0)
            return std::nullopt;
        size_t start = at(sl, sc > 0 ? sc - 1 : 0);
        size_t end = std::max(start, at(el, ec));
        return ByteRange{start, end};
    }

private:
    size_t at(int line, int column) const {
        size_t idx = std::min(static_cast<size_t>(line - 1), starts_.size() - 1);
        return std::min(starts_[idx] + unreplaced(idx, static_cast<size_t>(std::max(column, 0))),
                        size_);
    }

    // The parser reads each NUL byte as the three bytes of U+FFFD and counts those in its
    // columns; a column past one is two bytes further than in the text. A column inside a
    // replacement ends after its NUL.
    size_t unreplaced(size_t line, size_t column) const {
        auto it = std::lower_bound(nuls_.begin(), nuls_.end(), Nul{line, 0},
                                   [](const Nul& a, const Nul& b) { return a.line < b.line; });
        size_t shift = 0;
        for (; it != nuls_.end() && it->line == line; ++it) {
            size_t replaced = it->offset + shift;
            if (column <= replaced)
                break;
            if (column < replaced + 3)
                return it->offset + 1;
            shift += 2;
        }
        return column - shift;
    }

    struct Nul {
        size_t line;
        size_t offset;  // from the line's start
    };

    size_t size_;
    std::vector<size_t> starts_;
    std::vector<Nul> nuls_;
};

std::string ascii_lower_collapsed(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

std::string str_or_empty(const char* s) {
    return s ? s : "";
}

std::optional<std::string> non_empty(const char* s) {
    if (!s || !*s)
        return std::nullopt;
    return std::string(s);
}

class Adapter {
public:
    Adapter(std::string_view text) : text_(text), lines_(text) {}

    MdNode convert(cmark_node* n, int depth) {
        MdNode out;
        out.position = lines_.range(n);
        std::string type = cmark_node_get_type_string(n);
        switch (cmark_node_get_type(n)) {
            case CMARK_NODE_DOCUMENT:
                out.kind = MdKind::Document;
                break;
            case CMARK_NODE_BLOCK_QUOTE:
                out.kind = MdKind::BlockQuote;
                break;
            case CMARK_NODE_LIST:
                out.kind = MdKind::List;
                out.ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
                out.spread = !cmark_node_get_list_tight(n);
                break;
            case CMARK_NODE_ITEM: {
                out.kind = MdKind::ListItem;
                cmark_node* list = cmark_node_parent(n);
                out.spread = list && !cmark_node_get_list_tight(list);
                if (type == "tasklist")
                    out.checked = cmark_gfm_extensions_get_tasklist_item_checked(n);
                break;
            }
            case CMARK_NODE_CODE_BLOCK: {
                out.kind = MdKind::Code;
                out.value = str_or_empty(cmark_node_get_literal(n));
                // The code is its lines without the line ending of the last one.
                if (!out.value.empty() && out.value.back() == '\n')
                    out.value.pop_back();
                std::string info = str_or_empty(cmark_node_get_fence_info(n));
                size_t b = info.find_first_not_of(" \t");
                if (b != std::string::npos) {
                    size_t e = info.find_first_of(" \t", b);
                    out.lang = info.substr(b, e == std::string::npos ? std::string::npos : e - b);
                    if (e != std::string::npos) {
                        size_t m = info.find_first_not_of(" \t", e);
                        if (m != std::string::npos)
                            out.meta = info.substr(m);
                    }
                }
                break;
            }
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_HTML_INLINE:
                out.kind = MdKind::Html;
                out.value = str_or_empty(cmark_node_get_literal(n));
                break;
            case CMARK_NODE_PARAGRAPH:
                out.kind = MdKind::Paragraph;
                break;
            case CMARK_NODE_HEADING:
                out.kind = MdKind::Heading;
                out.depth = static_cast<uint8_t>(cmark_node_get_heading_level(n));
                break;
            case CMARK_NODE_THEMATIC_BREAK:
                out.kind = MdKind::ThematicBreak;
                break;
            case CMARK_NODE_FOOTNOTE_DEFINITION:
                out.kind = MdKind::FootnoteDefinition;
                definition_label(out);
                break;
            case CMARK_NODE_TEXT:
                out.kind = MdKind::Text;
                out.value = str_or_empty(cmark_node_get_literal(n));
                break;
            case CMARK_NODE_SOFTBREAK:
                out.kind = MdKind::Text;
                out.value.assign(1, '\n');
                break;
            case CMARK_NODE_LINEBREAK:
                out.kind = MdKind::Break;
                break;
            case CMARK_NODE_CODE:
                out.kind = MdKind::InlineCode;
                out.value = str_or_empty(cmark_node_get_literal(n));
                break;
            case CMARK_NODE_EMPH:
                out.kind = MdKind::Emphasis;
                break;
            case CMARK_NODE_STRONG:
                out.kind = MdKind::Strong;
                break;
            case CMARK_NODE_LINK:
                out.kind = MdKind::Link;
                out.url = str_or_empty(cmark_node_get_url(n));
                out.title = non_empty(cmark_node_get_title(n));
                break;
            case CMARK_NODE_IMAGE:
                out.kind = MdKind::Image;
                out.url = str_or_empty(cmark_node_get_url(n));
                out.title = non_empty(cmark_node_get_title(n));
                break;
            case CMARK_NODE_FOOTNOTE_REFERENCE:
                out.kind = MdKind::FootnoteReference;
                reference_label(out);
                break;
            default:
                if (type == "table") {
                    out.kind = MdKind::Table;
                    uint16_t cols = cmark_gfm_extensions_get_table_columns(n);
                    uint8_t* al = cmark_gfm_extensions_get_table_alignments(n);
                    for (uint16_t i = 0; al && i < cols; ++i)
                        out.align.push_back(al[i] == 'l'   ? MdAlign::Left
                                            : al[i] == 'r' ? MdAlign::Right
                                            : al[i] == 'c' ? MdAlign::Center
                                                           : MdAlign::None);
                } else if (type == "table_header" || type == "table_row") {
                    out.kind = MdKind::TableRow;
                } else if (type == "table_cell") {
                    out.kind = MdKind::TableCell;
                } else if (type == "strikethrough") {
                    out.kind = MdKind::Delete;
                }
                break;
        }
        if (depth >= kMaxDepth && cmark_node_first_child(n)) {
            // Too deep to nest further: the rest is shown as its text.
            MdNode leaf;
            leaf.kind = MdKind::Text;
            leaf.value = flat_text(n);
            leaf.position = out.position;
            if (out.kind == MdKind::Document || out.kind == MdKind::BlockQuote ||
                out.kind == MdKind::List || out.kind == MdKind::ListItem ||
                out.kind == MdKind::FootnoteDefinition) {
                MdNode para;
                para.kind = MdKind::Paragraph;
                para.position = out.position;
                para.children.push_back(std::move(leaf));
                return para;
            }
            return leaf;
        }
        size_t count = 0;
        for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c))
            ++count;
        // A long document has tens of thousands of top-level nodes: growing their list step by
        // step would move every node several times.
        out.children.reserve(count);
        for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c))
            out.children.push_back(convert(c, depth + 1));
        if (out.kind == MdKind::Image) {
            for (const MdNode& c : out.children)
                out.alt += plain(c);
        }
        if (out.kind == MdKind::Link)
            place_angle_autolink(out);
        if (out.kind == MdKind::Document)
            restore_footnote_places(out.children);
        merge_texts(out.children);
        return out;
    }

private:
    // The parser places an autolink in angle brackets on a paragraph's later line as if the
    // paragraph were one line, while its text keeps the right place: the link is its text and the
    // brackets around it.
    void place_angle_autolink(MdNode& link) const {
        if (link.children.size() != 1 || !link.children.front().position)
            return;
        const MdNode& shown = link.children.front();
        if (shown.kind != MdKind::Text)
            return;
        ByteRange inner = *shown.position;
        if (inner.start == 0 || inner.end >= text_.size())
            return;
        if (text_[inner.start - 1] != '<' || text_[inner.end] != '>')
            return;
        link.position = ByteRange{inner.start - 1, inner.end + 1};
    }

    static std::string flat_text(cmark_node* root) {
        std::string out;
        cmark_iter* it = cmark_iter_new(root);
        cmark_event_type ev;
        while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
            cmark_node* n = cmark_iter_get_node(it);
            if (ev != CMARK_EVENT_ENTER)
                continue;
            switch (cmark_node_get_type(n)) {
                case CMARK_NODE_TEXT:
                case CMARK_NODE_CODE:
                case CMARK_NODE_CODE_BLOCK:
                    out += str_or_empty(cmark_node_get_literal(n));
                    break;
                case CMARK_NODE_SOFTBREAK:
                case CMARK_NODE_LINEBREAK:
                    out += '\n';
                    break;
                default:
                    if (n != root && cmark_node_get_type(n) == CMARK_NODE_PARAGRAPH && !out.empty())
                        out += '\n';
                    break;
            }
        }
        cmark_iter_free(it);
        return out;
    }

    static std::string plain(const MdNode& n) {
        if (n.kind == MdKind::Text || n.kind == MdKind::InlineCode)
            return n.value;
        if (n.kind == MdKind::Image)
            return n.alt;
        std::string out;
        for (const MdNode& c : n.children)
            out += plain(c);
        return out;
    }

    // "[^label]" as written.
    void reference_label(MdNode& out) const {
        if (!out.position)
            return;
        std::string_view src = text_.substr(out.position->start, out.position->length());
        if (src.size() >= 3 && src.substr(0, 2) == "[^" && src.back() == ']') {
            out.label = std::string(src.substr(2, src.size() - 3));
            out.identifier = ascii_lower_collapsed(*out.label);
        }
    }

    // The definition's position starts at its content: its "[^label]:" stands before it on the
    // same line.
    void definition_label(MdNode& out) const {
        if (!out.position)
            return;
        size_t line =
            text_.find_last_of("\r\n", out.position->start == 0 ? 0 : out.position->start - 1);
        size_t from = (line == std::string_view::npos || out.position->start == 0) ? 0 : line + 1;
        size_t open = text_.find("[^", from);
        if (open == std::string_view::npos || open > out.position->start)
            return;
        size_t close = text_.find("]:", open);
        if (close == std::string_view::npos || close > out.position->start)
            return;
        out.label = std::string(text_.substr(open + 2, close - open - 2));
        out.identifier = ascii_lower_collapsed(*out.label);
        out.position->start = from;
    }

    static void restore_footnote_places(std::vector<MdNode>& children) {
        if (std::none_of(children.begin(), children.end(),
                         [](const MdNode& c) { return c.kind == MdKind::FootnoteDefinition; }))
            return;
        std::vector<MdNode> defs;
        std::vector<MdNode> rest;
        for (MdNode& c : children)
            (c.kind == MdKind::FootnoteDefinition ? defs : rest).push_back(std::move(c));
        if (defs.empty()) {
            children = std::move(rest);
            return;
        }
        auto start_of = [](const MdNode& n) { return n.position ? n.position->start : SIZE_MAX; };
        std::stable_sort(defs.begin(), defs.end(), [&](const MdNode& a, const MdNode& b) {
            return start_of(a) < start_of(b);
        });
        children.clear();
        size_t d = 0;
        for (MdNode& c : rest) {
            while (d < defs.size() && start_of(defs[d]) < start_of(c))
                children.push_back(std::move(defs[d++]));
            children.push_back(std::move(c));
        }
        while (d < defs.size())
            children.push_back(std::move(defs[d++]));
    }

    std::string_view text_;
    LineTable lines_;

public:
    // Neighbouring text nodes become one, in place.
    static void merge_texts(std::vector<MdNode>& children) {
        size_t kept = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            MdNode& c = children[i];
            if (c.kind == MdKind::Text && kept > 0 && children[kept - 1].kind == MdKind::Text) {
                MdNode& prev = children[kept - 1];
                prev.value += c.value;
                if (prev.position && c.position)
                    prev.position->end = std::max(prev.position->end, c.position->end);
                else
                    prev.position = std::nullopt;
                continue;
            }
            if (kept != i)
                children[kept] = std::move(c);
            ++kept;
        }
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(kept), children.end());
    }
};

Result<MdNode> run_parser(std::string_view text, const MarkdownOptions& options) {
    static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registered;
    int flags = CMARK_OPT_SOURCEPOS;
    if (options.footnotes)
        flags |= CMARK_OPT_FOOTNOTES;
    if (!options.single_tilde)
        flags |= CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
    cmark_parser* parser = cmark_parser_new(flags);
    if (!parser)
        return Error("markdown parser: out of memory");
    auto attach = [&](bool on, const char* name) {
        if (!on)
            return;
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    };
    attach(options.tables, "table");
    attach(options.strikethrough, "strikethrough");
    attach(options.autolink_literals, "autolink");
    attach(options.task_lists, "tasklist");
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    if (!doc) {
        cmark_parser_free(parser);
        return Error("markdown parser: out of memory");
    }
    MdNode tree = Adapter(text).convert(doc, 0);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return tree;
}

bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void find_dash_lines(const MdNode& node, bool in_item, std::string_view text,
                     std::vector<size_t>& out) {
    if (in_item && node.kind == MdKind::Heading && node.position) {
        size_t end = std::min(node.position->end, text.size());
        size_t lf = end == 0 ? std::string_view::npos : text.find_last_of('\n', end - 1);
        size_t from = lf == std::string_view::npos ? 0 : lf + 1;
        std::string_view line = text.substr(from, end - from);
        size_t b = 0, e = line.size();
        while (b < e && (is_ws(line[b]) || line[b] == '>'))
            ++b;
        while (e > b && (is_ws(line[e - 1]) || line[e - 1] == '>'))
            --e;
        if (line.substr(b, e - b) == "-" && !line.empty() && (is_ws(line[0]) || line[0] == '>'))
            out.push_back(from + line.find('-'));
    }
    for (const MdNode& c : node.children)
        find_dash_lines(c, in_item || node.kind == MdKind::ListItem, text, out);
}

void complete_empty_task_items(MdNode& node, std::string_view text) {
    if (node.kind == MdKind::ListItem && !node.checked && !node.children.empty() &&
        node.children.front().kind == MdKind::Paragraph && node.position &&
        node.children.front().position) {
        ByteRange item = *node.position;
        ByteRange para = *node.children.front().position;
        bool same_line =
            para.start >= item.start &&
            text.substr(item.start, para.start - item.start).find('\n') == std::string_view::npos;
        if (same_line && para.end <= text.size()) {
            std::string_view src = text.substr(para.start, para.end - para.start);
            while (!src.empty() && (src.back() == ' ' || src.back() == '\t'))
                src.remove_suffix(1);
            if (src == "[ ]" || src == "[\t]")
                node.checked = false;
            if (src == "[x]" || src == "[X]")
                node.checked = true;
            if (node.checked)
                node.children.erase(node.children.begin());
        }
    }
    for (MdNode& c : node.children)
        complete_empty_task_items(c, text);
}

void unlink_email_autolinks(MdNode& node, std::string_view text) {
    bool replaced = false;
    for (MdNode& c : node.children) {
        bool mail = c.kind == MdKind::Link && c.url.size() > 6 && c.url.rfind("mailto:", 0) == 0;
        if (!mail) {
            unlink_email_autolinks(c, text);
            continue;
        }
        // A bare address found by the autolink extension has no position, or one whose source is
        // its link text as written; anything else was written as a link. The source is only
        // compared, never shown: a misplaced link would show bytes from elsewhere.
        std::string shown;
        for (const MdNode& t : c.children)
            shown += t.value;
        bool bare = !c.position;
        if (c.position && c.position->end <= text.size())
            bare = text.substr(c.position->start, c.position->length()) == shown;
        if (!bare || shown.rfind("mailto:", 0) == 0) {
            unlink_email_autolinks(c, text);
            continue;
        }
        MdNode t;
        t.kind = MdKind::Text;
        t.value = std::move(shown);
        t.position = c.position;
        c = std::move(t);
        replaced = true;
    }
    if (replaced)
        Adapter::merge_texts(node.children);
}

}  // namespace

Result<MdNode> parse_markdown(std::string_view text, const MarkdownOptions& options) {
    auto tree = run_parser(text, options);
    if (!tree)
        return tree;
    std::vector<size_t> dashes;
    find_dash_lines(*tree, false, text, dashes);
    if (!dashes.empty()) {
        std::string copy(text);
        for (size_t at : dashes)
            copy[at] = '*';
        if (auto again = run_parser(copy, options))
            tree = std::move(again);
    }
    if (options.task_lists)
        complete_empty_task_items(*tree, text);
    if (options.autolink_literals)
        unlink_email_autolinks(*tree, text);
    return tree;
}

namespace {

bool is_literal_kind(MdKind k) {
    return k == MdKind::InlineCode || k == MdKind::Html || k == MdKind::Image ||
           k == MdKind::ImageReference || k == MdKind::Link || k == MdKind::LinkReference ||
           k == MdKind::Code || k == MdKind::Definition;
}

void collect(const MdNode& n, std::vector<ByteRange>& out) {
    if (is_literal_kind(n.kind)) {
        if (n.position)
            out.push_back(*n.position);
        return;
    }
    for (const MdNode& c : n.children)
        collect(c, out);
}

}  // namespace

std::vector<ByteRange> collect_literal_ranges(const MdNode& tree) {
    std::vector<ByteRange> out;
    collect(tree, out);
    return out;
}

void offset_positions(MdNode& tree, size_t count) {
    if (tree.position) {
        tree.position->start += count;
        tree.position->end += count;
    }
    for (MdNode& c : tree.children)
        offset_positions(c, count);
}

}  // namespace zephrin::components::text
