/*
 * Turns window positions into changes of the model: a press finds the link, task box or text under
 * it, and moves extend the selection the press began. A drag lives in three fields. press sets
 * drag_ with its unit, drag_move records drag_point_, and autoscroll_step keeps its clock in
 * autoscroll_at_; end_drag clears them together. The model is changed through edit, so the list,
 * the caret's blink and the rebuild follow each change.
 */
#include <algorithm>
#include <chrono>

#include "components/scroll/scrollable.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"
#include "markdown_preview/links.h"
#include "markdown_preview/view.h"
#include "markdown_preview/view_parts.h"
#include "zoom/zoom.h"

// The pointer over the preview: clicks place the caret or select a word or a line, follow a
// link or toggle a task; drags select, scrolling the rows when they pass the viewport's edge.

namespace zephrin::markdown_preview {

void PreviewView::follow_link(std::string_view url, gui::Context<PreviewView>& cx) {
    // The target is resolved in full before any edit, so the anchor's offset belongs to the text
    // that the selection is then set in.
    LinkTarget target = resolve_link(url, model_->rows(), model_->text(), folder);
    switch (target.kind) {
        case LinkKind::None:
            return;
        case LinkKind::Anchor:
            edit([&](MarkdownPreview& m) { m.set_selection(target.offset, target.offset); }, cx);
            return;
        case LinkKind::File:
            // With no opener set, a link to a file does nothing.
            if (open_path)
                open_path(target.path.string());
            return;
        case LinkKind::External:
            if (auto* g = cx.app().try_global<gui::PlatformGlobal>(); g && g->platform)
                (void)g->platform->open_url(target.url);
            return;
    }
}

void PreviewView::press(gui::Point<> position, gui::Modifiers modifiers, int clicks,
                        gui::Context<PreviewView>& cx) {
    const bool extend = modifiers.shift;
    // With the key held but no link at the position, the press goes on below as an ordinary one.
    if (modifiers.control || modifiers.platform) {
        if (auto offset = offset_at(position); offset && model_->has_rows()) {
            const MarkdownRow& row = model_->row(model_->row_of(*offset));
            // The range is half open: a link over 10 to 20 is hit at offsets 10 and 19, not at 20.
            for (const RowLink& link : row.links)
                if (link.range.start <= *offset && *offset < link.range.end) {
                    // A copy, since follow_link may edit the model while the original belongs to
                    // the model's row.
                    std::string url = link.url;
                    follow_link(url, cx);
                    return;
                }
        }
    }
    // A paint records what a row drew last, so it may outlive that row. Entries past the row
    // count, or without bounds in the list now, are passed over.
    for (const auto& [index, paint] : *paints_) {
        if (!paint.task_box || index >= model_->row_count() || !list_.bounds_for_item(index))
            continue;
        const auto& b = *paint.task_box;
        if (position.x >= b.origin.x && position.x <= b.origin.x + b.size.width &&
            position.y >= b.origin.y && position.y <= b.origin.y + b.size.height) {
            // The row at this index may have changed since the box was drawn, so the model is
            // asked whether it still is a task.
            if (const RowPrefix* item = model_->row(index).item();
                item && item->marker.kind == ListMarkerKind::Task) {
                size_t at = item->marker.offset;
                edit([at](MarkdownPreview& m) { m.toggle_task(at); }, cx);
                return;
            }
        }
    }
    // Clears the old drag's recorded point too, which would otherwise let autoscroll run before
    // the new press has moved.
    end_drag();
    if (!model_->has_rows() || !inside_rows(position)) {
        // The empty document area: above the first row is the document's start, anywhere else
        // (below the last row) its end.
        const auto first = list_.bounds_for_item(0);
        const size_t p = first && position.y < first->origin.y ? size_t{0} : model_->text().size();
        // An empty press still starts a drag by characters, so pulling from below the last row
        // selects upwards from the end.
        drag_ = Drag{};
        edit([&](MarkdownPreview& m) { m.set_selection(extend ? m.anchor() : p, p); }, cx);
        return;
    }
    // Unlike offset_at, hit also tells which side of a line wrap was pressed, so the caret can
    // stay at the end of the pressed line.
    auto at = hit(position);
    if (!at)
        return;
    const std::optional<size_t> offset = at->offset;
    edit(
        [&](MarkdownPreview& m) {
            // Two clicks take the word, three or more the line. Shift has no part in either.
            if (clicks == 2 || clicks >= 3) {
                const Range unit =
                    clicks == 2 ? m.word_range_at(*offset) : m.line_range_at(*offset);
                drag_ = Drag{clicks == 2 ? DragUnit::Word : DragUnit::Line, unit};
                m.set_selection(unit.start, unit.end);
            } else {
                drag_ = Drag{};
                m.set_selection(extend ? m.anchor() : *offset, *offset, at->affinity);
            }
        },
        cx);
}

void PreviewView::end_drag() {
    drag_.reset();
    drag_point_.reset();
    autoscroll_at_.reset();
}

namespace {

// The rows' viewport: its top and bottom in window coordinates, none before the first layout
// or while it has no height.
std::optional<std::pair<float, float>> viewport_span(const gui::ListState& list) {
    const auto bounds = list.viewport_bounds();
    if (!bounds || bounds->size.height <= 0)
        return std::nullopt;
    return std::pair{bounds->origin.y, bounds->origin.y + bounds->size.height};
}

}  // namespace

// For words and lines the pressed unit stays selected in both directions. With the word 10 to 15
// pressed, reaching the word 3 to 7 gives anchor 15 and head 3; reaching 20 to 24 gives anchor 10
// and head 24.
void PreviewView::drag_to(gui::Point<> position, gui::Context<PreviewView>& cx) {
    if (!drag_ || !model_->has_rows())
        return;
    // The lower limit below lies one pixel inside the viewport but not above its top, because
    // std::clamp needs its limits in order.
    const auto span = viewport_span(list_);
    if (!span)
        return;
    // Past the top or bottom the pointer selects at that edge (where autoscroll brings rows).
    position.y = std::clamp(position.y, span->first, std::max(span->second - 1, span->first));
    auto offset = offset_at(position);
    if (!offset)
        return;
    size_t anchor = model_->anchor(), head = *offset;
    if (drag_->unit != DragUnit::Char) {
        const Range unit = drag_->unit == DragUnit::Word ? model_->word_range_at(*offset)
                                                         : model_->line_range_at(*offset);
        const Range origin = drag_->origin;
        if (unit.start < origin.start) {
            anchor = origin.end;
            head = unit.start;
        } else {
            anchor = origin.start;
            head = std::max(unit.end, origin.end);
        }
    }
    // Many moves stay on one offset, and autoscroll repeats this call each step; an unchanged
    // selection makes no edit.
    if (anchor == model_->anchor() && head == model_->head())
        return;
    edit([&](MarkdownPreview& m) { m.set_selection(anchor, head); }, cx);
}

void PreviewView::drag_move(gui::Point<> position, bool left_held, gui::Context<PreviewView>& cx) {
    if (!drag_)
        return;
    if (left_held) {
        drag_point_ = position;
        reveal_caret_ = false;
        drag_to(position, cx);
    } else {
        end_drag();
    }
    // Needed even when the selection stayed the same: the next draw reads drag_point_ to decide
    // whether autoscroll runs.
    cx.notify();
}

void PreviewView::drag_release(gui::Point<> position, gui::Context<PreviewView>& cx) {
    // A click without a move has no recorded point, so its release leaves the selection, and the
    // affinity set by the press, alone.
    if (drag_point_) {
        drag_point_ = position;
        drag_to(position, cx);
    }
    end_drag();
}

bool PreviewView::autoscroll_step(bool focused_and_active, gui::Context<PreviewView>& cx) {
    if (!drag_point_)
        return false;
    // Losing the focus or the active window ends the drag itself, not just the scrolling.
    if (!focused_and_active) {
        end_drag();
        return false;
    }
    const auto span = viewport_span(list_);
    if (!span || !model_->has_rows())
        return false;
    const auto [top, bottom] = *span;
    // The rows under a pointer held still move while the list scrolls.
    drag_to(*drag_point_, cx);
    const auto* zoom = cx.app().try_global<zoom::Zoom>();
    const float line = (zoom ? zoom->font_size : 16.f) * 0.875f * 1.5f;
    // At most half the height, so the two zones cannot overlap in a low viewport. At font size 16
    // a line is 21 pixels; with the top at 100, f is -0.5 at y 110.5, -1 at 100 and -2 at 79.
    const float zone = std::min((bottom - top) * 0.5f, line);
    const float y = drag_point_->y;
    float f = 0;
    if (y < top + zone)
        f = (y - top - zone) / zone;
    else if (y > bottom - zone)
        f = (y - bottom + zone) / zone;
    // Away from the edges the clock is dropped, so time spent there does not count when the
    // pointer comes back.
    if (f == 0 || zone <= 0) {
        autoscroll_at_.reset();
        return false;
    }
    float room = 0;
    if (f < 0) {
        room = list_.scroll_offset();
    } else if (auto last = list_.bounds_for_item(model_->row_count() - 1)) {
        room = last->origin.y + last->size.height - bottom;
    } else {
        // The last row is not laid out, so the distance left is unknown; one step may then go a
        // line at most.
        room = line;
    }
    room = std::max(room, 0.f);
    if (room <= 0) {
        autoscroll_at_.reset();
        return false;
    }
    const gui::TimePoint now = cx.app().now();
    // The first step after the pointer enters the zone only starts the clock.
    const float dt =
        autoscroll_at_
            ? std::min(std::chrono::duration<float>(now - *autoscroll_at_).count(), 0.05f)
            : 0.f;
    // The 0.05 second cap keeps a stalled frame from causing a jump: at f of 1 and a 21 pixel
    // line, a step covers at most 12.6 pixels.
    autoscroll_at_ = now;
    const float distance = std::min(room, line * std::abs(f) * 12.f * dt);
    if (distance > 0) {
        list_.scroll_by(f < 0 ? -distance : distance);
        cx.notify();
    }
    // True even for the first step, which moved nothing, since another frame is needed to measure
    // time from it.
    return true;
}

}  // namespace zephrin::markdown_preview
