#include "ignore_rules/glob.h"

#include <algorithm>

namespace zephrin::ignore_rules {

namespace {

// The byte classes of "[:name:]", for ASCII only as git has them (its space is tab, line feed,
// carriage return and space; no vertical tab or form feed).
bool in_named_class(std::string_view name, unsigned char c) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool alpha = upper || lower;
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    const bool print = c >= 0x20 && c <= 0x7e;
    if (name == "alnum")
        return alpha || digit;
    if (name == "alpha")
        return alpha;
    if (name == "blank")
        return c == ' ' || c == '\t';
    if (name == "cntrl")
        return c < 0x20 || c == 0x7f;
    if (name == "digit")
        return digit;
    if (name == "graph")
        return print && c != ' ';
    if (name == "lower")
        return lower;
    if (name == "print")
        return print;
    if (name == "punct")
        return print && c != ' ' && !alpha && !digit;
    if (name == "space")
        return space;
    if (name == "upper")
        return upper;
    if (name == "xdigit")
        return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return false;
}

bool known_class(std::string_view name) {
    static constexpr std::string_view names[] = {"alnum", "alpha", "blank", "cntrl",
                                                 "digit", "graph", "lower", "print",
                                                 "punct", "space", "upper", "xdigit"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Reads the bracket expression that opens at `p[at]` ("["). Returns the index just past its
// closing "]", or npos when it is malformed. The first member may be "]" itself, a "-" between
// two members makes a range, a backslash takes the next byte as it is, and "[:name:]" adds a
// named class; a "[:" that never reaches ":]" is an ordinary "[".
std::size_t read_bracket(std::string_view p, std::size_t at, std::bitset<256>& set) {
    constexpr std::size_t bad = std::string_view::npos;
    std::size_t j = at + 1;
    bool negate = false;
    if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        negate = true;
        ++j;
    }
    unsigned char prev = 0;  // the last single member, 0 after a range or a class
    while (true) {
        if (j >= p.size())
            return bad;
        unsigned char c = static_cast<unsigned char>(p[j]);
        unsigned char member = 0;
        if (c == '\\') {
            if (++j >= p.size())
                return bad;
            member = static_cast<unsigned char>(p[j]);
            set.set(member);
        } else if (c == '-' && prev != 0 && j + 1 < p.size() && p[j + 1] != ']') {
            unsigned char last = static_cast<unsigned char>(p[++j]);
            if (last == '\\') {
                if (++j >= p.size())
                    return bad;
                last = static_cast<unsigned char>(p[j]);
            }
            for (unsigned v = prev; v <= last; ++v)
                set.set(v);
        } else if (c == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            const std::size_t start = j + 2;
            std::size_t close = start;
            while (close < p.size() && p[close] != ']')
                ++close;
            if (close >= p.size())
                return bad;
            if (close < start + 1 || p[close - 1] != ':') {
                // No ":]": the "[" is a member and reading goes on at the ":".
                member = '[';
                set.set(member);
            } else {
                const std::string_view name = p.substr(start, close - 1 - start);
                if (!known_class(name))
                    return bad;
                for (unsigned v = 0; v < 256; ++v)
                    if (in_named_class(name, static_cast<unsigned char>(v)))
                        set.set(v);
                j = close;
            }
        } else {
            member = c;
            set.set(member);
        }
        prev = member;
        if (++j >= p.size())
            return bad;
        if (p[j] == ']')
            break;
    }
    if (negate)
        set.flip();
    set.reset('/');
    return j + 1;
}

}  // namespace

Glob Glob::compile(std::string_view p, Head head) {
    Glob g;
    // The literal head git compares on its own: everything before the first special byte.
    const std::size_t head_end =
        head == Head::LiteralHeadSplit ? std::min(p.find_first_of("*?[\\"), p.size()) : 0;
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 >= p.size()) {
                // A trailing backslash escapes nothing, and git then matches no text.
                g.never_ = true;
                break;
            }
            g.tokens_.push_back({Op::Byte, static_cast<unsigned char>(p[i + 1]), 0});
            i += 2;
        } else if (c == '?') {
            g.tokens_.push_back({Op::AnyByte, 0, 0});
            ++i;
        } else if (c == '*') {
            std::size_t end = i;
            while (end < p.size() && p[end] == '*')
                ++end;
            const bool bounded_before =
                i == 0 || p[i - 1] == '/' || (head_end != 0 && i == head_end);
            const bool at_end = end == p.size();
            const bool slash_after = end < p.size() && p[end] == '/';
            const bool escaped_slash_after =
                end + 1 < p.size() && p[end] == '\\' && p[end + 1] == '/';
            if (end - i >= 2 && bounded_before && at_end) {
                g.tokens_.push_back({Op::AnyPath, 0, 0});
                i = end;
            } else if (end - i >= 2 && bounded_before && slash_after) {
                g.tokens_.push_back({Op::AnyFolders, 0, 0});
                i = end + 1;
            } else if (end - i >= 2 && bounded_before && escaped_slash_after) {
                // Crosses folders, but without the "no folder at all" reading of a plain "/".
                g.tokens_.push_back({Op::AnyPath, 0, 0});
                i = end;
            } else {
                g.tokens_.push_back({Op::Star, 0, 0});
                i = end;
            }
        } else if (c == '[') {
            std::bitset<256> set;
            const std::size_t next = read_bracket(p, i, set);
            if (next == std::string_view::npos) {
                g.never_ = true;
                break;
            }
            g.tokens_.push_back({Op::Class, 0, static_cast<std::uint16_t>(g.sets_.size())});
            g.sets_.push_back(set);
            i = next;
        } else {
            g.tokens_.push_back({Op::Byte, static_cast<unsigned char>(c), 0});
            ++i;
        }
    }
    if (g.never_) {
        g.tokens_.clear();
        g.sets_.clear();
        return g;
    }
    const auto is_byte = [](const Token& t) { return t.op == Op::Byte; };
    if (std::all_of(g.tokens_.begin(), g.tokens_.end(), is_byte)) {
        g.shape_ = Shape::Literal;
    } else if (g.tokens_.front().op == Op::Star &&
               std::all_of(g.tokens_.begin() + 1, g.tokens_.end(), is_byte)) {
        g.shape_ = Shape::StarSuffix;
    }
    if (g.shape_ != Shape::General)
        for (const Token& t : g.tokens_)
            if (t.op == Op::Byte)
                g.literal_.push_back(static_cast<char>(t.byte));
    return g;
}

bool Glob::matches(std::string_view text) const {
    if (never_)
        return false;
    switch (shape_) {
        case Shape::Literal:
            return text == literal_;
        case Shape::StarSuffix:
            return text.size() >= literal_.size() && text.ends_with(literal_) &&
                   text.substr(0, text.size() - literal_.size()).find('/') ==
                       std::string_view::npos;
        case Shape::General:
            break;
    }
    // The set of pattern positions reached so far; position n is the end of the pattern.
    const std::size_t n = tokens_.size();
    thread_local std::vector<char> now, next;
    now.assign(n + 1, 0);
    next.assign(n + 1, 0);
    // Reaching a position also reaches the ones after any stars there that match nothing. A
    // "**/" may match nothing only where it is entered, not once it has taken bytes.
    const auto enter = [&](std::vector<char>& states, std::size_t at) {
        states[at] = 1;
        while (at < n && (tokens_[at].op == Op::Star || tokens_[at].op == Op::AnyPath ||
                          tokens_[at].op == Op::AnyFolders))
            states[++at] = 1;
    };
    enter(now, 0);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t k = 0; k < n; ++k) {
            if (!now[k])
                continue;
            const Token& t = tokens_[k];
            switch (t.op) {
                case Op::Byte:
                    if (c == t.byte)
                        enter(next, k + 1);
                    break;
                case Op::AnyByte:
                    if (c != '/')
                        enter(next, k + 1);
                    break;
                case Op::Class:
                    if (sets_[t.set].test(c))
                        enter(next, k + 1);
                    break;
                case Op::Star:
                    if (c != '/')
                        enter(next, k);
                    break;
                case Op::AnyPath:
                    enter(next, k);
                    break;
                case Op::AnyFolders:
                    next[k] = 1;
                    if (c == '/')
                        enter(next, k + 1);
                    break;
            }
        }
        if (std::find(next.begin(), next.end(), 1) == next.end())
            return false;
        now.swap(next);
    }
    return now[n] != 0;
}

}  // namespace zephrin::ignore_rules
