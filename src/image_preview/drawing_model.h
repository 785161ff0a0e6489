#pragma once

// The editable drawing of one annotated picture: its marks in painting order, the undo and redo
// steps (at most 32 kept), the change a gesture has open, the totals that hold it to 2048 marks
// and 65,536 points, and the eraser, which removes whole strokes or cuts them. A gesture (a drag
// of the pen, the rectangle or the eraser) opens a change; its release commits it as one undo
// step, and only when the marks differ. Marks are shared, immutable values: the undo steps, the
// saved rendering and snapshots hold the same values, and a stroke being drawn is copied before it
// grows when anything else holds it. Main thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "image_preview/annotation.h"

namespace zephrin::image_preview {

inline constexpr size_t kMaxUndoSteps = 32;
inline constexpr size_t kDrawingMaxMarks = 2048;
inline constexpr uint64_t kDrawingMaxPoints = 65536;

inline constexpr const char* kDrawingLimitNotice =
    "Drawing limit reached. Undo or erase marks to continue.";
inline constexpr const char* kDrawingLimit = "Drawing limit reached";
inline constexpr const char* kTextGone = "Text no longer exists";

struct MarkBounds {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const MarkBounds&, const MarkBounds&) = default;
};

// The smallest rectangle around a stroke's points (its width left out), or around a label's
// origin and every point of its outlines.
MarkBounds mark_bounds(const drawing::Ink& ink);
// Points of a stroke, segments of a label.
size_t mark_points(const drawing::Ink& ink);

// The part t0..t1 of the segment p0 + t (p1 - p0) that lies within `r` of the segment e0-e1.
struct CapsuleHit {
    bool hit = false;
    float t0 = 0, t1 = 0;
};
CapsuleHit capsule_hit_interval(drawing::Point p0, drawing::Point p1, drawing::Point e0,
                                drawing::Point e1, float r);

enum class GestureTool : uint8_t { Pen, Rectangle, Eraser };

struct Gesture {
    GestureTool tool = GestureTool::Pen;
    drawing::Point last_point;
    float stroke_width = 0;
};

class Drawing {
public:
    const drawing::Marks& marks() const { return marks_; }
    const std::deque<drawing::Marks>& undo_steps() const { return undo_; }
    const std::vector<drawing::Marks>& redo_steps() const { return redo_; }
    uint64_t point_total() const { return point_total_; }
    uint64_t revision() const { return revision_; }
    bool limit_reached() const { return limit_reached_; }
    void set_limit_reached() { limit_reached_ = true; }
    bool erase_whole_strokes() const { return erase_whole_strokes_; }
    void toggle_erase_whole_strokes() { erase_whole_strokes_ = !erase_whole_strokes_; }
    const std::optional<Gesture>& gesture() const { return gesture_; }
    bool change_open() const { return before_.has_value(); }
    // The drawing holds as many marks or points as it may.
    bool at_limit() const {
        return limit_reached_ || point_total_ >= kDrawingMaxPoints ||
               marks_.size() >= kDrawingMaxMarks;
    }

    void begin_change();
    // Ends the gesture (a rectangle still without width or height goes) and turns the open
    // change into one undo step when the marks differ.
    void commit_change();
    // The marks become `marks` (new shared values of the same content); the history stays.
    void replace_marks(const drawing::Marks& marks);
    // The history as well (an editor discarding its changes).
    void restore(drawing::Marks marks, std::deque<drawing::Marks> undo,
                 std::vector<drawing::Marks> redo);

    // A new stroke of `count` copies of `at`: a pen dot, or a rectangle of no size yet. False
    // (and the limit flag set) when the drawing is full.
    bool start_stroke(GestureTool tool, drawing::Point at, float width, uint32_t color,
                      size_t count);
    // The pen's next point, kept when it lies at least width / 6 from the last one.
    bool extend_pen(drawing::Point to);
    // The rectangle's far corner.
    bool move_rectangle(drawing::Point to);
    // Erases along the eraser's move from `from` to `to`; true when the marks changed.
    bool erase_segment(drawing::Point from, drawing::Point to, float radius);
    void start_eraser(drawing::Point at, float width);
    void set_gesture_point(drawing::Point p) {
        if (gesture_)
            gesture_->last_point = p;
    }

    // Adds (`index` none), replaces or removes (`label` none) a text mark as one undo step.
    Result<void> set_text_mark(std::optional<size_t> index, std::optional<drawing::Label> label);
    // Every mark removed as one undo step (none when there were none).
    void clear_all();
    // One step back or forward; false when there is none.
    bool undo();
    bool redo();

private:
    void push_undo(drawing::Marks before);
    void recount();
    drawing::StrokeInk* last_stroke_for_writing();

    drawing::Marks marks_;
    std::deque<drawing::Marks> undo_;
    std::vector<drawing::Marks> redo_;
    std::optional<drawing::Marks> before_;
    std::optional<Gesture> gesture_;
    uint64_t point_total_ = 0;
    uint64_t revision_ = 0;
    bool erase_whole_strokes_ = true;
    bool limit_reached_ = false;
};

}  // namespace zephrin::image_preview
