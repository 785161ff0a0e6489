/*
 * Turns two token lists into the ordered index ranges where they differ. diff_tokens gives each
 * distinct token an integer, then Differ trims the common ends of a range, finds a matching run in
 * the middle of an edit path and recurses on both sides of it. Blocks are appended left to right,
 * and touching ones are fused. The splitters return views into the caller's text, which has to
 * outlive them.
 */
#include "components/input/diff.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace zephrin::components {

namespace {

// A run of equal tokens, possibly empty, from (x, y) to (u, v) in absolute indices into a_ and b_;
// d is the edit count of the path through it.
struct Snake {
    size_t x, y, u, v;
    size_t d;
};

class Differ {
public:
    Differ(std::vector<int> a, std::vector<int> b, DiffClock::time_point deadline)
        : a_(std::move(a)), b_(std::move(b)), deadline_(deadline) {}

    std::vector<DiffBlock> run() {
        diff(0, a_.size(), 0, b_.size());
        return std::move(out_);
    }

private:
    void emit(size_t a0, size_t a1, size_t b0, size_t b1) {
        if (a0 == a1 && b0 == b1)
            return;
        // An empty snake can leave two blocks touching: [0,1)/[0,0) followed by [1,2)/[0,1)
        // becomes [0,2)/[0,1). Checking the last block is enough because ranges arrive in
        // ascending order.
        if (!out_.empty() && out_.back().old_end == a0 && out_.back().new_end == b0) {
            out_.back().old_end = a1;
            out_.back().new_end = b1;
            return;
        }
        out_.push_back({a0, a1, b0, b1});
    }

    void diff(size_t a0, size_t a1, size_t b0, size_t b1) {
        while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0])
            ++a0, ++b0;
        // The prefix is already cut off, so no token is matched twice: for 1 1 against 1, the
        // prefix takes one pair and old [1,2) is left against nothing.
        while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1])
            --a1, --b1;
        if (a0 == a1 || b0 == b1) {
            emit(a0, a1, b0, b1);
            return;
        }
        auto snake = middle_snake(a0, a1, b0, b1);
        if (!snake) {
            // Out of time: the rest is one block, exact but coarse.
            emit(a0, a1, b0, b1);
            return;
        }
        // Left before right keeps out_ sorted. The snake is held by value, so the recursion may
        // overwrite fwd_ and rev_.
        diff(a0, snake->x, b0, snake->y);
        diff(snake->u, a1, snake->v, b1);
    }

    // Searches from both ends in turn: F(k) is the furthest x from the start on diagonal k = x -
    // y, R(k) the same counted back from the end. For 1 2 against 2 1 they meet at d = 1 in the
    // reverse pass, giving (1,0) to (2,1): the shared 2, with a deletion before it and an
    // insertion after.
    std::optional<Snake> middle_snake(size_t a0, size_t a1, size_t b0, size_t b1) {
        const auto n = static_cast<long>(a1 - a0), m = static_cast<long>(b1 - b0);
        const long delta = n - m;
        const bool odd = (delta & 1) != 0;
        const long max = (n + m + 1) / 2 + 1;
        // Round d touches slots -d - 1 to d + 1 and d stops at max - 1, so k + max stays within 0
        // to 2 * max.
        fwd_.assign(static_cast<size_t>(2 * max + 2), 0);
        rev_.assign(static_cast<size_t>(2 * max + 2), 0);
        auto F = [&](long k) -> long& { return fwd_[static_cast<size_t>(k + max)]; };
        auto R = [&](long k) -> long& { return rev_[static_cast<size_t>(k + max)]; };
        auto A = [&](long i) { return a_[a0 + static_cast<size_t>(i)]; };
        auto B = [&](long i) { return b_[b0 + static_cast<size_t>(i)]; };
        // Round 0 reads slot 1, so this seed starts the search at x = 0.
        F(1) = 0;
        R(1) = 0;
        for (long d = 0; d <= max - 1; ++d) {
            if (DiffClock::now() > deadline_)
                return std::nullopt;
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && F(k - 1) < F(k + 1))) ? F(k + 1) : F(k - 1) + 1;
                long y = x - k;
                long xs = x, ys = y;
                while (x < n && y < m && A(x) == B(y))
                    ++x, ++y;
                F(k) = x;
                long kr = delta - k;
                // With an odd delta the meeting is tested here, against the reverse results of
                // round d - 1, hence 2 * d - 1 edits.
                if (odd && kr >= -(d - 1) && kr <= d - 1 && x + R(kr) >= n) {
                    return Snake{a0 + static_cast<size_t>(xs), b0 + static_cast<size_t>(ys),
                                 a0 + static_cast<size_t>(x), b0 + static_cast<size_t>(y),
                                 static_cast<size_t>(2 * d - 1)};
                }
            }
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && R(k - 1) < R(k + 1))) ? R(k + 1) : R(k - 1) + 1;
                long y = x - k;
                long xs = x, ys = y;
                while (x < n && y < m && A(n - 1 - x) == B(m - 1 - y))
                    ++x, ++y;
                R(k) = x;
                long kf = delta - k;
                if (!odd && kf >= -d && kf <= d && F(kf) + x >= n) {
                    // Reverse counts run from the end, so the furthest point reached becomes the
                    // snake's start.
                    return Snake{a0 + static_cast<size_t>(n - x), b0 + static_cast<size_t>(m - y),
                                 a0 + static_cast<size_t>(n - xs), b0 + static_cast<size_t>(m - ys),
                                 static_cast<size_t>(2 * d)};
                }
            }
        }
        return std::nullopt;
    }

    std::vector<int> a_, b_;
    DiffClock::time_point deadline_;
    std::vector<long> fwd_, rev_;
    std::vector<DiffBlock> out_;
};

}  // namespace

std::vector<DiffBlock> diff_tokens(const std::vector<std::string_view>& a,
                                   const std::vector<std::string_view>& b,
                                   DiffClock::time_point deadline) {
    // Tokens become small integers once, so the inner loop compares ints.
    std::unordered_map<std::string_view, int> ids;
    auto encode = [&](const std::vector<std::string_view>& v) {
        std::vector<int> out;
        out.reserve(v.size());
        for (auto t : v)
            out.push_back(ids.try_emplace(t, static_cast<int>(ids.size())).first->second);
        return out;
    };
    std::vector<int> ea = encode(a);
    std::vector<int> eb = encode(b);
    return Differ(std::move(ea), std::move(eb), deadline).run();
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

std::vector<std::string_view> split_chars(std::string_view text) {
    std::vector<std::string_view> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte sets the length; a stray continuation byte stands alone, and the clamp
        // below shortens a sequence cut off by the end.
        size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace zephrin::components
