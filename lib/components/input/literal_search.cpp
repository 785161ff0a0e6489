/*
 * Finds a literal needle in a rope without joining the rope's chunks into one string. A query is
 * first compiled into an immutable matcher, with the needle folded if case is to be ignored.
 * rope_find_all then turns a window into a byte range and a callback, and scan_literal feeds that
 * callback the matches in text order. The callback decides what is kept and when to stop, while a
 * shared atomic flag can end the scan from elsewhere. set_matches installs a list of ranges in the
 * search state.
 */
#include "components/input/literal_search.h"

#include <cstring>
#include <deque>

#include "base/lowercase.h"
#include "base/panic.h"

namespace zephrin::components {

namespace {

// ASCII lower case, eight bytes at a time: a byte gets 0x20 added exactly when it lies in 'A'..'Z'
// (bytes with the high bit set, all of non-ASCII text, are left alone).
void fold_into(std::string_view in, std::string& out) {
    // Folding keeps the length, so an offset in the folded copy is also the offset in the source.
    out.resize(in.size());
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t high = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= in.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, in.data() + i, 8);
        uint64_t low7 = w & ~high;
        // On seven-bit values these sums set a byte's top bit from 'A' up and from past 'Z' up,
        // and cannot carry into the next byte. For 'H', 0x48 + 0x3F = 0x87 sets it and 0x48 + 0x25
        // = 0x6D does not, so H counts as upper case.
        uint64_t ge_a = low7 + (0x80 - 'A') * ones;
        uint64_t gt_z = low7 + (0x80 - 'Z' - 1) * ones;
        uint64_t upper = ge_a & ~gt_z & ~w & high;
        // 0x80 >> 2 is 0x20, a bit that is clear in every capital, so the OR acts as the addition.
        w |= upper >> 2;
        std::memcpy(out.data() + i, &w, 8);
    }
    for (; i < in.size(); ++i)
        out[i] = ascii_lower(in[i]);
}

// First index >= from where `needle` occurs in `hay`, or npos.
size_t find(std::string_view hay, std::string_view needle, size_t from) {
    // Also keeps hay.size() - from below from wrapping around when from lies past the end.
    if (from + needle.size() > hay.size())
        return std::string_view::npos;
    const void* p = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return p ? static_cast<size_t>(static_cast<const char*>(p) - hay.data())
             : std::string_view::npos;
}

}  // namespace

void LiteralSearch::set_matches(std::vector<ByteRange> ranges, size_t at) {
    // Both fields return to the values for a complete list, so a caller installing a later window
    // must set them after this call.
    first_index = 0;
    truncated = false;
    if (ranges.empty()) {
        current.reset();
    } else {
        // Stays 0 when no range starts at or after the position: starts 10, 40, 60 give index 2
        // for 50, but 0 for 70.
        current = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (ranges[i].start >= at) {
                current = i;
                break;
            }
        }
    }
    matches = std::make_shared<const std::vector<ByteRange>>(std::move(ranges));
}

void literal_search_matcher(LiteralSearch& search, std::string_view query, bool case_insensitive) {
    search.anchor.reset();
    if (query.empty()) {
        search.matcher.reset();
        return;
    }
    auto m = std::make_shared<LiteralMatcher>();
    m->case_insensitive = case_insensitive;
    if (case_insensitive)
        fold_into(query, m->needle);
    else
        m->needle = std::string(query);
    // The matcher is replaced, not edited, so a scan that shares the old one is undisturbed. The
    // search's matches stay as they were until set_matches runs.
    search.matcher = std::move(m);
}

bool scan_literal(const Rope& text, size_t start, size_t end, const LiteralMatcher& matcher,
                  const std::atomic<bool>& cancel, const std::function<bool(ByteRange)>& on_match) {
    const std::string_view needle = matcher.needle;
    const size_t n = needle.size();
    // An empty needle counts as a finished scan; past this point n - 1 cannot wrap.
    if (n == 0)
        return true;
    std::string carry;  // the last n-1 bytes seen (folded), none before `resume`
    size_t carry_start = start;
    size_t resume = start;  // matches may not start before this (non-overlapping)
    std::string folded, joint;
    bool stopped = false, cancelled = false;
    text.for_each_chunk(start, end, [&](std::string_view piece, size_t at) {
        if (cancel.load(std::memory_order_relaxed)) {
            cancelled = true;
            return false;
        }
        std::string_view hay = piece;
        if (matcher.case_insensitive) {
            fold_into(piece, folded);
            hay = folded;
        }
        // Matches that begin in the carried bytes and end in this piece.
        if (n > 1 && !carry.empty()) {
            // The n-1 bytes added are too few to hold a match of their own, so any hit begins in
            // the carry. With "needle" and a piece ending at 1000, the carry starts at 995; a hit
            // at index 2 is 997..1003, and the search of the next piece then starts at its byte 3.
            joint.assign(carry);
            joint.append(hay.substr(0, std::min(n - 1, hay.size())));
            size_t from = resume > carry_start ? resume - carry_start : 0;
            for (size_t i;
                 (i = find(joint, needle, from)) != std::string_view::npos && i < carry.size();) {
                size_t s = carry_start + i;
                // A match arriving after the cancel is not recorded.
                if (cancel.load(std::memory_order_relaxed)) {
                    cancelled = true;
                    return false;
                }
                if (!on_match({s, s + n})) {
                    stopped = true;
                    return false;
                }
                resume = s + n;
                from = i + n;
            }
        }
        size_t from = resume > at ? resume - at : 0;
        for (size_t i; (i = find(hay, needle, from)) != std::string_view::npos;) {
            size_t s = at + i;
            // A match arriving after the cancel is not recorded.
            if (cancel.load(std::memory_order_relaxed)) {
                cancelled = true;
                return false;
            }
            if (!on_match({s, s + n})) {
                stopped = true;
                return false;
            }
            resume = s + n;
            from = i + n;
        }
        if (n > 1) {
            // Keep the last n-1 bytes of everything seen, none before `resume`.
            size_t seen_end = at + piece.size();
            // Between pieces, carry holds exactly the bytes from carry_start to the end of what
            // was seen. A piece shorter than n-1 leaves keep_from before it, so part of the old
            // carry survives; this lets a needle span many chunks. Starting no earlier than resume
            // prevents overlapping matches.
            size_t keep_from =
                std::max({resume, seen_end > n - 1 ? seen_end - (n - 1) : size_t{0}, carry_start});
            std::string next;
            if (keep_from < at)
                next.assign(carry.substr(keep_from - carry_start));
            size_t piece_from = keep_from > at ? keep_from - at : 0;
            next.append(hay.substr(std::min(piece_from, hay.size())));
            carry = std::move(next);
            carry_start = keep_from;
        }
        return true;
    });
    (void)stopped;
    // A stop asked for by on_match still returns true; only cancellation gives false.
    return !cancelled;
}

// The result does not tell whether the scan was cancelled, so a caller that cares must check the
// flag itself.
FoundMatches rope_find_all(const Rope& text, const std::shared_ptr<const LiteralMatcher>& matcher,
                           const MatchWindow& window, const std::atomic<bool>& cancel) {
    FoundMatches out;
    if (auto* f = std::get_if<MatchWindow::From>(&window.kind))
        out.first_index = f->first_index;
    if (!matcher)
        return out;
    if (auto* f = std::get_if<MatchWindow::From>(&window.kind)) {
        ZCHECK(f->start <= text.len(), "search window outside the text");
        scan_literal(text, f->start, text.len(), *matcher, cancel, [&](ByteRange r) {
            // Tested before adding, so exactly 10,000 matches are not truncated; the next one sets
            // the flag.
            if (out.matches.size() == kMatchWindowLimit) {
                out.truncated = true;
                return false;
            }
            out.matches.push_back(r);
            return true;
        });
    } else if (auto* b = std::get_if<MatchWindow::Before>(&window.kind)) {
        ZCHECK(b->end <= text.len(), "search window outside the text");
        std::deque<ByteRange> ring;
        size_t seen = 0;
        // Scans from 0 because the total is needed for first_index, and because non-overlapping
        // matches depend on where scanning begins: "aa" in "aaaa" gives 0..2 from 0 but 1..3 from
        // 1.
        scan_literal(text, 0, b->end, *matcher, cancel, [&](ByteRange r) {
            ++seen;
            ring.push_back(r);
            if (ring.size() > kMatchWindowLimit)
                ring.pop_front();
            return true;
        });
        out.matches.assign(ring.begin(), ring.end());
        out.first_index = seen - out.matches.size();
        // Here truncated means that text follows the window, whether or not it holds a match.
        out.truncated = b->end < text.len();
    } else {
        size_t position = std::get<MatchWindow::Around>(window.kind).position;
        ZCHECK(position <= text.len(), "search window outside the text");
        scan_literal(text, 0, text.len(), *matcher, cancel, [&](ByteRange r) {
            // A match that straddles the position starts before it, so it is counted but not kept.
            if (r.start < position) {
                ++out.first_index;
                return true;
            }
            if (out.matches.size() == kMatchWindowLimit) {
                out.truncated = true;
                return false;
            }
            out.matches.push_back(r);
            return true;
        });
        // From position 0 the whole text was already covered, and a cancelled scan proves nothing
        // about later matches. The second pass uses From, which never recurses, and its result
        // drops the count made here.
        if (position != 0 && out.matches.empty() && !cancel.load())
            return rope_find_all(text, matcher, MatchWindow{MatchWindow::From{0, 0}}, cancel);
    }
    return out;
}

}  // namespace zephrin::components
