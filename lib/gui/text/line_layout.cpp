/*
 * Keeps a shaped line in one heap block, laid out as runs, then glyphs, then clusters, and answers
 * position queries from it. A line is filled either by the builder, which gathers glyphs and
 * passes them to assign(), or in place through make_one_run(). Clusters are stored, implied by one
 * uniform width, or derived from the glyphs; visit_clusters() hides which, and the queries go
 * through it. The spans point into the line's own block, so a copy has to rebuild them while a
 * move can take them over.
 */
#include "gui/text/line_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace gui {

LineLayout::LineLayout(const LineLayout& other)
    : font_size(other.font_size),
      width(other.width),
      ascent(other.ascent),
      descent(other.descent),
      len(other.len) {
    std::span<const ShapedGlyph> glyphs;
    // The glyphs of all runs lie back to back in one block, so the first run's start and the last
    // run's end bound them all.
    if (!other.runs_.empty())
        glyphs = {other.runs_.front().glyphs.data(),
                  other.runs_.back().glyphs.data() + other.runs_.back().glyphs.size()};
    assign(other.runs_, glyphs, other.clusters_);
    // Has to follow assign(), which clears it. Clusters already written out are not copied: this
    // line makes its own on demand.
    uniform_width_ = other.uniform_width_;
}

LineLayout& LineLayout::operator=(const LineLayout& other) {
    // The copy is complete before the move begins, so an allocation that throws leaves this line
    // as it was.
    if (this != &other)
        *this = LineLayout(other);
    return *this;
}

// The block keeps its address, so the spans taken over stay valid. Moving a span or an optional
// leaves the source's value in place, hence the exchanges: `other` would otherwise still point
// into a block it no longer owns. Its metrics stay as they were.
LineLayout::LineLayout(LineLayout&& other) noexcept
    : font_size(other.font_size),
      width(other.width),
      ascent(other.ascent),
      descent(other.descent),
      len(other.len),
      storage_(std::move(other.storage_)),
      runs_(std::exchange(other.runs_, {})),
      clusters_(std::exchange(other.clusters_, {})),
      uniform_width_(std::exchange(other.uniform_width_, std::nullopt)),
      // A line being moved is not being read elsewhere: no reader races these.
      written_(other.written_.load(std::memory_order_relaxed)) {
    other.written_.store(nullptr, std::memory_order_relaxed);
}

LineLayout& LineLayout::operator=(LineLayout&& other) noexcept {
    // A self-move would free the written-out clusters below while spans from clusters() may still
    // point at them.
    if (this == &other)
        return *this;
    font_size = other.font_size;
    width = other.width;
    ascent = other.ascent;
    descent = other.descent;
    len = other.len;
    storage_ = std::move(other.storage_);
    runs_ = std::exchange(other.runs_, {});
    clusters_ = std::exchange(other.clusters_, {});
    uniform_width_ = std::exchange(other.uniform_width_, std::nullopt);
    delete[] written_.load(std::memory_order_relaxed);
    written_.store(other.written_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.written_.store(nullptr, std::memory_order_relaxed);
    return *this;
}

LineLayout::~LineLayout() {
    // The atomic holds a raw owning pointer, so nothing else frees it; null is fine here.
    delete[] written_.load();
}

// The old block is freed before the arguments are read, so none of them may point into this line.
// Metrics such as `width` and `len` are left to the caller.
void LineLayout::assign(std::span<const ShapedRun> runs, std::span<const ShapedGlyph> glyphs,
                        std::span<const ShapedCluster> clusters) {
    // With alignments that never increase from one array to the next, each array starts aligned
    // right behind the one before, without padding.
    static_assert(alignof(ShapedRun) >= alignof(ShapedGlyph) &&
                  alignof(ShapedGlyph) >= alignof(ShapedCluster));
    size_t run_bytes = runs.size_bytes();
    size_t glyph_bytes = glyphs.size_bytes();
    storage_.reset();
    runs_ = {};
    clusters_ = {};
    uniform_width_.reset();
    delete[] written_.exchange(nullptr);
    if (run_bytes + glyph_bytes + clusters.size_bytes() == 0)
        return;
    storage_ = std::make_unique_for_overwrite<std::byte[]>(run_bytes + glyph_bytes +
                                                           clusters.size_bytes());
    auto* run_out = reinterpret_cast<ShapedRun*>(storage_.get());
    auto* glyph_out = reinterpret_cast<ShapedGlyph*>(storage_.get() + run_bytes);
    auto* cluster_out = reinterpret_cast<ShapedCluster*>(storage_.get() + run_bytes + glyph_bytes);
    std::uninitialized_copy(glyphs.begin(), glyphs.end(), glyph_out);
    std::uninitialized_copy(clusters.begin(), clusters.end(), cluster_out);
    for (size_t k = 0; k < runs.size(); ++k) {
        // Re-points each run from the source glyphs to the copied ones: runs of 3 and 1 glyphs
        // give offsets 0 and 3.
        ptrdiff_t first = runs[k].glyphs.data() - glyphs.data();
        new (run_out + k) ShapedRun{runs[k].font, {glyph_out + first, runs[k].glyphs.size()}};
    }
    runs_ = {run_out, runs.size()};
    clusters_ = {cluster_out, clusters.size()};
}

// The glyphs and clusters handed out are uninitialized until the caller writes them.
// imply_clusters() has to come after this call, which resets the uniform width.
LineLayout::OneRun LineLayout::make_one_run(FontId font, size_t glyphs, size_t clusters) {
    const size_t run_bytes = sizeof(ShapedRun);
    const size_t glyph_bytes = glyphs * sizeof(ShapedGlyph);
    storage_ = std::make_unique_for_overwrite<std::byte[]>(run_bytes + glyph_bytes +
                                                           clusters * sizeof(ShapedCluster));
    auto* glyph_out = reinterpret_cast<ShapedGlyph*>(storage_.get() + run_bytes);
    auto* cluster_out = reinterpret_cast<ShapedCluster*>(storage_.get() + run_bytes + glyph_bytes);
    auto* run = new (storage_.get()) ShapedRun{font, {glyph_out, glyphs}};
    runs_ = {run, 1};
    clusters_ = {cluster_out, clusters};
    uniform_width_.reset();
    delete[] written_.exchange(nullptr);
    return {{glyph_out, glyphs}, {cluster_out, clusters}};
}

void LineLayoutBuilder::clear() {
    runs_.clear();
    glyphs_.clear();
    clusters_.clear();
}

void LineLayoutBuilder::reserve(size_t glyphs, size_t clusters) {
    glyphs_.reserve(glyphs_.size() + glyphs);
    clusters_.reserve(clusters_.size() + clusters);
}

void LineLayoutBuilder::add_glyph(FontId font, const ShapedGlyph& glyph) {
    // Runs hold counts rather than spans because `glyphs_` may reallocate as it grows. Faces 0, 0,
    // 1, 0 give three runs of 2, 1 and 1 glyphs.
    if (runs_.empty() || runs_.back().font != font)
        runs_.push_back({font, 0});
    ++runs_.back().count;
    glyphs_.push_back(glyph);
}

std::span<ShapedGlyph> LineLayoutBuilder::add_glyphs(FontId font, size_t count) {
    if (runs_.empty() || runs_.back().font != font)
        runs_.push_back({font, 0});
    runs_.back().count += count;
    size_t at = glyphs_.size();
    glyphs_.resize(at + count);
    return std::span(glyphs_).subspan(at);
}

// Room left unused stays as zeroed clusters that finish() would copy. truncate_clusters() takes
// the total: with 5 clusters before and 2 of 4 new ones used, pass 7.
std::span<ShapedCluster> LineLayoutBuilder::add_clusters(size_t count) {
    size_t at = clusters_.size();
    clusters_.resize(at + count);
    return std::span(clusters_).subspan(at);
}

// Turns the run counts into spans now that the glyphs no longer move. Although const, it writes
// the scratch `spans_`, so concurrent calls on one builder would race.
void LineLayoutBuilder::finish(LineLayout& line) const {
    spans_.clear();
    size_t at = 0;
    for (const auto& run : runs_) {
        spans_.push_back({run.font, std::span(glyphs_).subspan(at, run.count)});
        at += run.count;
    }
    line.assign(spans_, glyphs_, clusters_);
}

std::vector<ShapedGlyph> LineLayout::glyphs_in_order() const {
    std::vector<ShapedGlyph> all;
    for (const auto& run : runs_)
        all.insert(all.end(), run.glyphs.begin(), run.glyphs.end());
    std::stable_sort(all.begin(), all.end(), [](const ShapedGlyph& a, const ShapedGlyph& b) {
        return a.x < b.x || (a.x == b.x && a.index < b.index);
    });
    return all;
}

namespace {

// The clusters of a line whose shaper gave none: each glyph index starts one, reaching to the
// next glyph by x.
std::vector<ShapedCluster> clusters_from_glyphs(const LineLayout& line) {
    std::vector<ShapedCluster> out;
    for (const auto& g : line.glyphs_in_order()) {
        // Further glyphs with the same index, adjacent in x order, belong to the cluster already
        // begun.
        if (!out.empty() && out.back().start == g.index)
            continue;
        if (!out.empty()) {
            // The end is provisional until the next glyph is known. The max() keeps it from
            // falling before the start when indices descend, leaving an empty range instead.
            out.back().end = std::max(out.back().start, g.index);
            out.back().width = g.x - out.back().x;
        }
        out.push_back({g.index, uint32_t(line.len), g.x, 0, false});
    }
    if (!out.empty())
        out.back().width = line.width - out.back().x;
    return out;
}

}  // namespace

template <typename Visit>
void LineLayout::visit_clusters(Visit&& visit) const {
    // Glyphs are taken in stored order, unsorted, so they must already run left to right. With
    // indices 0, 1, 3, 4 and `len` 6, the ranges are [0,1), [1,3), [3,4) and [4,6).
    if (uniform_width_) {
        std::span<const ShapedGlyph> glyphs;
        if (!runs_.empty())
            glyphs = runs_.front().glyphs;
        for (size_t g = 0; g < glyphs.size(); ++g) {
            uint32_t end = g + 1 < glyphs.size() ? glyphs[g + 1].index : uint32_t(len);
            if (visit(ShapedCluster{glyphs[g].index, end, glyphs[g].x, *uniform_width_, false}))
                return;
        }
        return;
    }
    if (!clusters_.empty()) {
        for (const auto& c : clusters_)
            if (visit(c))
                return;
        return;
    }
    for (const auto& c : clusters_from_glyphs(*this))
        if (visit(c))
            return;
}

std::span<const ShapedCluster> LineLayout::implied_clusters() const {
    const size_t count = runs_.empty() ? 0 : runs_.front().glyphs.size();
    // Acquire pairs with the release in the exchange below: a reader that sees the pointer also
    // sees the finished clusters.
    ShapedCluster* written = written_.load(std::memory_order_acquire);
    if (!written && count > 0) {
        auto fresh = std::make_unique_for_overwrite<ShapedCluster[]>(count);
        size_t k = 0;
        visit_clusters([&](const ShapedCluster& c) {
            fresh[k++] = c;
            return false;
        });
        // Two readers may write them out at once: the first one's stay, the other's go.
        if (written_.compare_exchange_strong(written, fresh.get(), std::memory_order_acq_rel,
                                             std::memory_order_acquire))
            written = fresh.release();
    }
    return {written, count};
}

std::vector<ShapedCluster> LineLayout::clusters_in_order() const {
    std::vector<ShapedCluster> out;
    visit_clusters([&](const ShapedCluster& c) {
        out.push_back(c);
        return false;
    });
    return out;
}

float LineLayout::x_for_index(size_t index) const {
    if (index >= len)
        return width;
    float x = width;
    visit_clusters([&](const ShapedCluster& c) {
        if (index < c.start || index >= c.end)
            return false;
        bool leading = index == c.start;
        // Left-to-right text gives the left edge at the start and the right edge inside;
        // right-to-left swaps them. Index 2 in a left-to-right cluster [1,3) at x 10, 10 wide,
        // gives 20.
        x = leading != c.rtl ? c.x : c.x + c.width;
        return true;
    });
    return x;
}

std::optional<size_t> LineLayout::index_for_x(float x) const {
    if (x < 0 || x >= width)
        return std::nullopt;
    std::optional<size_t> found;
    visit_clusters([&](const ShapedCluster& c) {
        // The first cluster whose right edge lies beyond x wins, so x 10 skips a cluster from 0 to
        // 10 and finds the next.
        if (x >= c.x + c.width)
            return false;
        found = c.start;
        return true;
    });
    return found;
}

size_t LineLayout::closest_index_for_x(float x) const {
    // Each cluster offers two carets: before it (its start) and after it (its end). Exactly
    // between two carets picks the left one.
    size_t best = 0;
    float best_distance = INFINITY, best_x = 0;
    auto consider = [&](float cx, size_t index) {
        float d = std::abs(cx - x);
        // For x 5 between carets at 0 and 10 both distances are 5, and the one at 0 stays. Carets
        // at the same x keep the first one considered; a line without clusters gives 0.
        if (d < best_distance || (d == best_distance && cx < best_x)) {
            best = index;
            best_distance = d;
            best_x = cx;
        }
    };
    visit_clusters([&](const ShapedCluster& c) {
        consider(c.rtl ? c.x + c.width : c.x, c.start);
        consider(c.rtl ? c.x : c.x + c.width, c.end);
        return false;
    });
    return best;
}

}  // namespace gui
