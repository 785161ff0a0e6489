#include "components/input/rope.h"

#include <algorithm>
#include <cstring>

#include "base/panic.h"

namespace zephrin::components {

namespace rope_detail {

// Leaves hold at most kMaxLeaf bytes; a leaf under kMinLeaf (or an inner node under kMinChildren
// children) is merged with a neighbour when the tree is joined next to it.
constexpr size_t kMaxLeaf = 1024;
constexpr size_t kMinLeaf = 480;
constexpr size_t kMaxChildren = 8;
constexpr size_t kMinChildren = 4;

struct Node {
    uint32_t height{0};
    TextSummary sum;
    std::string text;                                   // leaves only
    std::vector<std::shared_ptr<const Node>> children;  // inner nodes only
    // The children's summaries side by side, so a descent reads one array per level instead of
    // touching every child node.
    std::vector<TextSummary> sums;

    bool leaf() const { return height == 0; }
};

}  // namespace rope_detail

using rope_detail::kMaxChildren;
using rope_detail::kMaxLeaf;
using rope_detail::kMinChildren;
using rope_detail::kMinLeaf;
using rope_detail::Node;
using NodePtr = Rope::NodePtr;

namespace {

bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Length of a valid sequence at the start of `s`, or 0 when it is not one.
size_t valid_sequence(std::string_view s) {
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t c = b(0);
    if (c < 0x80)
        return 1;
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < 2 || b(1) < lo || b(1) > hi)
        return 0;
    for (size_t i = 2; i < n; ++i) {
        if (i >= s.size() || !is_continuation(b(i)))
            return 0;
    }
    return n;
}

// How many bytes of an invalid start to skip: the maximal prefix of a sequence that could have
// been valid, at least one byte.
size_t invalid_prefix(std::string_view s) {
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t c = b(0);
    size_t n = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    }
    if (n == 0 || s.size() < 2 || b(1) < lo || b(1) > hi)
        return 1;
    size_t i = 2;
    while (i < n && i < s.size() && is_continuation(b(i)))
        ++i;
    return i;
}

NodePtr make_leaf(std::string text) {
    auto n = std::make_shared<Node>();
    n->sum = summarize(text);
    n->text = std::move(text);
    return n;
}

NodePtr make_inner(std::vector<NodePtr> children) {
    ZCHECK(!children.empty(), "rope node without children");
    auto n = std::make_shared<Node>();
    n->height = children.front()->height + 1;
    n->sums.reserve(children.size());
    for (auto& c : children) {
        n->sum += c->sum;
        n->sums.push_back(c->sum);
    }
    n->children = std::move(children);
    return n;
}

bool ok_child(const NodePtr& n) {
    return n->leaf() ? n->text.size() >= kMinLeaf : n->children.size() >= kMinChildren;
}

// A character boundary of `s` at or before `at` (never 0 when s has a boundary before `at`).
size_t boundary_before(std::string_view s, size_t at) {
    while (at > 0 && at < s.size() && is_continuation(static_cast<uint8_t>(s[at])))
        --at;
    return at;
}

NodePtr merge_leaves(const NodePtr& a, const NodePtr& b) {
    std::string all;
    all.reserve(a->text.size() + b->text.size());
    all += a->text;
    all += b->text;
    if (all.size() <= kMaxLeaf)
        return make_leaf(std::move(all));
    size_t mid = boundary_before(all, all.size() / 2);
    if (mid == 0)
        mid = all.size() / 2;
    return make_inner({make_leaf(all.substr(0, mid)), make_leaf(all.substr(mid))});
}

NodePtr merge_nodes(std::vector<NodePtr> children) {
    if (children.size() <= kMaxChildren)
        return make_inner(std::move(children));
    size_t split = std::min(kMaxChildren, children.size() - kMinChildren);
    std::vector<NodePtr> right(children.begin() + static_cast<ptrdiff_t>(split), children.end());
    children.resize(split);
    return make_inner({make_inner(std::move(children)), make_inner(std::move(right))});
}

std::vector<NodePtr> join(const std::vector<NodePtr>& a, size_t a_end,
                          const std::vector<NodePtr>& b, size_t b_begin) {
    std::vector<NodePtr> out(a.begin(), a.begin() + static_cast<ptrdiff_t>(a_end));
    out.insert(out.end(), b.begin() + static_cast<ptrdiff_t>(b_begin), b.end());
    return out;
}

NodePtr concat(const NodePtr& a, const NodePtr& b) {
    if (a->sum.bytes == 0)
        return b;
    if (b->sum.bytes == 0)
        return a;
    uint32_t h1 = a->height, h2 = b->height;
    if (h1 < h2) {
        if (h1 == h2 - 1 && ok_child(a)) {
            std::vector<NodePtr> c{a};
            c.insert(c.end(), b->children.begin(), b->children.end());
            return merge_nodes(std::move(c));
        }
        NodePtr joined = concat(a, b->children.front());
        std::vector<NodePtr> c;
        if (joined->height == h2 - 1)
            c.push_back(joined);
        else
            c = joined->children;
        c.insert(c.end(), b->children.begin() + 1, b->children.end());
        return merge_nodes(std::move(c));
    }
    if (h1 > h2) {
        if (h2 == h1 - 1 && ok_child(b)) {
            std::vector<NodePtr> c = a->children;
            c.push_back(b);
            return merge_nodes(std::move(c));
        }
        NodePtr joined = concat(a->children.back(), b);
        std::vector<NodePtr> c(a->children.begin(), a->children.end() - 1);
        if (joined->height == h1 - 1)
            c.push_back(joined);
        else
            c.insert(c.end(), joined->children.begin(), joined->children.end());
        return merge_nodes(std::move(c));
    }
    if (ok_child(a) && ok_child(b))
        return make_inner({a, b});
    if (h1 == 0)
        return merge_leaves(a, b);
    return merge_nodes(join(a->children, a->children.size(), b->children, 0));
}

NodePtr normalize(NodePtr n) {
    while (!n->leaf() && n->children.size() == 1)
        n = n->children.front();
    return n;
}

NodePtr empty_leaf() {
    static const NodePtr empty = make_leaf({});
    return empty;
}

// Splits at byte `at` (a character boundary).
std::pair<NodePtr, NodePtr> split(const NodePtr& n, size_t at) {
    if (at == 0)
        return {empty_leaf(), n};
    if (at >= n->sum.bytes)
        return {n, empty_leaf()};
    if (n->leaf())
        return {make_leaf(n->text.substr(0, at)), make_leaf(n->text.substr(at))};
    size_t i = 0;
    for (; i < n->children.size(); ++i) {
        size_t len = n->children[i]->sum.bytes;
        if (at <= len)
            break;
        at -= len;
    }
    auto [l, r] = split(n->children[i], at);
    NodePtr left = l, right = r;
    if (i > 0) {
        std::vector<NodePtr> before(n->children.begin(),
                                    n->children.begin() + static_cast<ptrdiff_t>(i));
        left = concat(before.size() == 1 ? before.front() : make_inner(std::move(before)), l);
    }
    if (i + 1 < n->children.size()) {
        std::vector<NodePtr> after(n->children.begin() + static_cast<ptrdiff_t>(i) + 1,
                                   n->children.end());
        right = concat(r, after.size() == 1 ? after.front() : make_inner(std::move(after)));
    }
    return {normalize(left), normalize(right)};
}

// An edit that stays inside one leaf, rebuilding only the path to it; none when the range spans
// leaves or the leaf would leave its size limits (the general split-and-join path takes those).
NodePtr edit_in_leaf(const NodePtr& n, size_t start, size_t end, std::string_view text) {
    if (n->leaf()) {
        size_t len = n->text.size() - (end - start) + text.size();
        if (end > n->text.size() || len == 0 || len > kMaxLeaf)
            return nullptr;
        std::string t;
        t.reserve(len);
        t.append(n->text, 0, start);
        t.append(text);
        t.append(n->text, end, std::string::npos);
        return make_leaf(std::move(t));
    }
    size_t at = 0;
    for (size_t i = 0; i < n->children.size(); ++i) {
        size_t len = n->sums[i].bytes;
        if (start >= at && end <= at + len) {
            NodePtr child = edit_in_leaf(n->children[i], start - at, end - at, text);
            if (!child)
                return nullptr;
            std::vector<NodePtr> children = n->children;
            children[i] = std::move(child);
            return make_inner(std::move(children));
        }
        at += len;
    }
    return nullptr;
}

NodePtr build(std::string_view text) {
    if (text.empty())
        return empty_leaf();
    std::vector<NodePtr> level;
    size_t leaves = (text.size() + kMaxLeaf - 1) / kMaxLeaf;
    size_t target = (text.size() + leaves - 1) / leaves;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = std::min(text.size(), pos + target);
        if (end < text.size()) {
            size_t b = boundary_before(text, end);
            end = b > pos ? b : end;
        }
        level.push_back(make_leaf(std::string(text.substr(pos, end - pos))));
        pos = end;
    }
    while (level.size() > 1) {
        size_t groups = (level.size() + kMaxChildren - 1) / kMaxChildren;
        std::vector<NodePtr> next;
        size_t at = 0;
        for (size_t g = 0; g < groups; ++g) {
            size_t count = level.size() / groups + (g < level.size() % groups ? 1 : 0);
            next.push_back(make_inner(
                std::vector<NodePtr>(level.begin() + static_cast<ptrdiff_t>(at),
                                     level.begin() + static_cast<ptrdiff_t>(at + count))));
            at += count;
        }
        level = std::move(next);
    }
    return level.front();
}

size_t utf16_units(std::string_view s) {
    // Every byte that starts a character counts one unit, a four-byte start one more. Written
    // without branches so the compiler can count many bytes per instruction: leaves are summed
    // on every edit and scanned on every offset conversion.
    size_t units = 0;
    for (unsigned char c : s)
        units += static_cast<size_t>((c & 0xC0) != 0x80) + static_cast<size_t>(c >= 0xF0);
    return units;
}

}  // namespace

TextSummary summarize(std::string_view s) {
    TextSummary sum;
    sum.bytes = s.size();
    // Eight bytes at a time, in one pass: every leaf of a file being opened is summed, so this is
    // most of what building a large rope costs. Per word: the continuation bytes (10xxxxxx, no
    // unit of their own), the four-byte starts (11110xxx, two units) and the line feeds, each
    // kept as eight byte-wide counters that are added up at most every 255 words (before a
    // counter could overflow), so a word costs shifts and adds only.
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // The sum of the eight byte-wide counters of `lanes`.
    auto total = [](uint64_t lanes) {
        const uint64_t pairs =
            (lanes & 0x00FF00FF00FF00FFull) + ((lanes >> 8) & 0x00FF00FF00FF00FFull);
        return static_cast<size_t>((pairs * 0x0001000100010001ull) >> 48);
    };
    size_t continuation = 0, four_byte = 0, line_feeds = 0, i = 0;
    while (i + 8 <= s.size()) {
        uint64_t cont = 0, four = 0, lf = 0;
        for (size_t words = 0; words < 255 && i + 8 <= s.size(); ++words, i += 8) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            cont += (w & ~(w << 1) & kHigh) >> 7;
            four += (w & (w << 1) & (w << 2) & (w << 3) & kHigh) >> 7;
            // A byte equal to '\n' is a zero byte of w ^ 0x0A..: its high bit is set exactly there.
            const uint64_t t = w ^ 0x0A0A0A0A0A0A0A0Aull;
            lf += ~(((t & kLow7) + kLow7) | t | kLow7) >> 7;
        }
        continuation += total(cont);
        four_byte += total(four);
        line_feeds += total(lf);
    }
    const std::string_view rest = s.substr(i);
    sum.utf16 = i - continuation + four_byte + utf16_units(rest);
    sum.line_feeds = line_feeds + static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n'));
    return sum;
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Eight bytes at a time while they are all ASCII, nearly all of a source file: every
        // rope built from a file being opened is checked here first.
        if (i + 8 <= s.size()) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t n = valid_sequence(s.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string sanitize_utf8(std::string_view s) {
    if (is_valid_utf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size();) {
        size_t n = static_cast<uint8_t>(s[i]) < 0x80 ? 1 : valid_sequence(s.substr(i));
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += invalid_prefix(s.substr(i));
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

Rope::Rope() : root_(empty_leaf()) {}
// Valid text (nearly always) is built from as it is, without the sanitised copy.
Rope::Rope(std::string_view text)
    : root_(is_valid_utf8(text) ? build(text) : build(sanitize_utf8(text))) {}

size_t Rope::len() const {
    return root_->sum.bytes;
}
size_t Rope::len_utf16() const {
    return root_->sum.utf16;
}
size_t Rope::line_count() const {
    return root_->sum.line_feeds + 1;
}
TextSummary Rope::summary() const {
    return root_->sum;
}
size_t Rope::height() const {
    return root_->height;
}

std::pair<std::string_view, size_t> Rope::chunk_at(size_t offset) const {
    const Node* n = root_.get();
    size_t start = 0;
    offset = std::min(offset, len());
    while (!n->leaf()) {
        size_t i = 0;
        for (; i + 1 < n->children.size(); ++i) {
            size_t l = n->sums[i].bytes;
            if (offset < l)
                break;
            offset -= l;
            start += l;
        }
        n = n->children[i].get();
    }
    return {n->text, start};
}

uint8_t Rope::byte_at(size_t offset) const {
    if (offset >= len())
        return 0;
    auto [chunk, start] = chunk_at(offset);
    return static_cast<uint8_t>(chunk[offset - start]);
}

bool Rope::is_char_boundary(size_t offset) const {
    if (offset == 0 || offset >= len())
        return true;
    return !is_continuation(byte_at(offset));
}

size_t Rope::clamp_to_char_boundary(size_t offset, bool up) const {
    if (offset >= len())
        return len();
    if (is_char_boundary(offset))
        return offset;
    auto [chunk, start] = chunk_at(offset);
    // Chunks end on boundaries, so the character lies wholly in this chunk.
    size_t i = offset - start;
    while (i > 0 && is_continuation(static_cast<uint8_t>(chunk[i])))
        --i;
    if (!up)
        return start + i;
    size_t j = offset - start;
    while (j < chunk.size() && is_continuation(static_cast<uint8_t>(chunk[j])))
        ++j;
    return start + j;
}

size_t Rope::prev_char_boundary(size_t offset) const {
    offset = clamp_to_char_boundary(offset);
    if (offset == 0)
        return 0;
    return clamp_to_char_boundary(offset - 1);
}

size_t Rope::next_char_boundary(size_t offset) const {
    offset = clamp_to_char_boundary(offset);
    if (offset >= len())
        return len();
    return clamp_to_char_boundary(offset + 1, true);
}

char32_t Rope::char_at(size_t offset) const {
    if (offset >= len())
        return 0;
    auto [chunk, start] = chunk_at(offset);
    size_t i = offset - start;
    auto c = static_cast<uint8_t>(chunk[i]);
    if (c < 0x80)
        return c;
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (n == 4 ? 0x07 : n == 3 ? 0x0F : 0x1F);
    for (size_t k = 1; k < n && i + k < chunk.size(); ++k)
        cp = (cp << 6) | (static_cast<uint8_t>(chunk[i + k]) & 0x3F);
    return cp;
}

size_t Rope::offset_to_utf16(size_t offset) const {
    offset = clamp_to_char_boundary(offset);
    const Node* n = root_.get();
    size_t units = 0;
    while (!n->leaf()) {
        size_t i = 0;
        for (; i + 1 < n->children.size(); ++i) {
            const auto& s = n->sums[i];
            if (offset <= s.bytes)
                break;
            offset -= s.bytes;
            units += s.utf16;
        }
        n = n->children[i].get();
    }
    return units + utf16_units(std::string_view(n->text).substr(0, offset));
}

size_t Rope::utf16_to_offset(size_t utf16) const {
    if (utf16 >= len_utf16())
        return len();
    const Node* n = root_.get();
    size_t bytes = 0;
    while (!n->leaf()) {
        size_t i = 0;
        for (; i + 1 < n->children.size(); ++i) {
            const auto& s = n->sums[i];
            if (utf16 < s.utf16)
                break;
            utf16 -= s.utf16;
            bytes += s.bytes;
        }
        n = n->children[i].get();
    }
    size_t units = 0, i = 0;
    const std::string& t = n->text;
    while (i < t.size()) {
        auto c = static_cast<uint8_t>(t[i]);
        size_t w = c >= 0xF0 ? 2 : 1;
        if (units + w > utf16)
            break;
        units += w;
        i += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
    return bytes + i;
}

size_t Rope::line_start(size_t line) const {
    if (line == 0)
        return 0;
    if (line > root_->sum.line_feeds)
        return len();
    // The position after the line-th line feed.
    const Node* n = root_.get();
    size_t bytes = 0, want = line;
    while (!n->leaf()) {
        size_t i = 0;
        for (; i + 1 < n->children.size(); ++i) {
            const auto& s = n->sums[i];
            if (want <= s.line_feeds)
                break;
            want -= s.line_feeds;
            bytes += s.bytes;
        }
        n = n->children[i].get();
    }
    const std::string& t = n->text;
    size_t pos = 0;
    for (size_t k = 0; k < want; ++k) {
        pos = t.find('\n', pos);
        ZCHECK(pos != std::string::npos, "rope line summary out of step with its text");
        ++pos;
    }
    return bytes + pos;
}

size_t Rope::line_of_offset(size_t offset) const {
    offset = std::min(offset, len());
    const Node* n = root_.get();
    size_t lines = 0;
    while (!n->leaf()) {
        size_t i = 0;
        for (; i + 1 < n->children.size(); ++i) {
            const auto& s = n->sums[i];
            if (offset <= s.bytes)
                break;
            offset -= s.bytes;
            lines += s.line_feeds;
        }
        n = n->children[i].get();
    }
    return lines + static_cast<size_t>(std::count(
                       n->text.begin(), n->text.begin() + static_cast<ptrdiff_t>(offset), '\n'));
}

size_t Rope::line_end(size_t line) const {
    if (line >= root_->sum.line_feeds)
        return len();
    return line_start(line + 1) - 1;
}

void Rope::visit_chunks(size_t start, size_t end,
                        const std::function<bool(std::string_view, size_t)>& f) const {
    end = std::min(end, len());
    if (start >= end)
        return;
    // An explicit stack: (node, its start offset).
    std::vector<std::pair<const Node*, size_t>> stack{{root_.get(), 0}};
    while (!stack.empty()) {
        auto [n, at] = stack.back();
        stack.pop_back();
        if (at >= end || at + n->sum.bytes <= start)
            continue;
        if (n->leaf()) {
            size_t a = std::max(start, at), b = std::min(end, at + n->sum.bytes);
            if (!f(std::string_view(n->text).substr(a - at, b - a), a))
                return;
            continue;
        }
        size_t off = at + n->sum.bytes;
        for (size_t i = n->children.size(); i-- > 0;) {
            off -= n->children[i]->sum.bytes;
            stack.push_back({n->children[i].get(), off});
        }
    }
}

std::string Rope::substr(size_t start, size_t end) const {
    std::string out;
    end = std::min(end, len());
    if (start < end)
        out.reserve(end - start);
    for_each_chunk(start, end, [&](std::string_view piece, size_t) {
        out += piece;
        return true;
    });
    return out;
}

Rope Rope::slice(size_t start, size_t end) const {
    start = clamp_to_char_boundary(start);
    end = clamp_to_char_boundary(std::max(start, end), true);
    if (start == 0 && end == len())
        return *this;
    auto [head, rest] = split(root_, end);
    auto [before, middle] = split(head, start);
    return Rope(normalize(middle));
}

std::pair<size_t, size_t> Rope::replace(size_t start, size_t end, std::string_view text) {
    start = clamp_to_char_boundary(start);
    end = clamp_to_char_boundary(std::max(start, end), true);
    std::string clean = sanitize_utf8(text);
    if (start == end && clean.empty())
        return {start, end};
    if (NodePtr edited = edit_in_leaf(root_, start, end, clean)) {
        root_ = std::move(edited);
        return {start, end};
    }
    splice(start, end, Rope(clean));
    return {start, end};
}

void Rope::splice(size_t start, size_t end, const Rope& piece) {
    start = clamp_to_char_boundary(start);
    end = clamp_to_char_boundary(std::max(start, end), true);
    auto [head, tail] = split(root_, end);
    auto [before, removed] = split(head, start);
    (void)removed;
    root_ = normalize(concat(concat(before, piece.root_), tail));
}

namespace {

// The nodes of a rope left to compare, in text order from the back, each with where it starts.
using PendingNodes = std::vector<std::pair<const Node*, size_t>>;

// Replaces the inner node on top of `pending` by its children.
void open_top(PendingNodes& pending) {
    auto [n, at] = pending.back();
    pending.pop_back();
    size_t off = at + n->sum.bytes;
    for (size_t i = n->children.size(); i-- > 0;) {
        off -= n->children[i]->sum.bytes;
        pending.push_back({n->children[i].get(), off});
    }
}

}  // namespace

// Walks both trees side by side. An edit rebuilds only the nodes on its path, so a text and the
// same text edited and edited back share every other subtree: a node met in both at the same
// offset is equal without reading it, and only the rebuilt paths are compared byte by byte.
bool operator==(const Rope& a, const Rope& b) {
    if (a.root_ == b.root_)
        return true;
    if (a.root_->sum != b.root_->sum)
        return false;
    PendingNodes left{{a.root_.get(), 0}}, right{{b.root_.get(), 0}};
    size_t done = 0;  // bytes found equal so far
    while (!left.empty() && !right.empty()) {
        auto [l, l_at] = left.back();
        auto [r, r_at] = right.back();
        if (l == r && l_at == r_at) {
            done = l_at + l->sum.bytes;
            left.pop_back();
            right.pop_back();
            continue;
        }
        // Open the taller one (both when they are alike), so shared subtrees meet at one level.
        if (!l->leaf() && l->height >= r->height) {
            open_top(left);
            continue;
        }
        if (!r->leaf()) {
            open_top(right);
            continue;
        }
        const size_t end = std::min(l_at + l->sum.bytes, r_at + r->sum.bytes);
        if (std::string_view(l->text).substr(done - l_at, end - done) !=
            std::string_view(r->text).substr(done - r_at, end - done))
            return false;
        done = end;
        if (l_at + l->sum.bytes == end)
            left.pop_back();
        if (r_at + r->sum.bytes == end)
            right.pop_back();
    }
    return true;
}

}  // namespace zephrin::components
