/*
 * Parses and orders semantic versions and decides whether one lies in an npm range. A range is cut
 * at "||" into sets, a set into tokens, and a token into bounds that must hold together; one
 * passing set is enough. Partial versions such as 1.2 turn into concrete limits on the way, so the
 * final check is only a run of comparisons through operator<=>. Failure travels up as an empty
 * optional, and one unreadable token refuses the whole range.
 */
#include "agent/semver.h"

#include <vector>

namespace zephrin::agent {
namespace {

// Empty text does not count as digits, so compare_identifiers treats the lone empty piece of an
// absent pre-release as text.
bool all_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Leading zeros are refused: 0 passes, 01 fails.
std::optional<uint64_t> parse_number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0'))
        return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With n =
        // 1844674407370955161 a next digit of 5 still fits, giving UINT64_MAX, while 6 is refused.
        if (n > (UINT64_MAX - d) / 10)
            return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// Gives views into the text behind `s`, which must outlive them. There is at least one piece:
// empty text gives one empty piece, and "1." gives "1" and "", which is how callers notice a
// missing part.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        auto dot = s.find('.');
        out.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        s.remove_prefix(dot + 1);
    }
    return out;
}

// The flag is set for a pre-release and clear for build metadata, so 1.0.0-01 fails while 1.0.0+01
// parses.
bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
    for (auto part : split_dots(s)) {
        if (part.empty())
            return false;
        for (char c : part) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-';
            if (!ok)
                return false;
        }
        if (numeric_no_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0')
            return false;
    }
    return true;
}

// Works piece by piece: numbers by value, text by bytes, and a number below any text, so 1.0.0-1
// comes before 1.0.0-alpha.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    auto pa = split_dots(a);
    auto pb = split_dots(b);
    for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        bool na = all_digits(pa[i]);
        bool nb = all_digits(pb[i]);
        if (na && nb) {
            // Comparing digits as text avoids overflow for identifiers of any length. A
            // pre-release number has no leading zeros, so the longer one is larger: rc.10 is above
            // rc.2.
            if (pa[i].size() != pb[i].size())
                return pa[i].size() <=> pb[i].size();
            if (auto c = pa[i].compare(pb[i]); c != 0)
                return c <=> 0;
        } else if (na != nb) {
            return na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = pa[i].compare(pb[i]); c != 0) {
            return c <=> 0;
        }
    }
    // The shared pieces are all equal here, so the longer list wins: alpha.1 is above alpha.
    return pa.size() <=> pb.size();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    // The build goes first because it may contain "-": in 1.0.0+a-b that dash must not start a
    // pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to the pre-release, as in 1.0.0-x-y.
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!valid_identifiers(v.pre, true))
            return std::nullopt;
        text = text.substr(0, dash);
    }
    auto parts = split_dots(text);
    if (parts.size() != 3)
        return std::nullopt;
    auto major = parse_number(parts[0]);
    auto minor = parse_number(parts[1]);
    auto patch = parse_number(parts[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty())
        out += "-" + pre;
    if (!build.empty())
        out += "+" + build;
    return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A release is above its own pre-releases, so the side without one is greater.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0)
        return c;
    // The tie-break runs the other way here: 1.0.0 is below 1.0.0+1.
    if (a.build.empty() != b.build.empty())
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_identifiers(a.build, b.build);
}

bool version_is_newer(std::string_view a, std::string_view b) {
    auto va = SemVer::parse(a);
    auto vb = SemVer::parse(b);
    return va && vb && *va > *vb;
}

namespace {

// A version of a range with parts left out or written as "x", "X" or "*": 1, 1.2, 1.x, *.
struct Partial {
    // Zero stands for any version. Fields beyond this count stay 0, so `version` is also the
    // lowest release covered: 1.2 holds 1.2.0.
    int parts = 0;  // how many of major, minor, patch are given
    SemVer version;
};

std::optional<Partial> parse_partial(std::string_view text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == '='))
        text.remove_prefix(1);
    Partial out;
    std::string_view core = text.substr(0, text.find_first_of("-+"));
    std::string_view rest = text.substr(core.size());
    auto pieces = split_dots(core);
    if (pieces.size() > 3)
        return std::nullopt;
    uint64_t* fields[3] = {&out.version.major, &out.version.minor, &out.version.patch};
    bool wild = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        if (piece == "x" || piece == "X" || piece == "*") {
            wild = true;
            continue;
        }
        // Parts after a wildcard must still be readable, although their values are dropped.
        auto number = parse_number(piece);
        if (!number)
            return std::nullopt;
        // "1.x.3" reads as "1.x".
        if (!wild) {
            *fields[i] = *number;
            out.parts = static_cast<int>(i) + 1;
        }
    }
    if (!rest.empty()) {
        // A pre-release or build belongs to a whole version.
        auto full = SemVer::parse(std::to_string(out.version.major) + "." +
                                  std::to_string(out.version.minor) + "." +
                                  std::to_string(out.version.patch) + std::string(rest));
        if (out.parts != 3 || !full)
            return std::nullopt;
        out.version = *full;
        // version_in_range strips the build from the version it tests, so a bound must carry none
        // either, or =20.20.2+build.1 would match nothing.
        out.version.build.clear();
    }
    return out;
}

SemVer make(uint64_t major, uint64_t minor, uint64_t patch, std::string pre = {}) {
    SemVer v;
    v.major = major;
    v.minor = minor;
    v.patch = patch;
    v.pre = std::move(pre);
    return v;
}

// The lowest version above every version a partial covers: 1.2 gives 1.3.0-0.
SemVer past(const Partial& p) {
    const SemVer& v = p.version;
    // Expects one or two given parts. No pre-release sorts below "0", so a limit of 20.2.0-0 shuts
    // out 20.2.0-rc.1 as well as 20.2.0.
    return p.parts == 1 ? make(v.major + 1, 0, 0, "0") : make(v.major, v.minor + 1, 0, "0");
}

// One comparison a version must pass; a set of them is what a range between "||" asks.
struct Bound {
    // Never fails the set it stands in, while other sets of the range can still admit the version.
    enum class Op { Less, LessEqual, Greater, GreaterEqual, Equal, Never } op;
    SemVer version;

    bool admits(const SemVer& v) const {
        auto c = v <=> version;
        switch (op) {
            case Op::Less:
                return c < 0;
            case Op::LessEqual:
                return c <= 0;
            case Op::Greater:
                return c > 0;
            case Op::GreaterEqual:
                return c >= 0;
            case Op::Equal:
                return c == 0;
            case Op::Never:
                return false;
        }
        return false;
    }
};

using Op = Bound::Op;

bool add_comparator(std::string_view token, std::vector<Bound>& out) {
    std::string_view op;
    // The first match wins, so longer operators must precede their own prefixes; with ">" ahead of
    // ">=", the "=" would be left in the version.
    for (std::string_view candidate : {">=", "<=", "~>", ">", "<", "=", "~", "^"}) {
        if (token.substr(0, candidate.size()) == candidate) {
            op = candidate;
            break;
        }
    }
    auto partial = parse_partial(token.substr(op.size()));
    if (!partial)
        return false;
    const Partial& p = *partial;
    const SemVer& v = p.version;
    if (p.parts == 0) {
        // Any version; nothing lies above or below all of them.
        if (op == ">" || op == "<")
            out.push_back({Op::Never, {}});
        // The other operators add no bound, and a set without bounds admits every version.
        return true;
    }
    const bool full = p.parts == 3;
    if (op.empty() || op == "=") {
        if (full) {
            out.push_back({Op::Equal, v});
        } else {
            out.push_back({Op::GreaterEqual, v});
            out.push_back({Op::Less, past(p)});
        }
    } else if (op == ">") {
        // A partial version means all it covers: >20 becomes >=21.0.0-0, so 20.99.0 fails.
        out.push_back(full ? Bound{Op::Greater, v} : Bound{Op::GreaterEqual, past(p)});
    } else if (op == ">=") {
        out.push_back({Op::GreaterEqual, v});
    } else if (op == "<") {
        // <20.1 becomes <20.1.0-0, which leaves out 20.1.0-rc.1 too.
        out.push_back(full ? Bound{Op::Less, v}
                           : Bound{Op::Less, make(v.major, v.minor, v.patch, "0")});
    } else if (op == "<=") {
        out.push_back(full ? Bound{Op::LessEqual, v} : Bound{Op::Less, past(p)});
    } else if (op == "~" || op == "~>") {
        // ~20.1.2 gives >=20.1.2 and <20.2.0-0, while ~20 reaches up to 21.0.0-0.
        out.push_back({Op::GreaterEqual, v});
        out.push_back({Op::Less, p.parts == 1 ? make(v.major + 1, 0, 0, "0")
                                              : make(v.major, v.minor + 1, 0, "0")});
    } else {  // "^": the leftmost part that is not zero stays.
        out.push_back({Op::GreaterEqual, v});
        // ^1.2.3 ends below 2.0.0-0, ^0.2.3 below 0.3.0-0 and ^0.0.3 below 0.0.4-0. A part left
        // out is free to change, so ^0 ends below 1.0.0-0 and ^0.0 below 0.1.0-0.
        SemVer upper;
        if (v.major > 0 || p.parts == 1)
            upper = make(v.major + 1, 0, 0, "0");
        else if (v.minor > 0 || p.parts == 2)
            upper = make(0, v.minor + 1, 0, "0");
        else
            upper = make(0, 0, v.patch + 1, "0");
        out.push_back({Op::Less, upper});
    }
    return true;
}

std::vector<std::string_view> split_spaces(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

// The bounds of one set of a range; none when it cannot be read.
std::optional<std::vector<Bound>> parse_set(std::string_view set) {
    std::vector<std::string_view> words = split_spaces(set);
    std::vector<Bound> out;
    // "1.2 - 2.3.4": from the first version to the second, both included as far as they go.
    if (words.size() == 3 && words[1] == "-") {
        auto low = parse_partial(words[0]);
        auto high = parse_partial(words[2]);
        if (!low || !high)
            return std::nullopt;
        if (low->parts > 0)
            out.push_back({Op::GreaterEqual, low->version});
        // A full upper end is itself included; a partial one covers all its releases, so 18 - 20
        // admits 20.99.0 and stops before 21.0.0-0.
        if (high->parts == 3)
            out.push_back({Op::LessEqual, high->version});
        else if (high->parts > 0)
            out.push_back({Op::Less, past(*high)});
        return out;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        std::string token(words[i]);
        // ">= 1.2": an operator may stand apart from its version.
        if (token.find_first_not_of("<>=~^") == std::string::npos && i + 1 < words.size())
            token += words[++i];
        if (!add_comparator(token, out))
            return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<bool> version_in_range(const SemVer& version, std::string_view range) {
    // Build metadata counts in the ordering, so 20.0.0+build.7 would otherwise lie above a limit
    // of <=20.0.0.
    SemVer plain = version;
    plain.build.clear();
    bool admitted = false;
    // Keeps reading after a set has passed, so that ">=20 || lts" is reported as unreadable and
    // not as a match.
    while (true) {
        auto bar = range.find("||");
        auto bounds = parse_set(range.substr(0, bar));
        if (!bounds)
            return std::nullopt;
        // Starts true, so an empty set, as in an empty range, admits any version.
        bool all = true;
        for (const Bound& b : *bounds)
            all = all && b.admits(plain);
        admitted = admitted || all;
        if (bar == std::string_view::npos)
            break;
        range.remove_prefix(bar + 2);
    }
    return admitted;
}

}  // namespace zephrin::agent
