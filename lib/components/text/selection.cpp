/*
 * Lets the pointer select text across many separately laid out pieces and copies the result. The
 * selection is two points, `anchor` and `head`, each a byte range inside a member named by its
 * key; everything else, from painting ranges to copied text, is derived from them through
 * `bounds`. `SelectionLayer` empties the segments before each prepaint of its content, and its
 * mouse listener turns positions into points with `point_at`, which looks those segments up.
 * During a drag, each paint resolves the last pointer position again, since the content may have
 * scrolled beneath it.
 */
#include "components/text/selection.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/input/rope.h"
#include "components/text/parse.h"
#include "components/text/utf8.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/list.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/platform/input_handler.h"
#include "gui/window/window.h"

namespace zephrin::components::text {

// Parses on the first call and keeps the result; later calls do not look at `source` again. If
// parsing gives no document, an empty text is stored, so the attempt is not repeated. The returned
// reference points into `plain_text`.
const std::string& SelectionMember::text(const SyntaxTheme& syntax) {
    if (!plain_text) {
        ParseCache cache;
        auto result = parse_content(cache, source, TextViewStyle{}, syntax);
        if (auto* doc = std::get_if<0>(&result)) {
            plain_text = (*doc)->plain_text;
        } else {
            plain_text = std::make_shared<const PlainText>();
        }
    }
    return (*plain_text)->str();
}

// Start and end are chosen separately because a point can span a whole word. With an anchor of
// 6..11 and a head dragged back to 2..2 in the same member, the result is 2..11, so the word first
// clicked stays selected.
std::optional<SelectionBounds> TextSelection::bounds() const {
    if (!anchor || !head)
        return std::nullopt;
    auto by_start = [](const SelectionPoint& p) { return std::pair(p.key, p.start); };
    auto by_end = [](const SelectionPoint& p) { return std::pair(p.key, p.end); };
    const SelectionPoint& first = by_start(*anchor) <= by_start(*head) ? *anchor : *head;
    const SelectionPoint& last = by_end(*anchor) >= by_end(*head) ? *anchor : *head;
    return SelectionBounds{first.key, first.start, last.key, last.end};
}

// A plain click sets both points to the same empty range, which counts as empty. Points in two
// different members count as a selection even when there is no text between them.
bool TextSelection::is_empty() const {
    auto b = bounds();
    return !b || (b->start_key == b->end_key && b->start == b->end);
}

void TextSelection::clear() {
    anchor.reset();
    head.reset();
    dragging = false;
}

// Goes through the members in key order: the first is cut at the start offset, the last at the end
// offset, and those between are taken whole. It is not const because a member's text may have to
// be parsed here.
std::optional<std::string> TextSelection::selected_text(const SyntaxTheme& syntax) {
    if (is_empty())
        return std::nullopt;
    SelectionBounds b = *bounds();
    std::string out;
    bool first_part = true;
    for (auto it = members.lower_bound(b.start_key); it != members.end() && it->first <= b.end_key;
         ++it) {
        const std::string& text = it->second.text(syntax);
        // The offsets may come from a longer text than the member has now, so they are clamped,
        // then moved back to a character start.
        size_t from = it->first == b.start_key ? std::min(b.start, text.size()) : 0;
        size_t to = it->first == b.end_key ? std::min(b.end, text.size()) : text.size();
        from = floor_char_boundary(text, from);
        to = floor_char_boundary(text, to);
        if (from >= to)
            continue;
        std::string_view part(text.data() + from, to - from);
        // Trailing newlines are dropped because the parts are joined by a blank line: "one\n" and
        // "two" become "one\n\ntwo".
        while (!part.empty() && part.back() == '\n')
            part.remove_suffix(1);
        if (!first_part)
            out += "\n\n";
        out += part;
        first_part = false;
    }
    return out;
}

// Clips the selection to one member of the given length. For a selection from offset 4 in key 1 to
// offset 2 in key 3, a member with key 2 and length 10 gives 0..10. A range that comes out empty
// is reported as none.
std::optional<std::pair<size_t, size_t>> TextSelection::member_range(uint64_t key,
                                                                     size_t member_len) const {
    auto b = bounds();
    if (!b || key < b->start_key || key > b->end_key)
        return std::nullopt;
    size_t start = key == b->start_key ? std::min(b->start, member_len) : 0;
    size_t end = key == b->end_key ? std::min(b->end, member_len) : member_len;
    if (start >= end)
        return std::nullopt;
    return std::pair(start, end);
}

// One click gives an empty range at the index, four or more give the whole text, and the counts
// between are left to `selection_range_at`. Both ends are clamped to the text's size.
std::pair<size_t, size_t> click_range(const std::string& text, size_t index, uint32_t click_count) {
    index = std::min(index, text.size());
    if (click_count <= 1)
        return {index, index};
    if (click_count >= 4)
        return {0, text.size()};
    components::ByteRange r =
        components::selection_range_at(Rope(text), index, static_cast<int>(click_count));
    return {std::min(r.start, text.size()), std::min(r.end, text.size())};
}

// A press has to hit a segment's box, while a drag takes the nearest segment, so the selection
// keeps following the pointer through gaps and margins. The click count comes from the last press,
// so a drag after a double click goes on in the same units.
std::optional<SelectionPoint> TextSelection::point_at(gui::Point<> p, bool press) const {
    const SelectionSegment* found = nullptr;
    if (press) {
        for (const SelectionSegment& s : segments) {
            if (!s.text || s.text->empty())
                continue;
            const gui::Bounds<>& b = s.placed->bounds();
            // Edges are inclusive, so on a shared edge the segment registered first wins.
            if (p.x >= b.left() && p.x <= b.right() && p.y >= b.top() && p.y <= b.bottom()) {
                found = &s;
                break;
            }
        }
    } else {
        auto distance = [](float v, float lo, float hi) {
            return v < lo ? lo - v : v > hi ? v - hi : 0.f;
        };
        // Pairs compare their vertical part first; the horizontal distance only breaks ties. At y
        // = 50, a segment over 55..80 (distance 5) beats one over 0..40 (distance 10), however far
        // to the side it is.
        std::pair<float, float> best{INFINITY, INFINITY};
        for (const SelectionSegment& s : segments) {
            if (!s.text || s.text->empty())
                continue;
            const gui::Bounds<>& b = s.placed->bounds();
            std::pair<float, float> d{distance(p.y, b.top(), b.bottom()),
                                      distance(p.x, b.left(), b.right())};
            if (d < best) {
                best = d;
                found = &s;
            }
        }
    }
    if (!found)
        return std::nullopt;
    ZCHECK(found->placed != nullptr, "a selection segment registered without its layout");
    size_t index = std::min(found->placed->index_at(p, click_count), found->text->size());
    // Four clicks take the whole member, not just the segment under the pointer. This function is
    // const and cannot parse, so a member whose plain text has not been made yet gives no point.
    if (click_count >= 4) {
        auto it = members.find(found->key);
        if (it == members.end() || !it->second.plain_text || !*it->second.plain_text)
            return std::nullopt;
        return SelectionPoint{0, (*it->second.plain_text)->size(), found->key};
    }
    // The click range is relative to the segment: for a segment starting at 20, a range of 3..7
    // becomes 23..27 in the member.
    auto [a, b] = click_range(*found->text, index, click_count);
    return SelectionPoint{found->start + a, found->start + b, found->key};
}

// Returns how far to scroll in one step, negative for upwards. It grows with the depth into a 24
// px zone at each edge and stops growing at 24. For an area from 100 to 500, y = 110 gives -14, y
// = 490 gives 14, y = 60 gives -24, and anything from 124 to 476 gives 0.
float autoscroll_step(float y, float top, float bottom) {
    constexpr float kZone = 24;
    if (y < top + kZone)
        return -std::min(top + kZone - y, kZone);
    if (y > bottom - kZone)
        return std::min(y - (bottom - kZone), kZone);
    return 0;
}

namespace {

using gui::Bounds;
using gui::Point;

// The part of the area that takes presses: the painted bounds above the bottom inset.
Bounds<> press_area(Bounds<> bounds, float inset) {
    // An inset larger than the area leaves a height of zero instead of a negative one.
    bounds.size.height = std::max(0.f, bounds.size.height - inset);
    return bounds;
}

// Lays out and paints the list, and drives the selection from the pointer.
class SelectionLayer final : public gui::Element {
public:
    SelectionLayer(gui::Entity<TextSelection> selection, gui::AnyElement content,
                   std::optional<Bounds<>> overlay, std::optional<gui::ListState> list, float inset)
        : selection_(std::move(selection)),
          content_(std::move(content)),
          overlay_(overlay),
          list_(std::move(list)),
          inset_(inset) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override {
        return content_.request_layout(window, app);
    }

    void prepaint(Bounds<> bounds, gui::Window& window, gui::App& app) override {
        hitbox_ = window.insert_hitbox(bounds);
        // Cleared before the content is prepared, so that `point_at` does not find boxes from the
        // last frame's layout.
        app.update(selection_, [](TextSelection& s, auto&) { s.segments.clear(); });
        content_.prepaint(bounds, window, app);
    }

    // The drag is brought up to date before the content paints, so this frame already sees the
    // moved head.
    void paint(Bounds<> bounds, gui::Window& window, gui::App& app) override {
        Bounds<> area = press_area(bounds, inset_);
        app.update(selection_, [&](TextSelection& s, gui::Context<TextSelection>& cx) {
            if (!s.focus_handle || !window.is_focused(*s.focus_handle)) {
                s.dragging = false;
            } else if (s.dragging) {
                // While the list scrolls under a resting pointer no move event arrives, so the
                // head is worked out again from the stored position.
                std::optional<SelectionPoint> p = s.point_at(s.pointer, false);
                if (p && s.head != p) {
                    s.head = p;
                    cx.notify();
                } else if (!p && s.head) {
                    // No segment could be matched to the pointer; the head stays where it was.
                    cx.notify();
                }
            }
        });
        content_.paint(bounds, window, app);
        // The listener gets copies and calls a static function, so it does not depend on this
        // element still existing when an event arrives.
        window.on_mouse_event(
            [sel = selection_, area, overlay = overlay_, hitbox = hitbox_](
                const gui::PlatformInput& in, gui::DispatchPhase phase, gui::Window& w,
                gui::App& a) { handle(sel, area, overlay, hitbox, in, phase, w, a); });
        autoscroll(area, window, app);
    }

    std::string debug_name() const override { return "text selection area"; }

private:
    // Turns mouse events into changes of the selection. A press is handled in the bubble phase
    // when it starts a selection and in the capture phase when it only clears one; moves and
    // releases are taken in the capture phase, before the content beneath can handle them.
    static void handle(const gui::Entity<TextSelection>& sel, Bounds<> area,
                       std::optional<Bounds<>> overlay, gui::HitboxId hitbox,
                       const gui::PlatformInput& in, gui::DispatchPhase phase, gui::Window& w,
                       gui::App& a) {
        const TextSelection& now = sel.read(a);
        if (const auto* down = std::get_if<gui::MouseDownEvent>(&in)) {
            if (down->button != gui::MouseButton::Left)
                return;
            // The overlay's bounds count as inside, so pressing a control there does not clear the
            // selection.
            bool inside =
                area.contains(down->position) || (overlay && overlay->contains(down->position));
            if (!inside) {
                if (phase == gui::DispatchPhase::Capture && now.anchor)
                    a.update(sel, [](TextSelection& s, gui::Context<TextSelection>& cx) {
                        s.clear();
                        cx.notify();
                    });
                return;
            }
            // Not hovered means that something else lies on top at this position, and the press
            // belongs to that.
            if (phase != gui::DispatchPhase::Bubble || !w.is_hovered(hitbox))
                return;
            bool focus = false;
            a.update(sel, [&](TextSelection& s, gui::Context<TextSelection>& cx) {
                // Stored before `point_at` is called, because that reads it to choose between
                // character, larger unit and whole member.
                s.click_count = static_cast<uint32_t>(std::max(down->click_count, 1));
                std::optional<SelectionPoint> p = s.point_at(down->position, true);
                if (!p) {
                    s.clear();
                } else {
                    // With shift held and an anchor present, only the head moves, which extends
                    // the selection to the pressed point.
                    if (!(down->modifiers.shift && s.anchor))
                        s.anchor = p;
                    s.head = p;
                    s.pointer = down->position;
                    s.dragging = true;
                    // Autoscroll waits for a real movement, so a simple press near an edge does
                    // not scroll the list.
                    s.moved = false;
                    focus = true;
                }
                cx.notify();
            });
            if (focus) {
                // Focus is needed for the drag to go on: the next paint ends it if the selection's
                // handle is not focused.
                if (const auto& handle = sel.read(a).focus_handle)
                    w.focus(*handle);
                w.prevent_default();
            }
            return;
        }
        if (!now.dragging)
            return;
        if (const auto* move = std::get_if<gui::MouseMoveEvent>(&in)) {
            if (phase != gui::DispatchPhase::Capture)
                return;
            a.update(sel, [&](TextSelection& s, gui::Context<TextSelection>& cx) {
                // Inside the area, a pointer over something that covers the layer ends the drag.
                // Outside the area hovering is not asked for, so a drag can leave it and continue.
                if (area.contains(move->position) && !w.is_hovered(hitbox)) {
                    s.dragging = false;
                } else if (!move->has_pressed_button ||
                           move->pressed_button != gui::MouseButton::Left) {
                    // The left button is no longer held, so the release happened without being
                    // handled here.
                    s.dragging = false;
                } else {
                    // Some move events repeat the old position; those do not count as movement.
                    if (!(move->position == s.pointer))
                        s.moved = true;
                    s.pointer = move->position;
                    if (auto p = s.point_at(move->position, false))
                        s.head = p;
                }
                cx.notify();
            });
        } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&in)) {
            if (phase != gui::DispatchPhase::Capture || up->button != gui::MouseButton::Left)
                return;
            a.update(sel, [&](TextSelection& s, gui::Context<TextSelection>& cx) {
                // A release over a covering element leaves the head alone, but the drag ends in
                // either case.
                if (!(area.contains(up->position) && !w.is_hovered(hitbox))) {
                    s.pointer = up->position;
                    if (auto p = s.point_at(up->position, false))
                        s.head = p;
                }
                s.dragging = false;
                cx.notify();
            });
        }
    }

    // Runs at the end of each paint and scrolls one step while a drag that has moved rests near or
    // beyond the top or bottom edge.
    void autoscroll(Bounds<> area, gui::Window& window, gui::App& app) {
        if (!list_)
            return;
        const TextSelection& s = selection_.read(app);
        if (!s.dragging || !s.moved)
            return;
        float step = autoscroll_step(s.pointer.y, area.top(), area.bottom());
        // Never before the start or past the end of the list's content.
        if (step < 0)
            step = std::max(step, -list_->scroll_offset());
        // Limits the step to what is left: with a maximum offset of 300 and a current one of 290,
        // a step of 24 becomes 10.
        if (step > 0)
            step = std::min(
                step, std::max(0.f, list_->max_offset_for_scrollbar() - list_->scroll_offset()));
        // At either end of the content the step is zero, and this also stops the requests for
        // further frames.
        if (step == 0)
            return;
        list_->scroll_by(step);
        // A refresh while painting is part of this frame: the scroll shows in the next, which
        // scrolls on while the pointer rests at the edge.
        window.request_animation_frame();
    }

    gui::Entity<TextSelection> selection_;
    gui::AnyElement content_;
    std::optional<Bounds<>> overlay_;
    std::optional<gui::ListState> list_;
    float inset_{};
    gui::HitboxId hitbox_{};
};

// The selection's text-input handler: it has no text of its own, and hands what is typed on.
class TypedElsewhere final : public gui::PlatformInputHandler {
public:
    using OnTyped = std::function<void(std::string, bool, gui::Window&, gui::App&)>;
    // Keeps the window's id instead of a reference, so that each call can look the window up
    // again.
    TypedElsewhere(OnTyped on_typed, gui::Window& window)
        : on_typed_(std::move(on_typed)), app_(&window.app()), window_id_(window.id()) {}

    // The queries answer with nothing because there is no text here to describe; for the same
    // reason the ranges passed to the replace calls are ignored.
    std::optional<std::string> text_for_range(gui::Utf16Range&) override { return std::nullopt; }
    std::optional<gui::Utf16Selection> selected_text_range() override { return std::nullopt; }
    std::optional<gui::Utf16Range> marked_text_range() override { return std::nullopt; }
    void unmark_text() override {}
    void replace_text_in_range(std::optional<gui::Utf16Range>, std::string_view text) override {
        // The flag tells the receiver whether the text is final (false) or still being composed
        // (true).
        hand_on(text, false);
    }
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, std::string_view text,
                                        std::optional<gui::Utf16Range>) override {
        hand_on(text, true);
    }
    std::optional<gui::Bounds<>> bounds_for_range(gui::Utf16Range) override { return std::nullopt; }
    std::optional<size_t> character_index_for_point(gui::Point<>) override { return std::nullopt; }

private:
    void hand_on(std::string_view text, bool marked) {
        // The platform calls between frames; the window may have closed since this frame.
        if (gui::Window* window = gui::find_window(*app_, window_id_))
            app_->batch([&](gui::App& app) { on_typed_(std::string(text), marked, *window, app); });
    }

    OnTyped on_typed_;
    gui::App* app_;
    uint64_t window_id_;
};

}  // namespace

// Wraps the content in a focusable root with the copy action, the selection layer and, when given,
// an overlay and a handler for typed text.
gui::AnyElement text_selection_area(const gui::Entity<TextSelection>& selection,
                                    gui::AnyElement content, SelectionAreaOptions options,
                                    gui::Window& window, gui::App& app) {
    // Created once and kept in the entity, so rebuilding the element goes on with the same handle
    // and does not lose the focus.
    if (!selection.read(app).focus_handle)
        app.update(selection,
                   [&](TextSelection& s, auto&) { s.focus_handle = window.focus_handle(); });
    gui::FocusHandle focus = *selection.read(app).focus_handle;
    auto root =
        gui::div()
            .key_context("TextView")
            .relative()
            .flex_col()
            .size_full()
            .min_h(gui::px(0))
            .track_focus(focus)
            .on_action<input::Copy>([selection](const input::Copy&, gui::Window&, gui::App& a) {
                std::optional<std::string> text;
                a.update(selection, [&](TextSelection& s, auto&) { text = s.selected_text(); });
                // With nothing selected, the clipboard is left as it was.
                if (text)
                    ui::copy_text(std::move(*text), a);
            })
            .child(SelectionLayer(selection, std::move(content), options.overlay_bounds,
                                  std::move(options.list), options.bottom_inset));
    if (options.overlay)
        root = std::move(root).child(std::move(options.overlay));
    // Each paint registers a new handler with its own copy of `on_typed`, since the canvas
    // callback may run more than once.
    if (options.on_typed) {
        root = std::move(root).child(
            gui::canvas(nullptr, [focus, on_typed = std::move(options.on_typed)](
                                     gui::Bounds<>, gui::Window& w, gui::App&) {
                // Taken only while the selection holds the keys.
                w.handle_input(focus, std::make_unique<TypedElsewhere>(on_typed, w));
            }).absolute_fill());
    }
    return root;
}

}  // namespace zephrin::components::text
