/*
 * Tracks which byte ranges of a changing text are fading in and when each began. An update first
 * drops expired spans, then takes the cheapest way that fits: nothing for the same text, one new
 * span for an append, and `diff_update` for the rest. `diff_update` cuts the common prefix and
 * tail off, turns the middle into a list of byte-length operations, and moves the old spans
 * through that list. Span offsets refer to `text_`, so text and spans have to change together.
 */
#include "components/text/reveal.h"

#include <algorithm>
#include <cstring>
#include <dtl/dtl.hpp>

#include "components/text/utf8.h"

namespace zephrin::components::text {
namespace {

// One run of the edit script, in bytes. An equal run has the same length on both sides; in a
// changed run either length may be 0.
struct Op {
    bool equal{};
    size_t old_len{};
    size_t new_len{};
};

struct Chars {
    std::vector<char32_t> cps;
    std::vector<size_t> offsets;  // byte offset of each code point, plus the end
};

// `decode_utf8` moves `i` past the character it reads. "aé" gives offsets 0, 1, 3.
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
    // Comparing code points instead of bytes means no operation can split a multi-byte character.
    Chars ca = decode(a), cb = decode(b);
    dtl::Diff<char32_t, std::vector<char32_t>> diff(ca.cps, cb.cps);
    diff.compose();
    std::vector<Op> ops;
    // Neighbouring operations of one kind are merged, so replacing "b" with "xy" becomes a single
    // changed run of 1 old and 2 new bytes.
    auto push = [&](bool equal, size_t ol, size_t nl) {
        if (!ops.empty() && ops.back().equal == equal) {
            ops.back().old_len += ol;
            ops.back().new_len += nl;
        } else {
            ops.push_back({equal, ol, nl});
        }
    };
    for (const auto& [elem, info] : diff.getSes().getSequence()) {
        // dtl counts elements from 1, so `idx - 1` is the character's start and `idx` its end.
        auto len = [](const Chars& c, long long idx) {
            return c.offsets[idx] - c.offsets[idx - 1];
        };
        switch (info.type) {
            case dtl::SES_COMMON:
                push(true, len(ca, info.beforeIdx), len(cb, info.afterIdx));
                break;
            case dtl::SES_DELETE:
                push(false, len(ca, info.beforeIdx), 0);
                break;
            case dtl::SES_ADD:
                push(false, 0, len(cb, info.afterIdx));
                break;
        }
    }
    return ops;
}

// UTF-8 continuation bytes have 10 as their top bits; both ends of the text count as boundaries.
bool is_boundary(const PlainText& s, size_t i) {
    return i == 0 || i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80;
}

}  // namespace

RevealState::RevealState(std::string text, bool word_by_word, gui::TimePoint now)
    : RevealState(std::make_shared<const PlainText>(std::move(text)), word_by_word, now) {}

// Without `word_by_word` the first text gets no spans and shows at once. With it, each whitespace
// character closes a span, so a word carries the space after it, and a second space in a row forms
// a span of its own.
RevealState::RevealState(PlainTextRef text, bool word_by_word, gui::TimePoint now)
    : text_(std::move(text)) {
    if (!word_by_word)
        return;
    const std::string& whole = text_->str();
    size_t start = 0;
    size_t i = 0;
    size_t index = 0;
    auto add = [&](size_t end) {
        spans_.push_back({start, end, now + std::chrono::milliseconds(35) * index++});
        start = end;
    };
    while (i < whole.size()) {
        if (is_unicode_whitespace(decode_utf8(whole, i)))
            add(i);
    }
    if (start < whole.size())
        add(whole.size());
}

void RevealState::update(std::string text, std::optional<gui::Duration> duration,
                         gui::TimePoint now) {
    update(std::make_shared<const PlainText>(std::move(text)), duration, now);
}

void RevealState::update(PlainTextRef text, std::optional<gui::Duration> duration,
                         gui::TimePoint now) {
    if (!duration) {
        text_ = std::move(text);
        spans_.clear();
        return;
    }
    // A word whose start lies in the future has age zero, so it stays until its turn has come and
    // run its course. This runs before the text is compared, so repeating the same text still
    // clears finished spans.
    std::erase_if(spans_, [&](const RevealSpan& s) {
        gui::Duration age = now > s.started_at ? now - s.started_at : gui::Duration::zero();
        return age >= *duration;
    });
    if (text == text_)
        return;
    const size_t common = common_prefix(*text_, *text);
    // The old text is a prefix of the new one. Equal content under another reference also ends
    // here and adds no span.
    if (common == text_->size()) {
        if (text->size() > common)
            spans_.push_back({common, text->size(), now});
        text_ = std::move(text);
        return;
    }
    diff_update(std::move(text), common, now);
}

void RevealState::diff_update(PlainTextRef next, size_t p, gui::TimePoint now) {
    const PlainText& old = *text_;
    const PlainText& text = *next;
    // The prefix was counted in bytes and may end inside a character: é and è share their first
    // byte, so "xé" against "xè" goes back from 2 to 1.
    while (p > 0 && !is_boundary(text, p))
        --p;
    while (p > 0 && !is_boundary(old, p))
        --p;

    // The common tail is matched too, so a change in the middle stays a small diff.
    size_t s = 0;
    // Subtracting `p` keeps the tail from reusing prefix bytes: for "aab" and "ab" the prefix is
    // 1, and the tail stops at 1.
    while (s < old.size() - p && s < text.size() - p &&
           old[old.size() - 1 - s] == text[text.size() - 1 - s])
        ++s;
    while (s > 0 && !(is_boundary(old, old.size() - s) && is_boundary(text, text.size() - s)))
        --s;

    const size_t old_mid = old.size() - p - s;
    const size_t new_mid = text.size() - p - s;
    std::vector<Op> ops;
    // Counting an empty new middle as 1 makes a long deletion weigh its own length instead of 0.
    if (old_mid * std::max<size_t>(new_mid, 1) <= kDiffBudget) {
        ops = char_diff(old.substr(p, p + old_mid), text.substr(p, p + new_mid));
        if (s > 0)
            ops.push_back({true, s, s});
    } else {
        // Too large to compare on the main thread: everything after the common prefix is new.
        ops.push_back({false, old.size() - p, text.size() - p});
    }

    std::vector<RevealSpan> next_spans;
    // The part of a span before `p` keeps its offsets; the part after it is picked up by the
    // operations below.
    for (const RevealSpan& span : spans_)
        if (span.start < p)
            next_spans.push_back({span.start, std::min(span.end, p), span.started_at});
    // Both positions advance together, and their difference is the shift for old spans. From "abc"
    // to "axyc", the run for "c" starts at 2 and 3, so a span 2..3 moves to 3..4 with its start
    // time kept.
    size_t old_pos = p, new_pos = p;
    for (const Op& op : ops) {
        if (op.equal) {
            for (const RevealSpan& span : spans_) {
                size_t a = std::max(span.start, old_pos),
                       b = std::min(span.end, old_pos + op.old_len);
                if (a < b)
                    next_spans.push_back(
                        {a - old_pos + new_pos, b - old_pos + new_pos, span.started_at});
            }
        } else if (op.new_len > 0) {
            next_spans.push_back({new_pos, new_pos + op.new_len, now});
        }
        // A pure deletion adds no span but still advances the old position, so spans over deleted
        // bytes disappear.
        old_pos += op.old_len;
        new_pos += op.new_len;
    }
    spans_ = std::move(next_spans);
    text_ = std::move(next);
}

}  // namespace zephrin::components::text
