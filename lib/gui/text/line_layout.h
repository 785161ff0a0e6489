#pragma once

// One shaped line: glyphs with their x positions and the UTF-8 byte index of the text they show,
// grouped in runs of one font face. Positions are relative to the line's origin on the baseline.
//
// A line is shaped once and read many times, and a busy frame shapes thousands: its runs, glyphs
// and clusters live in one block allocated when the line is built (`LineLayoutBuilder`).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gui/scene/primitives.h"

namespace gui {

struct ShapedGlyph {
    GlyphId id{};
    float x{};
    uint32_t index{};  // UTF-8 byte offset of the first character the glyph shows
    float y{};         // offset from the baseline, downwards (marks stacked above are negative)
    friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

struct ShapedRun {
    FontId font{};  // the concrete face, fallbacks resolved
    std::span<const ShapedGlyph> glyphs;
};

// The smallest piece of text that is placed as a whole (a character with its combining marks, an
// emoji sequence, a ligature): bytes [start, end) drawn between x and x + width. In right-to-left
// text the start is at the right edge.
struct ShapedCluster {
    uint32_t start{};
    uint32_t end{};
    float x{};
    float width{};
    bool rtl{false};
    friend bool operator==(const ShapedCluster&, const ShapedCluster&) = default;
};

class LineLayout {
public:
    float font_size{};
    float width{};
    float ascent{};
    float descent{};
    size_t len{};  // bytes of text shaped

    LineLayout() = default;
    LineLayout(const LineLayout& other);
    LineLayout& operator=(const LineLayout& other);
    LineLayout(LineLayout&& other) noexcept;
    LineLayout& operator=(LineLayout&& other) noexcept;
    ~LineLayout();

    std::span<const ShapedRun> runs() const { return runs_; }
    // Left to right. When a shaper leaves it empty, every glyph index starts a left-to-right
    // cluster reaching to the next glyph. Clusters the shaper left implied (`imply_clusters`)
    // are written out on the first call.
    std::span<const ShapedCluster> clusters() const {
        return uniform_width_ ? implied_clusters() : clusters_;
    }

    // The x at which the character at byte `index` starts (its right edge in right-to-left text);
    // an index inside a cluster gives the cluster's far edge; the width at or past the end.
    float x_for_index(size_t index) const;
    // The start of the cluster whose box contains x, or none outside the line.
    std::optional<size_t> index_for_x(float x) const;
    // The caret position nearest to x: a cluster's leading or trailing edge.
    size_t closest_index_for_x(float x) const;
    // Every glyph of every run by ascending x.
    std::vector<ShapedGlyph> glyphs_in_order() const;
    // The clusters, derived from the glyphs when the shaper gave none.
    std::vector<ShapedCluster> clusters_in_order() const;

    // Room for a line of one run, written in place by a shaper that knows the glyph count once
    // it has shaped: the line's own block, so the glyphs are never copied. `keep_clusters` then
    // gives back the cluster room not used.
    struct OneRun {
        std::span<ShapedGlyph> glyphs;
        std::span<ShapedCluster> clusters;
    };
    OneRun make_one_run(FontId font, size_t glyphs, size_t clusters);
    void keep_clusters(size_t count) { clusters_ = clusters_.first(count); }
    // Says, instead of writing them, what the clusters of a line of one run are: each glyph
    // starts a left-to-right cluster `width` wide at the glyph's x, reaching from its index to
    // the next glyph's (the line's length after the last). A monospaced line (most lines of an
    // editor or a terminal) holds its glyphs alone, less than half the bytes.
    void imply_clusters(float width) { uniform_width_ = width; }

private:
    friend class LineLayoutBuilder;
    std::span<const ShapedCluster> implied_clusters() const;
    // Calls `visit` with each cluster, left to right, until it returns true; implied clusters
    // are made on the way, so queries never write them out.
    template <typename Visit>
    void visit_clusters(Visit&& visit) const;
    // Copies into one new block; the runs' glyphs lie one after another in `glyphs`.
    void assign(std::span<const ShapedRun> runs, std::span<const ShapedGlyph> glyphs,
                std::span<const ShapedCluster> clusters);

    std::unique_ptr<std::byte[]> storage_;
    std::span<const ShapedRun> runs_;
    std::span<const ShapedCluster> clusters_;
    // The width of every implied cluster, or none when the clusters are in `clusters_`.
    std::optional<float> uniform_width_;
    // Implied clusters once clusters() wrote them out; set once, by whichever reader is first.
    mutable std::atomic<ShapedCluster*> written_{nullptr};
};

// Collects a line's glyphs and clusters in buffers kept from line to line, so shaping allocates
// only the finished line's block. Not thread-safe: one per shaper.
class LineLayoutBuilder {
public:
    // Starts the line: drops what the last one left.
    void clear();
    // Appends to the last run when it has the same face.
    void add_glyph(FontId font, const ShapedGlyph& glyph);
    void add_cluster(const ShapedCluster& cluster) { clusters_.push_back(cluster); }
    // Room for `count` more glyphs of one face, to be written in place; they join the last run
    // when it has the same face. Valid until the builder next changes.
    std::span<ShapedGlyph> add_glyphs(FontId font, size_t count);
    // Room for up to `count` more clusters, to be written in place; `truncate_clusters` gives
    // back what was not used.
    std::span<ShapedCluster> add_clusters(size_t count);
    void truncate_clusters(size_t total) { clusters_.resize(total); }
    void reserve(size_t glyphs, size_t clusters);
    // The clusters added since the `first`, to fix up where each ends.
    std::span<ShapedCluster> clusters_from(size_t first) {
        return std::span(clusters_).subspan(first);
    }
    size_t cluster_count() const { return clusters_.size(); }
    // Copies the glyphs and clusters into `line`.
    void finish(LineLayout& line) const;

private:
    struct Run {
        FontId font;
        size_t count;
    };
    std::vector<Run> runs_;
    std::vector<ShapedGlyph> glyphs_;
    std::vector<ShapedCluster> clusters_;
    mutable std::vector<ShapedRun> spans_;
};

}  // namespace gui
