#include "file_comparison/compare.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "components/input/diff.h"
#include "components/theme/roles.h"

namespace zephrin::file_comparison {
namespace {

using Clock = components::DiffClock;
using namespace std::chrono_literals;

struct Segment {
    bool emphasized{false};
    std::string_view text;
};

// The buffers one comparison reuses for every changed pair of lines.
struct Scratch {
    std::vector<std::string_view> old_units, new_units;
    std::vector<Segment> old_segments, new_segments;
};

// The kind of a byte in the units a changed line is compared in: white space (0), word (1:
// letters, digits, "_" and every character past ASCII) or another single character (2). Every
// byte of a character past ASCII is past 0x7F, so bytes are classified without decoding.
int byte_kind(unsigned char c) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        return 0;
    if (c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        c >= 0x80)
        return 1;
    return 2;
}

// Whether a unit of `line` starts (or ends) at byte `i`.
bool unit_boundary(std::string_view line, size_t i) {
    if (i == 0 || i >= line.size())
        return true;
    const int before = byte_kind(static_cast<unsigned char>(line[i - 1]));
    return before == 2 || before != byte_kind(static_cast<unsigned char>(line[i]));
}

// Words, runs of white space, and single other characters.
void split_words(std::string_view line, std::vector<std::string_view>& out) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        const size_t start = i;
        const int k = byte_kind(static_cast<unsigned char>(line[i++]));
        if (k != 2)
            while (i < line.size() && byte_kind(static_cast<unsigned char>(line[i])) == k)
                ++i;
        out.push_back(line.substr(start, i - start));
    }
}

void push_segment(std::vector<Segment>& out, bool emphasized, std::string_view t) {
    if (t.empty())
        return;
    if (!out.empty() && out.back().emphasized == emphasized &&
        out.back().text.data() + out.back().text.size() == t.data())
        out.back().text =
            std::string_view(out.back().text.data(), out.back().text.size() + t.size());
    else
        out.push_back({emphasized, t});
}

// The segments of both lines of a changed pair: units inside changed blocks are emphasized.
void refine_pair(std::string_view old_line, std::string_view new_line, Clock::time_point deadline,
                 Scratch& scratch) {
    auto& old_segments = scratch.old_segments;
    auto& new_segments = scratch.new_segments;
    old_segments.clear();
    new_segments.clear();
    // Most changed lines differ in a word or two: the bytes they share at both ends, cut back to
    // where a unit starts in both, are unchanged as they stand, and only what lies between is
    // split into units and compared.
    size_t head = 0;
    while (head < old_line.size() && head < new_line.size() && old_line[head] == new_line[head])
        ++head;
    while (head > 0 && !(unit_boundary(old_line, head) && unit_boundary(new_line, head)))
        --head;
    size_t tail = 0;
    while (tail < old_line.size() - head && tail < new_line.size() - head &&
           old_line[old_line.size() - 1 - tail] == new_line[new_line.size() - 1 - tail])
        ++tail;
    while (tail > 0 && !(unit_boundary(old_line, old_line.size() - tail) &&
                         unit_boundary(new_line, new_line.size() - tail)))
        --tail;
    const std::string_view old_mid = old_line.substr(head, old_line.size() - head - tail);
    const std::string_view new_mid = new_line.substr(head, new_line.size() - head - tail);
    push_segment(old_segments, false, old_line.substr(0, head));
    push_segment(new_segments, false, new_line.substr(0, head));

    auto& a = scratch.old_units;
    auto& b = scratch.new_units;
    split_words(old_mid, a);
    split_words(new_mid, b);
    // Units shared at the ends of the middle need no search either.
    size_t first = 0, last = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first])
        ++first;
    while (last < a.size() - first && last < b.size() - first &&
           a[a.size() - 1 - last] == b[b.size() - 1 - last])
        ++last;
    std::vector<components::DiffBlock> blocks;
    const size_t a_end = a.size() - last, b_end = b.size() - last;
    if (first == a_end || first == b_end || (a_end - first == 1 && b_end - first == 1)) {
        if (first < a_end || first < b_end)
            blocks.push_back({first, a_end, first, b_end});
    } else {
        std::vector<std::string_view> mid_a(a.begin() + first, a.begin() + a_end);
        std::vector<std::string_view> mid_b(b.begin() + first, b.begin() + b_end);
        blocks = components::diff_tokens(mid_a, mid_b, deadline);
        for (auto& blk : blocks) {
            blk.old_start += first;
            blk.old_end += first;
            blk.new_start += first;
            blk.new_end += first;
        }
    }
    size_t ai = 0, bi = 0;
    auto emit = [&](const std::vector<std::string_view>& units, size_t from, size_t to, bool em,
                    std::vector<Segment>& out) {
        for (size_t k = from; k < to; ++k)
            push_segment(out, em, units[k]);
    };
    for (const auto& blk : blocks) {
        emit(a, ai, blk.old_start, false, old_segments);
        emit(b, bi, blk.new_start, false, new_segments);
        emit(a, blk.old_start, blk.old_end, true, old_segments);
        emit(b, blk.new_start, blk.new_end, true, new_segments);
        ai = blk.old_end;
        bi = blk.new_end;
    }
    emit(a, ai, a.size(), false, old_segments);
    emit(b, bi, b.size(), false, new_segments);
    push_segment(old_segments, false, old_line.substr(old_line.size() - tail));
    push_segment(new_segments, false, new_line.substr(new_line.size() - tail));
}

bool blank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v')
            return false;
    return true;
}

void add_line(std::vector<Span>& lines, size_t index) {
    if (!lines.empty() && lines.back().end == index)
        lines.back().end = index + 1;
    else
        lines.push_back({index, index + 1});
}

// Steps 5d to 5f for one changed line (its index on its side) and its segments.
void mark(size_t index, const std::vector<Segment>& segments, std::vector<Span>& lines,
          std::vector<Span>& emphasis, size_t& offset) {
    add_line(lines, index);
    bool keeps_text = false;
    for (const auto& s : segments)
        if (!s.emphasized && !blank(s.text))
            keeps_text = true;
    for (const auto& s : segments) {
        if (keeps_text && s.emphasized && !s.text.empty()) {
            std::string_view t = s.text;
            while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
                t.remove_suffix(1);
            if (!t.empty()) {
                Span span{offset, offset + t.size()};
                if (!emphasis.empty() && emphasis.back().end == span.start)
                    emphasis.back().end = span.end;
                else
                    emphasis.push_back(span);
            }
        }
        offset += s.text.size();
    }
}

// The changed blocks of two line sequences. A line that occurs on one side only can never be
// matched, so those lines are set aside before the search and come back as changes: a file whose
// every line changed costs a pass over its lines instead of a search the deadline would cut
// short, and the search over what is left is smaller.
std::vector<components::DiffBlock> diff_lines(const std::vector<std::string_view>& a,
                                              const std::vector<std::string_view>& b,
                                              Clock::time_point deadline) {
    // Each distinct line gets a number, and each number its count on both sides.
    std::unordered_map<std::string_view, uint32_t> ids;
    ids.reserve(a.size() + b.size());
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    auto number = [&](const std::vector<std::string_view>& lines, bool old_side) {
        std::vector<uint32_t> out;
        out.reserve(lines.size());
        for (auto line : lines) {
            auto [it, fresh] = ids.try_emplace(line, static_cast<uint32_t>(counts.size()));
            if (fresh)
                counts.emplace_back(0, 0);
            ++(old_side ? counts[it->second].first : counts[it->second].second);
            out.push_back(it->second);
        }
        return out;
    };
    const std::vector<uint32_t> id_a = number(a, true), id_b = number(b, false);
    std::vector<std::string_view> kept_a, kept_b;
    std::vector<size_t> from_a, from_b;
    for (size_t i = 0; i < a.size(); ++i)
        if (counts[id_a[i]].second) {
            kept_a.push_back(a[i]);
            from_a.push_back(i);
        }
    for (size_t i = 0; i < b.size(); ++i)
        if (counts[id_b[i]].first) {
            kept_b.push_back(b[i]);
            from_b.push_back(i);
        }
    // Nothing set aside: the search itself gives the blocks.
    if (kept_a.size() == a.size() && kept_b.size() == b.size())
        return components::diff_tokens(a, b, deadline);
    // The lines the search matched, as pairs of indices into the whole sequences, in order; the
    // changed blocks are the gaps between them.
    std::vector<std::pair<size_t, size_t>> matched;
    size_t ka = 0, kb = 0;
    auto match_until = [&](size_t end_a) {
        for (; ka < end_a; ++ka, ++kb)
            matched.emplace_back(from_a[ka], from_b[kb]);
    };
    for (const auto& block : components::diff_tokens(kept_a, kept_b, deadline)) {
        match_until(block.old_start);
        ka = block.old_end;
        kb = block.new_end;
    }
    match_until(kept_a.size());
    std::vector<components::DiffBlock> blocks;
    size_t ia = 0, ib = 0;
    auto gap = [&](size_t end_a, size_t end_b) {
        if (end_a > ia || end_b > ib)
            blocks.push_back({ia, end_a, ib, end_b});
    };
    for (const auto& [ma, mb] : matched) {
        gap(ma, mb);
        ia = ma + 1;
        ib = mb + 1;
    }
    gap(a.size(), b.size());
    return blocks;
}

}  // namespace

std::vector<std::string_view> split_lines_keeping_ends(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

ComparisonResult compare_texts(const components::Rope& old_rope, const components::Rope& new_rope) {
    const std::string old_text = old_rope.to_string();
    const std::string new_text = new_rope.to_string();
    auto a = split_lines_keeping_ends(old_text);
    auto b = split_lines_keeping_ends(new_text);
    auto changed = diff_lines(a, b, Clock::now() + 200ms);

    // The operations covering both sequences: equal runs between the changed blocks.
    struct Op {
        bool equal;
        size_t old_start, old_end, new_start, new_end;
    };
    std::vector<Op> ops;
    size_t ai = 0, bi = 0;
    for (const auto& c : changed) {
        if (c.old_start > ai)
            ops.push_back({true, ai, c.old_start, bi, c.new_start});
        if (c.old_end > c.old_start || c.new_end > c.new_start)
            ops.push_back({false, c.old_start, c.old_end, c.new_start, c.new_end});
        ai = c.old_end;
        bi = c.new_end;
    }
    if (ai < a.size())
        ops.push_back({true, ai, a.size(), bi, b.size()});

    ComparisonResult result;
    for (size_t i = 0; i < ops.size(); ++i)
        if (ops[i].equal)
            result.blocks.push_back({ops[i].old_start, ops[i].new_start,
                                     ops[i].old_end - ops[i].old_start, i == 0,
                                     i + 1 == ops.size()});
    size_t old_offset = 0, new_offset = 0;
    Scratch scratch;
    for (const auto& op : ops) {
        if (op.equal) {
            for (size_t k = op.old_start; k < op.old_end; ++k)
                old_offset += a[k].size();
            for (size_t k = op.new_start; k < op.new_end; ++k)
                new_offset += b[k].size();
            continue;
        }
        const auto deadline = Clock::now() + 500ms;
        const size_t old_count = op.old_end - op.old_start;
        const size_t new_count = op.new_end - op.new_start;
        const size_t pairs = std::min(old_count, new_count);
        // Each side's lines are marked in order: the paired ones, then the rest of that side.
        for (size_t k = 0; k < pairs; ++k) {
            refine_pair(a[op.old_start + k], b[op.new_start + k], deadline, scratch);
            mark(op.old_start + k, scratch.old_segments, result.old_lines, result.old_emphasis,
                 old_offset);
            mark(op.new_start + k, scratch.new_segments, result.new_lines, result.new_emphasis,
                 new_offset);
        }
        // Lines without a counterpart are changed as a whole: no word is singled out.
        for (size_t k = pairs; k < old_count; ++k) {
            scratch.old_segments.assign(1, Segment{true, a[op.old_start + k]});
            mark(op.old_start + k, scratch.old_segments, result.old_lines, result.old_emphasis,
                 old_offset);
        }
        for (size_t k = pairs; k < new_count; ++k) {
            scratch.new_segments.assign(1, Segment{true, b[op.new_start + k]});
            mark(op.new_start + k, scratch.new_segments, result.new_lines, result.new_emphasis,
                 new_offset);
        }
    }
    result.marks = marks_for(result);
    return result;
}

namespace {

gui::Hsla with_alpha(uint32_t rgb, float alpha) {
    gui::Hsla c = gui::rgb(rgb);
    c.a = alpha;
    return c;
}

EditorMarks side_marks(const std::vector<Span>& lines, const std::vector<Span>& emphasis,
                       uint32_t colour) {
    EditorMarks m;
    m.lines.reserve(lines.size());
    for (const auto& l : lines)
        m.lines.push_back({{l.start, l.end}, with_alpha(colour, 0.18f)});
    components::HighlightStyle style;
    style.background_color = with_alpha(colour, 0.24f);
    m.words.reserve(emphasis.size());
    for (const auto& e : emphasis)
        m.words.push_back({{e.start, e.end}, style});
    return m;
}

}  // namespace

ComparisonMarks marks_for(const ComparisonResult& result) {
    return {side_marks(result.old_lines, result.old_emphasis, role::change_removed),
            side_marks(result.new_lines, result.new_emphasis, role::change_added), true};
}

}  // namespace zephrin::file_comparison
