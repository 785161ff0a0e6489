/*
 * Runs the picture editor that floats over a window: it shows a decoded picture, turns gestures
 * and typed labels into marks on a shared annotation state, and hands the result to its owner or
 * the clipboard. Pointer positions are mapped to picture pixels through bounds recorded at layout,
 * so marks do not depend on the size shown. Decoding, text outlining and rendering run as
 * background jobs that return through weak handles, while requests made meanwhile wait in flags.
 * The free functions at the end keep one editor per window in an app-wide table and drop it on its
 * dismiss event.
 */
#include "image_preview/image_preview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "base/utf8.h"
#include "common/view_actions.h"
#include "components/icon.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/menu/popup_menu.h"
#include "components/popup/menu_entry.h"
#include "components/popup/popup_host.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "components/ui/mark.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/anchored.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/platform/clipboard.h"
#include "gui/scene/path.h"
#include "gui/window/window.h"
#include "image_preview/drawing_model.h"
#include "image_preview/image_load.h"
#include "image_preview/mark_paths.h"
#include "image_preview/text_outlines.h"

namespace zephrin::image_preview {

namespace {

// In window pixels. view_to_image converts it, so pen and rectangle points stay this far inside
// the picture's edge on screen at whatever scale the picture is shown.
constexpr float kPressMargin = 1.5f;
constexpr auto kCopiedLook = std::chrono::seconds(2);

// The toolbar's nine buttons, each 36 px with 4 px between them, in 8 px of padding and a 16 px
// margin on each side: as many per row as the window's width holds.
constexpr int kToolbarItems = 9;

// Where the editor puts the picture and the toolbar floating under it, for a window of W × H px
// at `rem` px per rem. The picture keeps twice (toolbar + 2.25 rem) free in total, half above and
// half below, so it stays centred while the toolbar floats beneath; a view-only editor has no
// toolbar and keeps 3 rem on each side.
struct EditorLayout {
    int rows = 1;
    float toolbar_height = 0;  // px
    gui::Size<> room;          // the most the picture may take, px
};

EditorLayout editor_layout(gui::Size<> window, float rem, bool editable) {
    EditorLayout out;
    // One toolbar pixel at the current rem: the pixel sizes named above hold at 16 px per rem and
    // grow with it.
    const float s16 = rem / 16;
    // A row of n buttons is n * 40 - 4 px wide, hence the + 4, and 48 is the padding and margin of
    // both sides. A window of 300 px at rem 16 gives (300 - 48 + 4) / 40 = 6.4, so six per row and
    // two rows.
    const int per_row =
        std::clamp(int(std::floor((window.width / s16 - 48 + 4) / 40)), 1, kToolbarItems);
    out.rows = (kToolbarItems + per_row - 1) / per_row;
    // Each row adds 36 px and a 4 px gap, the last gap is not there, and the padding adds 16: r *
    // 40 - 4 + 16. One row makes 52 px, two make 92.
    out.toolbar_height = float(out.rows * 40 + 12) * s16;
    // The 6 rem taken off below are subtracted here, so that together the two make 2 * (toolbar +
    // 2.25 rem). At rem 16 with one row that total is 2 * (52 + 36) = 176 px, of which 80 are
    // reserved here and 96 below.
    const float reserved = editable ? 2 * (out.toolbar_height + 2.25f * rem) - 6 * rem : 0;
    // At least 1 px a side, so a tiny window yields no zero or negative room and the scale in
    // displayed_size stays positive.
    out.room = {std::max(window.width - 6 * rem, 1.f),
                std::max(window.height - 6 * rem - reserved, 1.f)};
    return out;
}

// The picture fitted into the room, never enlarged; the room itself before it is decoded.
gui::Size<> displayed_size(const std::shared_ptr<const gui::ImageData>* decoded, gui::Size<> room) {
    if (!decoded || !*decoded)
        return room;
    // Sides of at least 1 keep the divisions below finite.
    const float w = float(std::max((*decoded)->width, 1)),
                h = float(std::max((*decoded)->height, 1));
    // One factor for both sides keeps the proportions, and the 1 in the list is what forbids
    // enlarging. A picture of 2000 × 1000 in a room of 1000 × 800 gets k = 0.5 and shows at 1000 ×
    // 500.
    const float k = std::min({room.width / w, room.height / h, 1.f});
    return {w * k, h * k};
}

// Deferred steps and job results carry a window's id rather than its address, because the window
// may have closed by the time they run. The result is null when no registered window has the id,
// and the callers must allow for that.
gui::Window* window_by_id(gui::App& app, uint64_t id) {
    if (const auto* windows = app.try_global<gui::WindowRegistry>())
        for (const auto& w : windows->windows)
            if (w && w->id() == id)
                return w.get();
    return nullptr;
}

// The first `limit` characters of `s`.
std::string first_characters(std::string_view s, size_t limit) {
    // Bytes of the form 10xxxxxx continue a character, so n counts lead bytes alone and the cut
    // falls just before a lead byte, never inside a character. With limit 1 and "éa", the byte at
    // index 2 is the second lead, and the two bytes of é come back.
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == limit)
            return std::string(s.substr(0, i));
    }
    return std::string(s);
}

// The names are matched exactly, with the short spellings of JPEG and TIFF accepted too. A type
// without a branch of its own is labelled PNG.
gui::ImageFormat clipboard_format(std::string_view mime) {
    if (mime == "image/jpeg" || mime == "image/jpg")
        return gui::ImageFormat::Jpeg;
    if (mime == "image/gif")
        return gui::ImageFormat::Gif;
    if (mime == "image/webp")
        return gui::ImageFormat::Webp;
    if (mime == "image/tiff" || mime == "image/tif")
        return gui::ImageFormat::Tiff;
    if (mime == "image/bmp")
        return gui::ImageFormat::Bmp;
    return gui::ImageFormat::Png;
}

// ---- the overlay host

struct OverlayEntry {
    gui::Entity<ImagePreview> editor;
    // Lives in the entry, so dropping the entry also ends the listening for the editor's dismiss
    // event.
    gui::Subscription dismissed;
    // Set once a view of the window has put the editor up in this frame, and cleared for the next
    // one.
    bool drawn = false;
};

// The open editor of each window, keyed by window id, so a window has at most one. The entries are
// shared pointers so that a frame callback can watch one weakly and a dismissed one can outlive
// its removal from the map for a moment.
struct EditorOverlays {
    std::unordered_map<uint64_t, std::shared_ptr<OverlayEntry>> windows;
};

// The copy and close buttons float over the picture and the dim area: a raised square.
gui::Div floating_button_box(gui::Div d) {
    return std::move(d)
        .w(gui::rems(2))
        .h(gui::rems(2))
        .bg(gui::rgb(role::raised_surface))
        .rounded(gui::abs_rems(0.5f));
}

// The editor dims the window a little more than a dialog does: black at a quarter.
gui::Hsla editor_backdrop() {
    gui::Hsla veil = gui::rgb(role::black);
    veil.a = 64.f / 255.f;
    return veil;
}

// The pointer over an editable picture says what a press does: nothing while the drawing is
// being saved, the eraser's own ring instead of a pointer, a text caret where a press starts a
// label, a crosshair for the strokes.
gui::CursorStyle canvas_cursor(bool busy, AnnotationTool tool) {
    if (busy)
        return gui::CursorStyle::Arrow;
    switch (tool) {
        case AnnotationTool::Eraser:
            return gui::CursorStyle::None;
        case AnnotationTool::Text:
            return gui::CursorStyle::IBeam;
        case AnnotationTool::Pen:
        case AnnotationTool::Rectangle:
            return gui::CursorStyle::Crosshair;
    }
    // The switch returns for each tool it lists; this covers a value that is none of them.
    return gui::CursorStyle::Crosshair;
}

}  // namespace

// ---- building

ImagePreview::ImagePreview(std::shared_ptr<AnnotationState> state,
                           std::optional<OnAnnotationChange> on_change, gui::Window& window,
                           gui::Context<ImagePreview>& cx)
    : state_(std::move(state)),
      on_change_(std::move(on_change)),
      mark_paths_(std::make_shared<MarkPaths>()),
      focus_(window.focus_handle()) {
    popup_host_ = std::make_shared<gui::Entity<popup::PopupHost>>(
        cx.app().new_entity<popup::PopupHost>(popup::PopupHost()));
    // The popup host is an entity of its own, so its changes do not redraw the editor by
    // themselves. Without this observer a menu could open or close without the editor being drawn
    // again.
    subscriptions_.push_back(
        cx.observe(*popup_host_,
                   [](ImagePreview&, const auto&, gui::Context<ImagePreview>& c) { c.notify(); }));
    // The state as the editor found it: marks, both history stacks and the draft. discard_changes
    // puts all four back, so they must be taken before the user can touch the drawing.
    const Drawing& drawing = state_->drawing();
    saved_marks_ = drawing.marks();
    saved_undo_ = drawing.undo_steps();
    saved_redo_ = drawing.redo_steps();
    saved_draft_ = state_->draft();

    // Decoding leaves the window responsive by running in the background, on a handle to the bytes
    // captured by the job rather than read through the editor. The result returns through a weak
    // handle, so an editor that went away in the meantime is not kept alive for it.
    load_task_ = cx.spawn([bytes = state_->source().bytes](gui::WeakEntity<ImagePreview> self,
                                                           gui::App& app) -> gui::Task<void> {
        auto job = app.background_spawn([bytes] {
            return load_image_with_limits(bytes ? std::string_view(*bytes) : std::string_view());
        });
        auto loaded = co_await job;
        (void)self.update(app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
            p.load_task_.reset();
            // Until one of these two is stored, render_surface shows a spinner; afterwards it
            // shows the picture or the message. Both replace the same variant, so the editor
            // cannot hold a picture and a failure at once.
            if (loaded.ok())
                p.image_ = std::move(loaded).value();
            else
                p.image_ = Failed{loaded.error().to_string()};
            c.notify();
        });
    });

    // Going away keeps everything: the open gesture becomes an undo step, the words typed stay as
    // the attachment's draft for the next editor.
    subscriptions_.push_back(cx.on_release([](ImagePreview& p, gui::App& app) {
        p.state_->drawing().commit_change();
        if (p.text_box_) {
            // Published before the box is dropped: the draft is read out of the box, and without
            // one publish_draft would store an empty draft.
            p.publish_draft(app);
            p.text_box_.reset();
        }
    }));

    // A draft left by an earlier editor reopens its text box, provided this editor may change the
    // drawing. begin_text subscribes and focuses through the finished entity, so it is put off
    // until the constructor has returned.
    if (on_change_ && state_->draft()) {
        tool_ = AnnotationTool::Text;
        const uint64_t window_id = window.id();
        cx.defer(
            [draft = *state_->draft(), window_id](ImagePreview& p, gui::Context<ImagePreview>& c) {
                if (gui::Window* w = window_by_id(c.app(), window_id))
                    p.begin_text(draft, *w, c);
            });
    }
}

// ---- mapping and drawing

std::optional<std::pair<drawing::Point, float>> ImagePreview::view_to_image(gui::Point<> at,
                                                                            float margin) const {
    const auto* image = std::get_if<std::shared_ptr<const gui::ImageData>>(&image_);
    // Written by the surface at each layout, so it describes the last frame laid out. Before the
    // first one its width is 0, and the test below then reports that no mapping exists instead of
    // dividing by zero.
    const gui::Bounds<> b = *image_bounds_;
    if (!image || !*image || !(b.size.width > 0))
        return std::nullopt;
    const float w = float((*image)->width), h = float((*image)->height);
    // Picture pixels per window pixel. Both axes share it because displayed_size keeps the
    // proportions: a picture 2000 px wide that is shown 1000 px wide has s = 2.
    const float s = w / b.size.width;
    const float m = margin * s;
    // Capping the margin at half a side keeps the lower bound from passing the upper one, which
    // std::clamp requires. For a side of 4 and m = 3 both bounds are 2, so the point lands in the
    // middle.
    const float lo_x = std::min(m, w / 2), lo_y = std::min(m, h / 2);
    drawing::Point p{std::clamp((at.x - b.origin.x) * s, lo_x, w - lo_x),
                     std::clamp((at.y - b.origin.y) * s, lo_y, h - lo_y)};
    // The scale is returned with the point, so that callers size strokes and text for the very
    // view the point was taken from.
    return std::pair{p, s};
}

// press and move call this after working on the drawing, so the notice appears as soon as the
// limit is reached. It stays in status_ until another action resets or replaces it.
void ImagePreview::limit_notice(gui::Context<ImagePreview>& cx) {
    if (state_->drawing().at_limit()) {
        status_ = kDrawingLimitNotice;
        cx.notify();
    }
}

// Handles a left press on the picture. With a text box open the press is used up by committing its
// words; otherwise the text tool opens or starts a label, and the other tools begin a gesture that
// move extends and release closes.
void ImagePreview::press(gui::Point<> at, gui::Window& window, gui::Context<ImagePreview>& cx) {
    const gui::Bounds<> b = *image_bounds_;
    if (at.x < b.origin.x || at.y < b.origin.y || at.x > b.origin.x + b.size.width ||
        at.y > b.origin.y + b.size.height)
        return;
    if (text_box_) {
        commit_text(cx);
        window.focus(focus_);
        return;
    }
    if (!editable() || busy())
        return;
    Drawing& drawing = state_->drawing();
    const bool eraser = tool_ == AnnotationTool::Eraser;
    // The eraser and the text tool may reach the very edge, while pen and rectangle keep
    // kPressMargin away from it.
    auto mapped = view_to_image(at, eraser || tool_ == AnnotationTool::Text ? 0 : kPressMargin);
    if (!mapped)
        return;
    auto [p, s] = *mapped;
    // Closes a gesture that may still be open, so that what starts now becomes an undo step of its
    // own.
    drawing.commit_change();
    if (tool_ == AnnotationTool::Text) {
        pointer_active_ = false;
        // The topmost label under the press opens for editing; elsewhere a new one starts.
        const drawing::Marks& marks = drawing.marks();
        // The index is tested before it is decremented, so the unsigned counter ends at 0 without
        // wrapping: three marks are visited as 2, 1, 0, and an empty list not at all.
        for (size_t i = marks.size(); i-- > 0;) {
            const auto* label = std::get_if<drawing::Label>(&*marks[i]);
            if (!label)
                continue;
            const MarkBounds lb = mark_bounds(*marks[i]);
            if (p.x >= lb.x && p.x <= lb.x + lb.width && p.y >= lb.y && p.y <= lb.y + lb.height) {
                // The index stays with the box until the label is placed again. Meanwhile the
                // surface uses it to hide this mark, or the old words would show through under the
                // new ones.
                begin_text({i, label->content, label->origin, label->font_size, label->color},
                           window, cx);
                return;
            }
        }
        // kLabelFontSize is a size on screen, so s turns it into picture pixels. At s = 2 the
        // stored size is twice the constant, and a new label looks equally large on a big picture
        // and on a small one.
        begin_text({std::nullopt, "", p, kLabelFontSize * s, ink_}, window, cx);
        return;
    }
    // The nominal widths are window pixels as well, and scaling by s gives a new stroke the same
    // thickness on screen whatever the picture's size.
    const float width = (eraser ? kEraserWidth : kPenWidth) * s;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(width) || !(width > 0))
        return;
    bool changed = false;
    if (eraser) {
        drawing.start_eraser(p, width);
        // A segment from the point to itself erases what lies under the press, so a click without
        // any movement works too. The call takes a radius, hence half the width.
        changed = drawing.erase_segment(p, p, width / 2);
    } else {
        const bool rectangle = tool_ == AnnotationTool::Rectangle;
        changed = drawing.start_stroke(rectangle ? GestureTool::Rectangle : GestureTool::Pen, p,
                                       width, ink_, rectangle ? 5 : 1);
    }
    // From here on move feeds the gesture, until release or a move without the button ends it.
    pointer_active_ = true;
    limit_notice(cx);
    if (changed)
        cx.notify();
}

// Receives moves from the whole editor, not just from the picture, so a stroke goes on outside it
// with its point clamped to the edge. A text box being dragged takes the event first; after that
// the eraser's ring is updated whether or not a button is held.
void ImagePreview::move(gui::Point<> at, bool left_held, gui::Window& window,
                        gui::Context<ImagePreview>& cx) {
    if (text_box_ && text_box_->drag) {
        // With the button no longer down, the release happened out of sight, and this position
        // finishes the drag.
        drag_text_box(!left_held, at, window, cx);
        return;
    }
    if (tool_ == AnnotationTool::Eraser) {
        const gui::Bounds<> b = *image_bounds_;
        const bool inside = at.x >= b.origin.x && at.y >= b.origin.y &&
                            at.x <= b.origin.x + b.size.width && at.y <= b.origin.y + b.size.height;
        // A redraw is asked for when the ring moves or has to disappear, not for each event.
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
    // A copy, because the calls below change the gesture kept in the drawing while its old last
    // point and width are still needed.
    const Gesture gesture = *drawing.gesture();
    auto mapped = view_to_image(at, gesture.tool == GestureTool::Eraser ? 0 : kPressMargin);
    if (!mapped)
        return;
    const drawing::Point p = mapped->first;
    bool changed = false;
    switch (gesture.tool) {
        case GestureTool::Eraser:
            // Erasing along the whole stretch since the last event leaves no gaps when the pointer
            // is fast. The stored point moves on afterwards even if nothing was hit; otherwise the
            // next stretch would start too far back and erase across places the pointer did not
            // cross.
            changed = drawing.erase_segment(gesture.last_point, p, gesture.stroke_width / 2);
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
    // The final position goes through move with the button counted as held, so the last stretch is
    // drawn before the commit. Passing false would end the gesture without it.
    move(at, true, window, cx);
    state_->drawing().commit_change();
    pointer_active_ = false;
    // A stroke is not reported while it is being drawn; the owner hears of it here, once it is
    // committed.
    notify_change(cx.app());
    cx.notify();
}

// Used by the toolbar and by the tool keys. An open stroke is committed and typed words are sent
// off to become a label before the tool changes, so neither is lost by switching. The outlines may
// arrive later, when the new tool is already in hand.
void ImagePreview::select_tool(AnnotationTool tool, gui::Window& window,
                               gui::Context<ImagePreview>& cx) {
    if (!editable() || busy() || menu_open(cx.app()))
        return;
    state_->drawing().commit_change();
    pointer_active_ = false;
    if (text_box_)
        commit_text(cx);
    tool_ = tool;
    // The surface draws the ring wherever this point is set and does not ask for the tool, so the
    // point is dropped along with the eraser.
    if (tool != AnnotationTool::Eraser)
        eraser_hover_.reset();
    window.focus(focus_);
    cx.notify();
}

void ImagePreview::set_ink(uint32_t color, gui::Context<ImagePreview>& cx) {
    // Keeps the low 24 bits, as 0xRRGGBB, and drops anything above them: 0xFF112233 becomes
    // 0x112233.
    ink_ = color & 0xFFFFFF;
    if (text_box_) {
        // An open box changes colour at once. The colour is part of the draft, so the draft is
        // published again before the owner is told, or the owner would see the old ink.
        text_box_->color = ink_;
        publish_draft(cx.app());
        notify_change(cx.app());
    }
    if (tool_ == AnnotationTool::Eraser)
        tool_ = AnnotationTool::Pen;
    cx.notify();
}

void ImagePreview::undo_or_redo(bool redo, gui::Context<ImagePreview>& cx) {
    // Refused while a text box is open: the box may hold an index into the mark list, and stepping
    // the history could leave that index naming another mark.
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
    // The open gesture is closed under the old setting first, so that one undo step is not erased
    // partly by strokes and partly by pieces.
    state_->drawing().commit_change();
    pointer_active_ = false;
    state_->drawing().toggle_erase_whole_strokes();
    cx.notify();
}

void ImagePreview::clear_all(gui::Context<ImagePreview>& cx) {
    // The box goes before the marks, since its index would otherwise point into a list that has
    // been emptied.
    cancel_text(cx);
    pointer_active_ = false;
    state_->drawing().clear_all();
    status_.reset();
    notify_change(cx.app());
    cx.notify();
}

void ImagePreview::discard_changes(gui::Context<ImagePreview>& cx) {
    // Dropped before the draft is put back: a box that stayed open would publish its own words
    // over the restored draft at the next render.
    text_box_.reset();
    state_->drawing().restore(saved_marks_, saved_undo_, saved_redo_);
    state_->set_draft(saved_draft_);
    notify_change(cx.app());
    // open_annotation_editor listens for this event and takes the editor off its window. The owner
    // has been told just before, while the editor was still in place.
    cx.emit(gui::DismissEvent{});
}

// ---- text marks

std::optional<drawing::Draft> ImagePreview::draft_of_box(const gui::App& app) const {
    // The words are read from the input and the rest from the box, so the draft is put together
    // afresh at each call and cannot lag behind the typing.
    if (!text_box_)
        return std::nullopt;
    return drawing::Draft{text_box_->index, text_box_->input->read(app).text_string(),
                          text_box_->origin, text_box_->font_size, text_box_->color};
}

// Without a box this stores an empty draft, that is, it erases the kept one. Code that may run
// after the box has closed must therefore test text_box_ before calling it.
void ImagePreview::publish_draft(gui::App& app) {
    state_->set_draft(draft_of_box(app));
}

// Opens a text box for a new label or for an existing one, told apart by the draft's index. A new
// input entity is made each time, filled with the words cut to the limit and focused; the
// subscription then carries each edit into the draft, so the words are kept while they are typed.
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
                        // Shortened in a later step, after the input has finished sending this
                        // event. Nothing is published for the overlong text, so the draft keeps
                        // what it held before the paste.
                        c.app().defer([from, text](gui::App& app) {
                            (void)from.update(app, [&](components::InputState& s,
                                                       gui::Context<components::InputState>& ic) {
                                s.set_value(first_characters(text, kTextBoxMaxCharacters), ic);
                            });
                        });
                        return;
                    }
                    // The subscription is made before text_box_ is set, so an event may find no
                    // box; publishing then would wipe the stored draft.
                    if (p.text_box_)
                        p.publish_draft(c.app());
                    p.notify_change(c.app());
                    p.status_.reset();
                    c.notify();
                } else if (e.as<components::InputEvent::PressEnter>()) {
                    // Enter places the label. The focus returns to the editor itself, so that its
                    // tool keys answer again instead of the input.
                    p.commit_text(c);
                    if (gui::Window* w = window_by_id(c.app(), window_id))
                        w->focus(p.focus_);
                }
            }));
    // Replaces a former box together with its input and subscription. The size and the baseline
    // are not set here: lay_out_text_box measures the words and fills them in at the next render.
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
    // The anchor of a move is the box's origin at the press. Each event computes the new place
    // from it and the starting point instead of adding up small steps, so a box held back at the
    // edge does not drift away from the pointer. The last two values serve resizing and are unused
    // here.
    text_box_->drag = TextDrag{TextDrag::Kind::Move, mapped->first, text_box_->origin, {}, 0};
    // The input gives up the focus for the length of the drag; drag_text_box hands it back on
    // release.
    window.focus(focus_);
    cx.notify();
}

// Corners are numbered 0 top left, 1 top right, 2 bottom left and 3 bottom right, and
// render_text_box_corner uses the same numbers. Other values are turned away.
void ImagePreview::text_corner_press(int corner, gui::Point<> at, gui::Window& window,
                                     gui::Context<ImagePreview>& cx) {
    auto mapped = view_to_image(at, 0);
    if (busy() || !mapped || !text_box_ || corner < 0 || corner > 3)
        return;
    const auto [x, y] = text_box_->origin;
    const auto [w, h] = text_box_->size;
    // The corner across from the dragged one stays where it is.
    const bool left = corner == 0 || corner == 2, top = corner == 0 || corner == 1;
    // The diagonal runs from the fixed corner to the dragged one, and its signs tell the
    // direction. A box of 100 × 40 at (10, 20) that is dragged by corner 0 has its anchor at (110,
    // 60) and the diagonal (-100, -40).
    const drawing::Point anchor{left ? x + w : x, top ? y + h : y};
    const drawing::Point diagonal{left ? -w : w, top ? -h : h};
    text_box_->drag =
        TextDrag{TextDrag::Kind::Resize, mapped->first, anchor, diagonal, text_box_->font_size};
    window.focus(focus_);
    cx.notify();
}

// Applies one pointer event to the drag, the last one when release is set. Position and scale are
// worked out from the values stored at the press, so the result depends on where the pointer is
// and not on how many events led there.
void ImagePreview::drag_text_box(bool release, gui::Point<> at, gui::Window& window,
                                 gui::Context<ImagePreview>& cx) {
    const auto* image = std::get_if<std::shared_ptr<const gui::ImageData>>(&image_);
    auto mapped = view_to_image(at, 0);
    if (!mapped || !text_box_ || !text_box_->drag || !image || !*image)
        return;
    const float W = float((*image)->width), H = float((*image)->height);
    const auto [p, s] = *mapped;
    // The gap kept between the box and the picture's edge: 8 window pixels, in picture pixels.
    // lay_out_text_box keeps the same gap, so a box does not jump when the drag ends.
    const float E = 8 * s;
    TextBox& box = *text_box_;
    const TextDrag& d = *box.drag;
    if (d.kind == TextDrag::Kind::Move) {
        // The position may run from the gap to the last place where the box still ends a gap short
        // of the far edge. With full 200, extent 50 and E 8 that is 8 to 142. For a box too long
        // to fit, the outer max lifts the upper bound to lo, which keeps the clamp valid.
        const auto clamp_axis = [E](float v, float full, float extent) {
            const float lo = std::min(E, full / 2);
            return std::clamp(v, lo, std::max(full - E - extent, lo));
        };
        box.origin = {clamp_axis(d.anchor.x + (p.x - d.pointer_start.x), W, box.size.x),
                      clamp_axis(d.anchor.y + (p.y - d.pointer_start.y), H, box.size.y)};
    } else {
        const auto [ax, ay] = d.anchor;
        const auto [dx, dy] = d.diagonal;
        // The room from the fixed corner to the picture's edge, less the gap, on the side the
        // diagonal points to. Dividing it by the diagonal's length below gives the largest scale
        // that still fits.
        const float room_x = dx < 0 ? ax - E : W - E - ax;
        const float room_y = dy < 0 ? ay - E : H - E - ay;
        // A zero diagonal side gives an infinite ratio, so the other side sets the limit.
        const float t = std::max(std::min(room_x / std::abs(dx), room_y / std::abs(dy)), 0.001f);
        // The smallest scale brings the font down to E, 8 pixels on screen. Where not even that
        // fits, lo equals t, so the bounds of the clamp stay in order.
        const float lo = std::min(E / d.font_size, t);
        const float len2 = dx * dx + dy * dy;
        // Projects the pointer's travel onto the diagonal, so movement across it does not change
        // the size. A diagonal of (30, 40) and a travel of (15, 20) give 1 + (450 + 800) / 2500 =
        // 1.5. A box without extent keeps the scale 1.
        float k = len2 > 0
                      ? 1 + (dx * (p.x - d.pointer_start.x) + dy * (p.y - d.pointer_start.y)) / len2
                      : 1;
        // A scale that is not finite would pass through the clamp as NaN, so it is replaced by 1
        // first.
        k = std::clamp(std::isfinite(k) ? k : 1.f, lo, t);
        // The font and both sides grow by the same k from their sizes at the press, which keeps
        // the words filling the box in the same way.
        box.font_size = d.font_size * k;
        box.size = {std::abs(dx) * k, std::abs(dy) * k};
        // The fixed corner is the origin when the diagonal points right and down. Otherwise the
        // origin lies one scaled side before it: an anchor at 110 with dx = -100 and k = 0.5 puts
        // it at 60.
        box.origin = {ax + std::min(dx * k, 0.f), ay + std::min(dy * k, 0.f)};
    }
    if (release) {
        // d refers into this drag, so the drag is cleared after its last use. The input takes the
        // focus back and typing can go on.
        box.drag.reset();
        (void)box.input->update(
            cx.app(), [&](components::InputState& st, gui::Context<components::InputState>& ic) {
                st.focus(window, ic);
            });
        publish_draft(cx.app());
        notify_change(cx.app());
    } else {
        // During the drag the draft follows each step, while the owner is told on release.
        publish_draft(cx.app());
    }
    cx.notify();
}

// Starts turning the typed words into outlines in the background. The box stays open until
// apply_text_outlines has placed the label, so a failure does not cost the user the words.
void ImagePreview::commit_text(gui::Context<ImagePreview>& cx) {
    if (busy() || !text_box_)
        return;
    publish_draft(cx.app());
    status_.reset();
    // Copied into the job, which therefore reads neither the box nor the editor and may outlive
    // both.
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

// Second half of commit_text, run when the outlines are ready. It places the label, closes the box
// and then takes up a Done or Copy that was waiting for the words.
void ImagePreview::apply_text_outlines(Result<std::optional<drawing::Label>> result,
                                       gui::Context<ImagePreview>& cx) {
    pending_task_.reset();
    Result<void> placed =
        result.ok() ? state_->drawing().set_text_mark(text_box_ ? text_box_->index : std::nullopt,
                                                      std::move(result).value())
                    : Result<void>(result.error());
    // The box stays open with its words, so the user can try again. A waiting Done or Copy is
    // dropped as well, because it would deliver the drawing without this label.
    if (!placed.ok()) {
        status_ = placed.error().to_string();
        done_requested_ = copy_requested_ = false;
        cx.notify();
        return;
    }
    // The words are a mark now, so the box and its draft go. A draft left behind would open the
    // same words again in the next editor.
    cancel_text(cx);
    notify_change(cx.app());
    // Both flags are read and cleared before either is acted on, since finish may set them again.
    // When the copy starts a rendering, the finish after it finds the editor busy and leaves its
    // request in done_requested_, and apply_rendering then serves both.
    const bool copy = std::exchange(copy_requested_, false);
    const bool done = std::exchange(done_requested_, false);
    if (copy)
        finish(false, cx);
    if (done)
        finish(true, cx);
    cx.notify();
}

// Drops the words without placing them. The drawing is not touched, so a label that was opened for
// editing shows again in its old form.
void ImagePreview::cancel_text(gui::Context<ImagePreview>& cx) {
    state_->set_draft(std::nullopt);
    text_box_.reset();
    cx.notify();
}

// Goes back one level at a time: with a text box open Escape drops its words and stays in the
// editor, otherwise it finishes the editor and keeps the marks. While a job runs it goes to finish
// as well, which notes the request.
void ImagePreview::escape(gui::Window& window, gui::Context<ImagePreview>& cx) {
    if (text_box_ && !busy()) {
        cancel_text(cx);
        notify_change(cx.app());
        window.focus(focus_);
        cx.notify();
        return;
    }
    finish(true, cx);
}

// ---- finishing

void ImagePreview::notify_change(gui::App& app) {
    // Without a callback there is no owner to tell, and the call does nothing.
    if (on_change_)
        (*on_change_)(state_, app);
}

void ImagePreview::copy_to_clipboard(const agent::ImageAttachment& image,
                                     gui::Context<ImagePreview>& cx) {
    if (const auto* platform = cx.app().try_global<gui::PlatformGlobal>();
        platform && platform->platform) {
        gui::ClipboardItem item;
        // The bytes are copied, so the clipboard item does not depend on the attachment or the
        // editor afterwards.
        item.entries.push_back(
            gui::ClipboardImage{clipboard_format(image.mime_type), std::string(image.data())});
        platform->platform->write_to_clipboard(item);
    }
    // The check mark shows for two seconds from the last copy.
    copied_task_ =
        cx.spawn([](gui::WeakEntity<ImagePreview> self, gui::App& app) -> gui::Task<void> {
            co_await gui::timer(kCopiedLook);
            (void)self.update(app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                p.copied_task_.reset();
                c.notify();
            });
        });
}

// The last step of finish and apply_rendering. Copying leaves the editor open. Closing does not
// use the image itself: the owner gets the state through notify_change, and after that the dismiss
// event takes the editor away.
void ImagePreview::deliver(const agent::ImageAttachment& image, bool close,
                           gui::Context<ImagePreview>& cx) {
    if (!close) {
        copy_to_clipboard(image, cx);
        cx.notify();
        return;
    }
    notify_change(cx.app());
    cx.emit(gui::DismissEvent{});
}

// Closes the editor or copies its result, by the cheapest way that gives the right image. A
// running job or an open text box makes the request wait. After that, no marks means the source
// itself, an unchanged drawing means the image at hand, and anything else is rendered in the
// background and goes on in apply_rendering.
void ImagePreview::finish(bool close, gui::Context<ImagePreview>& cx) {
    if (busy()) {
        (close ? done_requested_ : copy_requested_) = true;
        return;
    }
    // The words must become a mark before the drawing can be judged or rendered, so the request
    // waits in its flag and apply_text_outlines calls back here.
    if (text_box_) {
        (close ? done_requested_ : copy_requested_) = true;
        commit_text(cx);
        return;
    }
    // A stroke still open is closed now, so that it counts in the checks below and is part of the
    // snapshot.
    state_->drawing().commit_change();
    pointer_active_ = false;
    notify_change(cx.app());
    // With nothing drawn, the source goes out as it came, in its own format and without being
    // encoded again.
    if (state_->marks().empty()) {
        deliver(state_->source(), close, cx);
        return;
    }
    // The image the state already holds still matches the marks, so a second Done or Copy needs no
    // new rendering.
    if (state_->is_unchanged()) {
        deliver(state_->current_image(), close, cx);
        return;
    }
    if (!std::holds_alternative<std::shared_ptr<const gui::ImageData>>(image_)) {
        // Nothing can be drawn on a picture that is not decoded: close without it.
        if (close)
            cx.emit(gui::DismissEvent{});
        return;
    }
    status_.reset();
    // For a copy the flag stays up while the rendering runs. If Done is pressed in that time,
    // apply_rendering finds both flags and does both. For a close it starts cleared, and a copy
    // asked for meanwhile raises it.
    copy_requested_ = !close;
    // The job works on this snapshot, captured by value, and so does not read the live drawing
    // from another thread.
    AnnotationSnapshot snapshot = state_->snapshot();
    pending_task_ = cx.spawn(
        [snapshot, close](gui::WeakEntity<ImagePreview> self, gui::App& app) -> gui::Task<void> {
            auto job = app.background_spawn([snapshot] { return render_annotated_png(snapshot); });
            auto rendered = co_await job;
            (void)self.update(app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                p.apply_rendering(close, std::move(rendered), c);
            });
        });
    cx.notify();
}

void ImagePreview::copy(gui::Context<ImagePreview>& cx) {
    // An open text box counts as something drawn even when there is no mark yet, because its words
    // still have to be placed.
    if (text_box_ || !state_->marks().empty()) {
        finish(false, cx);
        return;
    }
    // Nothing drawn: the picture as it came, in its own format, even while a job runs.
    copy_to_clipboard(state_->source(), cx);
    cx.notify();
}

void ImagePreview::apply_rendering(bool close, Result<RenderedAnnotation> result,
                                   gui::Context<ImagePreview>& cx) {
    pending_task_.reset();
    if (!result.ok()) {
        status_ = result.error().to_string();
        cx.notify();
        return;
    }
    // Stored before anything is delivered, so the owner gets a state that already holds the new
    // image, and the next finish can take the short way for an unchanged drawing.
    state_->load(*result);
    const agent::ImageAttachment image = result->image;
    // A copy that was asked for while a closing render ran is served first, because deliver then
    // ends the editor.
    if (close) {
        if (std::exchange(copy_requested_, false))
            copy_to_clipboard(image, cx);
        deliver(image, true, cx);
    } else {
        // This rendering was started by a copy. With Done pressed in the meantime both flags are
        // set, so the image is copied and the editor closes. With the copy flag alone
        // pending_close is false, and deliver copies and leaves the editor open.
        const bool pending_close = std::exchange(done_requested_, false);
        const bool pending_copy = std::exchange(copy_requested_, false);
        if (pending_close && pending_copy) {
            copy_to_clipboard(image, cx);
            deliver(image, true, cx);
        } else {
            deliver(image, pending_close, cx);
        }
    }
    cx.notify();
}

// ---- menus

bool ImagePreview::menu_open(const gui::App& app) const {
    return popup_host_ && popup_host_->read(app).is_open();
}

namespace {

// Opens a plain list of entries at a point given in window coordinates. The menu entity is new at
// each opening, and its rows are made from the entries before the entries themselves are handed to
// the host.
void show_menu(const std::shared_ptr<gui::Entity<popup::PopupHost>>& host,
               std::vector<popup::MenuEntry> entries, gui::Point<> at, gui::Window& window,
               gui::App& app) {
    auto menu = app.new_entity<components::menu::PopupMenu>(
        [](gui::Context<components::menu::PopupMenu>& c) {
            return components::menu::PopupMenu(c);
        });
    (void)menu.update(app, [&](components::menu::PopupMenu& m, auto&) {
        for (const auto& e : entries)
            m.push(popup::popup_menu_entry(e));
    });
    (void)host->update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at, true}, window,
               hcx);
        // Moved here and not earlier: the loop above still needed them to build the rows.
        h.set_entries(std::move(entries));
    });
}

}  // namespace

namespace {

gui::AnyElement render_ink_swatch(uint32_t color, bool selected,
                                  std::function<void(gui::Window&, gui::App&)> pick) {
    return zephrin::ui::color_swatch(gui::ElementId("image-ink", int64_t(color)), color, selected,
                                     28, std::move(pick));
}

gui::AnyElement render_ink_chooser(const gui::WeakEntity<ImagePreview>& editor, uint32_t ink) {
    auto row = gui::div()
                   .id("image-ink-chooser")
                   .flex()
                   .items_center()
                   .p(gui::rems(0.25f))
                   .gap(gui::rems(0.5f));
    for (const uint32_t color : kInkPalette)
        row = std::move(row).child(
            render_ink_swatch(color, color == ink, [editor, color](gui::Window& w, gui::App& app) {
                // One step later, so the menu row that was clicked is not torn down under its
                // own click handler.
                app.defer([editor, color, window_id = w.id()](gui::App& a) {
                    // Both the window and the editor may be gone by this later step. The window is
                    // looked up by its id, and a weak handle to an editor that no longer exists
                    // leaves the update without effect.
                    gui::Window* window = window_by_id(a, window_id);
                    if (!window)
                        return;
                    (void)editor.update(a, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                        p.apply_ink_pick(color, *window, c);
                    });
                });
            }));
    return row;
}

}  // namespace

// Called one step after a swatch is clicked. The ink is set first, so that the menu closes over an
// editor which already has the new colour, and the focus is returned last, after the closing menu
// has let go of it.
void ImagePreview::apply_ink_pick(uint32_t color, gui::Window& window,
                                  gui::Context<ImagePreview>& cx) {
    set_ink(color, cx);
    if (popup_host_)
        (void)popup_host_->update(cx.app(),
                                  [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
                                      h.close(window, hcx);
                                  });
    // The tool keys and the text being typed go on working after the pick.
    if (text_box_)
        (void)text_box_->input->update(
            cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& ic) {
                s.focus(window, ic);
            });
    else
        window.focus(focus_);
}

void ImagePreview::open_ink_menu(gui::Point<> at, gui::Window& window,
                                 gui::Context<ImagePreview>& cx) {
    // The menu takes over the pointer, so the release of a stroke still open might not arrive
    // here; the stroke is committed before the menu opens.
    state_->drawing().commit_change();
    pointer_active_ = false;
    auto menu = cx.app().new_entity<components::menu::PopupMenu>(
        [](gui::Context<components::menu::PopupMenu>& c) {
            return components::menu::PopupMenu(c);
        });
    // The row reads the ink at each render, so a pick shows at once if the menu stays up.
    (void)menu.update(cx.app(), [&](components::menu::PopupMenu& m, auto&) {
        // The row holds the editor weakly. The editor owns the popup host and the host shows this
        // menu, so a strong handle would form a ring that keeps all three alive. If the editor is
        // gone, the first colour of the palette is marked.
        m.push(components::menu::Custom{[weak = cx.weak_entity()](gui::Window&, gui::App& app) {
            auto editor = weak.upgrade();
            return render_ink_chooser(weak, editor ? app.read(*editor).ink() : kInkPalette[0]);
        }});
    });
    (void)popup_host_->update(
        cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
            h.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at, true},
                   window, hcx);
            // The palette is one custom row and not a list of entries, so the host gets an empty
            // list, which also replaces the entries of a menu opened earlier.
            h.set_entries({});
        });
}

void ImagePreview::open_drawing_menu(gui::Point<> at, gui::Window& window,
                                     gui::Context<ImagePreview>& cx) {
    // As with the ink menu, a stroke in progress ends before the menu can take its release. The
    // entries below also act on whole mark lists and must not meet a half-drawn gesture.
    state_->drawing().commit_change();
    pointer_active_ = false;
    auto weak = cx.weak_entity();
    // Wraps a call on the editor as a menu action. The weak handle lets an entry be chosen after
    // the editor has gone without any effect.
    auto run = [weak](auto f) {
        return [weak, f](gui::Window&, gui::App& app) {
            (void)weak.update(app,
                              [&](ImagePreview& p, gui::Context<ImagePreview>& c) { f(p, c); });
        };
    };
    std::vector<popup::MenuEntry> entries;
    entries.push_back(popup::MenuEntry{"Erase whole strokes", "",
                                       run([](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                           p.toggle_whole_stroke_erase(c);
                                       })});
    // Stays enabled when a text box is open and there are no marks, because clear_all drops the
    // box as well.
    entries.push_back(popup::MenuEntry{
        "Clear all", "icons/broom-fill.svg",
        run([](ImagePreview& p, gui::Context<ImagePreview>& c) {
            p.clear_all(c);
        })}.disabled_entry(state_->marks().empty() && !text_box_));
    entries.push_back(popup::MenuEntry{
        "Discard changes", "icons/close-line.svg",
        run([](ImagePreview& p, gui::Context<ImagePreview>& c) { p.discard_changes(c); })});
    auto menu = cx.app().new_entity<components::menu::PopupMenu>(
        [](gui::Context<components::menu::PopupMenu>& c) {
            return components::menu::PopupMenu(c);
        });
    // Checked while the eraser removes whole strokes (the setting of a new drawing), and set
    // apart from the two entries that change the marks.
    const bool whole = state_->drawing().erase_whole_strokes();
    (void)menu.update(cx.app(), [&](components::menu::PopupMenu& m, auto&) {
        // The entries are picked by position, 0 to 2, so their order here must match the order in
        // which they were added above.
        auto check = popup::popup_menu_entry(entries[0]);
        if (auto* item = std::get_if<components::menu::ElementItem>(&check)) {
            // No icon of its own: the check mark stands in the icon column.
            item->icon.reset();
            item->checked = whole;
        }
        m.push(std::move(check));
        m.push(components::menu::Separator{});
        m.push(popup::popup_menu_entry(entries[1]));
        m.push(popup::popup_menu_entry(entries[2]));
    });
    (void)popup_host_->update(
        cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
            h.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at, true},
                   window, hcx);
            // Handed over last, after the rows have been made from them.
            h.set_entries(std::move(entries));
        });
}

void ImagePreview::open_image_context_menu(gui::Point<> at, gui::Window& window,
                                           gui::Context<ImagePreview>& cx) {
    auto weak = cx.weak_entity();
    std::vector<popup::MenuEntry> entries;
    // Goes through copy, so it gives the same result as the button in the picture's corner: the
    // source when nothing is drawn, otherwise the picture with its marks.
    entries.push_back(popup::MenuEntry{
        "Copy", "icons/copy-2-fill.svg", [weak](gui::Window&, gui::App& app) {
            (void)weak.update(app,
                              [](ImagePreview& p, gui::Context<ImagePreview>& c) { p.copy(c); });
        }});
    show_menu(popup_host_, std::move(entries), at, window, cx.app());
    cx.notify();
}

// ---- the view

gui::Point<> menu_anchor(const gui::ClickEvent& click, const gui::Bounds<>& button) {
    // A click made with the keyboard carries no pointer position, so both of its points are the
    // window's origin. The menu then opens at the button's lower left corner: a button at (100,
    // 500) that is 36 px high gives (100, 536).
    const bool keyboard =
        click.down.position == gui::Point<>{} && click.up.position == gui::Point<>{};
    if (!keyboard)
        return click.up.position;
    return {button.origin.x, button.origin.y + button.size.height};
}

gui::AnyElement ImagePreview::render_toolbar(gui::Window& window, gui::Context<ImagePreview>& cx) {
    auto weak = cx.weak_entity();
    // Wraps a click handler around a weak handle, so the buttons do not keep the editor alive, and
    // passes the click on for the handlers that need its position.
    auto on = [weak](auto f) {
        return [weak, f](const gui::ClickEvent& e, gui::Window& w, gui::App& app) {
            (void)weak.update(
                app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) { f(p, e, w, c); });
        };
    };
    // Every item is 36 px square and, while the marks are being rendered, disabled: nothing may
    // change the drawing that is being saved.
    const auto sized = [](gui::Div d) {
        return std::move(d).w(gui::px(36)).h(gui::px(36)).flex_none();
    };
    // A button whose bounds are kept at every frame, for a menu it opens from the keyboard.
    const auto measured = [](gui::AnyElement button, const std::shared_ptr<gui::Bounds<>>& cell) {
        // An empty canvas laid over the button writes the button's bounds into the shared cell at
        // layout. The click handler holds the same cell and so reads the bounds of the frame the
        // user sees, not those from the time the handler was made.
        return gui::div()
            .relative()
            .flex_none()
            .child(std::move(button))
            .child(gui::canvas([cell](gui::Bounds<> b, gui::Window&, gui::App&) { *cell = b; },
                               [](gui::Bounds<>, gui::Window&, gui::App&) {})
                       .absolute_fill());
    };
    // Returns the button unfinished rather than rendered, so that a caller can still add a
    // tooltip.
    auto tool_button = [&](const char* id, const char* icon, AnnotationTool tool) {
        return ui::icon_button(id, icon)
            .selected(tool_ == tool)
            .disabled(busy())
            .style(sized)
            .on_click(on([tool](ImagePreview& p, const gui::ClickEvent&, gui::Window& w,
                                gui::Context<ImagePreview>& c) { p.select_tool(tool, w, c); }));
    };
    // Undo and redo step whole mark lists; neither reaches into the words of an open text box.
    auto history_button = [&](const char* id, const char* icon, const char* tip, bool redo,
                              bool nothing_to_step) {
        // The open text box disables the button for the same reason that undo_or_redo refuses it.
        // The check there is still needed, because the undo and redo keys do not pass through this
        // button.
        return ui::icon_button(id, icon)
            .tooltip(tip)
            .disabled(busy() || text_box_.has_value() || nothing_to_step)
            .style(sized)
            .on_click(on([redo](ImagePreview& p, const gui::ClickEvent&, gui::Window&,
                                gui::Context<ImagePreview>& c) { p.undo_or_redo(redo, c); }))
            .render(window, cx.app());
    };
    // While the editor is busy a spinner takes the place of the check mark. The button around it
    // has a fixed size, so the toolbar does not shift.
    gui::AnyElement done_content =
        busy() ? components::spinner()
                     .style([](gui::Div d) {
                         return std::move(d).w(gui::rems(1)).h(gui::rems(1)).flex_none();
                     })
                     .render(window, cx.app())
               : gui::AnyElement(gui::div().flex_none().child(
                     components::icon_base()
                         .path("icons/check-line.svg")
                         .size(components::ComponentSize::custom_size(gui::abs_px(14)))));
    // Rows wrap by the width there is, and editor_layout works out the same wrapping in advance
    // from nine items of 36 px, the 4 px gap and the 8 px padding. A button added here, or another
    // gap or padding, has to be carried over there, or the picture and the notice are placed for
    // the wrong height.
    return gui::div()
        .id("image-preview-toolbar")
        .flex()
        .flex_row()
        .flex_wrap()
        .items_center()
        .max_w(gui::fraction(1.f))
        .bg(gui::rgb(role::raised_surface))
        .rounded(gui::abs_rems(0.5f))
        .p(gui::rems(0.5f))
        .gap(gui::rems(0.25f))
        .text_color(gui::rgb(role::text))
        .child(tool_button("image-pen", "icons/pencil-fill.svg", AnnotationTool::Pen)
                   .tooltip("Pen")
                   .render(window, cx.app()))
        .child(tool_button("image-rectangle", "icons/square-line.svg", AnnotationTool::Rectangle)
                   .render(window, cx.app()))
        .child(tool_button("image-text", "icons/font-line.svg", AnnotationTool::Text)
                   .render(window, cx.app()))
        .child(tool_button("image-eraser", "icons/eraser-fill.svg", AnnotationTool::Eraser)
                   .tooltip("Eraser")
                   .render(window, cx.app()))
        .child(measured(
            ui::ghost_button("image-color")
                .disabled(busy())
                .style([sized](gui::Div d) {
                    return sized(std::move(d))
                        .flex()
                        .items_center()
                        .justify_center()
                        .p(gui::rems(0.25f))
                        .rounded(gui::abs_rems(0.49f));
                })
                .child(gui::div()
                           .id("image-ink-current")
                           .size(gui::rems(1.75f))
                           .flex_none()
                           .rounded(gui::abs_rems(0.49f))
                           .bg(ink_color(ink_)))
                .on_click(on([bounds = ink_button_](ImagePreview& p, const gui::ClickEvent& e,
                                                    gui::Window& w, gui::Context<ImagePreview>& c) {
                    p.open_ink_menu(menu_anchor(e, *bounds), w, c);
                }))
                .render(window, cx.app()),
            ink_button_))
        .child(history_button("image-undo", "icons/back-2-fill.svg", "Undo", false,
                              state_->drawing().undo_steps().empty()))
        .child(history_button("image-redo", "icons/forward-2-fill.svg", "Redo", true,
                              state_->drawing().redo_steps().empty()))
        .child(measured(ui::icon_button("image-drawing-more", "icons/more-1-line.svg")
                            .disabled(busy())
                            .style(sized)
                            .on_click(on([bounds = more_button_](
                                             ImagePreview& p, const gui::ClickEvent& e,
                                             gui::Window& w, gui::Context<ImagePreview>& c) {
                                p.open_drawing_menu(menu_anchor(e, *bounds), w, c);
                            }))
                            .render(window, cx.app()),
                        more_button_))
        .child(ui::ghost_button("image-drawing-done")
                   .disabled(busy())
                   .tooltip(busy() ? "Saving\u2026" : "Done")
                   .style([sized](gui::Div d) {
                       return sized(std::move(d)).flex().items_center().justify_center();
                   })
                   .child(std::move(done_content))
                   .on_click(on([](ImagePreview& p, const gui::ClickEvent&, gui::Window&,
                                   gui::Context<ImagePreview>& c) { p.finish(true, c); }))
                   .render(window, cx.app()));
}

gui::AnyElement ImagePreview::render_surface(gui::Window& window, gui::Context<ImagePreview>& cx) {
    const auto* decoded = std::get_if<std::shared_ptr<const gui::ImageData>>(&image_);
    // Computed from the same three inputs as in render, so the surface and the column around it
    // agree on the size.
    const EditorLayout layout =
        editor_layout(window.viewport_size(), window.rem_size(), editable());
    const gui::Size<> shown = displayed_size(decoded, layout.room);
    // The message and the spinner below fill the whole room, since displayed_size returns the room
    // itself as long as no picture is decoded.
    if (const auto* failed = std::get_if<Failed>(&image_))
        return gui::div()
            .id("image-preview-error")
            .w(gui::px(shown.width))
            .h(gui::px(shown.height))
            .flex()
            .items_center()
            .justify_center()
            .text_center()
            .text_color(gui::rgb(role::text))
            .child(gui::text(failed->message));
    if (!decoded || !*decoded)
        return gui::div()
            .id("image-preview-loading")
            .w(gui::px(shown.width))
            .h(gui::px(shown.height))
            .flex()
            .items_center()
            .justify_center()
            .child(components::spinner().render(window, cx.app()));
    const gui::ImageData& picture = **decoded;
    const float shown_w = shown.width, shown_h = shown.height;

    auto weak = cx.weak_entity();
    // The label being edited is left out of the marks, because the text box draws it instead. A
    // new label has no index and hides nothing.
    const std::optional<size_t> hidden = text_box_ ? text_box_->index : std::nullopt;
    const bool rectangle_drag =
        state_->drawing().gesture() && state_->drawing().gesture()->tool == GestureTool::Rectangle;
    // The marks are read when the surface paints, not copied into it: nothing but the drawing
    // holds a stroke being drawn, so the pen grows it in place and its kept paths stay its own.
    auto surface = gui::canvas(
        [cell = image_bounds_](gui::Bounds<> bounds, gui::Window&, gui::App&) { *cell = bounds; },
        [annotation = std::weak_ptr<AnnotationState>(state_), paths = mark_paths_, hidden,
         rectangle_drag, width = float(picture.width), ring = eraser_hover_, weak,
         app = &cx.app()](gui::Bounds<> bounds, gui::Window& w, gui::App&) {
            std::optional<std::string> failure;
            // The state is held weakly, so a paint that comes after the state has gone draws no
            // marks.
            if (auto state = annotation.lock()) {
                // A stroke is wider than the points it runs through and could spill over the edge;
                // the mask cuts it off at the picture.
                w.push_content_mask(bounds);
                // Whole pieces of long strokes are painted from pixels of their own: a frame of
                // the pen strokes only the piece under the pointer.
                failure = paths->paint(
                    state->marks(),
                    {hidden, rectangle_drag, bounds, width, w.native().scale_factor()}, w.scene());
                w.pop_content_mask();
            }
            if (failure) {
                const std::string notice = "Cannot display drawing: " + *failure;
                // Set one step later, because a paint is no place to change the editor it is
                // painting.
                app->defer([weak, notice](gui::App& a) {
                    (void)weak.update(a, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                        // Compared first, because each notify leads to another paint: a drawing
                        // that keeps failing would otherwise ask for frames without end.
                        if (p.status_ != notice) {
                            p.status_ = notice;
                            c.notify();
                        }
                    });
                });
            }
            if (ring && ring->x >= bounds.origin.x && ring->y >= bounds.origin.y &&
                ring->x <= bounds.origin.x + bounds.size.width &&
                ring->y <= bounds.origin.y + bounds.size.height) {
                // A dark circle with a white one just inside it, so that the ring can be seen on
                // light and on dark pictures.
                if (auto outer = circle_path(*ring, 11))
                    w.scene().paint_path({*outer, gui::PathStroke{gui::hsla(0, 0, 0.133f, 1), 1}});
                if (auto inner = circle_path(*ring, 10))
                    w.scene().paint_path({*inner, gui::PathStroke{gui::rgb(role::white), 1}});
            }
        });

    auto area =
        gui::div()
            .id("image-preview-image")
            .relative()
            .flex_none()
            .w(gui::px(shown_w))
            .h(gui::px(shown_h))
            .when(editable(),
                  [&](gui::Div d) { return std::move(d).cursor(canvas_cursor(busy(), tool_)); })
            .on_mouse_down(gui::MouseButton::Left,
                           [weak](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                               // Kept from the views behind, above all from the backdrop, where a
                               // press finishes the editor.
                               w.stop_propagation();
                               (void)weak.update(
                                   app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       p.press(e.position, w, c);
                                   });
                           })
            .on_mouse_down(gui::MouseButton::Right,
                           [weak](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                               (void)weak.update(
                                   app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       if (!p.editable())
                                           return;
                                       // Stopped once the editor is known to be editable; in a
                                       // view-only editor the press is left to travel on.
                                       w.stop_propagation();
                                       p.open_image_context_menu(e.position, w, c);
                                   });
                           })
            .on_hover([weak](bool hovered, gui::Window&, gui::App& app) {
                // Entering needs nothing, since the next move sets the point. Leaving must clear
                // it, or the ring would stay where the pointer left the picture.
                if (hovered)
                    return;
                (void)weak.update(app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                    if (p.eraser_hover_) {
                        p.eraser_hover_.reset();
                        c.notify();
                    }
                });
            })
            .child(gui::img(*decoded).size(gui::fraction(1.f)).rounded(gui::abs_rems(0.5f)))
            .child(std::move(surface).absolute_fill());
    if (text_box_) {
        // Window pixels per picture pixel, the inverse of the scale that view_to_image returns.
        // lay_out_text_box and render_text_box take this one.
        const float s = shown_w / picture.width;
        // While the box is dragged, drag_text_box sets its size and origin; measuring the words
        // again would overwrite the scaled size at each frame.
        if (!text_box_->drag)
            lay_out_text_box(window, s, float(picture.width), float(picture.height));
        area = std::move(area).child(render_text_box(s, shown_h, cx));
    }
    // The copy button sits in the picture's corner, whether or not the picture is editable.
    area = std::move(area).child(
        gui::div()
            .absolute()
            .right(gui::rems(0.5f))
            .bottom(gui::rems(0.5f))
            .child(ui::icon_button("image-preview-copy",
                                   copied() ? "icons/check-line.svg" : "icons/copy-2-line.svg")
                       .disabled(busy())
                       .style(floating_button_box)
                       .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                           w.stop_propagation();
                           (void)weak.update(app, [](ImagePreview& p,
                                                     gui::Context<ImagePreview>& c) { p.copy(c); });
                       })
                       .render(window, cx.app())));
    // The words typed so far belong to the attachment at every frame, whatever the box did.
    if (text_box_)
        publish_draft(cx.app());
    return area;
}

// Fits the open box to its words: it measures the line at the size it has on screen, converts the
// result to picture pixels, shrinks it where the picture is too small and pushes it inside the
// edges. The result is written into the box, so the draft published after it already holds the
// fitted values.
void ImagePreview::lay_out_text_box(gui::Window& window, float s, float w, float h) {
    TextBox& box = *text_box_;
    const float fs = box.font_size;
    // Both are divisors below. The negated comparison also turns away NaN, which a test for <= 0
    // would let through.
    if (!(s > 0) || !(fs > 0))
        return;
    const std::string text = box.input->read(window.app()).text_string();
    gui::TextRun run;
    run.len = text.size();
    run.font = gui::font("Geist");
    run.color = ink_color(box.color);
    // Proportions used for an empty text or a line that cannot be shaped, so the caret still gets
    // a sensible place.
    float width = 0, ascent = 0.8f * s * fs, descent = 0.2f * s * fs;
    if (!text.empty()) {
        if (auto line = window.text_system().shape_line(text, s * fs, std::span(&run, 1))) {
            width = line->width;
            ascent = line->ascent;
            descent = line->descent;
        }
    }
    box.baseline = (ascent - descent) / (2 * s * fs) + 0.625f;
    const float m = 8 / s;
    // The words get one and a half font sizes of space beyond their width, and an empty box is
    // three font sizes wide. With fs 20, s 0.5 and a line of 100 px the box is 30 + 200 = 230 wide
    // and 28 high, in picture pixels.
    const float bw = std::max(1.5f * fs + width / s, 3 * fs), bh = 1.4f * fs;
    // A box that would not fit shrinks with its text rather than overhang the picture.
    const float q = std::min({std::max(w - 2 * m, 1.f) / bw, std::max(h - 2 * m, 1.f) / bh, 1.f});
    // The smaller font size is stored and not just used for this frame, so the next layout starts
    // from it and the placed label has the size that was shown.
    box.font_size = fs * q;
    box.size = {bw * q, bh * q};
    // The same bounds as for a dragged box: the gap on both sides, and the lower bound wherever
    // the box leaves no room to move.
    const float lo_x = std::min(m, w / 2), lo_y = std::min(m, h / 2);
    box.origin = {std::clamp(box.origin.x, lo_x, std::max(w - m - box.size.x, lo_x)),
                  std::clamp(box.origin.y, lo_y, std::max(h - m - box.size.y, lo_y))};
}

namespace {

gui::AnyElement render_text_box_corner(int corner, float box_w, float box_h,
                                       gui::WeakEntity<ImagePreview> weak) {
    // The corner number is split as in text_corner_press. The target is 16 px wide and centred on
    // the corner, hence the shift by 8, while the square that shows inside it measures 8, so it is
    // easier to catch than it looks.
    const bool left = corner == 0 || corner == 2, top = corner == 0 || corner == 1;
    return gui::div()
        .id(gui::ElementId("image-text-corner", int64_t(corner)))
        .absolute()
        .left(gui::px(left ? -8 : box_w - 8))
        .top(gui::px(top ? -8 : box_h - 8))
        .w(gui::px(16))
        .h(gui::px(16))
        .flex()
        .items_center()
        .justify_center()
        .on_mouse_down(gui::MouseButton::Left,
                       [weak, corner](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                           w.stop_propagation();
                           (void)weak.update(app,
                                             [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                                 p.text_corner_press(corner, e.position, w, c);
                                             });
                       })
        .child(gui::div()
                   .w(gui::px(8))
                   .h(gui::px(8))
                   .flex_none()
                   .bg(gui::rgb(role::white))
                   .border(1)
                   .border_color(gui::hsla(0, 0, 0.133f, 1)));
}

}  // namespace

gui::AnyElement ImagePreview::render_text_box(float s, float shown_h,
                                              gui::Context<ImagePreview>& cx) {
    const TextBox& box = *text_box_;
    auto weak = cx.weak_entity();
    const float fs = box.font_size;
    // The box is kept in picture pixels and scaled here, so it stays over the same part of the
    // picture when the window changes size.
    const float box_w = box.size.x * s, box_h = box.size.y * s;
    // Measured from the picture's top, and it decides where the move handle goes: 28 px of handle
    // and a gap of 4 need 32. With y = 10, box_h = 40 and shown_h = 300 the handle does not fit
    // above and sits at min(44, 258) = 44, that is 4 px under the box.
    const float y = box.origin.y * s;
    const bool moving = box.drag && box.drag->kind == TextDrag::Kind::Move;
    // Above the box when there is room, else just below it, never off the picture.
    const float handle_top =
        y >= 32 ? -32.f : std::max(std::min(box_h + 4, shown_h - y - 32), 4 - y);
    // The glyphs as the label will draw them: its face, size and ink.
    gui::TextStyleRefinement typed;
    typed.font_family = "Geist";
    typed.font_size = gui::abs_px(s * fs);
    typed.line_height = gui::px(1.25f * s * fs);
    typed.color = ink_color(box.color);
    // A press inside the box stops here. If it reached the picture, press would take it as a click
    // beside the words and commit them.
    auto root =
        gui::div()
            .id("image-text-editor")
            .absolute()
            .left(gui::px(box.origin.x * s))
            .top(gui::px(y))
            .w(gui::px(box_w))
            .h(gui::px(box_h))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .child(gui::div()
                       .absolute()
                       .inset(gui::px(0))
                       .border(1)
                       .border_color(gui::rgba(role::text_box_border)))
            .child(gui::div()
                       .absolute()
                       .left(gui::px(0))
                       .top(gui::px(s * fs * (1 - box.baseline)))
                       .w_full()
                       .h(gui::px(1.25f * s * fs))
                       .child(components::Input(*box.input)
                                  .appearance(false)
                                  .bordered(false)
                                  .focus_bordered(false)
                                  .disabled(busy())
                                  .text_style(typed)
                                  .style([s, fs, typed](gui::Style& st) {
                                      // Padding is removed and the height set to one line, so that
                                      // the glyphs stand exactly where the baseline worked out in
                                      // lay_out_text_box expects them.
                                      st.text = typed;
                                      st.layout.padding = {};
                                      st.layout.size.height = gui::length(gui::px(1.25f * s * fs));
                                  })))
            .child(gui::div()
                       .id("image-text-move")
                       .absolute()
                       .left(gui::px(box_w / 2 - 14))
                       .top(gui::px(handle_top))
                       .w(gui::px(28))
                       .h(gui::px(28))
                       .flex()
                       .items_center()
                       .justify_center()
                       .cursor(moving ? gui::CursorStyle::ClosedHand : gui::CursorStyle::OpenHand)
                       .on_mouse_down(
                           gui::MouseButton::Left,
                           [weak](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                               w.stop_propagation();
                               (void)weak.update(
                                   app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       p.text_move_press(e.position, w, c);
                                   });
                           })
                       .child(components::icon_base()
                                  .path("icons/move-fill.svg")
                                  .color(gui::rgb(role::text).opacity(moving ? 1.f : 0.6f))));
    // Added last, so the corner squares lie over the border and the input.
    for (int corner = 0; corner < 4; ++corner)
        root = std::move(root).child(render_text_box_corner(corner, box_w, box_h, weak));
    return root;
}

// Stacks the editor over the whole window: the backdrop with the picture in its middle, then the
// toolbar, the notice, the close button and at the end the popup host, so that menus lie on top.
// Moves and releases are handled at the root, which lets a stroke or a box drag go on and end
// outside the picture.
gui::AnyElement ImagePreview::render(gui::Window& window, gui::Context<ImagePreview>& cx) {
    auto weak = cx.weak_entity();
    auto act = [weak](auto f) {
        return [weak, f](const auto&, gui::Window& w, gui::App& app) {
            (void)weak.update(app,
                              [&](ImagePreview& p, gui::Context<ImagePreview>& c) { f(p, w, c); });
        };
    };
    // The keys go through select_tool like the buttons, so the same refusals hold while a job runs
    // or a menu is open.
    auto tool_action = [&](AnnotationTool tool) {
        return act([tool](ImagePreview& p, gui::Window& w, gui::Context<ImagePreview>& c) {
            p.select_tool(tool, w, c);
        });
    };
    const gui::Size<> viewport = window.viewport_size();
    const float rem = window.rem_size();
    // Gives the picture's room and also the toolbar's height, from which the place of the notice
    // follows.
    const EditorLayout layout = editor_layout(viewport, rem, editable());
    const gui::Size<> shown =
        displayed_size(std::get_if<std::shared_ptr<const gui::ImageData>>(&image_), layout.room);
    // Presses inside the picture's column (the picture, the text box, the copy button) never
    // reach the backdrop, which finishes the editor.
    auto column =
        gui::div()
            .id("image-preview-panel")
            .flex()
            .flex_col()
            .w(gui::px(shown.width))
            .max_h(gui::px(std::min(viewport.height, shown.height)))
            .min_h(gui::px(0))
            .max_w(gui::fraction(1.f))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .child(render_surface(window, cx));
    auto backdrop =
        gui::div()
            .id("image-preview-backdrop")
            .absolute()
            .inset(gui::px(0))
            .bg(editor_backdrop())
            // A press on the dim area around the picture closes the editor, keeping the edits.
            .on_mouse_down(gui::MouseButton::Left,
                           [weak](const gui::MouseDownEvent&, gui::Window& w, gui::App& app) {
                               w.stop_propagation();
                               (void)weak.update(
                                   app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       p.finish(true, c);
                                   });
                           })
            .child(gui::div()
                       .absolute()
                       .left(gui::px(0))
                       .top(gui::px(0))
                       .w(gui::px(viewport.width))
                       .h(gui::px(viewport.height))
                       .flex()
                       .items_center()
                       .justify_center()
                       .p_x(gui::rems(1.5f))
                       .child(std::move(column)));
    // The toolbar floats under the picture, centred; the message line under the toolbar.
    const float toolbar_top = (viewport.height + shown.height) / 2 + 0.75f * rem;
    // The key context changes while a text box is open, so that keys can be bound differently for
    // typing than for choosing tools. For the toolbar's place, a viewport of 800 px, a picture of
    // 500 px and rem 16 give 650 + 12 = 662.
    auto root =
        gui::div()
            .id("image-preview")
            .key_context(text_box_ ? "ImageText" : "ImagePreview")
            .track_focus(focus_)
            .relative()
            .w(gui::px(viewport.width))
            .h(gui::px(viewport.height))
            .font_family("Geist")
            .text_size(gui::abs_rems(0.8125f))
            .block_mouse()
            .on_action<::image_preview::PenTool>(tool_action(AnnotationTool::Pen))
            .on_action<::image_preview::RectangleTool>(tool_action(AnnotationTool::Rectangle))
            .on_action<::image_preview::EraserTool>(tool_action(AnnotationTool::Eraser))
            .on_action<::image_preview::TextTool>(tool_action(AnnotationTool::Text))
            // Enter goes no further than the editor: the views behind it never see it.
            .on_action<input::Enter>([](const auto&, gui::Window&, gui::App&) {})
            .on_action<input::Undo>([weak](const auto&, gui::Window& w, gui::App& app) {
                w.stop_propagation();
                (void)weak.update(app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                    p.undo_or_redo(false, c);
                });
            })
            .on_action<input::Redo>([weak](const auto&, gui::Window& w, gui::App& app) {
                w.stop_propagation();
                (void)weak.update(app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                    p.undo_or_redo(true, c);
                });
            })
            .on_action<input::Escape>([weak](const auto&, gui::Window& w, gui::App& app) {
                w.stop_propagation();
                (void)weak.update(
                    app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) { p.escape(w, c); });
            })
            .on_mouse_move([weak](const gui::MouseMoveEvent& e, gui::Window& w, gui::App& app) {
                // Another button held down counts as not held, and move then ends an open gesture
                // rather than extending it.
                const bool held =
                    e.has_pressed_button && e.pressed_button == gui::MouseButton::Left;
                (void)weak.update(app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                    p.move(e.position, held, w, c);
                });
            })
            .on_mouse_up(gui::MouseButton::Left,
                         [weak](const gui::MouseUpEvent& e, gui::Window& w, gui::App& app) {
                             (void)weak.update(app,
                                               [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                                   p.release(e.position, w, c);
                                               });
                         })
            .child(std::move(backdrop));
    // Placed from the top and not in a flow with the picture, so the toolbar does not push the
    // picture out of the centre.
    if (editable())
        root = std::move(root).child(gui::div()
                                         .id("image-preview-toolbar-row")
                                         .absolute()
                                         .top(gui::px(toolbar_top))
                                         .left(gui::px(0))
                                         .w_full()
                                         .flex()
                                         .justify_center()
                                         .p_x(gui::rems(1))
                                         .child(render_toolbar(window, cx)));
    // The toolbar's height comes from editor_layout, so the message clears the toolbar however
    // many rows it has wrapped into.
    if (status_)
        root = std::move(root).child(
            gui::div()
                .id("image-preview-notice")
                .absolute()
                .top(gui::px(toolbar_top + layout.toolbar_height + 0.5f * rem))
                .left(gui::px(0))
                .w_full()
                .text_center()
                .text_color(gui::rgb(role::text))
                .child(gui::text(*status_)));
    // The close button finishes the editor and so keeps the edits; leaving without them is what
    // the Discard changes entry is for.
    return std::move(root)
        .child(
            gui::div()
                .absolute()
                .top(gui::rems(1))
                .right(gui::rems(1))
                .child(ui::icon_button("image-preview-close", "icons/close-line.svg")
                           .disabled(busy())
                           .style(floating_button_box)
                           .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                               w.stop_propagation();
                               (void)weak.update(
                                   app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       p.finish(true, c);
                                   });
                           })
                           .render(window, cx.app())))
        .child(gui::view(*popup_host_));
}

// ---- the overlay

gui::Entity<ImagePreview> open_annotation_editor(gui::Window& window, gui::App& app,
                                                 std::shared_ptr<AnnotationState> state,
                                                 std::optional<OnAnnotationChange> on_change) {
    // The editor is built first, then listened to, then entered in the table, and gets the focus
    // at the end. Its key actions need that focus, and the refresh is what brings the first frame
    // with the overlay.
    auto editor = app.new_entity<ImagePreview>([&](gui::Context<ImagePreview>& cx) {
        return ImagePreview(std::move(state), std::move(on_change), window, cx);
    });
    const uint64_t window_id = window.id();
    auto entry = std::make_shared<OverlayEntry>();
    entry->editor = editor;
    entry->dismissed = app.subscribe<gui::DismissEvent>(
        editor,
        [window_id](const gui::Entity<ImagePreview>& from, const gui::DismissEvent&, gui::App& a) {
            auto& overlays = a.default_global<EditorOverlays>();
            auto it = overlays.windows.find(window_id);
            // The entry must still belong to the editor that sent the event. When another editor
            // has been opened in the same window since, a late dismissal of the old one must not
            // close the new one.
            if (it == overlays.windows.end() || !(it->second->editor == from))
                return;
            // Let go after this event: the subscription delivering it lives in the entry.
            auto keep = it->second;
            overlays.windows.erase(it);
            a.defer([keep](gui::App&) {});
            // The window is drawn once more without the overlay; if it has closed in the meantime
            // there is nothing to refresh.
            if (gui::Window* w = window_by_id(a, window_id))
                w->refresh();
        });
    // Takes the place of an entry the window may already have, so opening a second editor drops
    // the table's hold on the first along with its subscription.
    app.default_global<EditorOverlays>().windows[window_id] = entry;
    window.focus(app.read(editor).focus_handle());
    window.refresh();
    return editor;
}

std::optional<gui::Entity<ImagePreview>> annotation_editor(const gui::Window& window,
                                                           const gui::App& app) {
    // Looked up without creating it: the app is const here, and before the first editor is opened
    // there is no table at all.
    const auto* overlays = app.try_global<EditorOverlays>();
    if (!overlays)
        return std::nullopt;
    auto it = overlays->windows.find(window.id());
    if (it == overlays->windows.end())
        return std::nullopt;
    return it->second->editor;
}

// The table stays once it has been made, so its presence alone says nothing; it has to hold an
// entry.
bool any_annotation_editor_open(const gui::App& app) {
    const auto* overlays = app.try_global<EditorOverlays>();
    return overlays && !overlays->windows.empty();
}

gui::AnyElement render_annotation_editor_overlay(gui::Window& window, gui::App& app) {
    auto* overlays = const_cast<EditorOverlays*>(app.try_global<EditorOverlays>());
    if (!overlays)
        return gui::div();
    auto it = overlays->windows.find(window.id());
    if (it == overlays->windows.end() || it->second->drawn)
        return gui::div();
    // Drawn once a frame, by whichever view of the window asks first.
    it->second->drawn = true;
    // The mark is taken off again for the next frame. The callback holds the entry weakly, so an
    // editor dismissed in between is not kept alive just to be reset.
    window.on_next_frame(
        [entry = std::weak_ptr<OverlayEntry>(it->second)](gui::Window&, gui::App&) {
            if (auto e = entry.lock())
                e->drawn = false;
        });
    // Anchored at the window's origin with no margin, so the editor covers the whole window
    // wherever the view that asked for it happens to lie.
    return gui::anchored()
        .position({0, 0})
        .margin(0)
        .priority(gui::kAnchoredPriority)
        .child(gui::view(it->second->editor));
}

}  // namespace zephrin::image_preview
