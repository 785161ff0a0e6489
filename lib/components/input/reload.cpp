/*
 * Turns the difference between two ropes into steps that rebuild the new text from the old. The
 * shared prefix and suffix are cut off first, and what is left is diffed by line, then by
 * character inside each changed block. Edits are gathered front to back in the offsets of the two
 * original texts, then applied back to front to a working rope. adjust_offset carries a position
 * across one such step.
 */
#include "components/input/reload.h"

#include <algorithm>
#include <string>

#include "components/input/diff.h"

namespace zephrin::components {

namespace {

struct Edit {
    ByteRange old_range;
    ByteRange new_range;
};

size_t common_prefix(const Rope& a, const Rope& b) {
    size_t n = std::min(a.len(), b.len());
    size_t done = 0;
    bool stop = false;
    a.for_each_chunk(0, n, [&](std::string_view piece, size_t at) {
        b.for_each_chunk(at, at + piece.size(), [&](std::string_view other, size_t bat) {
            // The two ropes can be cut at different places, so one piece may span several of b's;
            // bat - at is where other begins inside piece.
            std::string_view mine = piece.substr(bat - at, other.size());
            auto [i, j] = std::mismatch(mine.begin(), mine.end(), other.begin());
            done += static_cast<size_t>(i - mine.begin());
            if (i != mine.end()) {
                // Returning false ends only the inner walk, so the flag is needed to end the outer
                // one too.
                stop = true;
                return false;
            }
            return true;
        });
        return !stop;
    });
    return done;
}

size_t common_suffix(const Rope& a, const Rope& b, size_t limit_a, size_t limit_b) {
    // The limits keep the suffix off bytes the prefix already took: "aa" to "aaa" has prefix 2, so
    // limits 0 and 1 leave no suffix and one byte is inserted at 2.
    size_t limit = std::min(limit_a, limit_b);
    size_t count = 0;
    // Chunk-wise from the ends would be faster; a byte walk over the tail is bounded by the
    // first difference, which is what reloads meet in practice.
    std::string_view ca, cb;
    size_t sa = 0, sb = 0;
    while (count < limit) {
        size_t ia = a.len() - count - 1, ib = b.len() - count - 1;
        if (ca.empty() || ia < sa || ia >= sa + ca.size())
            std::tie(ca, sa) = a.chunk_at(ia);
        if (cb.empty() || ib < sb || ib >= sb + cb.size())
            std::tie(cb, sb) = b.chunk_at(ib);
        if (ca[ia - sa] != cb[ib - sb])
            break;
        ++count;
    }
    return count;
}

}  // namespace

size_t adjust_offset(size_t x, ByteRange r, size_t n, size_t len_before) {
    if (x < r.start)
        return x;
    if (x == r.start && r.start == r.end && r.end == len_before)
        return x;
    if (x >= r.end)
        return x + n - (r.end - r.start);
    // x is inside the replaced bytes and moves to the nearer edge, the start on a tie. With 5..8
    // replaced by 10 bytes, 7 becomes 15 and 6 becomes 5.
    return (r.end - x) < (x - r.start) ? r.start + n : r.start;
}

EditList reload_diff_edits(const Rope& old_text, const Rope& new_text, bool append_only) {
    EditList list;
    list.base = old_text;
    if (old_text.same_storage(new_text) || old_text == new_text)
        return list;
    std::vector<Edit> edits;
    if (append_only) {
        edits.push_back({{old_text.len(), old_text.len()}, {old_text.len(), new_text.len()}});
    } else {
        // Matching bytes can end inside a character: é and è share their first byte, so p steps
        // back from 1 to 0. e is rounded up likewise, because slice and splice widen a range that
        // cuts a character.
        size_t p = old_text.clamp_to_char_boundary(common_prefix(old_text, new_text));
        size_t suffix = common_suffix(old_text, new_text, old_text.len() - p, new_text.len() - p);
        size_t e = old_text.clamp_to_char_boundary(old_text.len() - suffix, true);
        size_t f = e + new_text.len() - old_text.len();
        if (p == e || p == f) {
            edits.push_back({{p, e}, {p, f}});
        } else {
            // One deadline is shared by the line diff and every character diff after it.
            auto deadline = DiffClock::now() + kDiffDeadline;
            std::string old_mid = old_text.substr(p, e);
            std::string new_mid = new_text.substr(p, f);
            auto old_lines = split_lines(old_mid), new_lines = split_lines(new_mid);
            // Running byte offsets with one entry more than there are lines, so a block's
            // exclusive end can be looked up too: lines of 2 and 3 bytes give 0, 2, 5.
            std::vector<size_t> old_starts{0}, new_starts{0};
            for (auto l : old_lines)
                old_starts.push_back(old_starts.back() + l.size());
            for (auto l : new_lines)
                new_starts.push_back(new_starts.back() + l.size());
            for (const DiffBlock& block : diff_tokens(old_lines, new_lines, deadline)) {
                size_t oa = old_starts[block.old_start], ob = old_starts[block.old_end];
                size_t na = new_starts[block.new_start], nb = new_starts[block.new_end];
                if (ob - oa > kCharDiffLimit || nb - na > kCharDiffLimit) {
                    edits.push_back({{p + oa, p + ob}, {p + na, p + nb}});
                    continue;
                }
                std::string_view os = std::string_view(old_mid).substr(oa, ob - oa);
                std::string_view ns = std::string_view(new_mid).substr(na, nb - na);
                auto oc = split_chars(os), nc = split_chars(ns);
                std::vector<size_t> oo{0}, no{0};
                for (auto c : oc)
                    oo.push_back(oo.back() + c.size());
                for (auto c : nc)
                    no.push_back(no.back() + c.size());
                for (const DiffBlock& cb : diff_tokens(oc, nc, deadline)) {
                    edits.push_back({{p + oa + oo[cb.old_start], p + oa + oo[cb.old_end]},
                                     {p + na + no[cb.new_start], p + na + no[cb.new_end]}});
                }
            }
        }
    }
    // Going backwards, a splice moves only bytes after the edits still to come, so their old
    // offsets hold in work without adjustment.
    Rope work = old_text;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        Rope piece = new_text.slice(it->new_range.start, it->new_range.end);
        work.splice(it->old_range.start, it->old_range.end, piece);
        list.steps.push_back({it->old_range, piece, work});
    }
    return list;
}

}  // namespace zephrin::components
