#include "components/text/reveal.h"

#include <algorithm>
#include <cstring>

#include <dtl/dtl.hpp>

#include "components/text/utf8.h"

namespace zephrin::components::text {
namespace {

struct Op {
    bool equal{};
    size_t old_len{};
    size_t new_len{};
};

struct Chars {
    std::vector<char32_t> cps;
    std::vector<size_t> offsets;  // byte offset of each code point, plus the end
};

Chars decode(std::string_view s) {
    Chars c;
    size_t i = 0;
    while (i < s.size()) {
        c.offsets.push_back(i);
        c.cps.push_back(decode_utf8(s, i));
    }
    c.offsets.push_back(s.size());
    return c;
}

// Character diff of two small texts into byte-length operations.
std::vector<Op> char_diff(std::string_view a, std::string_view b) {
    Chars ca = decode(a), cb = decode(b);
    dtl::Diff<char32_t, std::vector<char32_t>> diff(ca.cps, cb.cps);
    diff.compose();
    std::vector<Op> ops;
    auto push = [&](bool equal, size_t ol, size_t nl) {
        if (!ops.empty() && ops.back().equal == equal) {
            ops.back().old_len += ol;
            ops.back().new_len += nl;
        } else {
            ops.push_back({equal, ol, nl});
        }
    };
    for (const auto& [elem, info] : diff.getSes().getSequence()) {
        auto len = [](const Chars& c, long long idx) { return c.offsets[idx] - c.offsets[idx - 1]; };
        switch (info.type) {
            case dtl::SES_COMMON: push(true, len(ca, info.beforeIdx), len(cb, info.afterIdx)); break;
            case dtl::SES_DELETE: push(false, len(ca, info.beforeIdx), 0); break;
            case dtl::SES_ADD: push(false, 0, len(cb, info.afterIdx)); break;
        }
    }
    return ops;
}

// The length of the longest common prefix. A streamed reply is long and changes near its end,
// so the texts are compared a block at a time before the differing block is looked at byte by byte.
size_t common_prefix(std::string_view a, std::string_view b) {
    constexpr size_t kBlock = 4096;
    size_t limit = std::min(a.size(), b.size());
    size_t p = 0;
    while (p + kBlock <= limit && std::memcmp(a.data() + p, b.data() + p, kBlock) == 0) p += kBlock;
    while (p < limit && a[p] == b[p]) ++p;
    return p;
}

}  // namespace

RevealState::RevealState(std::string text, bool word_by_word, gui::TimePoint now) : text_(std::move(text)) {
    if (!word_by_word) return;
    size_t start = 0;
    size_t i = 0;
    size_t index = 0;
    auto add = [&](size_t end) {
        spans_.push_back({start, end, now + std::chrono::milliseconds(35) * index++});
        start = end;
    };
    while (i < text_.size()) {
        if (is_unicode_whitespace(decode_utf8(text_, i))) add(i);
    }
    if (start < text_.size()) add(text_.size());
}

void RevealState::update(const std::string& text, std::optional<gui::Duration> duration, gui::TimePoint now) {
    if (!duration) {
        text_ = text;
        spans_.clear();
        return;
    }
    std::erase_if(spans_, [&](const RevealSpan& s) {
        gui::Duration age = now > s.started_at ? now - s.started_at : gui::Duration::zero();
        return age >= *duration;
    });
    if (text == text_) return;
    if (text.size() >= text_.size() && text.compare(0, text_.size(), text_) == 0) {
        spans_.push_back({text_.size(), text.size(), now});
        text_ = text;
        return;
    }
    diff_update(text, now);
}

void RevealState::diff_update(const std::string& text, gui::TimePoint now) {
    const std::string& old = text_;
    size_t p = common_prefix(old, text);
    p = floor_char_boundary(text, p);
    while (p > 0 && !is_char_boundary(old, p)) --p;

    // The common tail is matched too, so a change in the middle stays a small diff.
    size_t s = 0;
    while (s < old.size() - p && s < text.size() - p && old[old.size() - 1 - s] == text[text.size() - 1 - s]) ++s;
    while (s > 0 && !(is_char_boundary(old, old.size() - s) && is_char_boundary(text, text.size() - s))) --s;

    std::string_view old_mid(old.data() + p, old.size() - p - s);
    std::string_view new_mid(text.data() + p, text.size() - p - s);
    std::vector<Op> ops;
    if (old_mid.size() * std::max<size_t>(new_mid.size(), 1) <= kDiffBudget) {
        ops = char_diff(old_mid, new_mid);
        if (s > 0) ops.push_back({true, s, s});
    } else {
        // Too large to compare on the main thread: everything after the common prefix is new.
        ops.push_back({false, old.size() - p, text.size() - p});
    }

    std::vector<RevealSpan> next;
    for (const RevealSpan& span : spans_)
        if (span.start < p) next.push_back({span.start, std::min(span.end, p), span.started_at});
    size_t old_pos = p, new_pos = p;
    for (const Op& op : ops) {
        if (op.equal) {
            for (const RevealSpan& span : spans_) {
                size_t a = std::max(span.start, old_pos), b = std::min(span.end, old_pos + op.old_len);
                if (a < b) next.push_back({a - old_pos + new_pos, b - old_pos + new_pos, span.started_at});
            }
        } else if (op.new_len > 0) {
            next.push_back({new_pos, new_pos + op.new_len, now});
        }
        old_pos += op.old_len;
        new_pos += op.new_len;
    }
    spans_ = std::move(next);
    text_ = text;
}

}  // namespace zephrin::components::text
