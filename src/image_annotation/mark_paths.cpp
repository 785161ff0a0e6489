/*
 * Turns marks given in picture coordinates into paths and pictures placed over a surface, and
 * keeps the results between frames. The paint method walks the marks in order, moves each live
 * entry out of the previous frame's map, and resets it when the surface bounds have changed.
 * Strokes go to paint_stroke, which brings the pieces up to date, has extend_layer draw the
 * finished ones into pixels, then paints that picture followed by the remaining pieces. Labels are
 * built once and filled. frame_bytes_ runs through one paint call, so strokes share the pixel
 * budget in painting order.
 */
#include "image_annotation/mark_paths.h"

#include <algorithm>
#include <cmath>

#include "gui/scene/scene.h"
#include "image_preview/drawing_model.h"

namespace zephrin::image_annotation {

namespace {

// Picture coordinates to logical window coordinates. With origin (10, 20) and scale 2, the picture
// point (5, 5) lands on (20, 30).
gui::Point<> shown(drawing::Point p, gui::Point<> origin, float scale) {
    return {origin.x + p.x * scale, origin.y + p.y * scale};
}

// Projects the point onto the line through a and b and clamps the projection to the segment. Past
// an end the distance is measured to the end point itself, which is what rounds the caps and joins
// in extend_layer. When a equals b, t stays 0 and the division by zero is avoided.
float distance_to_segment(float px, float py, gui::Point<> a, gui::Point<> b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    const float t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.f, 1.f) : 0;
    const float cx = a.x + t * dx - px, cy = a.y + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}

}  // namespace

// Bits above the low 24 are dropped, as extend_layer does too, so a stroke has the same colour as
// a path and as pixels.
gui::Hsla ink_color(uint32_t rgb) {
    return gui::rgb(rgb & 0xFFFFFF);
}

// Four cubic curves, one per quarter, starting and ending at the rightmost point. The control
// points lie k * r along the tangents: for r = 2, about 1.1 from the quarter's ends.
std::optional<gui::Path> circle_path(gui::Point<> c, float r) {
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

// The first outline that fails to build ends the call, and the paths finished before it are
// dropped with it, so a label is returned whole or not at all.
Result<std::vector<gui::Path>> build_label_paths(const drawing::Label& label, gui::Point<> origin,
                                                 float scale) {
    std::vector<gui::Path> paths;
    for (const auto& outline : label.outlines) {
        gui::PathBuilder b;
        // Two flags, because a close ends `open` but must not undo `drawn`: an outline of move,
        // line, close still has to be built. A line with no move before it also sets `drawn`, so
        // the builder gets to report the error instead of the outline being skipped.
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
        if (!path.ok())
            return path.error();
        paths.push_back(std::move(path).value());
    }
    return paths;
}

// Round caps and joins, as the export draws them: each pixel takes the coverage of the nearest
// segment, so the joints of a stroke are never painted twice and it matches the paths it replaces.
bool MarkPaths::extend_layer(Layer& layer, const drawing::StrokeInk& stroke, size_t pieces,
                             const Frame& frame, float scale) {
    // Neighbouring pieces share a point, so piece k starts at point k * 255. Going from 2 pieces
    // to 3 reads points 510 to 765. The caller must pass more pieces than the layer holds, and the
    // stroke must have all their points.
    constexpr size_t step = kStrokeChunkPoints - 1;
    const float rs = frame.raster_scale;
    const float half = stroke.width * scale * rs / 2;
    // Coverage reaches zero half a pixel beyond the stroke's edge; the rest of the margin keeps
    // that soft edge inside the box.
    const float reach = half + 1;
    const size_t first = layer.pieces * step, last = (pieces - 1) * step + kStrokeChunkPoints;
    std::vector<gui::Point<>> at;
    at.reserve(last - first);
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (size_t i = first; i < last; ++i) {
        const gui::Point<> p = shown(stroke.points[i], frame.bounds.origin, scale);
        at.push_back({p.x * rs, p.y * rs});
        min_x = std::min(min_x, at.back().x), max_x = std::max(max_x, at.back().x);
        min_y = std::min(min_y, at.back().y), max_y = std::max(max_y, at.back().y);
    }
    // Only what the surface shows: the rest is masked away, and need not be held.
    const gui::Bounds<>& b = frame.bounds;
    const float sx0 = std::floor(b.origin.x * rs), sy0 = std::floor(b.origin.y * rs);
    const float sx1 = std::ceil((b.origin.x + b.size.width) * rs);
    const float sy1 = std::ceil((b.origin.y + b.size.height) * rs);
    float x0 = std::max(std::floor(min_x - reach), sx0),
          y0 = std::max(std::floor(min_y - reach), sy0);
    float x1 = std::min(std::ceil(max_x + reach), sx1),
          y1 = std::min(std::ceil(max_y + reach), sy1);
    // The new box must contain the old picture, or the copy below would index outside the buffer.
    // An empty layer is left out, since its zero corner would stretch the box towards (0, 0).
    if (layer.width > 0 && layer.height > 0) {
        x0 = std::min(x0, float(layer.left)), y0 = std::min(y0, float(layer.top));
        x1 = std::max(x1, float(layer.left + layer.width));
        y1 = std::max(y1, float(layer.top + layer.height));
    }
    // One infinite or NaN edge makes the sum non-finite too, so a single test covers all four.
    // Converting such a value to int below would be undefined.
    if (!std::isfinite(x0 + y0 + x1 + y1))
        return false;
    // Reached only while the layer has no picture, because an existing one keeps the box from
    // being empty. The image stays null, and paint_stroke then skips these pieces without painting
    // anything for them.
    if (!(x1 > x0) || !(y1 > y0)) {
        // Nothing of these pieces is on the surface: they are done, and draw nothing.
        layer.pieces = pieces;
        return true;
    }
    const int w = int(x1 - x0), h = int(y1 - y0);
    // Five bytes a pixel: one of coverage and four of colour. A box of 4000 by 3000 takes
    // 60,000,000 bytes and fits the 67,108,864 allowed when no picture was painted earlier in the
    // frame. The inner min keeps the unsigned subtraction from wrapping once the budget is used
    // up. Returning here leaves the layer as it was, so its earlier pieces can still be painted
    // from it.
    if (size_t(w) * size_t(h) * 5 > kRasterBudget - std::min(kRasterBudget, frame_bytes_))
        return false;
    std::vector<uint8_t> coverage(size_t(w) * size_t(h), 0);
    // The pieces drawn before, in their place within the grown picture.
    for (int y = 0; y < layer.height; ++y)
        std::copy_n(layer.coverage.begin() + std::ptrdiff_t(size_t(y) * size_t(layer.width)),
                    layer.width,
                    coverage.begin() + std::ptrdiff_t(size_t(layer.top - int(y0) + y) * size_t(w) +
                                                      size_t(layer.left - int(x0))));
    // Visits just the pixels within reach of one segment, clipped to the picture, so the cost
    // follows the segment's box and not the whole picture.
    const auto visit = [&](gui::Point<> a, gui::Point<> c) {
        const int vx0 = std::max(0, int(std::floor(std::min(a.x, c.x) - reach - x0)));
        const int vx1 = std::min(w - 1, int(std::ceil(std::max(a.x, c.x) + reach - x0)));
        const int vy0 = std::max(0, int(std::floor(std::min(a.y, c.y) - reach - y0)));
        const int vy1 = std::min(h - 1, int(std::ceil(std::max(a.y, c.y) + reach - y0)));
        for (int y = vy0; y <= vy1; ++y)
            for (int x = vx0; x <= vx1; ++x) {
                // Measured from the pixel's centre, hence the 0.5. For a stroke 4 device pixels
                // wide, half is 2: a distance of 1.5 gives 255, 2 gives 128 and 2.5 gives 0.
                const float d = distance_to_segment(x0 + x + 0.5f, y0 + y + 0.5f, a, c);
                const auto cov = uint8_t(std::lround(std::clamp(half + 0.5f - d, 0.f, 1.f) * 255));
                uint8_t& kept = coverage[size_t(y) * size_t(w) + size_t(x)];
                // Taking the larger value, not the sum, also holds against the coverage copied
                // from earlier pieces, so a stroke crossing itself does not darken at its soft
                // edges.
                kept = std::max(kept, cov);
            }
    };
    // The first point is also the last point of the piece before, so the new segments join the old
    // pixels without a gap.
    for (size_t i = 1; i < at.size(); ++i)
        visit(at[i - 1], at[i]);
    const uint32_t rgb = stroke.color & 0xFFFFFF;
    const uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    std::vector<uint8_t> bgra(coverage.size() * 4, 0);
    for (size_t i = 0; i < coverage.size(); ++i) {
        const uint32_t a = coverage[i];
        if (a == 0)
            continue;
        uint8_t* px = &bgra[i * 4];
        // Adding 127 before dividing rounds to the nearest value. Channel 200 at coverage 128
        // becomes 100, and at coverage 255 a channel comes out unchanged.
        px[0] = uint8_t((blue * a + 127) / 255);
        px[1] = uint8_t((green * a + 127) / 255);
        px[2] = uint8_t((red * a + 127) / 255);
        px[3] = uint8_t(a);
    }
    // Has to come before layer.pieces is overwritten below, as it counts the difference.
    rastered_ += pieces - layer.pieces;
    layer.left = int(x0), layer.top = int(y0), layer.width = w, layer.height = h;
    // Kept beside the finished picture because the next extension starts from this coverage.
    layer.coverage = std::move(coverage);
    layer.image = gui::ImageData::from_premultiplied_bgra(w, h, std::move(bgra));
    // Back from device pixels to logical units. The edges are whole device pixels, so at raster
    // scale 2 a left edge of 30 and a width of 100 become 15 and 50.
    layer.bounds = {{x0 / rs, y0 / rs}, {float(w) / rs, float(h) / rs}};
    layer.pieces = pieces;
    return true;
}

std::optional<std::string> MarkPaths::paint_stroke(Entry& entry, const drawing::StrokeInk& stroke,
                                                   const Frame& frame, gui::Scene& scene) {
    const float scale = frame.picture_width > 0 ? frame.bounds.size.width / frame.picture_width : 1;
    const auto& points = stroke.points;
    const gui::Hsla color = ink_color(stroke.color);
    const float width = stroke.width * scale;
    // Too short for a segment, and the piece count below would wrap for fewer than two points. A
    // single point becomes a filled dot, which is neither cached nor counted in built_; an empty
    // stroke draws nothing.
    if (points.size() < 2) {
        entry.paths.clear();
        entry.layer = Layer{};
        entry.open_piece.clear();
        if (points.size() == 1)
            if (auto dot = circle_path(shown(points[0], frame.bounds.origin, scale), width / 2))
                scene.paint_path({*dot, gui::PathFill{color}});
        return std::nullopt;
    }
    constexpr size_t step = kStrokeChunkPoints - 1;
    // 2 to 256 points give 1 piece, 257 to 511 give 2, and 512 give 3. A last point that is shared
    // does not open a piece of its own.
    const size_t chunks = (points.size() - 2) / step + 1;
    // The last piece was built while it was short: it stands only while its points are the
    // stroke's points there still (a pen adds to it, a rectangle's drag moves them).
    if (!entry.open_piece.empty()) {
        const size_t start = (entry.paths.size() - 1) * step;
        const size_t end = std::min(points.size(), start + kStrokeChunkPoints);
        // If the stroke has shrunk to before `start`, the unsigned difference wraps to a huge
        // number, the sizes differ, and std::equal is not reached.
        const bool same = end - start == entry.open_piece.size() &&
                          std::equal(entry.open_piece.begin(), entry.open_piece.end(),
                                     points.begin() + std::ptrdiff_t(start));
        if (!same) {
            entry.paths.pop_back();
            entry.open_piece.clear();
        }
    }
    // Finished pieces cannot be taken back out of the picture, so a stroke with fewer pieces than
    // before starts over.
    if (entry.paths.size() > chunks) {
        entry.paths.clear();
        entry.layer = Layer{};
        entry.open_piece.clear();
    }
    // A picture drawn for another device scale would be blurred or too sharp: drawn again.
    if (entry.layer.scale != frame.raster_scale) {
        entry.layer = Layer{};
        entry.layer.scale = frame.raster_scale;
    }
    // Builds the pieces that are missing, including one just popped above. On an error the pieces
    // already built stay in the entry, and nothing of this stroke has been added to the scene yet.
    for (size_t k = entry.paths.size(); k < chunks; ++k) {
        const size_t start = k * step;
        const size_t end = std::min(points.size(), start + kStrokeChunkPoints);
        gui::PathBuilder b;
        b.move_to(shown(points[start], frame.bounds.origin, scale));
        for (size_t i = start + 1; i < end; ++i)
            b.line_to(shown(points[i], frame.bounds.origin, scale));
        auto path = b.build();
        if (!path.ok())
            return path.error().to_string();
        ++built_;
        entry.paths.push_back(std::move(path).value());
        if (end - start < kStrokeChunkPoints)
            entry.open_piece.assign(points.begin() + std::ptrdiff_t(start),
                                    points.begin() + std::ptrdiff_t(end));
    }
    gui::PathStroke paint;
    paint.color = color;
    paint.width = width;
    paint.cap = gui::LineCap::Round;
    paint.join = gui::LineJoin::Round;
    // Only a whole piece is final: its points never change while the stroke grows.
    const size_t whole = points.size() >= kStrokeChunkPoints
                             ? std::min(entry.paths.size(), (points.size() - 1) / step)
                             : 0;
    // A refusal needs no handling: layer.pieces is unchanged, and the loop at the end paints the
    // pieces beyond it as paths.
    if (frame.raster_scale > 0 && whole > entry.layer.pieces)
        (void)extend_layer(entry.layer, stroke, whole, frame, scale);
    size_t k = 0;
    // The picture goes first so the growing tail lies over it. Its bytes are added after the
    // extension, so the check there counts the other strokes' pictures and not this one's old
    // size.
    if (frame.raster_scale > 0 && entry.layer.pieces > 0) {
        if (entry.layer.image) {
            frame_bytes_ += entry.layer.coverage.size() * 5;
            scene.paint_image({entry.layer.bounds, {}, false, entry.layer.image});
        }
        k = entry.layer.pieces;
    }
    for (; k < entry.paths.size(); ++k)
        scene.paint_path({entry.paths[k], paint});
    return std::nullopt;
}

std::optional<std::string> MarkPaths::paint(const drawing::Marks& marks, const Frame& frame,
                                            gui::Scene& scene) {
    const float scale = frame.picture_width > 0 ? frame.bounds.size.width / frame.picture_width : 1;
    // Marks that are no longer in the drawing are not carried over, and their entries go when this
    // map replaces entries_.
    std::unordered_map<const drawing::Ink*, Entry> next;
    next.reserve(marks.size());
    frame_bytes_ = 0;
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
        // The cached paths and picture hold window positions, so neither survives a move or resize
        // of the surface.
        if (!(entry.bounds == frame.bounds)) {
            entry.paths.clear();
            entry.layer = Layer{};
            entry.open_piece.clear();
            entry.labels_built = false;
            entry.bounds = frame.bounds;
        }
        // After a failure the loop goes on without painting, so that the later marks still hand
        // their entries to the next frame. The same holds for the hidden label.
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
                // A label that failed is not flagged as built, so the next frame tries it again.
                if (!entry.labels_built) {
                    auto built = build_label_paths(label, frame.bounds.origin, scale);
                    if (built.ok()) {
                        built_ += built->size();
                        entry.paths = std::move(built).value();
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
    entries_ = std::move(next);
    raster_bytes_ = frame_bytes_;
    return failure;
}

}  // namespace zephrin::image_annotation
