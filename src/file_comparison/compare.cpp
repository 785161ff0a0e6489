#include "file_comparison/compare.h"

#include <chrono>
#include <string>

#include "base/utf8.h"
#include "components/input/diff.h"

namespace zephrin::file_comparison {
namespace {

using Clock = components::DiffClock;
using namespace std::chrono_literals;

struct Segment {
    bool emphasized{false};
    std::string_view text;
};

enum class Tag { Equal, Delete, Insert };

struct Change {
    Tag tag{Tag::Equal};
    size_t old_index{0};
    size_t new_index{0};
    std::vector<Segment> segments;
};

// Words, runs of white space, and single other characters: the units a changed line is compared
// in.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    auto kind = [](char32_t c) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            return 0;
        if (c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
            (c >= 'A' && c <= 'Z') || c >= 0x80)
            return 1;
        return 2;
    };
    while (i < line.size()) {
        size_t start = i;
        char32_t c = utf8::decode(line, i);
        int k = kind(c);
        if (k != 2) {
            while (i < line.size()) {
                size_t next = i;
                char32_t d = utf8::decode(line, next);
                if (kind(d) != k)
                    break;
                i = next;
            }
        }
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The segments of both lines of a changed pair: tokens inside changed blocks are emphasized.
void refine_pair(std::string_view old_line, std::string_view new_line, Clock::time_point deadline,
                 std::vector<Segment>& old_segments, std::vector<Segment>& new_segments) {
    auto a = split_words(old_line);
    auto b = split_words(new_line);
    auto blocks = components::diff_tokens(a, b, deadline);
    size_t ai = 0, bi = 0;
    auto push = [](std::vector<Segment>& out, bool emphasized, std::string_view t) {
        if (!out.empty() && out.back().emphasized == emphasized &&
            out.back().text.data() + out.back().text.size() == t.data())
            out.back().text =
                std::string_view(out.back().text.data(), out.back().text.size() + t.size());
        else
            out.push_back({emphasized, t});
    };
    auto emit = [&](const std::vector<std::string_view>& tokens, size_t from, size_t to, bool em,
                    std::vector<Segment>& out) {
        for (size_t k = from; k < to; ++k)
            push(out, em, tokens[k]);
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

// Steps 5d to 5f for one changed line on its side.
void mark(const Change& change, std::vector<Span>& lines, std::vector<Span>& emphasis,
          size_t& offset) {
    add_line(lines, change.tag == Tag::Delete ? change.old_index : change.new_index);
    bool keeps_text = false;
    for (const auto& s : change.segments)
        if (!s.emphasized && !blank(s.text))
            keeps_text = true;
    for (const auto& s : change.segments) {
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
    auto changed = components::diff_tokens(a, b, Clock::now() + 200ms);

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
        std::vector<Change> old_side, new_side;
        for (size_t k = 0; k < old_count; ++k)
            old_side.push_back({Tag::Delete, op.old_start + k, 0, {}});
        for (size_t k = 0; k < new_count; ++k)
            new_side.push_back({Tag::Insert, 0, op.new_start + k, {}});
        for (size_t k = 0; k < pairs; ++k)
            refine_pair(a[op.old_start + k], b[op.new_start + k], deadline, old_side[k].segments,
                        new_side[k].segments);
        // Lines without a counterpart are changed as a whole: no word is singled out.
        for (size_t k = pairs; k < old_count; ++k)
            old_side[k].segments.push_back({true, a[op.old_start + k]});
        for (size_t k = pairs; k < new_count; ++k)
            new_side[k].segments.push_back({true, b[op.new_start + k]});
        for (const auto& c : old_side)
            mark(c, result.old_lines, result.old_emphasis, old_offset);
        for (const auto& c : new_side)
            mark(c, result.new_lines, result.new_emphasis, new_offset);
    }
    return result;
}

}  // namespace zephrin::file_comparison
