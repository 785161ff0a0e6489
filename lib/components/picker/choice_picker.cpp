/*
 * Builds the element tree of a picker: a glass panel with an optional title, optional tabs, a list
 * supplied by a callback and rows of settings, plus a separate box with the options of the open
 * setting. Sizes follow a rem of 0.9 times the window's and are limited by the viewport. Choosing
 * a tab or an option emits an event and leaves the picker's own values alone, while the open
 * setting is changed in place. Bounds recorded as a frame is laid out go into shared cells, from
 * which later placement, pointer and press handling read them.
 */
#include "components/picker/choice_picker.h"

#include <algorithm>
#include <cmath>

#include "components/button/button.h"
#include "components/icon.h"
#include "components/input/actions.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/anchored.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::chat::picker {
namespace {

// The settings' row pitch (2 rem row + 0.125 rem gap) and the block's top margin, design px.
constexpr float kSettingPitch = 34;

// The shift selects the byte: 16, 8 and 0 give the high, middle and low channel, so 0x336699 with
// shift 8 gives 0x66.
uint8_t channel(uint32_t rgb, int shift) {
    return static_cast<uint8_t>((rgb >> shift) & 0xFF);
}

// src over dst at strength a/255, per channel, rounding down.
uint32_t over(uint32_t dst, uint32_t src, uint32_t a) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        // The two weights add up to 255, so the result stays within a byte and cannot spill into
        // the next channel. White over 32 at strength 22 gives (255 × 22 + 32 × 233) / 255 = 51.
        // The strength must not exceed 255, since the subtraction is unsigned.
        uint32_t c = (channel(src, shift) * a + channel(dst, shift) * (255 - a)) / 255;
        out |= c << shift;
    }
    return out;
}

// Shared by the panel and the option box, so that both appear to float at the same height.
std::vector<gui::BoxShadow> picker_shadows() {
    return {gui::BoxShadow{role::card_shadow, {0, 10}, 15, -3},
            gui::BoxShadow{role::card_shadow, {0, 4}, 6, -4}};
}

// The picker's glass: brighter edges than the plain glass panel.
gui::AnyElement picker_glass(float r) {
    // The corner is the 0.75 r px that the callers round their boxes with, given here in units of
    // 16 px. At r = 14.4 that is 10.8 px, passed as 0.675. Changing one without the other would
    // let the glass and its box part at the corners.
    return ui::glass_layer(0.75f * r / 16.f, ui::GlassLook{0.62f, 0.045f, 0.07f});
}

// A canvas that paints nothing and fills its parent, so the bounds it reports are the parent's. It
// is absolute and takes no room in the layout. The callback runs after the tree has been built, so
// code that reads the value while building sees an earlier frame's bounds.
gui::AnyElement recorder(std::function<void(gui::Bounds<>)> record) {
    return gui::canvas([record = std::move(record)](gui::Bounds<> b, gui::Window&,
                                                    gui::App&) { record(b); },
                       nullptr)
        .absolute_fill();
}

// The notify asks for a redraw along with the event, so that changes made in response to it become
// visible.
void emit(ChoicePickerEvent event, gui::Context<ChoicePicker>& cx) {
    cx.emit(std::move(event));
    cx.notify();
}

// The next (or previous) enabled tab after the selected one; no wrap-around.
std::optional<size_t> step_tab(const std::vector<PickerTab>& tabs, size_t selected, bool forward) {
    // With tabs on, off, on and the first selected, forward skips index 1 and returns 2; from 2 it
    // returns nothing.
    if (forward) {
        for (size_t i = selected + 1; i < tabs.size(); ++i)
            if (tabs[i].enabled)
                return i;
        return std::nullopt;
    }
    // The index is lowered before the body runs, so the selected tab itself is not considered and
    // 0 ends the loop without unsigned wrap. The min makes a selected index beyond the end start
    // at the last tab.
    for (size_t i = std::min(selected, tabs.size()); i-- > 0;)
        if (tabs[i].enabled)
            return i;
    return std::nullopt;
}

void choose_tab(ChoicePicker& p, size_t index, gui::Context<ChoicePicker>& cx) {
    // The order of the tests matters: the tabs must exist before they are read, and the index must
    // be in range before its enabled flag is looked up. Choosing the current tab again emits
    // nothing.
    if (!p.tabs || index == p.tabs->second || index >= p.tabs->first.size() ||
        !p.tabs->first[index].enabled)
        return;
    emit(TabSelected{index}, cx);
}

}  // namespace

// A window rem of 16 gives 14.4, the r that the measures below are multiplied by.
float picker_rem(float window_rem) {
    return 0.9f * window_rem;
}

// Design widths are in px at a rem of 16: 400 at r = 14.4 becomes 360. Keeping 16 px of the
// viewport free, a window 300 px wide cuts that to 284, and one narrower than 16 gives 0 and not a
// negative width.
float picker_panel_width(float design_width, float r, float viewport_width) {
    return std::min(std::max(viewport_width - 16, 0.f), r * design_width / 16.f);
}

// With tabs the limit covers list and settings together, so more settings mean a shorter list;
// without tabs the limit is for the list alone. At r = 16, viewport height 800 and three settings,
// h is 34 × 3 + 6 = 108 and inner is 684. With tabs that gives min(684, 414) - 108 = 306, without
// them min(576, 340) = 340.
ChoiceListHeight picker_list_height(bool with_tabs, size_t settings, float r,
                                    float viewport_height) {
    float h = settings > 0 ? r * (kSettingPitch * static_cast<float>(settings) + 6) / 16.f : 0;
    float inner = viewport_height - (6.25f * r + 16);
    ChoiceListHeight out;
    out.fixed = with_tabs;
    out.px = with_tabs ? std::min(inner, 25.875f * r) - h : std::min(inner - h, 21.25f * r);
    // Written as a negation so that NaN ends up as 0 too, along with negative heights from a very
    // low window.
    if (!(out.px > 0))
        out.px = 0;
    return out;
}

// At r = 14.4 the list is 162 px wide unless the viewport less 16 px is narrower.
float option_list_width(float r, float viewport_width) {
    return std::min(std::max(viewport_width - 16, 0.f), 11.25f * r);
}

OptionListPlacement option_list_placement(float x, float width, float list_width, float r,
                                          float viewport_width) {
    // Offsets count from the picker's left edge, and 8 px stay free at the window's sides. Take r
    // = 16, a picker 300 wide and a list 180 wide. At x = 100 in a 1000 px window the list ends at
    // 584 and goes right, offset 304. At x = 700 it would end at 1184, so it goes left, offset -4.
    float gap = 0.25f * r;
    if (x + width + gap + list_width <= viewport_width - 8)
        return {gui::AnchorCorner::BottomLeft, width + gap};
    if (x - gap - list_width >= 8)
        return {gui::AnchorCorner::BottomRight, -gap};
    // Neither side has room, so the list covers part of the picker, its right edge 0.375 r inside
    // the picker's right edge. For a picker 300 px wide at r = 16 the offset is 294.
    return {gui::AnchorCorner::BottomRight, width - 0.375f * r};
}

// Each state is flattened into one opaque colour in two steps: white over the window background
// first, then the option's colour over that result. The inner call has to come first, or the white
// would wash out the tint.
TintedOption tinted_option(uint32_t color) {
    return {over(over(role::window_background, role::white, 22), color, 14),
            over(over(role::window_background, role::white, 30), color, 16),
            over(over(role::window_background, role::white, 26), color, 14)};
}

gui::AnyElement render_picker_setting(std::optional<size_t> open, const PickerSetting& setting,
                                      size_t index, float r, gui::Context<ChoicePicker>& cx) {
    auto R = [r](float x) { return gui::px(x * r); };
    // An empty open compares unequal to every index, so no row counts as open then.
    bool is_open = open == index;
    auto row = gui::div()
                   .id(gui::ElementId("picker-setting", static_cast<int64_t>(index)))
                   .flex_row()
                   .items_center()
                   .h(R(2))
                   .p_x(R(0.625f))
                   .gap(R(0.5f))
                   .text_size(gui::abs_px(0.8125f * r))
                   .rounded(gui::abs_px(0.5f * r))
                   .cursor_pointer();
    if (is_open) {
        row = std::move(row)
                  .text_color(gui::rgb(role::bright_text))
                  .bg(gui::rgba(role::selected_fill));
    } else {
        row = std::move(row).text_color(gui::rgb(role::muted_text)).hover([](gui::Style& s) {
            s.text.color = gui::rgb(role::bright_text);
            s.background = gui::rgba(role::hover_fill);
        });
    }
    // Icon's builders return the same object, so the colour is set in the one chain.
    // Without a colour of its own the icon takes the row's text colour, hover included.
    components::Icon base =
        components::icon_base()
            .path(setting.icon)
            .size(components::ComponentSize::custom_size(gui::abs_px(0.875f * r)));
    // One branch of the conditional runs, so base is moved from once even though both branches
    // name it.
    gui::AnyElement icon = setting.color
                               ? gui::AnyElement(std::move(base).color(gui::rgb(*setting.color)))
                               : gui::AnyElement(std::move(base));
    auto label = ui::ui_row_label(setting.label);
    // A setting with its own colour keeps it on icon and label when hovered. The chevron has none
    // set and follows the row.
    if (setting.color)
        label = std::move(label).text_color(gui::rgb(*setting.color));
    auto chevron = components::icon_base()
                       .path("icons/right-fill.svg")
                       .size(components::ComponentSize::custom_size(gui::abs_px(0.75f * r)));

    // The handlers hold the picker weakly: elements do not keep it alive, and an event that
    // arrives after it is gone does nothing.
    auto weak = cx.weak_entity();
    return std::move(row)
        .child(gui::div()
                   .size(gui::px(14))
                   .flex_none()
                   .items_center()
                   .justify_center()
                   .child(std::move(icon)))
        .child(std::move(label))
        .child(gui::div()
                   .size(gui::px(14))
                   .flex_none()
                   .items_center()
                   .justify_center()
                   .child(std::move(chevron)))
        .on_hovered_mouse_move(
            [weak, index](const gui::MouseMoveEvent& e, gui::Window& w, gui::App& app) {
                (void)weak.update(app, [&](ChoicePicker& p, gui::Context<ChoicePicker>& pcx) {
                    // Opening on hover goes through the aim logic, so that rows crossed on the way
                    // to the open option list need not take over at once. It is told whether this
                    // row is already the open one and where the list was last laid out; the
                    // callback does the switch and the redraw.
                    components::menu::MenuAim::hover<ChoicePicker>(
                        p, pcx, p.aim, p.open == index, *p.open_list_bounds, e.position, w.id(),
                        [index](ChoicePicker& q, gui::Context<ChoicePicker>& qcx) {
                            q.open = index;
                            qcx.notify();
                        });
                });
            })
        .on_click([weak, index](const gui::ClickEvent&, gui::Window&, gui::App& app) {
            (void)weak.update(app, [&](ChoicePicker& p, gui::Context<ChoicePicker>& pcx) {
                // A click opens the setting at once, without the aim logic. Clicking the open row
                // changes nothing, so a click does not act as a toggle.
                if (p.open == index)
                    return;
                p.open = index;
                pcx.notify();
            });
        });
}

gui::AnyElement render_setting_option(uint8_t kind, const PickerOption& option, size_t index,
                                      float r, gui::Window& window,
                                      gui::Context<ChoicePicker>& cx) {
    auto R = [r](float x) { return gui::px(x * r); };
    using components::button::ButtonCustomColors;
    std::optional<uint32_t> tint = option.color;
    // Options of kind 2 keep their colour on text and check mark but get neither the tinted
    // background nor the bevel.
    bool tinted = tint && kind != 2;
    gui::Hsla text = gui::rgb(tint.value_or(role::bright_text));
    // The plain look: no fill at rest and the same fill for hovered and pressed. The tinted look
    // below replaces all of it with opaque colours.
    ButtonCustomColors colors{std::nullopt,
                              std::nullopt,
                              gui::transparent_black(),
                              text,
                              gui::rgba(role::hover_fill),
                              gui::rgba(role::hover_fill)};
    if (tinted) {
        TintedOption t = tinted_option(*tint);
        colors = ButtonCustomColors{std::nullopt, std::nullopt,      gui::rgb(t.background),
                                    text,         gui::rgb(t.hover), gui::rgb(t.pressed)};
    }

    auto content = gui::div()
                       .flex_row()
                       .items_center()
                       .w_full()
                       .gap(R(0.5f))
                       .text_size(gui::abs_px(0.8125f * r))
                       .text_color(text);
    if (option.icon) {
        content = std::move(content).child(
            gui::div()
                .size(gui::px(14))
                .flex_none()
                .items_center()
                .justify_center()
                .child(components::icon_base()
                           .path(*option.icon)
                           .size(components::ComponentSize::custom_size(gui::abs_px(0.875f * r)))));
    }
    content = std::move(content).child(ui::ui_row_label(option.label));
    // The box for the check mark is laid out even when the option is not selected, so labels have
    // the same room in each row and do not shift when the selection moves.
    auto check = gui::div().size(R(0.875f)).flex_shrink(0).items_center().justify_center();
    if (option.selected) {
        check = std::move(check).child(
            ui::ui_check_icon()
                .size(components::ComponentSize::custom_size(gui::abs_px(0.875f * r)))
                .color(tint ? gui::rgb(*tint) : gui::rgb(role::accent)));
    }
    content = std::move(content).child(std::move(check));

    auto weak = cx.weak_entity();
    // The id holds just the option's index, which is enough because one setting's options are
    // drawn at a time.
    auto button =
        ui::ghost_button_colored(gui::ElementId("setting-option", static_cast<int64_t>(index)),
                                 colors)
            .bevel(tinted)
            .style([r](gui::Div d) {
                return std::move(d)
                    .w_full()
                    .h(gui::px(2 * r))
                    .rounded(gui::abs_px(0.5f * r))
                    .p_x(gui::px(0.625f * r));
            })
            .child(std::move(content))
            .on_click([weak, kind, value = option.value](const gui::ClickEvent&, gui::Window& w,
                                                         gui::App& app) {
                // The option list is a child of the picker's root, so the click is stopped here
                // before it can go on to other handlers.
                w.stop_propagation();
                (void)weak.update(app, [&](ChoicePicker&, gui::Context<ChoicePicker>& pcx) {
                    // The closure owns a copy of the value, because option is a reference that
                    // need not outlive this call. The open setting is left as it is, so choosing
                    // an option does not close the list by itself.
                    emit(OptionChosen{kind, value}, pcx);
                });
            });
    return std::move(button).render(window, cx.app());
}

// Draws the picker with or without tabs. The order of the children counts: the panel comes first
// and the option box last, so the box is painted over the panel where the two overlap.
gui::AnyElement picker_with_tabs(ChoicePicker& picker, gui::Window& window,
                                 gui::Context<ChoicePicker>& cx) {
    float r = picker_rem(window.rem_size());
    auto R = [r](float x) { return gui::px(x * r); };
    gui::Size<> viewport = window.viewport_size();
    auto weak = cx.weak_entity();
    // A copy of the pointer to the shared cell, so the press handler and the recorder below work
    // on the same bounds that the picker's hover handlers read.
    auto open_list_bounds = picker.open_list_bounds;

    auto root = gui::div()
                    .id("choice-picker")
                    .relative()
                    .self_start()
                    .font_family("Geist")
                    .track_focus(picker.focus)
                    .on_mouse_down_out([weak, open_list_bounds](const gui::MouseDownEvent& e,
                                                                gui::Window&, gui::App& app) {
                        // The open option list is drawn outside the picker: presses on it stay.
                        if (*open_list_bounds &&
                            components::menu::contains_inclusive(**open_list_bounds, e.position))
                            return;
                        (void)weak.update(app, [](ChoicePicker&, gui::Context<ChoicePicker>& pcx) {
                            // Sent without a notify, since nothing in the picker changes; closing
                            // it is left to whoever listens.
                            pcx.emit(gui::DismissEvent{});
                        });
                    });
    if (picker.tabs) {
        // Makes the handler for one direction. The generic first parameter lets the same code
        // serve both action types.
        auto step = [weak](bool forward) {
            return
                [weak, forward](const auto&, gui::ActionPropagation&, gui::Window&, gui::App& app) {
                    // Stopping here keeps the search field's caret still while the picker has tabs.
                    (void)weak.update(app, [&](ChoicePicker& p, gui::Context<ChoicePicker>& pcx) {
                        // The tabs are checked again when the key arrives, as they may have been
                        // removed since this frame was built.
                        if (!p.tabs)
                            return;
                        if (auto next = step_tab(p.tabs->first, p.tabs->second, forward))
                            emit(TabSelected{*next}, pcx);
                    });
                };
        };
        // Captured on the root, so the arrows are handled before they reach a focused field
        // inside. Without tabs the handlers are not attached and the arrows work in the field as
        // usual.
        root = std::move(root)
                   .capture_action<::input::MoveRight>(step(true))
                   .capture_action<::input::MoveLeft>(step(false));
    }

    // The panel.
    auto panel = gui::div()
                     .id("choice-picker-panel")
                     .relative()
                     .flex_col()
                     .w(gui::px(picker_panel_width(picker.width, r, viewport.width)))
                     .p(R(0.375f))
                     .rounded(gui::abs_px(0.75f * r))
                     .shadow(picker_shadows())
                     .child(picker_glass(r));
    if (picker.title) {
        panel = std::move(panel).child(gui::div()
                                           .pt(R(0.25f))
                                           .pr(R(0.625f))
                                           .pb(R(0.5f))
                                           .pl(R(0.625f))
                                           .text_size(gui::abs_px(0.8125f * r))
                                           .text_color(gui::rgb(role::bright_text))
                                           .child(*picker.title));
    }
    if (picker.tabs) {
        std::vector<ui::SegmentedItem> items;
        // 14 px at the picker's rem, in the window-rem terms the icon builder takes.
        const float icon_size = 14 * r / window.rem_size();
        // The items keep the order of the tabs, disabled ones included, so an index reported by
        // the segmented control is also an index into the picker's tabs.
        for (const PickerTab& tab : picker.tabs->first) {
            ui::SegmentedItem item;
            if (!tab.label.empty())
                item.label = tab.label;
            item.tooltip = tab.tooltip;
            if (tab.icon == "icons/star-fill.svg") {
                // The star sets no colour of its own and takes the text colour of this wrapper.
                item.icon = gui::div()
                                .text_color(gui::rgb(role::favorite))
                                .child(ui::icon(tab.icon, icon_size));
            } else {
                item.icon = ui::icon(tab.icon, icon_size);
            }
            item.enabled = tab.enabled;
            items.push_back(std::move(item));
        }
        // Clicks go through choose_tab, which repeats the range and enabled checks against the
        // tabs as they are at the time of the click.
        auto change = [weak](size_t index, gui::Window&, gui::App& app) {
            (void)weak.update(app, [&](ChoicePicker& p, gui::Context<ChoicePicker>& pcx) {
                choose_tab(p, index, pcx);
            });
        };
        panel = std::move(panel).child(gui::div().mb(R(0.375f)).child(
            picker.segmented.render("picker-tabs", std::move(items), picker.tabs->second, change,
                                    28, window, cx.app(), r)));
    }
    // The settings are counted here because their rows stand below the list and have to fit in the
    // same window.
    ChoiceListHeight height =
        picker_list_height(picker.tabs.has_value(), picker.settings.size(), r, viewport.height);
    auto list_area =
        gui::div()
            .id("picker-choices")
            .on_hovered_mouse_move(
                [weak](const gui::MouseMoveEvent& e, gui::Window& w, gui::App& app) {
                    (void)weak.update(app, [&](ChoicePicker& p, gui::Context<ChoicePicker>& pcx) {
                        // No setting row is hovered: the open list closes unless the pointer heads
                        // for it.
                        components::menu::MenuAim::hover<ChoicePicker>(
                            p, pcx, p.aim, !p.open.has_value(), *p.open_list_bounds, e.position,
                            w.id(), [](ChoicePicker& q, gui::Context<ChoicePicker>& qcx) {
                                // Clearing open takes the option list out of the next frame. With
                                // no setting open the aim logic is told that the wanted state is
                                // already reached.
                                q.open.reset();
                                qcx.notify();
                            });
                    });
                });
    // The callback may be unset, in which case the area stays empty. Otherwise it is handed the
    // height and draws the rows itself.
    if (picker.list)
        list_area = std::move(list_area).child(picker.list(height, window, cx.app()));
    panel = std::move(panel).child(std::move(list_area));
    if (!picker.settings.empty()) {
        auto block = gui::div().mt(R(0.375f)).flex_col().gap(R(0.125f));
        for (size_t i = 0; i < picker.settings.size(); ++i)
            block = std::move(block).child(
                render_picker_setting(picker.open, picker.settings[i], i, r, cx));
        panel = std::move(panel).child(std::move(block));
    }

    // The recorder is a child of the root, so it captures the whole picker. Its cell is read
    // further down in this function, which therefore works with the bounds of an earlier frame.
    root = std::move(root)
               .child(std::move(panel))
               .child(recorder([cell = picker.picker_bounds](gui::Bounds<> b) { *cell = b; }));

    // The open setting's option list, beside the picker, its last option level with the row.
    open_list_bounds->reset();
    // The cell was emptied just above and is filled again only when the box is drawn, so a closed
    // list leaves no old bounds for presses or aiming. The range check covers an open index that
    // is left over after the settings became fewer.
    if (picker.open && *picker.open < picker.settings.size()) {
        size_t k = *picker.open;
        const PickerSetting& setting = picker.settings[k];
        float list_width = option_list_width(r, viewport.width);
        OptionListPlacement place =
            option_list_placement(picker.picker_bounds->origin.x, picker.picker_bounds->size.width,
                                  list_width, r, viewport.width);
        auto box = gui::div()
                       .id("picker-options")
                       .relative()
                       .flex_col()
                       .w(gui::px(list_width))
                       .p(R(0.375f))
                       .rounded(gui::abs_px(0.75f * r))
                       .shadow(picker_shadows())
                       .font_family("Geist")
                       .child(picker_glass(r));
        for (size_t j = 0; j < setting.options.size(); ++j)
            box = std::move(box).child(
                render_setting_option(setting.kind, setting.options[j], j, r, window, cx));
        box = std::move(box).child(
            recorder([cell = open_list_bounds](gui::Bounds<> b) { *cell = b; }));
        // A row and its gap are 2 + 0.125 = 2.125 rem. With four settings and the second open, two
        // rows lie below, and at r = 14.4 the box is raised by 2 × 2.125 × 14.4 = 61.2 px. Box and
        // panel share the same padding and row height, which is what brings the last option level
        // with the row. A change to either must be made in both, and in the gap above.
        float rows_below = static_cast<float>(picker.settings.size() - k - 1);
        // The absolute holder sits at the picker's left edge, the point from which the placement's
        // offset is counted.
        root = std::move(root).child(gui::div()
                                         .absolute()
                                         .left(gui::px(0))
                                         .bottom(gui::px(rows_below * 2.125f * r))
                                         .child(gui::anchored()
                                                    .anchor(place.corner)
                                                    .offset({place.offset, 0})
                                                    .margin(8)
                                                    .child(std::move(box))));
    }
    return root;
}

gui::AnyElement ChoicePicker::render(gui::Window& window, gui::Context<ChoicePicker>& cx) {
    return picker_with_tabs(*this, window, cx);
}

}  // namespace zephrin::chat::picker
