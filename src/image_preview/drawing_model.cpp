/*
 * Edits a list of shared marks and does the geometry that erasing needs. A gesture or text edit
 * calls begin_change, which snapshots the marks, then alters marks_, and commit_change turns the
 * snapshot into an undo step if the two differ. Erasing builds a new list by running
 * capsule_hit_interval over the segments of strokes near the eraser's move. point_total_ is kept
 * in step with marks_ by hand, so code that alters marks_ must adjust or recount it too. Undo,
 * redo, text edits and clearing first commit whatever change is open.
 */
#include "image_preview/drawing_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zephrin::image_preview {

namespace {

// Lengths and slopes at or below this count as zero in capsule_hit_interval, which keeps them out
// of its divisions.
constexpr float kEps = 1.1920929e-7f;

using drawing::Point;

float dot(Point a, Point b) {
    return a.x * b.x + a.y * b.y;
}
Point sub(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
Point lerp(Point a, Point b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
// Minimum and maximum that pass over a NaN operand.
float fmin_nan(float a, float b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
float fmax_nan(float a, float b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

std::shared_ptr<const drawing::Ink> share(drawing::Ink ink) {
    return std::make_shared<const drawing::Ink>(std::move(ink));
}

// The first point replaces the box outright; growing from the default box would pull (0, 0) into
// the bounds.
void grow(MarkBounds& b, bool& empty, Point p) {
    if (empty) {
        b = {p.x, p.y, 0, 0};
        empty = false;
        return;
    }
    // The far edges are taken before b.x and b.y move, since width and height are relative to
    // them. A box at x 10 of width 0 that takes x 4 gets x1 = 10, x = 4, width = 6.
    const float x1 = std::max(b.x + b.width, p.x), y1 = std::max(b.y + b.height, p.y);
    b.x = std::min(b.x, p.x);
    b.y = std::min(b.y, p.y);
    b.width = x1 - b.x;
    b.height = y1 - b.y;
}

// Strict comparisons: boxes that merely touch do not overlap, while a box without size overlaps
// when it lies strictly inside the other.
bool boxes_overlap(const MarkBounds& box, const MarkBounds& b) {
    return box.x < b.x + b.width && box.x + box.width > b.x && box.y < b.y + b.height &&
           box.y + box.height > b.y;
}

bool in_closed(const MarkBounds& b, Point p) {
    return p.x >= b.x && p.x <= b.x + b.width && p.y >= b.y && p.y <= b.y + b.height;
}

}  // namespace

MarkBounds mark_bounds(const drawing::Ink& ink) {
    MarkBounds b;
    bool empty = true;
    if (const auto* stroke = std::get_if<drawing::StrokeInk>(&ink)) {
        for (Point p : stroke->points)
            grow(b, empty, p);
        return b;
    }
    const auto& label = std::get<drawing::Label>(ink);
    grow(b, empty, label.origin);
    for (const auto& outline : label.outlines)
        for (const auto& seg : outline)
            for (Point p : seg.points)
                grow(b, empty, p);
    return b;
}

// A label's segments count one apiece whatever points they carry, so a closing segment without
// points still adds to the total.
size_t mark_points(const drawing::Ink& ink) {
    if (const auto* stroke = std::get_if<drawing::StrokeInk>(&ink))
        return stroke->points.size();
    size_t n = 0;
    for (const auto& outline : std::get<drawing::Label>(ink).outlines)
        n += outline.size();
    return n;
}

// The capsule is two discs of radius r around e0 and e1 plus the band between them. It is convex,
// so a segment meets it in a single interval, and joining the partial intervals by minimum and
// maximum closes no real gap. From (0, 0) to (10, 0) against (2, 0)-(8, 0) with r = 1, the discs
// give 0.1..0.3 and 0.7..0.9, the band 0.2..0.8, together 0.1..0.9.
CapsuleHit capsule_hit_interval(Point p0, Point p1, Point e0, Point e1, float r) {
    CapsuleHit out;
    auto merge = [&](float lo, float hi) {
        // Written as a negation so that a NaN bound is dropped along with an interval that
        // clamping turned inside out.
        if (!(lo <= hi))
            return;
        if (!out.hit) {
            out = {true, lo, hi};
        } else {
            out.t0 = fmin_nan(out.t0, lo);
            out.t1 = fmax_nan(out.t1, hi);
        }
    };
    const Point d = sub(p1, p0);
    const float len2 = dot(d, d);
    if (len2 <= kEps) {
        // A segment without length has no direction to solve along: it is hit over its whole range
        // or not at all. With p0 equal to p1, the band test below also reduces to a plain point
        // test.
        const Point w0 = sub(p0, e0), w1 = sub(p0, e1);
        if (dot(w0, w0) <= r * r || dot(w1, w1) <= r * r)
            merge(0, 1);
    } else {
        for (Point c : {e0, e1}) {
            const Point w = sub(p0, c);
            const float b = dot(d, w);
            const float cc = dot(w, w) - r * r;
            // Solves |w + t d| = r for t. b is half the usual linear coefficient, so the roots are
            // (-b ± sqrt(q)) / len2; a negative q means the line passes the disc by.
            const float q = b * b - len2 * cc;
            if (q >= 0) {
                const float root = std::sqrt(q);
                merge(fmax_nan((-b - root) / len2, 0), fmin_nan((root - b) / len2, 1));
            }
        }
    }
    const Point e = sub(e1, e0);
    const float l = std::sqrt(dot(e, e));
    // An eraser that did not move has no band, and its direction could not be normalised; the
    // discs alone decide.
    if (l > kEps) {
        const Point u{e.x / l, e.y / l};
        const float g = dot(d, u);
        const Point w = sub(p0, e0);
        const float h = dot(w, u);
        float lo = 0, hi = 1;
        bool empty = false;
        // h is the start's position along the eraser and g its change over the segment. With no
        // change, the whole segment lies between the band's ends or outside them.
        if (std::fabs(g) <= kEps) {
            empty = h < 0 || h > l;
        } else {
            const float a = (0 - h) / g, b = (l - h) / g;
            lo = fmax_nan(fmin_nan(a, b), 0);
            hi = fmin_nan(fmax_nan(a, b), 1);
        }
        // Cross products with the unit vector u: wn is the start's signed distance from the
        // eraser's line, dn how much that distance changes from t = 0 to t = 1.
        const float dn = d.y * u.x - d.x * u.y;
        const float wn = w.y * u.x - w.x * u.y;
        if (std::fabs(dn) <= kEps) {
            empty = empty || wn > r || wn < -r;
        } else {
            const float a = (-r - wn) / dn, b = (r - wn) / dn;
            // Narrows the range already found between the band's ends; when the two ranges do not
            // meet, lo ends above hi and merge drops it.
            lo = fmax_nan(lo, fmin_nan(a, b));
            hi = fmin_nan(hi, fmax_nan(a, b));
        }
        lo = fmax_nan(lo, 0);
        hi = fmin_nan(hi, 1);
        if (!empty)
            merge(lo, hi);
    }
    return out;
}

void Drawing::begin_change() {
    // Later calls within the same change keep the first snapshot, so the many moves of one eraser
    // drag undo together.
    if (!before_)
        before_ = marks_;
}

void Drawing::push_undo(drawing::Marks before) {
    undo_.push_back(std::move(before));
    while (undo_.size() > kMaxUndoSteps)
        undo_.pop_front();
    // A new step makes the undone ones unreachable. undo() and redo() move steps between the lists
    // directly, because going through here would clear redo_.
    redo_.clear();
}

void Drawing::commit_change() {
    std::optional<Gesture> gesture = std::exchange(gesture_, std::nullopt);
    // A flat rectangle is taken out before the comparison below, so a click without a drag matches
    // its snapshot and leaves no undo step.
    if (gesture && gesture->tool == GestureTool::Rectangle && !marks_.empty()) {
        const MarkBounds b = mark_bounds(*marks_.back());
        if (b.width == 0.0f || b.height == 0.0f) {
            point_total_ -= mark_points(*marks_.back());
            marks_.pop_back();
            ++revision_;
        }
    }
    std::optional<drawing::Marks> before = std::exchange(before_, std::nullopt);
    if (!before || drawing::marks_equal(*before, marks_))
        return;
    push_undo(std::move(*before));
}

void Drawing::recount() {
    point_total_ = 0;
    for (const auto& mark : marks_)
        point_total_ += mark_points(*mark);
}

// `marks` must not refer to marks_ itself, which is emptied before the argument is read. The open
// change is dropped without an undo step.
void Drawing::replace_marks(const drawing::Marks& marks) {
    ++revision_;
    limit_reached_ = false;
    marks_.clear();
    for (const auto& mark : marks)
        marks_.push_back(share(*mark));
    recount();
    gesture_.reset();
    before_.reset();
}

void Drawing::restore(drawing::Marks marks, std::deque<drawing::Marks> undo,
                      std::vector<drawing::Marks> redo) {
    replace_marks(marks);
    // Both lists are taken as given; an undo list that is too long is trimmed at the next
    // push_undo.
    undo_ = std::move(undo);
    redo_ = std::move(redo);
}

bool Drawing::start_stroke(GestureTool tool, Point at, float width, uint32_t color, size_t count) {
    // Once set, the flag refuses further strokes until an undo, redo, text edit, clearing,
    // replacement or effective erase resets it. The count is checked up front: 65,532 points plus
    // a rectangle's 5 would make 65,537, so it is refused.
    if (limit_reached_ || point_total_ >= kDrawingMaxPoints || marks_.size() >= kDrawingMaxMarks ||
        point_total_ + count > kDrawingMaxPoints) {
        limit_reached_ = true;
        return false;
    }
    // The snapshot comes before the new stroke is added, so it does not hold that stroke, and the
    // pen can extend it in place unless something else shares it.
    begin_change();
    gesture_ = Gesture{tool, at, width};
    marks_.push_back(share(drawing::StrokeInk{std::vector<Point>(count, at), width, color}));
    point_total_ += count;
    ++revision_;
    return true;
}

void Drawing::start_eraser(Point at, float width) {
    begin_change();
    gesture_ = Gesture{GestureTool::Eraser, at, width};
}

// The last mark as a stroke that may be changed: copied first when anything else holds it, so the
// undo steps and snapshots keep what they saw.
drawing::StrokeInk* Drawing::last_stroke_for_writing() {
    if (marks_.empty() || !std::holds_alternative<drawing::StrokeInk>(*marks_.back()))
        return nullptr;
    if (marks_.back().use_count() > 1)
        marks_.back() = share(*marks_.back());
    return &std::get<drawing::StrokeInk>(const_cast<drawing::Ink&>(*marks_.back()));
}

bool Drawing::extend_pen(Point to) {
    if (!gesture_ || gesture_->tool != GestureTool::Pen)
        return false;
    if (point_total_ >= kDrawingMaxPoints) {
        limit_reached_ = true;
        return false;
    }
    const auto* current =
        marks_.empty() ? nullptr : std::get_if<drawing::StrokeInk>(&*marks_.back());
    if (!current || current->points.empty())
        return false;
    const Point d = sub(to, current->points.back());
    // Squared lengths are compared, which spares a square root. Width 6 gives a spacing of 1: a
    // move of 0.5 is dropped, one of exactly 1 is kept.
    const float spacing = current->width / 6;
    if (dot(d, d) < spacing * spacing)
        return false;
    // `current` must not be used after this call, which may have put a copy in the mark's place.
    last_stroke_for_writing()->points.push_back(to);
    ++point_total_;
    ++revision_;
    return true;
}

bool Drawing::move_rectangle(Point p) {
    if (!gesture_ || gesture_->tool != GestureTool::Rectangle || marks_.empty())
        return false;
    const auto* current = std::get_if<drawing::StrokeInk>(&*marks_.back());
    if (!current || current->points.size() != 5)
        return false;
    if (current->points[2] == p)
        return false;
    // The gesture's point is the fixed corner, so calling set_gesture_point during a rectangle
    // drag would move the anchor. Five points replace five, and point_total_ stays right.
    const Point s = gesture_->last_point;
    last_stroke_for_writing()->points = {s, {p.x, s.y}, p, {s.x, p.y}, s};
    ++revision_;
    return true;
}

bool Drawing::erase_segment(Point from, Point to, float radius) {
    begin_change();
    drawing::Marks next;
    bool changed = false;
    for (const auto& mark : marks_) {
        const bool is_stroke = std::holds_alternative<drawing::StrokeInk>(*mark);
        // Strokes are tested along their centre line, so half their width is added to the reach:
        // radius 5 and width 2 cut a line crossed at x 50 at 44 and 56.
        const float r = is_stroke ? radius + std::get<drawing::StrokeInk>(*mark).width / 2 : radius;
        const MarkBounds box{std::min(from.x, to.x) - r, std::min(from.y, to.y) - r,
                             std::fabs(to.x - from.x) + 2 * r, std::fabs(to.y - from.y) + 2 * r};
        const MarkBounds b = mark_bounds(*mark);
        if (!boxes_overlap(box, b)) {
            // Marks that are not hit go on as the same shared value, without a copy.
            next.push_back(mark);
            continue;
        }
        if (!is_stroke) {
            const Point corners[4] = {{b.x, b.y},
                                      {b.x + b.width, b.y},
                                      {b.x + b.width, b.y + b.height},
                                      {b.x, b.y + b.height}};
            // A label is hit through its bounding box, gaps between glyphs included. The edge
            // tests catch a move that crosses the box with both ends outside.
            bool hit = in_closed(b, from) || in_closed(b, to);
            for (int i = 0; i < 4 && !hit; ++i)
                hit = capsule_hit_interval(corners[i], corners[(i + 1) % 4], from, to, r).hit;
            if (hit)
                changed = true;
            else
                next.push_back(mark);
            continue;
        }
        const auto& stroke = std::get<drawing::StrokeInk>(*mark);
        // A dot has no segments for the loop below to test, so it is passed as a segment of no
        // length. It goes whole in either eraser mode.
        if (stroke.points.size() == 1) {
            if (capsule_hit_interval(stroke.points[0], stroke.points[0], from, to, r).hit)
                changed = true;
            else
                next.push_back(mark);
            continue;
        }
        std::vector<CapsuleHit> hits;
        bool any = false;
        for (size_t i = 0; i + 1 < stroke.points.size(); ++i) {
            hits.push_back(
                capsule_hit_interval(stroke.points[i], stroke.points[i + 1], from, to, r));
            any = any || hits.back().hit;
        }
        if (!any) {
            next.push_back(mark);
            continue;
        }
        changed = true;
        if (erase_whole_strokes_)
            continue;
        // Collects the run of points that survives since the last cut. Some segment was hit, so
        // the stroke has at least two points here.
        std::vector<Point> piece{stroke.points[0]};
        auto close_piece = [&] {
            if (!piece.empty())
                next.push_back(share(drawing::StrokeInk{piece, stroke.width, stroke.color}));
            piece.clear();
        };
        for (size_t i = 0; i + 1 < stroke.points.size(); ++i) {
            const Point u = stroke.points[i], s = stroke.points[i + 1];
            const CapsuleHit& h = hits[i];
            if (!h.hit) {
                piece.push_back(s);
                continue;
            }
            // For (0, 0)-(100, 0) hit over 0.44..0.56, the run closes at x 44 and a new one starts
            // at x 56: one more mark and two more points. With t0 at 0 the segment's start is
            // erased too, and the run is dropped.
            if (h.t0 > 0) {
                piece.push_back(lerp(u, s, h.t0));
                close_piece();
            } else {
                piece.clear();
            }
            piece.clear();
            // With t1 at 1 the eraser covers the segment's end, so no new run starts here.
            if (h.t1 < 1)
                piece = {lerp(u, s, h.t1), s};
        }
        close_piece();
    }
    uint64_t total = 0;
    for (const auto& mark : next)
        total += mark_points(*mark);
    if (next.size() > kDrawingMaxMarks || total > kDrawingMaxPoints) {
        // Copied because replace_marks empties marks_ before reading its argument. It also closes
        // the change and resets the flag, which is why the flag is set afterwards.
        drawing::Marks before = before_ ? *before_ : marks_;
        replace_marks(before);
        limit_reached_ = true;
        return true;
    }
    point_total_ = total;
    if (changed) {
        ++revision_;
        limit_reached_ = false;
    }
    marks_ = std::move(next);
    return changed;
}

Result<void> Drawing::set_text_mark(std::optional<size_t> index,
                                    std::optional<drawing::Label> label) {
    // Ends an open gesture as its own step, even if the text edit is then refused. This precedes
    // the index check because committing may remove a flat rectangle from the end of the list.
    commit_change();
    uint64_t old = 0;
    if (index) {
        if (*index >= marks_.size() || !std::holds_alternative<drawing::Label>(*marks_[*index]))
            return Error(kTextGone);
        old = mark_points(*marks_[*index]);
    } else if (!label) {
        return {};
    }
    const uint64_t added = label ? mark_points(drawing::Ink(*label)) : 0;
    // The replaced label's points are subtracted before the new ones are added, so a swap that
    // fits is accepted at the limit. The mark count matters for additions alone.
    if (label && (!drawing::mark_within_limits(drawing::Ink(*label)) ||
                  point_total_ - old + added > kDrawingMaxPoints ||
                  (!index && marks_.size() >= kDrawingMaxMarks)))
        return Error(kDrawingLimit);
    begin_change();
    if (index && !label)
        marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(*index));
    else if (index)
        marks_[*index] = share(std::move(*label));
    else
        marks_.push_back(share(std::move(*label)));
    point_total_ = point_total_ - old + added;
    ++revision_;
    limit_reached_ = false;
    commit_change();
    return {};
}

void Drawing::clear_all() {
    commit_change();
    if (!marks_.empty()) {
        push_undo(std::move(marks_));
        // A moved-from container is left in an unspecified state, so it is emptied explicitly.
        marks_.clear();
        ++revision_;
    }
    limit_reached_ = false;
    point_total_ = 0;
}

bool Drawing::undo() {
    // A stroke still being drawn becomes a step of its own here, and is then the one undone.
    commit_change();
    if (undo_.empty())
        return false;
    drawing::Marks step = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(std::exchange(marks_, std::move(step)));
    // The stored steps carry no point totals, so the total is counted afresh.
    recount();
    ++revision_;
    limit_reached_ = false;
    return true;
}

bool Drawing::redo() {
    // If an open change really altered the marks, committing it clears redo_, and redo in
    // mid-stroke returns false.
    commit_change();
    if (redo_.empty())
        return false;
    drawing::Marks step = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(std::exchange(marks_, std::move(step)));
    recount();
    ++revision_;
    limit_reached_ = false;
    return true;
}

}  // namespace zephrin::image_preview
