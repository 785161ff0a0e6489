/*
 * Turns marks held in picture coordinates into vector paths in surface coordinates and hands them
 * to a scene, reusing what the last paint built. MarkPaths::paint walks the marks in order, moves
 * each one's entry from entries_ into a fresh map, drops its paths when the surface bounds differ,
 * then calls paint_stroke or fills the entry from build_label_paths. The fresh map replaces
 * entries_ at the end, so the cache holds just the marks of the latest call.
 */
#include "image_preview/mark_paths.h"

#include <algorithm>

#include "gui/scene/scene.h"
#include "image_preview/drawing_model.h"

namespace zephrin::image_preview {

namespace {

// The mask drops the top byte, so a colour carrying anything above its 24 bits paints the same as
// one without.
gui::Hsla ink_color(uint32_t rgb) {
    return gui::rgb(rgb & 0xFFFFFF);
}

// Picture to surface: with origin (100, 50) and scale 2, the point (10, 20) lands on (120, 90).
gui::Point<> shown(drawing::Point p, gui::Point<> origin, float scale) {
    return {origin.x + p.x * scale, origin.y + p.y * scale};
}

}  // namespace

std::optional<gui::Path> circle_path(gui::Point<> c, float r) {
    // Handle length, as a share of the radius, that makes a cubic curve follow a quarter circle
    // closely; four such quarters make the ring.
    constexpr float k = 0.5522847f;
    gui::PathBuilder b;
    b.move_to({c.x + r, c.y});
    b.cubic_to({c.x + r, c.y + r * k}, {c.x + r * k, c.y + r}, {c.x, c.y + r});
    b.cubic_to({c.x - r * k, c.y + r}, {c.x - r, c.y + r * k}, {c.x - r, c.y});
    b.cubic_to({c.x - r, c.y - r * k}, {c.x - r * k, c.y - r}, {c.x, c.y - r});
    b.cubic_to({c.x + r * k, c.y - r}, {c.x + r, c.y - r * k}, {c.x + r, c.y});
    b.close();
    auto built = b.build();
    if (!built.ok())
        return std::nullopt;
    return std::move(built).value();
}

Result<std::vector<gui::Path>> build_label_paths(const drawing::Label& label, gui::Point<> origin,
                                                 float scale) {
    std::vector<gui::Path> paths;
    for (const auto& outline : label.outlines) {
        gui::PathBuilder b;
        // `open` follows the current contour and falls at each close; `drawn` covers the whole
        // outline and never falls back.
        bool open = false, drawn = false;
        for (const auto& seg : outline) {
            using K = drawing::Segment::Kind;
            switch (seg.kind) {
                case K::Move:
                    b.move_to(shown(seg.points[0], origin, scale));
                    open = drawn = true;
                    break;
                case K::Line:
                    b.line_to(shown(seg.points[0], origin, scale));
                    drawn = true;
                    break;
                case K::Quad:
                    b.quad_to(shown(seg.points[0], origin, scale),
                              shown(seg.points[1], origin, scale));
                    drawn = true;
                    break;
                case K::Cubic:
                    b.cubic_to(shown(seg.points[0], origin, scale),
                               shown(seg.points[1], origin, scale),
                               shown(seg.points[2], origin, scale));
                    drawn = true;
                    break;
                case K::Close:
                    // A close with nothing open has nothing to close.
                    if (open)
                        b.close();
                    open = false;
                    break;
            }
        }
        // An outline of closes alone is an empty path: it draws nothing and is no error.
        if (!drawn)
            continue;
        auto path = b.build();
        // One bad outline fails the whole label: the paths already built for it are dropped with
        // the vector.
        if (!path.ok())
            return path.error();
        paths.push_back(std::move(path).value());
    }
    return paths;
}

std::optional<std::string> MarkPaths::paint_stroke(Entry& entry, const drawing::StrokeInk& stroke,
                                                   const Frame& frame, gui::Scene& scene) {
    // A 400 wide picture shown 800 wide gives 2, used for both axes and for the stroke's width.
    // Without a positive picture width the points are taken at their own size.
    const float scale = frame.picture_width > 0 ? frame.bounds.size.width / frame.picture_width : 1;
    const auto& points = stroke.points;
    const gui::Hsla color = ink_color(stroke.color);
    const float width = stroke.width * scale;
    if (points.size() < 2) {
        entry.paths.clear();
        entry.open_piece.clear();
        // A lone point has no segment to stroke, so it shows as a filled dot as wide as the pen.
        // It is built at each paint, neither cached nor counted in built_, and a dot that cannot
        // be built is left out without an error.
        if (points.size() == 1)
            if (auto dot = circle_path(shown(points[0], frame.bounds.origin, scale), width / 2))
                scene.paint_path({*dot, gui::PathFill{color}});
        return std::nullopt;
    }
    // Neighbouring pieces share a point, so starts lie 255 apart: 256 points make one piece, 257
    // make two, the second holding points 255 and 256.
    constexpr size_t step = kStrokeChunkPoints - 1;
    const size_t chunks = (points.size() - 2) / step + 1;
    // The last piece was built while it was short: it stands only while its points are the
    // stroke's points there still (a pen adds to it, a rectangle's drag moves them).
    if (!entry.open_piece.empty()) {
        const size_t start = (entry.paths.size() - 1) * step;
        const size_t end = std::min(points.size(), start + kStrokeChunkPoints);
        // If the stroke shrank below `start`, the unsigned difference wraps to a huge value, the
        // sizes differ and std::equal is never reached. Full pieces are not compared at all; they
        // are reused as they stand.
        const bool same = end - start == entry.open_piece.size() &&
                          std::equal(entry.open_piece.begin(), entry.open_piece.end(),
                                     points.begin() + std::ptrdiff_t(start));
        if (!same) {
            entry.paths.pop_back();
            entry.open_piece.clear();
        }
    }
    if (entry.paths.size() > chunks) {
        entry.paths.clear();
        entry.open_piece.clear();
    }
    // Starts after the pieces that were kept. Going from 300 to 301 points, the 45 point tail no
    // longer matches, is popped, and only piece 1 (points 255 to 300) is built again.
    for (size_t k = entry.paths.size(); k < chunks; ++k) {
        const size_t start = k * step;
        const size_t end = std::min(points.size(), start + kStrokeChunkPoints);
        gui::PathBuilder b;
        b.move_to(shown(points[start], frame.bounds.origin, scale));
        for (size_t i = start + 1; i < end; ++i)
            b.line_to(shown(points[i], frame.bounds.origin, scale));
        auto path = b.build();
        // Pieces built so far stay in the entry, so the next paint resumes at this one; nothing of
        // the stroke is painted now.
        if (!path.ok())
            return path.error().to_string();
        ++built_;
        entry.paths.push_back(std::move(path).value());
        // A full piece leaves open_piece empty, which marks it as finished for the next paint.
        if (end - start < kStrokeChunkPoints)
            entry.open_piece.assign(points.begin() + std::ptrdiff_t(start),
                                    points.begin() + std::ptrdiff_t(end));
    }
    gui::PathStroke paint;
    paint.color = color;
    paint.width = width;
    paint.cap = gui::LineCap::Round;
    paint.join = gui::LineJoin::Round;
    // Colour and width are applied here and are not part of the cached paths, so changing them
    // builds nothing.
    for (const auto& path : entry.paths)
        scene.paint_path({path, paint});
    return std::nullopt;
}

std::optional<std::string> MarkPaths::paint(const drawing::Marks& marks, const Frame& frame,
                                            gui::Scene& scene) {
    const float scale = frame.picture_width > 0 ? frame.bounds.size.width / frame.picture_width : 1;
    std::unordered_map<const drawing::Ink*, Entry> next;
    next.reserve(marks.size());
    std::optional<std::string> failure;
    for (size_t i = 0; i < marks.size(); ++i) {
        const auto& mark = marks[i];
        if (!mark)
            continue;
        Entry entry;
        // An expired entry belonged to a mark that is gone and left its address to this one.
        if (auto it = entries_.find(mark.get()); it != entries_.end() && !it->second.mark.expired())
            entry = std::move(it->second);
        else
            entry.mark = mark;
        if (!(entry.bounds == frame.bounds)) {
            entry.paths.clear();
            entry.open_piece.clear();
            entry.labels_built = false;
            entry.bounds = frame.bounds;
        }
        // A skipped mark still passes through the loop, so its entry is carried over and it need
        // not be rebuilt once it shows again.
        bool skip = failure.has_value() || (frame.hidden && *frame.hidden == i);
        if (!skip && frame.rectangle_drag && i + 1 == marks.size()) {
            const MarkBounds b = mark_bounds(*mark);
            skip = b.width == 0 || b.height == 0;
        }
        if (!skip) {
            if (const auto* stroke = std::get_if<drawing::StrokeInk>(&*mark)) {
                failure = paint_stroke(entry, *stroke, frame, scene);
            } else {
                const auto& label = std::get<drawing::Label>(*mark);
                if (!entry.labels_built) {
                    auto built = build_label_paths(label, frame.bounds.origin, scale);
                    if (built.ok()) {
                        built_ += built->size();
                        entry.paths = std::move(built).value();
                        // Set only on success, so a label that failed is tried again at the next
                        // paint.
                        entry.labels_built = true;
                    } else {
                        failure = built.error().to_string();
                    }
                }
                if (!failure)
                    for (const auto& path : entry.paths)
                        scene.paint_path({path, gui::PathFill{ink_color(label.color)}});
            }
        }
        next.emplace(mark.get(), std::move(entry));
    }
    // Entries not moved into `next` belong to marks no longer in the list and are freed here.
    entries_ = std::move(next);
    return failure;
}

}  // namespace zephrin::image_preview
