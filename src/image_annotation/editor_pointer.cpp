/*
 * Turns pointer events into edits of the shared drawing, working in picture coordinates that
 * view_to_image supplies. A press opens a gesture and sets pointer_active_, moves feed the gesture
 * held by the drawing, and the release commits it as one change. An open text box takes
 * precedence: a press on the picture commits it, and a drag of its handles is passed to
 * drag_text_box. Tool, history and eraser-mode actions end the active gesture before they do their
 * own work.
 */
#include <algorithm>
#include <unordered_map>

#include "components/ui/builders.h"
#include "gui/app/dismiss_event.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"

// The pointer over the picture: a press starts a pen stroke, a rectangle, an erase or a label;
// moves draw, the release ends the gesture. Also the tool and ink choices and the drawing's
// history (undo, redo, clear, discard).

namespace zephrin::image_annotation {

namespace {

constexpr float kPressMargin = 1.5f;

}  // namespace

void ImagePreview::limit_notice(gui::Context<ImagePreview>& cx) {
    if (state_->drawing().at_limit()) {
        status_ = kDrawingLimitNotice;
        cx.notify();
    }
}

void ImagePreview::press(gui::Point<> at, gui::Window& window, gui::Context<ImagePreview>& cx) {
    const gui::Bounds<> b = *image_bounds_;
    if (at.x < b.origin.x || at.y < b.origin.y || at.x > b.origin.x + b.size.width ||
        at.y > b.origin.y + b.size.height)
        return;
    // With a box open, the press only commits the text; it starts no stroke or second label. Focus
    // goes back to the editor because the box's input had it.
    if (text_box_) {
        commit_text(cx);
        window.focus(focus_);
        return;
    }
    if (!editable() || busy())
        return;
    Drawing& drawing = state_->drawing();
    const bool eraser = tool_ == AnnotationTool::Eraser;
    auto mapped = view_to_image(at, eraser || tool_ == AnnotationTool::Text ? 0 : kPressMargin);
    if (!mapped)
        return;
    auto [p, s] = *mapped;
    // Closes a change that is still open, so that the new gesture does not become part of the
    // previous one.
    drawing.commit_change();
    if (tool_ == AnnotationTool::Text) {
        pointer_active_ = false;
        // The topmost label under the press opens for editing; elsewhere a new one starts.
        const drawing::Marks& marks = drawing.marks();
        // The index is tested before it is decremented, so three marks are visited as 2, 1, 0 and
        // an empty list is skipped without the unsigned counter wrapping.
        for (size_t i = marks.size(); i-- > 0;) {
            const auto* label = std::get_if<drawing::Label>(&*marks[i]);
            if (!label)
                continue;
            const MarkBounds lb = mark_bounds(*marks[i]);
            if (p.x >= lb.x && p.x <= lb.x + lb.width && p.y >= lb.y && p.y <= lb.y + lb.height) {
                // The mark's index travels with the draft, so the commit can name the label being
                // edited; a new label carries no index.
                begin_text({i, label->content, label->origin, label->font_size, label->color},
                           window, cx);
                return;
            }
        }
        begin_text({std::nullopt, "", p, kLabelFontSize * s, ink_}, window, cx);
        return;
    }
    const float width = (eraser ? kEraserWidth : kPenWidth) * s;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(width) || !(width > 0))
        return;
    bool changed = false;
    if (eraser) {
        drawing.start_eraser(p, width);
        // A segment from p to p has no length, so a click without movement already erases what
        // lies within half the eraser's width.
        changed = drawing.erase_segment(p, p, width / 2);
    } else {
        const bool rectangle = tool_ == AnnotationTool::Rectangle;
        changed = drawing.start_stroke(rectangle ? GestureTool::Rectangle : GestureTool::Pen, p,
                                       width, ink_, rectangle ? 5 : 1);
    }
    // Set only after the checks above have passed, so moves that follow a rejected press draw
    // nothing.
    pointer_active_ = true;
    limit_notice(cx);
    if (changed)
        cx.notify();
}

void ImagePreview::move(gui::Point<> at, bool left_held, gui::Window& window,
                        gui::Context<ImagePreview>& cx) {
    // The order matters: a box drag takes the event first, then the eraser's hover mark is updated
    // even with no button held, and only then is a running gesture considered.
    if (text_box_ && text_box_->drag) {
        drag_text_box(!left_held, at, window, cx);
        return;
    }
    if (tool_ == AnnotationTool::Eraser) {
        const gui::Bounds<> b = *image_bounds_;
        const bool inside = at.x >= b.origin.x && at.y >= b.origin.y &&
                            at.x <= b.origin.x + b.size.width && at.y <= b.origin.y + b.size.height;
        if (inside && eraser_hover_ != at) {
            eraser_hover_ = at;
            cx.notify();
        } else if (!inside && eraser_hover_) {
            eraser_hover_.reset();
            cx.notify();
        }
    }
    if (!pointer_active_)
        return;
    Drawing& drawing = state_->drawing();
    if (!left_held) {
        // The release went elsewhere: the gesture ends here.
        drawing.commit_change();
        pointer_active_ = false;
        return;
    }
    if (!editable() || busy() || !drawing.gesture())
        return;
    // A copy, so last_point still holds the previous position while the drawing is being changed
    // below.
    const Gesture gesture = *drawing.gesture();
    auto mapped = view_to_image(at, gesture.tool == GestureTool::Eraser ? 0 : kPressMargin);
    if (!mapped)
        return;
    const drawing::Point p = mapped->first;
    bool changed = false;
    switch (gesture.tool) {
        case GestureTool::Eraser:
            // Erases along the whole path since the last event, so a fast pointer leaves no gaps
            // between samples.
            changed = drawing.erase_segment(gesture.last_point, p, gesture.stroke_width / 2);
            // Advances even when nothing was erased; otherwise the next segment would start from
            // an old point and cut across places the pointer did not pass.
            drawing.set_gesture_point(p);
            break;
        case GestureTool::Rectangle:
            changed = drawing.move_rectangle(p);
            break;
        case GestureTool::Pen:
            changed = drawing.extend_pen(p);
            break;
    }
    limit_notice(cx);
    if (changed)
        cx.notify();
}

void ImagePreview::release(gui::Point<> at, gui::Window& window, gui::Context<ImagePreview>& cx) {
    if (text_box_ && text_box_->drag) {
        drag_text_box(true, at, window, cx);
        return;
    }
    if (!pointer_active_)
        return;
    // Passing true for the held button makes move() add the final point to the gesture. With false
    // it would take its lost-release branch and end the gesture without that point.
    move(at, true, window, cx);
    state_->drawing().commit_change();
    pointer_active_ = false;
    notify_change(cx.app());
    cx.notify();
}

void ImagePreview::select_tool(AnnotationTool tool, gui::Window& window,
                               gui::Context<ImagePreview>& cx) {
    if (!editable() || busy() || menu_open(cx.app()))
        return;
    state_->drawing().commit_change();
    pointer_active_ = false;
    // The commit finishes later, when the outlines arrive, so the box can still be open after the
    // new tool is already selected.
    if (text_box_)
        commit_text(cx);
    tool_ = tool;
    if (tool != AnnotationTool::Eraser)
        eraser_hover_.reset();
    window.focus(focus_);
    cx.notify();
}

void ImagePreview::set_ink(uint32_t color, gui::Context<ImagePreview>& cx) {
    // Keeps the low 24 bits: 0xFF3B9EFF becomes 0x3B9EFF.
    ink_ = color & 0xFFFFFF;
    // An open box is recoloured at once and its draft published again, so the shared state follows
    // the ink before the label is committed.
    if (text_box_) {
        text_box_->color = ink_;
        publish_draft(cx.app());
        notify_change(cx.app());
    }
    // The eraser does not use the ink, so choosing a colour switches to the pen.
    if (tool_ == AnnotationTool::Eraser)
        tool_ = AnnotationTool::Pen;
    cx.notify();
}

void ImagePreview::undo_or_redo(bool redo, gui::Context<ImagePreview>& cx) {
    // Refused while a box is open, because the box may refer to a mark by index and a history step
    // can change the list of marks.
    if (busy() || text_box_)
        return;
    pointer_active_ = false;
    if (redo)
        state_->drawing().redo();
    else
        state_->drawing().undo();
    status_.reset();
    notify_change(cx.app());
    cx.notify();
}

void ImagePreview::toggle_whole_stroke_erase(gui::Context<ImagePreview>& cx) {
    // Committed first, so a stroke in progress ends under the erase mode it began with.
    state_->drawing().commit_change();
    pointer_active_ = false;
    state_->drawing().toggle_erase_whole_strokes();
    cx.notify();
}

void ImagePreview::clear_all(gui::Context<ImagePreview>& cx) {
    cancel_text(cx);
    pointer_active_ = false;
    state_->drawing().clear_all();
    status_.reset();
    notify_change(cx.app());
    cx.notify();
}

void ImagePreview::discard_changes(gui::Context<ImagePreview>& cx) {
    // Only the box is dropped here; the draft is put back to its saved value below instead of
    // being cleared as cancel_text would do.
    text_box_.reset();
    // The undo and redo history goes back together with the marks, so later history steps match
    // the restored picture.
    state_->drawing().restore(saved_marks_, saved_undo_, saved_redo_);
    state_->set_draft(saved_draft_);
    notify_change(cx.app());
    // Emitted last, after the restored state has been announced: the overlay answers this event by
    // letting go of the editor.
    cx.emit(gui::DismissEvent{});
}

}  // namespace zephrin::image_annotation
