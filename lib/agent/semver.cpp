#include "agent/semver.h"

#include <vector>

namespace zephrin::agent {
namespace {

bool all_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::optional<uint64_t> parse_number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0'))
        return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10)
            return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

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

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    auto pa = split_dots(a);
    auto pb = split_dots(b);
    for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        bool na = all_digits(pa[i]);
        bool nb = all_digits(pb[i]);
        if (na && nb) {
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
    return pa.size() <=> pb.size();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false))
            return std::nullopt;
        text = text.substr(0, plus);
    }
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
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0)
        return c;
    if (a.build.empty() != b.build.empty())
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_identifiers(a.build, b.build);
}

bool version_is_newer(std::string_view a, std::string_view b) {
    auto va = SemVer::parse(a);
    auto vb = SemVer::parse(b);
    return va && vb && *va > *vb;
}

}  // namespace zephrin::agent
