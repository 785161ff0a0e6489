/*
 * Runs the life of the in-place label editor, from opening through typing, dragging and resizing
 * to commit or cancel. The box is the working copy, and publish_draft mirrors it into the shared
 * state after edits so that the draft there stays current. A commit computes outlines on a
 * background task and returns through apply_text_outlines, which places the mark and then closes
 * the box. Copy or done requests that were waiting for the text are carried out only after that
 * placement succeeds.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/utf8.h"
#include "components/input/input_state.h"
#include "components/ui/builders.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"
#include "image_annotation/editor_windows.h"

// The text box: a label typed in place, moved by its handle, resized by its corners, turned
// into outlines when it is committed.

namespace zephrin::image_annotation {

namespace {

// The first `limit` characters of `s`.
std::string first_characters(std::string_view s, size_t limit) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the cut falls in
        // front of a character's first byte. With limit 2, "aéb" counts a and é, reaches b with n
        // at 2 and returns the three bytes of "aé". A limit of 0 gives an empty string.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == limit)
            return std::string(s.substr(0, i));
    }
    return std::string(s);
}

}  // namespace

std::optional<drawing::Draft> ImagePreview::draft_of_box(const gui::App& app) const {
    if (!text_box_)
        return std::nullopt;
    return drawing::Draft{text_box_->index, text_box_->input->read(app).text_string(),
                          text_box_->origin, text_box_->font_size, text_box_->color};
}

void ImagePreview::publish_draft(gui::App& app) {
    // With no box open, draft_of_box returns nothing and this clears the shared draft.
    state_->set_draft(draft_of_box(app));
}

void ImagePreview::begin_text(drawing::Draft draft, gui::Window& window,
                              gui::Context<ImagePreview>& cx) {
    auto input = std::make_shared<gui::Entity<components::InputState>>(
        cx.app().new_entity<components::InputState>([&](gui::Context<components::InputState>& c) {
            return components::InputState(window, c).placeholder("Text").default_value(
                first_characters(draft.content, kTextBoxMaxCharacters));
        }));
    (void)input->update(cx.app(),
                        [&](components::InputState& s, gui::Context<components::InputState>& c) {
                            s.focus(window, c);
                        });
    const uint64_t window_id = window.id();
    auto subscription =
        std::make_shared<gui::Subscription>(cx.template subscribe<components::InputEvent>(
            *input, [window_id](ImagePreview& p, const gui::Entity<components::InputState>& from,
                                const components::InputEvent& e, gui::Context<ImagePreview>& c) {
                if (e.as<components::InputEvent::Change>()) {
                    // At most 4,096 characters: the rest of a long paste is dropped.
                    const std::string text = from.read(c.app()).text_string();
                    if (utf8::count(text) > kTextBoxMaxCharacters) {
                        // The trim updates the same input whose change event is being handled, so
                        // it waits until the event is over. Returning here keeps the overlong text
                        // from being published by this event.
                        c.app().defer([from, text](gui::App& app) {
                            (void)from.update(app, [&](components::InputState& s,
                                                       gui::Context<components::InputState>& ic) {
                                s.set_value(first_characters(text, kTextBoxMaxCharacters), ic);
                            });
                        });
                        return;
                    }
                    if (p.text_box_)
                        p.publish_draft(c.app());
                    p.notify_change(c.app());
                    p.status_.reset();
                    c.notify();
                } else if (e.as<components::InputEvent::PressEnter>()) {
                    p.commit_text(c);
                    if (gui::Window* w = window_by_id(c.app(), window_id))
                        w->focus(p.focus_);
                }
            }));
    // The input and its subscription are stored together, so replacing or resetting the box
    // releases both.
    text_box_ = TextBox{draft.index,  std::move(input), std::move(subscription),
                        draft.origin, draft.font_size,  draft.color};
    publish_draft(cx.app());
    status_.reset();
    cx.notify();
}

void ImagePreview::text_move_press(gui::Point<> at, gui::Window& window,
                                   gui::Context<ImagePreview>& cx) {
    auto mapped = view_to_image(at, 0);
    if (busy() || !mapped || !text_box_)
        return;
    // Stores the pointer and the box origin as they were at the press. Later moves are measured
    // from these, so rounding and clamping do not add up over the drag; the last two fields matter
    // only for a resize.
    text_box_->drag = TextDrag{TextDrag::Kind::Move, mapped->first, text_box_->origin, {}, 0};
    window.focus(focus_);
    cx.notify();
}

void ImagePreview::text_corner_press(int corner, gui::Point<> at, gui::Window& window,
                                     gui::Context<ImagePreview>& cx) {
    auto mapped = view_to_image(at, 0);
    if (busy() || !mapped || !text_box_ || corner < 0 || corner > 3)
        return;
    const auto [x, y] = text_box_->origin;
    // Corners are numbered 0 top left, 1 top right, 2 bottom left, 3 bottom right. For a 20 by 25
    // box at (30, 30), corner 3 gives anchor (30, 30) and diagonal (20, 25), while corner 0 gives
    // anchor (50, 55) and diagonal (-20, -25).
    const auto [w, h] = text_box_->size;
    // The corner across from the dragged one stays where it is.
    const bool left = corner == 0 || corner == 2, top = corner == 0 || corner == 1;
    const drawing::Point anchor{left ? x + w : x, top ? y + h : y};
    const drawing::Point diagonal{left ? -w : w, top ? -h : h};
    text_box_->drag =
        TextDrag{TextDrag::Kind::Resize, mapped->first, anchor, diagonal, text_box_->font_size};
    window.focus(focus_);
    cx.notify();
}

void ImagePreview::drag_text_box(bool release, gui::Point<> at, gui::Window& window,
                                 gui::Context<ImagePreview>& cx) {
    const auto* image = std::get_if<std::shared_ptr<const gui::ImageData>>(&image_);
    auto mapped = view_to_image(at, 0);
    if (!mapped || !text_box_ || !text_box_->drag || !image || !*image)
        return;
    const float W = float((*image)->width), H = float((*image)->height);
    const auto [p, s] = *mapped;
    // The margin kept from the picture's edges, converted with the same scale as the pointer
    // position so that it can be compared with picture coordinates.
    const float E = 8 * s;
    TextBox& box = *text_box_;
    const TextDrag& d = *box.drag;
    if (d.kind == TextDrag::Kind::Move) {
        const auto clamp_axis = [E](float v, float full, float extent) {
            // Limits one axis to the margins. With a margin of 8, a picture side of 100 and a box
            // side of 25, the origin may run from 8 to 67. Taking at most half the side keeps the
            // lower bound inside a tiny picture, and the max() below stops the upper bound from
            // falling under it when the box is too large, which std::clamp requires.
            const float lo = std::min(E, full / 2);
            return std::clamp(v, lo, std::max(full - E - extent, lo));
        };
        box.origin = {clamp_axis(d.anchor.x + (p.x - d.pointer_start.x), W, box.size.x),
                      clamp_axis(d.anchor.y + (p.y - d.pointer_start.y), H, box.size.y)};
    } else {
        const auto [ax, ay] = d.anchor;
        const auto [dx, dy] = d.diagonal;
        // The space between the fixed corner and the margin on the side towards which the box
        // grows.
        const float room_x = dx < 0 ? ax - E : W - E - ax;
        const float room_y = dy < 0 ? ay - E : H - E - ay;
        // A zero diagonal side gives an infinite ratio, so the other side sets the limit.
        const float t = std::max(std::min(room_x / std::abs(dx), room_y / std::abs(dy)), 0.001f);
        // Stops the font from shrinking below the margin size: at font size 18 and margin 8 the
        // factor stays at or above about 0.44. Capping it at t keeps the clamp's bounds in order
        // when there is little room.
        const float lo = std::min(E / d.font_size, t);
        const float len2 = dx * dx + dy * dy;
        // Projects the pointer's movement onto the diagonal, so the box keeps its proportions.
        // Moving by one full diagonal gives 1 + 1 = 2 and turns size 18 into 36; moving at right
        // angles to it leaves the factor at 1.
        float k = len2 > 0
                      ? 1 + (dx * (p.x - d.pointer_start.x) + dy * (p.y - d.pointer_start.y)) / len2
                      : 1;
        // A factor that is not finite counts as no change. With 62 of room below the anchor and a
        // side of 50.4, t is about 1.23, so pulling further stops at the margin.
        k = std::clamp(std::isfinite(k) ? k : 1.f, lo, t);
        box.font_size = d.font_size * k;
        box.size = {std::abs(dx) * k, std::abs(dy) * k};
        // When the diagonal is negative the origin moves away from the anchor: anchor 50, side -20
        // and factor 2 put it at 10. When it is positive the origin stays on the anchor.
        box.origin = {ax + std::min(dx * k, 0.f), ay + std::min(dy * k, 0.f)};
    }
    if (release) {
        // This ends the lifetime of the object d refers to, so d must not be read from here on.
        box.drag.reset();
        (void)box.input->update(
            cx.app(), [&](components::InputState& st, gui::Context<components::InputState>& ic) {
                st.focus(window, ic);
            });
        publish_draft(cx.app());
        // Change listeners are told once, at the release; moves during the drag only refresh the
        // draft.
        notify_change(cx.app());
    } else {
        publish_draft(cx.app());
    }
    cx.notify();
}

void ImagePreview::commit_text(gui::Context<ImagePreview>& cx) {
    if (busy() || !text_box_)
        return;
    publish_draft(cx.app());
    status_.reset();
    // A snapshot that is copied into the task, so the background work does not touch the box or
    // the editor. The task holds the editor weakly and so does not keep it alive.
    const drawing::Draft draft = *draft_of_box(cx.app());
    pending_task_ =
        cx.spawn([draft](gui::WeakEntity<ImagePreview> self, gui::App& app) -> gui::Task<void> {
            auto job = app.background_spawn([draft] { return text_mark_outlines(draft); });
            auto outlines = co_await job;
            (void)self.update(app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                p.apply_text_outlines(std::move(outlines), c);
            });
        });
    cx.notify();
}

void ImagePreview::apply_text_outlines(Result<std::optional<drawing::Label>> result,
                                       gui::Context<ImagePreview>& cx) {
    pending_task_.reset();
    Result<void> placed =
        result.ok() ? state_->drawing().set_text_mark(text_box_ ? text_box_->index : std::nullopt,
                                                      std::move(result).value())
                    : Result<void>(result.error());
    // On failure the box stays open with its text, the error becomes the status, and waiting copy
    // or done requests are dropped so that the editor does not finish without the label.
    if (!placed.ok()) {
        status_ = placed.error().to_string();
        done_requested_ = copy_requested_ = false;
        cx.notify();
        return;
    }
    cancel_text(cx);
    notify_change(cx.app());
    // Both flags are read and cleared before either finish() call, so a request is carried out
    // once. The copy goes first, ahead of the call that ends the editing.
    const bool copy = std::exchange(copy_requested_, false);
    const bool done = std::exchange(done_requested_, false);
    if (copy)
        finish(false, cx);
    if (done)
        finish(true, cx);
    cx.notify();
}

// Drops the box and its draft without touching the marks, so a label opened for editing stays as
// it was. A successful commit also closes the box through here.
void ImagePreview::cancel_text(gui::Context<ImagePreview>& cx) {
    state_->set_draft(std::nullopt);
    text_box_.reset();
    cx.notify();
}

void ImagePreview::escape(gui::Window& window, gui::Context<ImagePreview>& cx) {
    // The first Escape only abandons the box; the next one, with no box left, finishes the editor.
    // While the editor is busy, an open box does not hold this back.
    if (text_box_ && !busy()) {
        cancel_text(cx);
        notify_change(cx.app());
        window.focus(focus_);
        cx.notify();
        return;
    }
    finish(true, cx);
}

}  // namespace zephrin::image_annotation
