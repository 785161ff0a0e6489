// White space of an HTML document, as a browser lays it out: runs collapse to one character,
// and white space is trimmed only where a line starts or ends at a block boundary. Whether the
// text kept last ended in white space travels through the pass in document order, so a space at
// the end of one inline element and at the start of the next collapse into one.

#include <algorithm>
#include <array>

#include "components/text/format/html.h"

namespace zephrin::components::text {
namespace {

// Collapses and trims the white space of an HTML tree in place, and drops comments, doctypes,
// processing instructions and texts left empty. `collapse` and `collapse_children` recurse through
// the tree, and each level links a `Place` on the stack to the one above, so `collapse_text` can
// ask the boundary functions what stands around a text, even outside its inline parents. One
// `previous_ws` flag is shared by reference through the whole pass, so children have to be visited
// in document order. The names below are the elements that end a line, `br` and `hr` as well as
// containers.
constexpr std::array<std::string_view, 46> kBoundaries = {
    "p",       "br",      "dd",      "dl",       "dt",         "h1",        "h2",     "h3",
    "h4",      "h5",      "h6",      "hr",       "li",         "ol",        "td",     "th",
    "tr",      "ul",      "div",     "nav",      "pre",        "body",      "form",   "head",
    "html",    "link",    "main",    "meta",     "aside",      "table",     "title",  "dialog",
    "figure",  "footer",  "header",  "hgroup",   "option",     "script",    "source", "address",
    "article", "details", "section", "fieldset", "blockquote", "figcaption"};

bool is_ascii_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// An empty string counts as white space too, so a text this pass has already cleared decides no
// boundary for the texts after it.
bool all_ws(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_ascii_ws);
}

std::string_view trim_ascii(std::string_view s, bool start, bool end) {
    if (start)
        while (!s.empty() && is_ascii_ws(s.front()))
            s.remove_prefix(1);
    if (end)
        while (!s.empty() && is_ascii_ws(s.back()))
            s.remove_suffix(1);
    return s;
}

// Where a node sits: its parent, its index there, and the parent's own place.
struct Place {
    HtmlNode* parent;
    size_t index;
    const Place* up;
};

bool is_boundary_parent(const HtmlNode& n) {
    return n.kind == HtmlNode::Kind::Document ||
           (n.kind == HtmlNode::Kind::Element && is_block_element(n.name));
}

// What a sibling says about a boundary: a block element is one, inline content is none, and
// anything else (comments, white space) does not decide.
std::optional<bool> sibling_decides(const HtmlNode& s) {
    if (s.kind == HtmlNode::Kind::Element)
        return is_block_element(s.name);
    if (s.kind == HtmlNode::Kind::Text && !all_ws(s.text))
        return false;
    return std::nullopt;
}

// Climbs outward: the nearest earlier sibling that decides gives the answer, and only when none
// does is the parent asked. In `<p><b>x</b></p>` the text has no sibling and `b` is inline, so the
// climb goes on to `p`, a block: true.
bool leading_boundary(const Place* place) {
    for (; place; place = place->up) {
        const auto& siblings = place->parent->children;
        for (size_t i = place->index; i-- > 0;)
            if (auto d = sibling_decides(siblings[i]))
                return *d;
        if (is_boundary_parent(*place->parent))
            return true;
    }
    return true;
}

bool trailing_boundary(const Place* place) {
    for (; place; place = place->up) {
        const auto& siblings = place->parent->children;
        for (size_t i = place->index + 1; i < siblings.size(); ++i)
            if (auto d = sibling_decides(siblings[i]))
                return *d;
        if (is_boundary_parent(*place->parent))
            return true;
    }
    return true;
}

// Unlike in text, a line break that opens a run stays, so "a\n b" becomes "a\nb". `v` looks into
// `value`, so the result is built apart and assigned last.
void normalise_attribute(std::string& value) {
    std::string_view v = trim_ascii(value, true, true);
    std::string out;
    bool in_run = false;
    for (char c : v) {
        if (is_ascii_ws(c)) {
            if (!in_run)
                out += c;
            in_run = true;
        } else {
            out += c;
            in_run = false;
        }
    }
    value = std::move(out);
}

void collapse_text(HtmlNode& node, const Place& place, bool& previous_ws) {
    const HtmlNode& parent = *place.parent;
    if (parent.is_element("pre") || parent.is_element("textarea"))
        return;
    if (parent.is_element("style") || parent.is_element("script")) {
        node.text = std::string(trim_ascii(node.text, true, true));
        return;
    }
    if (node.text.empty())
        return;
    // In `<p>Hello <b> world</b> </p>` the first text keeps its end, as inline `b` follows, and
    // sets the flag. " world" then loses its start through the flag. The last text has inline
    // content before it but the end of `p` after it, so it is trimmed to nothing.
    bool lead = previous_ws || leading_boundary(&place);
    bool trail = trailing_boundary(&place);
    std::string_view trimmed = trim_ascii(node.text, lead, trail);
    if (trimmed.empty()) {
        node.text.clear();
        return;
    }
    std::string out;
    out.reserve(trimmed.size());
    bool ws = previous_ws;
    for (char c : trimmed) {
        // Only line breaks turn into spaces; a tab that opens a run stays a tab, so "a\t\n b"
        // gives "a\tb".
        if (c == '\n' || c == '\r')
            c = ' ';
        if (is_ascii_ws(c)) {
            if (!ws)
                out += c;
            ws = true;
        } else {
            out += c;
            ws = false;
        }
    }
    bool end_trimmed = trimmed.size() < trim_ascii(node.text, lead, false).size();
    // `trimmed` still looks into `node.text`, so the flag has to be set before the text is
    // replaced.
    previous_ws = end_trimmed ? false : is_ascii_ws(trimmed.back());
    node.text = std::move(out);
}

void collapse(HtmlNode& node, const Place* place, bool& previous_ws);

void collapse_children(HtmlNode& node, const Place* place, bool& previous_ws) {
    for (size_t i = 0; i < node.children.size(); ++i) {
        HtmlNode& child = node.children[i];
        // A space before a block must not swallow one that follows inside or after it.
        if (previous_ws && child.kind == HtmlNode::Kind::Element && is_block_element(child.name))
            previous_ws = false;
        Place here{&node, i, place};
        collapse(child, &here, previous_ws);
    }
    // Rebuilding waits until all children are done: dropping nodes earlier would shift the indexes
    // held by `Place`. Texts that become neighbours are joined, so "a", a comment and "b" end as
    // one text "ab".
    std::vector<HtmlNode> kept;
    kept.reserve(node.children.size());
    for (HtmlNode& child : node.children) {
        switch (child.kind) {
            case HtmlNode::Kind::Doctype:
            case HtmlNode::Kind::Comment:
            case HtmlNode::Kind::ProcessingInstruction:
                continue;
            case HtmlNode::Kind::Text:
                if (child.text.empty())
                    continue;
                if (!kept.empty() && kept.back().kind == HtmlNode::Kind::Text) {
                    kept.back().text += child.text;
                    continue;
                }
                break;
            default:
                break;
        }
        kept.push_back(std::move(child));
    }
    node.children = std::move(kept);
}

void collapse(HtmlNode& node, const Place* place, bool& previous_ws) {
    switch (node.kind) {
        case HtmlNode::Kind::Document:
            collapse_children(node, place, previous_ws);
            break;
        case HtmlNode::Kind::Element:
            for (auto& [name, value] : node.attributes)
                normalise_attribute(value);
            collapse_children(node, place, previous_ws);
            break;
        case HtmlNode::Kind::Text:
            // A text that is itself the root has no parent to judge by and stays as it is.
            if (place)
                collapse_text(node, *place, previous_ws);
            break;
        default:
            break;
    }
}

}  // namespace

// Names are compared byte for byte, so upper-case ones do not match. The array's size must equal
// the number of names: unfilled entries would be empty and make an empty name a block.
bool is_block_element(std::string_view name) {
    return std::find(kBoundaries.begin(), kBoundaries.end(), name) != kBoundaries.end();
}

void collapse_whitespace(HtmlNode& document) {
    bool previous_ws = false;
    collapse(document, nullptr, previous_ws);
}

}  // namespace zephrin::components::text
