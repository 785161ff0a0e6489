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
// - nesting is capped, so no input can exhaust the stack of the recursive converters;
// - link reference definitions leave no node: on request they are found again in the lines no
//   block covers;
// - front matter is not known to it: on request it is cut out (blanked, so every offset stays)
//   before parsing and put back as a node of its own.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "base/lowercase.h"
#include "components/text/format/markdown.h"
#include "components/text/format/parser_arena.h"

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
        out += ascii_lower(c);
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

// A text this long has its parser trees held in an arena of their own.
constexpr size_t kArenaAbove = 64 * 1024;

// Parser trees whose freeing waits for the caller (see `parse_markdown_then`), in an arena of
// their own for a long text. The arena is the thread's while they stand.
class HeldTrees {
public:
    explicit HeldTrees(size_t text_size) {
        if (text_size >= kArenaAbove) {
            arena_ = std::make_unique<ParserArena>();
            scope_.emplace(*arena_);
        }
    }
    HeldTrees(const HeldTrees&) = delete;
    HeldTrees& operator=(const HeldTrees&) = delete;
    ~HeldTrees() {
        for (auto [doc, parser] : trees_) {
            cmark_node_free(doc);
            cmark_parser_free(parser);
        }
    }
    // What a new parser allocates with when not the heap's.
    cmark_mem* arena_allocator() const { return arena_ ? ParserArena::allocator() : nullptr; }
    void hold(cmark_node* doc, cmark_parser* parser) { trees_.emplace_back(doc, parser); }

private:
    // Declared first: the trees are freed while their arena is still the thread's.
    std::unique_ptr<ParserArena> arena_;
    std::optional<ParserArena::Scope> scope_;
    std::vector<std::pair<cmark_node*, cmark_parser*>> trees_;
};

Result<MdNode> run_parser(std::string_view text, const MarkdownOptions& options, HeldTrees* held) {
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
    cmark_mem* mem = held ? held->arena_allocator() : nullptr;
    cmark_parser* parser = mem ? cmark_parser_new_with_mem(flags, mem) : cmark_parser_new(flags);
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
    if (held) {
        held->hold(doc, parser);
        return tree;
    }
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

// [start, end) of a line, without its line break.
struct LineSpan {
    size_t start;
    size_t end;
};

std::vector<LineSpan> line_spans(std::string_view text) {
    std::vector<LineSpan> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n')
            continue;
        size_t end = i;
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back({start, end});
        start = i + 1;
    }
    return lines;
}

// The front matter's range, from the first byte to the end of its closing line: "---" closed by
// "---" or "...", or "+++" closed by "+++", each alone on its line.
std::optional<ByteRange> front_matter_range(std::string_view text) {
    auto trimmed = [](std::string_view line) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        return line;
    };
    std::vector<LineSpan> lines = line_spans(text);
    if (lines.size() < 2)
        return std::nullopt;
    std::string_view first = trimmed(text.substr(lines[0].start, lines[0].end - lines[0].start));
    if (first != "---" && first != "+++")
        return std::nullopt;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = trimmed(text.substr(lines[i].start, lines[i].end - lines[i].start));
        if (line == first || (first == "---" && line == "..."))
            return ByteRange{0, lines[i].end};
    }
    return std::nullopt;
}

// One definition's first line: up to three spaces, "[label]:", a destination and nothing after
// it but a title. Multi-line labels and destinations on the next line are left to the paragraph
// they then read as.
struct DefinitionStart {
    size_t offset;  // of the "[" in the line
    std::string label;
    std::string url;
    bool title_follows;  // the line ends after the destination: a title may stand on the next
};

std::optional<DefinitionStart> definition_start(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ')
        ++i;
    if (i >= line.size() || line[i] != '[')
        return std::nullopt;
    DefinitionStart out{i, {}, {}, false};
    size_t j = i + 1;
    for (; j < line.size() && line[j] != ']'; ++j) {
        if (line[j] == '[')
            return std::nullopt;
        if (line[j] == '\\' && j + 1 < line.size())
            ++j;
    }
    if (j >= line.size() || j + 1 >= line.size() || line[j + 1] != ':')
        return std::nullopt;
    out.label = std::string(line.substr(i + 1, j - i - 1));
    if (out.label.find_first_not_of(" \t") == std::string::npos || out.label[0] == '^')
        return std::nullopt;
    size_t k = j + 2;
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t'))
        ++k;
    if (k >= line.size())
        return std::nullopt;
    size_t end;
    if (line[k] == '<') {
        end = line.find('>', k);
        if (end == std::string_view::npos)
            return std::nullopt;
        out.url = std::string(line.substr(k + 1, end - k - 1));
        ++end;
    } else {
        end = k;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        out.url = std::string(line.substr(k, end - k));
    }
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t'))
        ++end;
    if (end == line.size()) {
        out.title_follows = true;
        return out;
    }
    char q = line[end];
    if (q != '"' && q != '\'' && q != '(')
        return std::nullopt;
    return out;
}

// "[^label]:" after up to three spaces: the offset of the "[" and the label.
std::optional<std::pair<size_t, std::string>> footnote_start(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ')
        ++i;
    if (line.substr(i, 2) != "[^")
        return std::nullopt;
    size_t close = line.find("]:", i + 2);
    if (close == std::string_view::npos || close == i + 2)
        return std::nullopt;
    std::string_view label = line.substr(i + 2, close - i - 2);
    if (label.find_first_of(" \t[]") != std::string_view::npos)
        return std::nullopt;
    return std::pair{i, std::string(label)};
}

bool starts_title(std::string_view line) {
    size_t b = line.find_first_not_of(" \t");
    return b != std::string_view::npos && (line[b] == '"' || line[b] == '\'' || line[b] == '(');
}

void recover_definitions(MdNode& root, std::string_view text) {
    std::vector<LineSpan> lines = line_spans(text);
    std::vector<size_t> starts;
    starts.reserve(lines.size());
    for (const LineSpan& l : lines)
        starts.push_back(l.start);
    auto line_of = [&](size_t offset) {
        return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                   starts.begin()) -
               1;
    };
    std::vector<char> covered(lines.size(), 0);
    for (const MdNode& c : root.children) {
        if (!c.position)
            continue;
        size_t last = std::max(c.position->end, c.position->start + 1) - 1;
        for (size_t l = line_of(c.position->start); l <= line_of(last) && l < lines.size(); ++l)
            covered[l] = 1;
    }
    std::vector<MdNode> found;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (covered[l])
            continue;
        std::string_view line = text.substr(lines[l].start, lines[l].end - lines[l].start);
        auto start = definition_start(line);
        if (!start) {
            if (auto note = footnote_start(line)) {
                // Its content goes on over the indented lines after it.
                size_t last = l;
                while (last + 1 < lines.size() && !covered[last + 1]) {
                    std::string_view next = text.substr(
                        lines[last + 1].start, lines[last + 1].end - lines[last + 1].start);
                    if (!(next.substr(0, 4) == "    " || (!next.empty() && next[0] == '\t')))
                        break;
                    ++last;
                }
                MdNode def;
                def.kind = MdKind::FootnoteDefinition;
                def.position = ByteRange{lines[l].start + note->first, lines[last].end};
                def.label = note->second;
                def.identifier = ascii_lower_collapsed(note->second);
                found.push_back(std::move(def));
                l = last;
            }
            continue;
        }
        const size_t first = lines[l].start + start->offset;
        size_t end = lines[l].end;
        if (start->title_follows && l + 1 < lines.size() && !covered[l + 1] &&
            starts_title(text.substr(lines[l + 1].start, lines[l + 1].end - lines[l + 1].start)) &&
            !definition_start(
                text.substr(lines[l + 1].start, lines[l + 1].end - lines[l + 1].start))) {
            ++l;
            end = lines[l].end;
        }
        MdNode def;
        def.kind = MdKind::Definition;
        def.position = ByteRange{first, end};
        def.identifier = ascii_lower_collapsed(start->label);
        def.label = std::move(start->label);
        def.url = std::move(start->url);
        found.push_back(std::move(def));
    }
    if (found.empty())
        return;
    auto start_of = [](const MdNode& n) { return n.position ? n.position->start : SIZE_MAX; };
    std::vector<MdNode> merged;
    merged.reserve(root.children.size() + found.size());
    size_t d = 0;
    for (MdNode& c : root.children) {
        while (d < found.size() && start_of(found[d]) < start_of(c))
            merged.push_back(std::move(found[d++]));
        merged.push_back(std::move(c));
    }
    while (d < found.size())
        merged.push_back(std::move(found[d++]));
    root.children = std::move(merged);
}

void exact_positions(MdNode& node, std::string_view text) {
    if (node.position && node.position->end <= text.size()) {
        ByteRange& p = node.position.value();
        if (node.kind == MdKind::Heading && p.start < text.size() && text[p.start] == '#') {
            // An ATX heading ends before its closing "#" run: it takes the rest of its line.
            size_t lf = text.find('\n', p.start);
            size_t end = lf == std::string_view::npos ? text.size() : lf;
            if (end > p.start && text[end - 1] == '\r')
                --end;
            p.end = std::max(p.end, end);
        } else if (node.kind == MdKind::InlineCode && (p.start == 0 || text[p.start] != '`')) {
            // A code span covers its content only: it grows over the padding space and the
            // backtick runs around it, as many on each side.
            size_t a = p.start, b = p.end;
            if (a > 0 && text[a - 1] == ' ' && b < text.size() && text[b] == ' ') {
                --a;
                ++b;
            }
            size_t before = 0, after = 0;
            while (a > before && text[a - 1 - before] == '`')
                ++before;
            while (b + after < text.size() && text[b + after] == '`')
                ++after;
            if (before > 0 && before == after) {
                p.start = a - before;
                p.end = b + after;
            }
        }
    }
    for (MdNode& c : node.children)
        exact_positions(c, text);
}

}  // namespace

namespace {

Result<MdNode> parse(std::string_view source, const MarkdownOptions& options, HeldTrees* held) {
    // Front matter is blanked out of what the parser sees, so every other offset stays.
    std::optional<ByteRange> front;
    std::string blanked;
    std::string_view text = source;
    if (options.front_matter && (front = front_matter_range(source))) {
        blanked.assign(source);
        for (size_t i = front->start; i < front->end; ++i)
            if (blanked[i] != '\n' && blanked[i] != '\r')
                blanked[i] = ' ';
        text = blanked;
    }
    auto tree = run_parser(text, options, held);
    if (!tree)
        return tree;
    std::vector<size_t> dashes;
    find_dash_lines(*tree, false, text, dashes);
    if (!dashes.empty()) {
        std::string copy(text);
        for (size_t at : dashes)
            copy[at] = '*';
        if (auto again = run_parser(copy, options, held))
            tree = std::move(again);
    }
    if (options.task_lists)
        complete_empty_task_items(*tree, text);
    if (options.autolink_literals)
        unlink_email_autolinks(*tree, text);
    if (options.exact_positions)
        exact_positions(*tree, text);
    if (options.definitions)
        recover_definitions(*tree, text);
    if (front) {
        MdNode node;
        node.kind = MdKind::FrontMatter;
        node.position = *front;
        node.value = std::string(source.substr(front->start, front->end - front->start));
        tree->children.insert(tree->children.begin(), std::move(node));
    }
    return tree;
}

}  // namespace

Result<MdNode> parse_markdown(std::string_view source, const MarkdownOptions& options) {
    return parse(source, options, nullptr);
}

void parse_markdown_then(std::string_view source, const MarkdownOptions& options,
                         const std::function<void(Result<MdNode>&)>& use) {
    HeldTrees held(source.size());
    Result<MdNode> tree = parse(source, options, &held);
    use(tree);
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
