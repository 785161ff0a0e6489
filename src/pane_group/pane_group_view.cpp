/*
 * Turns a pane group into one tree of elements: a frame per pane, then the dividers, then a layer
 * that follows a divider drag. A render computes the bounds from the layout tree, gathers what the
 * frames share in one context, and lets each frame stack its layers from the content at the bottom
 * to the drop targets on top. Drawing does not touch the layout, though it tells live contents
 * their size and marks. Input leaves through one shared set of handlers, and the caller shows the
 * result by rendering again. Dragging a divider is the one step here that writes to the group's
 * layout.
 */
#include "pane_group/pane_group_view.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "chrome/sidebar_motion.h"
#include "common/visible_name.h"
#include "components/button/button.h"
#include "components/icon.h"
#include "components/theme/roles.h"
#include "components/title_bar.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/resize_handle.h"
#include "components/ui/segmented.h"
#include "diagnostics/report.h"
#include "gui/element/animation.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "pane_group/grid_sweep.h"
#include "pane_group/pane_kind.h"
#include "pane_group/texts.h"
#include "pane_group/working_effect.h"
#include "settings/settings.h"

namespace zephrin::pane_group {
namespace {

using gui::px;
using gui::rems;

// Pixels per rem for lengths that are handed over as px. It is a constant, so those lengths do not
// follow the window's own rem size the way rems() does.
constexpr float kRem = 16;

// What every frame of one render shares.
struct FrameContext {
    // True when the layout has more than one pane. It decides whether a pane offers the grip for
    // dragging, since a lone pane has nothing to trade places with.
    bool shares_tab{false};
    bool pane_borders{false};
    // A finished agent's unseen pane is outlined (else a terminal shows a dot).
    bool finished_outline{false};
    // What a pane whose agent works shows; none: nothing.
    std::optional<settings::WorkingEffect> working_effect;
    // Leaves out the background behind frames and popped-out placeholders, so that whatever lies
    // behind the group shows through.
    bool transparent{false};
    // Compared with the group id inside a drag payload, to tell this group's panes and tabs from
    // those of another one.
    uint64_t group_uid{0};
    // A tab row is being dragged: every pane shows where it would land.
    bool tab_dragged{false};
    // A pane of this group is being dragged: every other pane offers to trade places.
    bool pane_dragged{false};
    // Where the current drag would land. It names one pane, and the other panes draw no indicator.
    std::optional<TabDropPlace> drop_target;
    // Read once per render, so that all frames judge a flash at the same instant.
    gui::TimePoint now{};
    uint32_t accent{kDefaultAccent};
    // The window's top bar, which panes reach under with the tabs in the sidebar: its height, or
    // 0 when no pane lies under it. A chat lets at most `chat_overlap` of itself be covered.
    float title_bar{0};
    float chat_overlap{0};
};

// What the frame knows of a pane's kind; a missing pane's is the plain default.
PaneKindFacts kind_facts(const PaneItem* item, const gui::App& app) {
    return item ? pane_kind_record(app, item->kind()).facts : PaneKindFacts{};
}

// The header its kind's record gives a pane; a kind without one has none.
PaneHeader header_of(const PaneItem& item, const gui::App& app) {
    // The record's header function may be unset; an empty header then makes the frame draw no
    // title.
    const PaneKindRecord& record = pane_kind_record(app, item.kind());
    return record.header ? record.header(item) : PaneHeader{};
}

// The rectangle is in the group's coordinates, which works because the root fills its parent from
// the top left corner.
gui::Div placed(const layout::Rect& r) {
    return gui::div().absolute().left(px(r.x)).top(px(r.y)).w(px(r.width)).h(px(r.height));
}

gui::AnyElement glyph(std::string_view path, float size_rem, uint32_t color = role::text) {
    return components::icon_base()
        .path(std::string(path))
        .size(components::ComponentSize::custom_size(gui::abs_rems(size_rem)))
        .color(gui::rgb(color));
}

// A square button holding one icon.
gui::Div icon_button(const char* name, uint32_t pane, std::string_view icon, float width_rem,
                     float height_rem) {
    // The id joins the name with the pane's number, so the same button in two panes keeps separate
    // hover and press states. It has no click handler of its own; the caller adds one.
    return gui::div()
        .id(gui::ElementId(name, static_cast<int64_t>(pane)))
        .w(rems(width_rem))
        .h(rems(height_rem))
        .flex_none()
        .flex_row()
        .items_center()
        .justify_center()
        .rounded(gui::abs_rems(0.375f))
        .cursor_pointer()
        .text_color(gui::rgb(role::text))
        .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
        .active([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
        .child(glyph(icon, 1.0f));
}

// A button with an icon and a text, for the popped-out placeholder.
gui::Div text_button(const char* name, uint32_t pane, std::string_view icon, const char* label) {
    return gui::div()
        .id(gui::ElementId(name, static_cast<int64_t>(pane)))
        .h(rems(1.75f))
        .p_x(rems(0.625f))
        .flex_row()
        .items_center()
        .gap(rems(0.375f))
        .rounded(gui::abs_rems(0.375f))
        .cursor_pointer()
        .bg(gui::rgb(role::surface))
        .hover([](gui::Style& s) { s.background = gui::rgb(role::control); })
        .text_color(gui::rgb(role::text))
        .text_size(gui::abs_rems(0.8125f))
        .whitespace_nowrap()
        .child(glyph(icon, 0.875f))
        .child(gui::text(label));
}

// What a pane shows until its kind's own view exists: the kind and the pane's title.
gui::AnyElement placeholder(const PaneItem& item, const gui::App& app) {
    // Checked before the title is read: an unavailable simulator has just this message, in place
    // of its kind and title.
    if (item.unavailable()) {
        return gui::div()
            .size_full()
            .flex_col()
            .items_center()
            .justify_center()
            .text_color(gui::rgb(role::muted_text))
            .whitespace_nowrap()
            .child(gui::text(texts::kSimulatorUnavailable));
    }
    std::string title = item.title();
    return gui::div()
        .size_full()
        .flex_col()
        .items_center()
        .justify_center()
        .gap(px(4))
        .whitespace_nowrap()
        .child(gui::div()
                   .text_color(gui::rgb(role::text))
                   .child(gui::text(std::string(pane_kind_record(app, item.kind()).name))))
        .child(gui::div()
                   .text_color(gui::rgb(role::muted_text))
                   .text_size(gui::abs_rems(0.8125f))
                   .child(gui::text(common::visible_name(title))));
}

// Stands in for a pane whose content is shown in its own window. It fills the pane's place in the
// layout but has none of the frame's handlers, so pressing it does not activate the pane and it
// offers no drop target. The buttons capture the handlers by shared pointer, which keeps them
// alive after the render that made them has returned.
gui::AnyElement popped_out_placeholder(uint32_t pane, const layout::Rect& rect,
                                       const FrameContext& ctx,
                                       const std::shared_ptr<PaneGroupHandlers>& h) {
    auto box = placed(rect)
                   .id(gui::ElementId("pane", static_cast<int64_t>(pane)))
                   .flex_col()
                   .items_center()
                   .justify_center()
                   .gap(rems(0.75f));
    if (!ctx.transparent)
        box = std::move(box).bg(gui::rgb(role::window_background));
    return std::move(box)
        .child(text_button("show-popout", pane, "icons/external-link-fill.svg", texts::kShowPopout)
                   .on_click([h, pane](const gui::ClickEvent&, gui::Window&, gui::App&) {
                       if (h->show_popout)
                           h->show_popout(pane);
                   }))
        .child(text_button("return-popout", pane, "icons/back-2-fill.svg", texts::kReturn)
                   .on_click([h, pane](const gui::ClickEvent&, gui::Window&, gui::App&) {
                       if (h->return_popout)
                           h->return_popout(pane);
                   }));
}

// A document's Save button, in the accent; it reads "Saving…" while the save runs.
gui::AnyElement save_document_button(uint32_t pane, bool saving,
                                     const std::shared_ptr<PaneGroupHandlers>& h) {
    // The button stays in place and clickable while saving; only its label changes. The fills pack
    // a 24-bit colour and an alpha into one number: shifting the accent by 8 bits makes room for
    // the alpha, so 31 of 255 is about 12 % at rest and 51 is 20 % under the pointer. Stopping the
    // press here keeps the frame's left-press handler from moving the keys to the pane's content.
    return gui::div()
        .id(gui::ElementId("save-document", static_cast<int64_t>(pane)))
        .h(rems(1.625f))
        .flex_none()
        .flex_row()
        .items_center()
        .gap(rems(0.25f))
        .pl(rems(0.4375f))
        .pr(rems(0.5625f))
        .rounded(gui::abs_rems(0.375f))
        .cursor_pointer()
        .whitespace_nowrap()
        .text_color(gui::rgb(role::accent))
        .bg(gui::rgba(role::accent << 8 | 31))
        .hover([](gui::Style& s) { s.background = gui::rgba(role::accent << 8 | 51); })
        .active([](gui::Style& s) { s.background = gui::rgba(role::accent << 8 | 51); })
        .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                  gui::App&) { w.stop_propagation(); })
        .on_click([h, pane](const gui::ClickEvent&, gui::Window& w, gui::App&) {
            if (h->save_document)
                h->save_document(pane, w);
        })
        .child(glyph("icons/save-2-line.svg", 0.875f, role::accent))
        .child(gui::text(saving ? texts::kSaving : texts::kSave));
}

// What the header offers beside its title, in order: the text/preview switch, the Save button
// and a diff's two buttons. With the controls unfolded the Save button stands among them instead
// and the others step back.
std::vector<gui::AnyElement> header_actions(uint32_t pane, const PaneHeader& header, float edge,
                                            const PaneGroup& group,
                                            const std::shared_ptr<PaneGroupHandlers>& h,
                                            gui::Window& window) {
    // Returns loose elements so that the caller can tell an empty set from a filled one: a pane
    // with no title and no actions gets no header at all.
    std::vector<gui::AnyElement> out;
    if (header.preview_switch) {
        std::vector<ui::SegmentedItem> items;
        items.push_back({std::nullopt, std::nullopt, glyph("icons/code-line.svg", 0.875f)});
        items.push_back({std::nullopt, std::nullopt, glyph("icons/eye-2-fill.svg", 0.875f)});
        // The index of the segment in effect, text first and preview second, matching the order in
        // which the items were pushed.
        const size_t shown = header.preview_shown ? 1 : 0;
        // The track is 20 px high: two 14 px segments inside its 3 px padding.
        out.push_back(gui::div().flex_none().child(group.preview_switch(pane).render(
            "toggle-preview", std::move(items), shown,
            [h, pane, shown](size_t chosen, gui::Window&, gui::App&) {
                // The handler toggles and takes no target, so choosing the segment already shown
                // has to be ignored; otherwise a click on it would switch to the other view.
                if (chosen != shown && h->toggle_preview)
                    h->toggle_preview(pane);
            },
            20 - 2 * 0.1875f * kRem, window, window.app())));
    }
    if (header.save)
        out.push_back(save_document_button(pane, header.saving, h));
    if (header.diff) {
        // Like the Save button, this stops its press so that the frame below does not take the
        // press as one on the pane's content.
        out.push_back(icon_button("diff-options", pane, "icons/settings-3-fill.svg", edge, edge)
                          .tooltip(components::tooltip::text_tooltip(texts::kDiffOptions))
                          .on_mouse_down(gui::MouseButton::Left,
                                         [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                             w.stop_propagation();
                                         })
                          .on_click([h, pane](const gui::ClickEvent& e, gui::Window&, gui::App&) {
                              // The menu opens where the button went down, not where it was
                              // released, in case the pointer slid in between.
                              if (h->open_diff_options)
                                  h->open_diff_options(pane, e.down.position);
                          }));
        // Built by hand instead of with icon_button because it has two states. Without a file to
        // open it keeps its size and tooltip but has no handler, no hover fill and a dimmed icon,
        // so the header does not shift when the state changes.
        auto open = gui::div()
                        .id(gui::ElementId("open-diff-file", static_cast<int64_t>(pane)))
                        .w(rems(edge))
                        .h(rems(edge))
                        .flex_none()
                        .flex_row()
                        .items_center()
                        .justify_center()
                        .rounded(gui::abs_rems(0.375f))
                        .tooltip(components::tooltip::text_tooltip(texts::kOpenFile));
        if (header.open_file)
            open = std::move(open)
                       .cursor_pointer()
                       .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
                       .on_mouse_down(gui::MouseButton::Left,
                                      [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                          w.stop_propagation();
                                      })
                       .on_click([h, pane](const gui::ClickEvent&, gui::Window&, gui::App&) {
                           if (h->open_diff_file)
                               h->open_diff_file(pane);
                       })
                       .child(glyph("icons/file-line.svg", 1.0f));
        else
            open = std::move(open)
                       .child(glyph("icons/file-line.svg", 1.0f, role::muted_text))
                       .opacity(0.5f);
        out.push_back(std::move(open));
    }
    return out;
}

gui::AnyElement header_element(uint32_t pane, const PaneHeader& header,
                               std::vector<gui::AnyElement> actions, gui::Window& window) {
    // Builds the strip over the top of a pane. A path adds a second line, which raises the height
    // from 1.875 to 2.75 rem. The strip is positioned absolutely and takes no space from the
    // content, which runs on underneath it, blurred through a background of 166/255, about 65 %
    // opacity.
    bool two_lines = header.path.has_value();
    // The right edge stays 2 * 16 + 8 = 40 px clear, so that a long title ends before the folded
    // controls in the corner.
    auto title_row = gui::div()
                         .absolute()
                         .top(rems(0.125f))
                         .left(px(8))
                         .right(px(2 * kRem + 8))
                         .h(rems(1.625f))
                         .flex_row()
                         .items_center()
                         .gap(rems(0.25f))
                         .font_family("Geist")
                         .text_size(gui::abs_rems(0.75f))
                         .text_color(gui::rgb(role::muted_text))
                         .whitespace_nowrap()
                         .overflow_hidden();
    if (!header.title.empty()) {
        // The file icon of the title's last component (one icon stands for every file until
        // the icon themes are drawn).
        title_row =
            std::move(title_row)
                .child(gui::div()
                           .id(gui::ElementId("pane-title-icon", static_cast<int64_t>(pane)))
                           .flex_none()
                           .child(glyph("icons/file-fill.svg", 1.0f, role::muted_text)))
                .child(gui::div().min_w(px(0)).flex_shrink().truncate().child(
                    gui::text(common::visible_name(header.title))));
    }
    // The minimum width of 0 matters: a flex item does not shrink below its content by default,
    // and the text would push its neighbours out instead of being cut short.
    if (header.chat_text)
        title_row = std::move(title_row).child(
            gui::div().min_w(px(0)).flex_shrink().truncate().child(gui::text(*header.chat_text)));
    if (header.badge)
        title_row = std::move(title_row).child(
            gui::div().flex_none().child(gui::text(std::string("· ") + *header.badge)));
    // The growing spacer takes up the free width and so holds the actions at the right end. The
    // actions do not shrink, which means a narrow pane shortens the title first.
    if (!actions.empty()) {
        auto tail = gui::div()
                        .id(gui::ElementId("pane-header-actions", static_cast<int64_t>(pane)))
                        .flex_none()
                        .flex_row()
                        .items_center()
                        .gap(rems(0.25f));
        for (auto& a : actions)
            tail = std::move(tail).child(std::move(a));
        title_row =
            std::move(title_row).child(gui::div().flex_grow(1).min_w(px(0))).child(std::move(tail));
    }
    auto box = gui::div()
                   .id(gui::ElementId("pane-header", static_cast<int64_t>(pane)))
                   .absolute()
                   .top(px(0))
                   .left(px(0))
                   .w_full()
                   .h(rems(two_lines ? 2.75f : 1.875f))
                   .backdrop_blur(0.5f * window.rem_size())
                   .bg(gui::rgba((role::window_background << 8) | 166))
                   .child(std::move(title_row));
    if (header.path) {
        using components::button::ButtonCustomColors;
        using components::button::ButtonVariant;
        // All three backgrounds are fully transparent, so the copy button reads as plain text and
        // shows the hover through its text colour alone.
        ButtonCustomColors colors;
        colors.background = gui::rgba(0);
        colors.hover_background = gui::rgba(0);
        colors.pressed_background = gui::rgba(0);
        colors.foreground = role::header_path_text;
        colors.hover_foreground = gui::rgb(role::text);
        auto copy = components::button::CopyButton(
                        gui::ElementId("pane-file-path", static_cast<int64_t>(pane)), *header.path,
                        ButtonVariant::custom(colors))
                        // The button's own width is an icon's: the line gives it its whole width,
                        // which the path fills up to its end.
                        .style([](gui::Div d) {
                            return std::move(d)
                                .h(rems(0.875f))
                                .w(gui::fraction(1))
                                .min_w(px(0))
                                .justify_start();
                        })
                        .child(gui::div()
                                   .font_family("Geist")
                                   .text_size(gui::abs_rems(0.6875f))
                                   .min_w(px(0))
                                   .truncate()
                                   .child(gui::text(common::visible_name(*header.path))))
                        .render(window, window.app());
        // The left edge, 1.25 * 16 + 8 = 28 px, puts the path under the title text rather than
        // under the icon, which starts at 8 px.
        box = std::move(box).child(gui::div()
                                       .absolute()
                                       .top(rems(1.625f))
                                       .left(px(1.25f * kRem + 8))
                                       .right(px(8))
                                       .flex_row()
                                       .overflow_hidden()
                                       .child(std::move(copy)));
    }
    return box;
}

// A pointer that moved less than this between the reveal and the press has not moved.
constexpr float kRevealSlop = 2;

// Compares each axis on its own, with the limit included. For a reveal at (100, 50) a press at
// (102, 49) counts as the same spot and one at (103, 50) does not. Without a reveal point the
// answer is false, so a press is then taken at face value.
bool pressed_where_revealed(const std::optional<gui::Point<>>& reveal_point, gui::Point<> press) {
    return reveal_point && std::abs(press.x - reveal_point->x) <= kRevealSlop &&
           std::abs(press.y - reveal_point->y) <= kRevealSlop;
}

// Builds the buttons in a pane's top right corner in one of two manners. Kinds whose controls are
// always on get a fixed toolbar that blocks the mouse from what lies below. The others start as a
// single "more" button and unfold on hover or click, which the caller reports back through shown
// on the next render.
gui::AnyElement controls_element(uint32_t pane, const FrameContext& ctx, const PaneKindFacts& facts,
                                 bool shown, bool dot, float pane_width, const PaneHeader& header,
                                 std::optional<gui::Point<>> reveal_point,
                                 const std::shared_ptr<PaneGroupHandlers>& h) {
    bool toolbar_kind = facts.controls_always;
    auto container = gui::div()
                         .id(gui::ElementId("pane-controls", static_cast<int64_t>(pane)))
                         .absolute()
                         .top(rems(facts.controls_top_rem))
                         .right(toolbar_kind ? rems(0.25f) : px(8))
                         .max_w(px(std::max(pane_width - 16, 0.0f)))
                         .rounded(gui::abs_rems(0.25f))
                         .flex_row()
                         .items_center()
                         .justify_end();
    // The hover handler sits on the container, not on a single button, so moving from one unfolded
    // button to the next does not count as leaving.
    if (toolbar_kind)
        container = std::move(container).h(rems(2.375f)).gap(rems(0.125f)).block_mouse();
    else
        container = std::move(container).on_hover([h, pane](bool over, gui::Window& w, gui::App&) {
            // Entering names the pane and leaving sends none. The pointer's position goes along so
            // that the close button can later tell whether the pointer has moved since the
            // controls unfolded.
            if (h->hover_controls)
                h->hover_controls(over ? std::optional<uint32_t>(pane) : std::nullopt,
                                  w.mouse_position());
        });
    // One height for all the buttons of the row, taken from the kind's record, so that folded and
    // unfolded controls line up.
    float edge = facts.control_rem;
    // Added before the choice between folded and unfolded, so the mark stays visible to the left
    // of the controls in both states.
    if (dot) {
        container = std::move(container).child(
            gui::div()
                .id(gui::ElementId("pane-dot", static_cast<int64_t>(pane)))
                .w(rems(1.25f))
                .h(rems(edge))
                .flex_row()
                .items_center()
                .justify_center()
                .child(gui::div().size(px(7)).rounded(gui::abs_px(3.5f)).bg(gui::rgb(ctx.accent))));
    }
    if (!shown) {
        // Clicking "more" reports the pane without a position: the user has pressed on purpose,
        // and the close button that appears in the same spot has no accidental press to guard
        // against.
        return std::move(container).child(
            icon_button("reveal-pane-controls", pane, "icons/more-1-line.svg", 1.75f, edge)
                .on_click([h, pane](const gui::ClickEvent&, gui::Window&, gui::App&) {
                    if (h->hover_controls)
                        h->hover_controls(pane, std::nullopt);
                }));
    }
    // Makes a click handler for a fixed action and argument. The inner function copies what it
    // needs, because it runs long after this call has returned.
    auto action = [h, pane](PaneAction a, uint8_t argument) {
        return [h, pane, a, argument](const gui::ClickEvent&, gui::Window&, gui::App&) {
            if (h->pane_action)
                h->pane_action(pane, a, argument);
        };
    };
    auto row = gui::div()
                   .id(gui::ElementId("pane-controls-row", static_cast<int64_t>(pane)))
                   .relative()
                   .flex_row()
                   .items_center()
                   .min_w(rems(1.75f));
    if (toolbar_kind)
        row = std::move(row).gap(rems(0.125f));
    if (header.save)
        row = std::move(row).child(save_document_button(pane, header.saving, h));
    // The drag's payload carries the group's id as well as the pane's, since pane ids are counted
    // per group and would be ambiguous alone. The drop targets compare both.
    if (ctx.shares_tab) {
        row = std::move(row).child(
            gui::div()
                .id(gui::ElementId("pane-grip", static_cast<int64_t>(pane)))
                .size(rems(edge))
                .flex_none()
                .flex_row()
                .items_center()
                .justify_center()
                .rounded(gui::abs_rems(0.375f))
                .cursor(gui::CursorStyle::OpenHand)
                .hover([](gui::Style& s) { s.background = gui::rgb(role::surface); })
                .child(glyph("icons/dots-fill.svg", toolbar_kind ? 1.125f : 1.0f))
                .on_drag(PaneDrag{ctx.group_uid, pane},
                         [](const PaneDrag&, gui::Point<>, gui::Window&, gui::App&) {
                             return pane_drag_preview();
                         }));
    }
    // Offered only to kinds whose record has an icon for it and whose controls fold; a toolbar
    // kind leaves it out even with an icon.
    if (facts.convert_icon && !toolbar_kind) {
        row = std::move(row).child(
            icon_button("convert", pane, *facts.convert_icon, edge, edge)
                .on_click([h, pane](const gui::ClickEvent& e, gui::Window&, gui::App&) {
                    if (h->open_convert_menu)
                        h->open_convert_menu(pane, e.down.position);
                }));
    }
    // For a split the action's argument is the side on which the new pane appears, cast to a byte.
    row = std::move(row)
              .child(icon_button("split-right", pane, "icons/columns-2-line.svg", edge, edge)
                         .on_click(action(PaneAction::Split,
                                          static_cast<uint8_t>(layout::PaneSide::Right))))
              .child(icon_button("split-down", pane, "icons/rows-2-line.svg", edge, edge)
                         .on_click(action(PaneAction::Split,
                                          static_cast<uint8_t>(layout::PaneSide::Down))))
              .child(icon_button("close", pane, "icons/close-line.svg", edge, edge)
                         .on_click([h, pane, reveal_point](const gui::ClickEvent& e, gui::Window&,
                                                           gui::App&) {
                             // Resting on "more" unfolded the controls and put this button
                             // under the pointer: the press there was meant for "more".
                             if (pressed_where_revealed(reveal_point, e.down.position)) {
                                 // The first press only clears the doubt: it reports the pane
                                 // again, this time without a point, and the early return leaves
                                 // the pane open.
                                 if (h->hover_controls)
                                     h->hover_controls(pane, std::nullopt);
                                 return;
                             }
                             if (h->pane_action)
                                 h->pane_action(pane, PaneAction::Close, 0);
                         }));
    // Unfolding, the surface grows out from the right edge while the buttons fade in.
    auto reveal = gui::Animation(std::chrono::milliseconds(100)).with_easing(gui::ease_out_quint);
    // Lies behind the buttons and takes no part in their row, so its changing width does not move
    // them. The minimum of 1.75 rem, the width of the "more" button, keeps it from starting at
    // nothing when the animation is at 0.
    auto surface = gui::div()
                       .absolute()
                       .top(px(0))
                       .right(px(0))
                       .h_full()
                       .min_w(rems(1.75f))
                       .rounded(gui::abs_rems(0.25f))
                       .bg(gui::rgb(role::window_background));
    // The surface is added before the row and is therefore painted under it. Both animations have
    // the same length and easing, so the buttons do not become readable ahead of their background.
    return std::move(container)
        .child(gui::with_animation(
            gui::ElementId("controls-surface", static_cast<int64_t>(pane)), std::move(surface),
            reveal, [](gui::Div d, float t) { return std::move(d).w(gui::fraction(t)); }))
        .child(gui::with_animation(gui::ElementId("controls-reveal", static_cast<int64_t>(pane)),
                                   std::move(row), reveal,
                                   [](gui::Div d, float t) { return std::move(d).opacity(t); }));
}

// Declared ahead because the tab layer uses it before its definition.
gui::AnyElement drop_indicator(uint32_t pane, const FrameContext& ctx);

// Accepts a tab from elsewhere whose drag permits dropping. A null pointer, meaning that something
// other than a tab is being dragged, gives false, and so does this group's own tab, which cannot
// be dropped into itself.
bool takes_tab(const TabDrag* drag, uint64_t group) {
    return drag && drag->may_drop && drag->group != group;
}

// The top layer of a pane while a tab row is dragged: it tracks where the tab would land, shows
// that half (or the whole pane) tinted, and takes the drop.
gui::AnyElement tab_drop_layer(uint32_t pane, layout::Rect rect, bool fresh_chat,
                               const FrameContext& ctx,
                               const std::shared_ptr<PaneGroupHandlers>& h) {
    // The group's id is copied out so that the handlers below hold a plain number; the context
    // itself lives only for the length of the render and must not be captured by reference.
    uint64_t uid = ctx.group_uid;
    auto layer =
        gui::div()
            .id(gui::ElementId("pane-drop", static_cast<int64_t>(pane)))
            .absolute()
            .inset(px(0))
            .can_drop([uid](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
                return takes_tab(d.payload_as<TabDrag>(), uid);
            })
            .on_drag_move<TabDrag>(
                [h, pane, rect, fresh_chat, uid](const gui::DragMoveEvent<TabDrag>& e, gui::Window&,
                                                 gui::App&) {
                    std::optional<TabDropPlace> place;
                    // Left and top edges belong to the pane, right and bottom ones do not, so a
                    // pointer on the line between two touching panes is inside one of them. With x
                    // = 100 and a width of 400, 499 is inside and 500 is not.
                    bool inside = e.position.x >= rect.x && e.position.x < rect.x + rect.width &&
                                  e.position.y >= rect.y && e.position.y < rect.y + rect.height;
                    if (inside && takes_tab(e.payload, uid))
                        place = tab_drop_place(pane, rect, e.position, fresh_chat);
                    // Called for a pointer outside too, with no place. That is how a pane gives up
                    // its indicator when the pointer leaves it, and it does no harm to the others,
                    // as the group keeps a place that belongs to another pane.
                    if (h->track_tab_drop)
                        h->track_tab_drop(pane, place);
                })
            .on_drop<TabDrag>([h, pane, rect, fresh_chat, uid](const TabDrag& d, gui::Window& w,
                                                               gui::App&) {
                // The place is worked out again from the pointer at the moment of the drop. It
                // does not depend on the tracked target, which may lag behind or have been
                // dismissed. The same function and arguments are used, so the tab lands where the
                // indicator was for that position.
                if (takes_tab(&d, uid) && h->drop_tab)
                    h->drop_tab(d.tab, tab_drop_place(pane, rect, w.mouse_position(), fresh_chat));
            });
    return std::move(layer).child(drop_indicator(pane, ctx));
}

// The half (or the whole pane) where a dragged tab or pane would land, tinted; none elsewhere.
gui::AnyElement drop_indicator(uint32_t pane, const FrameContext& ctx) {
    // An empty element keeps the callers simple: they can add the result as a child without asking
    // whether there is one.
    if (!ctx.drop_target || ctx.drop_target->pane != pane)
        return gui::AnyElement(gui::div());
    auto box = gui::div()
                   .id(gui::ElementId("pane-drop-indicator", static_cast<int64_t>(pane)))
                   .absolute()
                   .bg(gui::rgba(role::accent << 8 | 0x38))
                   .border(2)
                   .border_color(gui::rgb(role::accent));
    using Axis = TabDropPlace::Axis;
    // Chooses the left or upper half when true and the right or lower one otherwise. For a
    // whole-pane drop it has no effect on the drawing.
    bool first = ctx.drop_target->first;
    switch (ctx.drop_target->axis) {
        case Axis::Whole:
            box = std::move(box).inset(px(0));
            break;
        case Axis::SideBySide:
            // Full height and half the width. In a pane 400 px wide the second half starts at 200
            // px. Fractions are used rather than pixels so the tint follows the layer's own size.
            box = std::move(box)
                      .top(px(0))
                      .bottom(px(0))
                      .w(gui::fraction(0.5f))
                      .left(first ? gui::fraction(0) : gui::fraction(0.5f));
            break;
        case Axis::Stacked:
            box = std::move(box)
                      .left(px(0))
                      .right(px(0))
                      .h(gui::fraction(0.5f))
                      .top(first ? gui::fraction(0) : gui::fraction(0.5f));
            break;
    }
    return gui::AnyElement(std::move(box));
}

// The top layer of a browser pane while a pane of the group is dragged: the half nearer the
// pointer lights up and takes the drop, which moves the dragged pane there (the pane layout's
// drop rule for browser panes, where a page has no middle to trade places with).
gui::AnyElement browser_pane_drop_layer(uint32_t pane, layout::Rect rect, const FrameContext& ctx,
                                        const std::shared_ptr<PaneGroupHandlers>& h) {
    // Works like the tab layer but for panes of the same group, and ends in a move instead of a
    // swap: the dragged pane leaves its place and splits this one. It shares drop_target with tab
    // drags, which is why the same indicator serves both.
    const uint64_t uid = ctx.group_uid;
    // One test for accepting, tracking and dropping, so that the three cannot disagree. A pane
    // dragged over itself is refused.
    auto takes = [uid, pane](const PaneDrag* drag) {
        return drag && drag->group == uid && drag->pane != pane;
    };
    auto layer =
        gui::div()
            .id(gui::ElementId("pane-drop", static_cast<int64_t>(pane)))
            .absolute()
            .inset(px(0))
            .can_drop([takes](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
                return takes(d.payload_as<PaneDrag>());
            })
            .on_drag_move<PaneDrag>([h, pane, rect, takes](const gui::DragMoveEvent<PaneDrag>& e,
                                                           gui::Window&, gui::App&) {
                std::optional<TabDropPlace> place;
                const bool inside = e.position.x >= rect.x && e.position.x < rect.x + rect.width &&
                                    e.position.y >= rect.y && e.position.y < rect.y + rect.height;
                // The last argument is false because a browser pane is not an empty chat; the
                // result is then one of the halves and not the whole pane.
                if (inside && takes(e.payload))
                    place = tab_drop_place(pane, rect, e.position, false);
                if (h->track_tab_drop)
                    h->track_tab_drop(pane, place);
            })
            .on_drop<PaneDrag>(
                [h, pane, rect, takes](const PaneDrag& d, gui::Window& w, gui::App&) {
                    if (takes(&d) && h->move_pane)
                        h->move_pane(d.pane, tab_drop_place(pane, rect, w.mouse_position(), false));
                });
    return std::move(layer).child(drop_indicator(pane, ctx));
}

// The top layer of every other pane while a pane of the group is dragged: over another pane it
// lights up in the accent and takes the drop, which trades the two places; over itself it stays
// dark.
gui::AnyElement pane_drop_layer(uint32_t pane, const FrameContext& ctx,
                                const std::shared_ptr<PaneGroupHandlers>& h) {
    // Needs no tracking through the group: the whole pane is the target, so the style applied
    // during the drag is enough. The 2 px border is there from the start, fully transparent, and
    // only changes colour, so nothing shifts when the pane lights up.
    return gui::div()
        .id(gui::ElementId("pane-drop", static_cast<int64_t>(pane)))
        .absolute()
        .inset(px(0))
        .border(2)
        .border_color(gui::rgba(0))
        .can_drop([uid = ctx.group_uid, pane](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
            const auto* drag = d.payload_as<PaneDrag>();
            return drag && drag->group == uid && drag->pane != pane;
        })
        .drag_over<PaneDrag>([](gui::Style& s) {
            s.background = gui::rgba(role::accent << 8 | 0x38);
            s.border_color = gui::rgb(role::accent);
        })
        .on_drop<PaneDrag>([h, pane](const PaneDrag& d, gui::Window&, gui::App&) {
            if (h->drop_pane)
                h->drop_pane(d.pane, pane);
        });
}

// How far the pane reaches under the window's top bar, for the kinds whose top may move the window.
float title_bar_overlap(TitleBarReach reach, const layout::Rect& rect, const FrameContext& ctx) {
    // Returns a height in pixels, 0 for a pane that starts below the bar or whose kind does not
    // take part.
    if (ctx.title_bar <= 0)
        return 0;
    float limit = rect.height;
    switch (reach) {
        case TitleBarReach::Whole:
            break;
        case TitleBarReach::Chat:
            limit = std::min(limit, ctx.chat_overlap);
            break;
        case TitleBarReach::None:
            return 0;
    }
    // With a bar of 32 px, a pane at y = 0 gives 32, one at y = 20 gives 12, and one at y = 40
    // gives 0 because the difference is negative. A chat at y = 0 with an allowance of 30 stops at
    // 30. The upper bound is kept at 0 or more, since std::clamp requires that it not be below the
    // lower one.
    return std::clamp(ctx.title_bar - rect.y, 0.f, std::max(limit, 0.f));
}

gui::AnyElement pane_frame(const PaneGroup& group, uint32_t pane, const layout::Rect& rect,
                           const FrameContext& ctx, gui::Window& window,
                           const std::shared_ptr<PaneGroupHandlers>& h) {
    // Assembles one pane from bottom to top; a later child is painted over an earlier one and gets
    // the pointer first, so the order of the steps below matters. A popped-out pane leaves here,
    // before its live content is told any size or mark meant for this window.
    if (group.popped_out.count(pane))
        return popped_out_placeholder(pane, rect, ctx, h);
    // May be null for a pane that is in the layout but has no item. The frame is still drawn then,
    // with plain facts, so that the place can be activated and closed.
    const PaneItem* item = group.item(pane);
    bool active = pane == group.active_pane();
    const PaneKindFacts facts = kind_facts(item, window.app());
    // Being unseen is not enough: while the agent works again the pane has not finished, and it
    // shows the working effect rather than this mark.
    bool unseen_finished = item && group.unseen.count(pane) && !item->working();
    // Outline and dot exclude each other through the setting. With the outline off, the dot
    // appears just for kinds whose record asks for it.
    bool outline = unseen_finished && ctx.finished_outline;
    bool dot = unseen_finished && !ctx.finished_outline && facts.finished_dot;
    // A chat draws its own mark where a terminal shows the dot; told on every frame, so the mark
    // goes as soon as the pane is seen or works again.
    if (ChatContent* chat = item ? item->chat() : nullptr)
        chat->set_finished_mark(unseen_finished && !ctx.finished_outline, group.accent);
    // An open menu counts like a hover, because the pointer has left the controls for the menu and
    // they would otherwise fold away beneath it.
    bool shown = facts.controls_always || group.hovered_pane == std::optional<uint32_t>(pane) ||
                 group.menu_pane == std::optional<uint32_t>(pane);

    auto frame = placed(rect).id(gui::ElementId("pane", static_cast<int64_t>(pane)));
    if (!ctx.transparent)
        frame = std::move(frame).bg(gui::rgb(role::window_background));
    // An inactive pane keeps a transparent border of the same width, so that the content does not
    // jump by a pixel when the active pane changes.
    if (ctx.pane_borders)
        frame = std::move(frame).border(1).border_color(active ? gui::rgb(role::active_pane_border)
                                                               : gui::rgba(0));
    // Shared by two registrations below: one when a right press bubbles up from the content, and
    // one, for kinds without a menu of their own, that catches it on the way down. Stopping
    // propagation keeps a press from opening the menu twice.
    auto open_menu = [h, pane](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
        if (h->open_pane_menu)
            h->open_pane_menu(pane, e.position);
        w.stop_propagation();
    };
    // A press of any button anywhere in the pane activates it before its content sees the
    // press, and counts as use of the tab; so does scrolling it.
    auto activate = [h, pane](const gui::MouseDownEvent&, gui::Window&, gui::App&) {
        if (h->activate_pane)
            h->activate_pane(pane);
    };
    // The capture handlers run on the way down to the content and do not stop the event, so
    // activation works even when the content handles the press itself. The ordinary left-press
    // handler runs on the way back up, after the content has had its chance.
    frame = std::move(frame)
                .capture_mouse_down(gui::MouseButton::Left, activate)
                .capture_mouse_down(gui::MouseButton::Middle, activate)
                .capture_mouse_down(gui::MouseButton::Right, activate)
                .on_scroll_wheel([h](const gui::ScrollWheelEvent&, gui::Window&, gui::App&) {
                    // Scrolling counts as activity but does not activate the pane, so one can
                    // scroll through a neighbour without losing the place where one types.
                    if (h->pane_activity)
                        h->pane_activity();
                })
                // A press in the pane's margin, or on anything inside that takes no keys, gives
                // the keys to the pane's content rather than to the window behind it.
                .on_mouse_down(gui::MouseButton::Left,
                               [h, pane](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                   // Something inside has already dealt with the press, such as a
                                   // field that took the keys; moving them to the pane's content
                                   // now would take them away again.
                                   if (w.default_prevented())
                                       return;
                                   if (h->press_pane)
                                       h->press_pane(pane, w);
                                   // Marks the press as handled, so that the elements around the
                                   // group leave the focus where it was just put.
                                   w.prevent_default();
                               })
                .on_mouse_down(gui::MouseButton::Right, open_menu)
                // Another pane of this group dropped here trades places with this one.
                .can_drop([uid = ctx.group_uid](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
                    // Accepts any pane of the group, this one included; the layer drawn on top
                    // during a drag is the stricter check. A swap of a pane with itself is refused
                    // by the group.
                    const auto* drag = d.payload_as<PaneDrag>();
                    return drag && drag->group == uid;
                })
                .on_drop<PaneDrag>([h, pane](const PaneDrag& d, gui::Window&, gui::App&) {
                    if (h->drop_pane)
                        h->drop_pane(d.pane, pane);
                });
    // A file browser's and a chat's own context menus (a transcript link's menu) come first;
    // other contents never see the right press.
    if (!facts.own_context_menu)
        frame = std::move(frame).capture_mouse_down(
            gui::MouseButton::Right,
            [open_menu](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                // Runs before the content sees the press. open_menu stops the event there, so the
                // content is not reached.
                open_menu(e, w, app);
                w.prevent_default();
            });
    // Live contents are told about their surroundings on each render and before they are drawn, so
    // that they lay themselves out with current values.
    if (item) {
        float inset = facts.content_inset;
        if (WebContent* web = item->web()) {
            // A border of 1 px on either side takes 2 px from each dimension: a frame 400 px wide
            // leaves the page 398. Ignoring it would give the page a size that does not match its
            // visible area.
            const float border = ctx.pane_borders ? 2.f : 0.f;
            web->set_pane_layout(rect.width - border, rect.height - border, ctx.shares_tab);
        }
        if (SimulatorContent* simulator = item->simulator())
            simulator->set_shares_tab(ctx.shares_tab);
        // A file browser's header ends where the controls begin: the split and close buttons
        // (and the grip in a shared tab) while they are unfolded, the "more" button otherwise.
        if (FilesContent* files = item->files())
            files->set_header_inset(shown ? facts.control_rem * window.rem_size() *
                                                (ctx.shares_tab ? 4.f : 3.f)
                                          : 1.75f * window.rem_size());
        // Added first, so everything that follows lies over it. Clipping keeps content that is
        // larger than the pane from spilling into its neighbours.
        frame = std::move(frame).child(gui::div()
                                           .absolute()
                                           .left(px(inset))
                                           .top(px(inset))
                                           .right(px(inset))
                                           .bottom(px(inset))
                                           .overflow_hidden()
                                           .child(render_pane_content(*item, window)));
    }
    // A missing pane's place may move the window as a whole.
    const TitleBarReach reach = item ? facts.title_bar : TitleBarReach::Whole;
    // Added after the content, so that it takes the mouse in this strip, but before the header and
    // the controls, whose buttons have to stay clickable there.
    if (float overlap = title_bar_overlap(reach, rect, ctx); overlap > 0) {
        // The part of the pane under the window's top bar moves the window like the bar.
        frame = std::move(frame).child(
            gui::div()
                .id(gui::ElementId("pane-title-bar", static_cast<int64_t>(pane)))
                .absolute()
                .left(px(0))
                .top(px(0))
                .w_full()
                .h(px(overlap))
                .block_mouse()
                .child(components::title_bar()
                           .style([overlap](gui::Div d) {
                               return std::move(d).size_full().h(px(overlap));
                           })
                           .render(window, window.app())));
    }
    // Empty when the pane has no item, which the checks below treat like a kind without a header.
    const PaneHeader header = item ? header_of(*item, window.app()) : PaneHeader{};
    {
        std::vector<gui::AnyElement> actions;
        // While the controls are unfolded they cover the corner where these would stand, so the
        // list stays empty. A header that consists of actions alone then vanishes with them.
        if (!shown)
            actions = header_actions(pane, header, facts.control_rem, group, h, window);
        if (!header.title.empty() || header.chat_text || !actions.empty())
            frame =
                std::move(frame).child(header_element(pane, header, std::move(actions), window));
    }
    // The reveal point belongs to the hovered pane. Passing it to another one could make that
    // pane's close button ignore a press that happened to fall near the same position.
    frame = std::move(frame).child(controls_element(
        pane, ctx, facts, shown, dot, rect.width, header,
        group.hovered_pane == std::optional<uint32_t>(pane) ? group.reveal_point : std::nullopt,
        h));
    if (outline) {
        frame = std::move(frame).child(
            gui::div()
                .id(gui::ElementId("pane-activity", static_cast<int64_t>(pane)))
                .absolute()
                .inset(px(0))
                .border(1.5f * kRem / 16)
                .border_color(gui::rgb(group.accent)));
    }
    // Over the content and the header, under the flash and the drop targets.
    // The grid is the frame's own sweep; the other effects are drawn by their layer.
    if (item && ctx.working_effect && item->working())
        frame = std::move(frame).child(
            *ctx.working_effect == settings::WorkingEffect::Grid
                ? grid_sweep_element(pane, group.accent)
                : working_effect_layer(pane, *ctx.working_effect, group.accent));
    // Empty when no flash is on for this pane at the render's instant. Taking the flash's
    // generation as the animation's id makes a second flash on the same pane start afresh instead
    // of continuing the first one's fade.
    if (auto flash = group.flash_on(pane, ctx.now)) {
        // Fully drawn for the first 40 % of its time, then fading out linearly.
        auto border = gui::div()
                          .absolute()
                          .inset(px(0))
                          .border(0.09375f * kRem)
                          .border_color(gui::rgb(group.accent));
        frame = std::move(frame).child(gui::with_animation(
            gui::ElementId("pane-flash", static_cast<int64_t>(flash->generation)),
            std::move(border), gui::Animation(kPaneFlashLength), [](gui::Div d, float t) {
                // t runs from 0 to 1 over the flash. Up to 0.4 the fraction is clamped to 0 and
                // the border is fully opaque; at 0.7 it is (0.7 - 0.4) / 0.6 = 0.5, half faded; at
                // 1 the border is gone.
                return std::move(d).opacity(1 - std::clamp((t - 0.4f) / 0.6f, 0.f, 1.f));
            }));
    }
    if (ctx.tab_dragged) {
        // An empty chat gives its whole place to the tab, as it holds nothing worth keeping beside
        // it. The kind is tested first, so other contents are not asked.
        bool fresh = item && item->kind() == PaneKind::Chat && item->fresh_chat();
        frame = std::move(frame).child(tab_drop_layer(pane, rect, fresh, ctx, h));
    }
    // Added last, so that the drop layer lies over live content and receives the drag even where
    // that content handles the mouse itself. The kind's record decides between splitting this pane
    // and trading places with it.
    if (ctx.pane_dragged)
        frame =
            std::move(frame).child(facts.drops_beside ? browser_pane_drop_layer(pane, rect, ctx, h)
                                                      : pane_drop_layer(pane, ctx, h));
    return frame;
}
}  // namespace

// What follows the pointer during a pane drag. It shows the same dots as the grip and a fixed
// word, and needs nothing from the group, so it stays valid if the group changes in the middle of
// the drag.
gui::AnyElement pane_drag_preview() {
    return gui::div()
        .flex_row()
        .items_center()
        .rounded(gui::abs_rems(0.25f))
        .p(rems(0.375f))
        .gap(rems(0.375f))
        .bg(gui::rgb(role::raised_surface))
        .text_color(gui::rgb(role::bright_text))
        .text_size(gui::abs_rems(0.75f))
        .shadow({gui::BoxShadow{gui::rgba(role::drop_shadow), {0, 4}, 6, -1},
                 gui::BoxShadow{gui::rgba(role::drop_shadow), {0, 2}, 4, -2}})
        .child(glyph("icons/dots-fill.svg", 1.0f))
        .child(gui::text("Pane"));
}

// Prefers the live view and falls back to the placeholder, so an item restored from its saved
// state can be drawn before its view has been created.
gui::AnyElement render_pane_content(const PaneItem& item, gui::Window& window) {
    if (const auto& live = item.live())
        return live->render(window);
    return placeholder(item, window.app());
}

// The one place that turns the tree into rectangles. Drawing and dragging both go through it with
// the same rectangle and scale, which is what makes a divider react where it is seen. An empty
// tree gives empty bounds rather than an error.
layout::LayoutBounds pane_group_bounds(const PaneGroup& group, layout::Rect rect, float scale) {
    layout::LayoutBounds bounds;
    if (group.layout().root)
        layout::layout_compute_bounds(*group.layout().root, rect, group.min_sizes(scale), bounds);
    return bounds;
}

// Moves a divider towards a pointer position and returns false if the split is gone, as happens
// when a pane is closed during the drag. The drag refers to its split by id, because the
// rectangles change with each step and a stored one would be out of date.
bool drag_pane_divider(PaneGroup& group, layout::Rect rect, float scale, const DividerDrag& drag,
                       float position) {
    auto bounds = pane_group_bounds(group, rect, scale);
    auto it = std::find_if(bounds.dividers.begin(), bounds.dividers.end(),
                           [&](const layout::DividerBounds& d) { return d.split == drag.split; });
    if (it == bounds.dividers.end())
        return false;
    // Passes the rectangle of the whole split, not of the divider, since the position becomes a
    // share of that space. The minimum sizes go along so that neither side is squeezed below what
    // its panes need; asking for 790 px in a group of 800 px leaves a terminal at the far end its
    // 280.
    return layout::drag_divider(group.layout(), drag.split, it->split_rect, group.min_sizes(scale),
                                position, drag.grab);
}

// Draws the group for one frame. rect and scale must be the ones later given to drag_pane_divider,
// or the drag would compute with different bounds. drag is set while a divider is held and adds
// the layer that follows the pointer.
gui::AnyElement render_pane_group(const PaneGroup& group, layout::Rect rect, float scale,
                                  const std::optional<DividerDrag>& drag,
                                  PaneGroupHandlers handlers, gui::Window& window) {
    // Returns before the handlers are put to use: a lone video has no frame, controls, dividers or
    // drop targets, so none of the handlers can fire for it.
    if (const PaneItem* video = group.active_video_document()) {
        // A lone video fills the window's whole content area, with no frame around it: beside an
        // open file sidebar, not under it.
        const chrome::ChromeInsets in = chrome::chrome_insets(window, window.app());
        return gui::div()
            .id("pane-group")
            .absolute()
            .left(px(0))
            .top(px(0))
            .size_full()
            .child(gui::div()
                       .id("video-tab")
                       .absolute()
                       .left(px(in.content_left))
                       .top(px(in.content_top))
                       .w(px(in.content_width))
                       .h(px(in.content_height))
                       .child(render_pane_content(*video, window)));
    }
    // Moved once into shared storage because many closures need it. Each holds a reference, and
    // the set lives as long as the last element that uses it.
    auto shared = std::make_shared<PaneGroupHandlers>(std::move(handlers));
    auto bounds = pane_group_bounds(group, rect, scale);
    FrameContext ctx;
    // Counts the panes that got a rectangle, so it follows the layout tree and not the list of
    // items.
    ctx.shares_tab = bounds.panes.size() > 1;
    ctx.group_uid = group.uid();
    const auto& active_drag = window.active_drag();
    // Set for a tab from any group, including this one. The frames then carry a drop layer, and
    // takes_tab is what refuses the group's own tab.
    ctx.tab_dragged = active_drag && active_drag->payload_as<TabDrag>();
    // A pane dragged from another group leaves this false, so no drop layer appears here for it.
    // Without a drag the pointer is null and the default of false stands.
    if (const auto* dragged = active_drag ? active_drag->payload_as<PaneDrag>() : nullptr)
        ctx.pane_dragged = dragged->group == group.uid();
    ctx.drop_target = group.drop_target;
    ctx.now = window.app().now();
    ctx.accent = group.accent;
    // Without settings the context's defaults apply: no borders, a dot instead of an outline, an
    // opaque background, no working effect and no reach under the title bar.
    if (const auto* settings = window.app().try_global<settings::Settings>()) {
        const auto& config = settings->config();
        ctx.pane_borders = config.pane_borders;
        ctx.finished_outline =
            config.agent_finished_indicator == settings::AgentFinishedIndicator::Outline;
        ctx.transparent = config.transparent_background;
        ctx.working_effect = config.working_effect;
        if (config.vertical_tabs && !config.file_tree_on_left && !window.native().is_fullscreen()) {
            // The bar grows with the zoom but does not fall below 32 px, whereas a chat's
            // allowance follows the zoom both ways. At 1.5 they are 48 and 45 px; at 0.5 they are
            // 32 and 15.
            ctx.title_bar = std::max(32 * scale, 32.f);
            ctx.chat_overlap = 30 * scale;
        }
    }
    auto root = gui::div()
                    .id("pane-group")
                    .absolute()
                    .left(px(0))
                    .top(px(0))
                    .size_full()
                    .text_color(gui::rgb(role::text))
                    .on_key_down([shared](const gui::KeyDownEvent& e, gui::KeyPropagation&,
                                          gui::Window&, gui::App&) {
                        // Passes on just whether control or the platform key was part of the
                        // stroke, not which key it was. The event is not stopped here, so other
                        // key handlers still get it.
                        if (shared->key_down)
                            shared->key_down(e.keystroke.modifiers.control ||
                                             e.keystroke.modifiers.platform);
                    });
    // The frames come before the dividers, so a divider lies over the panes at both its sides and
    // can be gripped where its area overlaps them.
    for (const auto& pane : bounds.panes)
        root = std::move(root).child(pane_frame(group, pane.pane, pane.rect, ctx, window, shared));
    auto to_bounds = [](const layout::Rect& r) {
        return gui::Bounds<>{{r.x, r.y}, {r.width, r.height}};
    };
    // Filled by the loop below with the held divider's current rectangle, for the layer that is
    // added after it.
    std::optional<gui::Bounds<>> dragged;
    for (const auto& d : bounds.dividers) {
        // A vertical axis means a vertical dividing line, so the panes lie side by side and the
        // divider moves along x.
        bool side_by_side = d.axis == layout::Axis::Vertical;
        bool active = drag && drag->split == d.split;
        if (active)
            dragged = to_bounds(d.rect);
        root = std::move(root).child(
            ui::resize_handle(gui::ElementId("divider", static_cast<int64_t>(d.split)),
                              to_bounds(d.rect), side_by_side, active)
                .on_mouse_down(gui::MouseButton::Left, [shared, d](const gui::MouseDownEvent& e,
                                                                   gui::Window& w, gui::App&) {
                    bool v = d.axis == layout::Axis::Vertical;
                    // How far into the divider it was gripped, kept for the whole drag so that the
                    // divider does not jump to the pointer at the first move. Pressing at x = 403
                    // on a divider that starts at 400 gives 3.
                    float grab = v ? e.position.x - d.rect.x : e.position.y - d.rect.y;
                    if (shared->begin_drag)
                        shared->begin_drag({d.split, grab, d.axis}, w);
                    // Together these two keep the press from reaching the group's surroundings,
                    // which could otherwise shift the focus or start a gesture of their own.
                    w.prevent_default();
                    w.stop_propagation();
                }));
    }
    // This layer comes last and so lies over panes and dividers: the moves of the drag go to it
    // and not to the content underneath. If the held split has no divider any more, its rectangle
    // is empty, but the layer still exists and can end the drag.
    if (drag) {
        bool side_by_side = drag->axis == layout::Axis::Vertical;
        root = std::move(root).child(
            ui::active_resize_handle(dragged.value_or(gui::Bounds<>{}), side_by_side)
                .id("pane-resize-layer")
                .on_mouse_move(
                    [shared, side_by_side](const gui::MouseMoveEvent& e, gui::Window&, gui::App&) {
                        // A button released outside the window may send no release here. The first
                        // move without a pressed button then ends the drag, so that the divider
                        // does not go on following the pointer.
                        if (!e.has_pressed_button) {
                            // end_drag and drag_to are called without a check, unlike the other
                            // handlers, so a caller that passes a drag must set both.
                            shared->end_drag();
                            return;
                        }
                        // Hands over the coordinate along which the divider moves; the other one
                        // is of no use to it.
                        shared->drag_to(side_by_side ? e.position.x : e.position.y);
                    })
                .on_mouse_up(gui::MouseButton::Left,
                             [shared](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
                                 shared->end_drag();
                             }));
    }
    return root;
}

}  // namespace zephrin::pane_group
