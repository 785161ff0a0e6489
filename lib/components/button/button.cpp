/*
 * Builds the element tree of a push button and, on top of it, of a button that copies text.
 * Button::render turns the size into metrics, tries the owner's style on a throwaway div, fetches
 * the focus handle and hover flag kept under the id, then layers its own styling, the owner's
 * style, the bevel, the handlers, the content, the tooltip and the focus ring. Later layers can
 * override earlier ones, so their order matters. Both render methods consume their object, so what
 * must last between frames lives in element state or in closures. CopyButton::render wraps a
 * Button whose click writes the clipboard and starts a timed check mark.
 */
#include "components/button/button.h"

#include <algorithm>
#include <memory>

#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "components/tooltip/tooltip.h"
#include "gui/element/svg.h"
#include "gui/executor/task.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"

namespace zephrin::components::button {
namespace {

using theme::Theme;

struct SizeMetrics {
    // Empty for custom sizes, whose height then comes from the content or the owner's style.
    std::optional<float> height;  // with a label or children
    float padding;
    float icon_only;
    float text_size;
    float gap;
};

// Results are in pixels. The small and medium rows are fixed and do not scale with `rem_size`;
// only a custom length is resolved against it.
SizeMetrics metrics_for(const ComponentSize& size, float rem_size) {
    switch (size.kind) {
        case ComponentSize::Kind::Small:
            return {21.f, 10.5f, 21.f, 12.25f, 3.5f};
        case ComponentSize::Kind::Medium:
            return {28.f, 14.f, 28.f, 14.f, 7.f};
        case ComponentSize::Kind::Custom: {
            // A custom length of 40 px gives a padding of 0.2 × 40 = 8 and an icon-only square of
            // 40, while text size and gap stay at the medium values.
            float s = size.custom.to_pixels(rem_size);
            // The icon-only square keeps the length as given.
            float square =
                size.custom.unit == gui::AbsoluteLength::Unit::Px ? size.custom.value : s;
            return {std::nullopt, 0.2f * s, square, 14.f, 7.f};
        }
    }
    return {28.f, 14.f, 28.f, 14.f, 7.f};
}

// Per button id across frames: the focus handle and the hover flag.
struct ButtonSlot {
    // Empty until the first render under this id, because the handle has to be requested from the
    // window.
    std::optional<gui::FocusHandle> focus;
    // Shared, so that the hover handler can still write the flag after render has returned and the
    // next render reads the same one.
    std::shared_ptr<bool> hovered = std::make_shared<bool>(false);
};

// What the owner's style sets that the button itself must know.
struct OwnerStyle {
    std::optional<float> height;
    std::optional<float> top_left_radius;
};

// Learns what an opaque style function sets by running it on a div that is then thrown away. The
// function therefore runs twice per render, here and on the real root, so it must give the same
// result when called again.
OwnerStyle probe_owner_style(const StyleFn& style, float rem_size) {
    OwnerStyle out;
    if (!style)
        return out;
    constexpr float kUnset = -12345.f;
    // The probe starts with a marker radius. If the marker is still there afterwards, the style
    // left the corner alone; comparing with zero could not tell that from a style that asks for
    // square corners.
    gui::Div probe = gui::div().rounded(gui::abs_px(kUnset));
    probe = style(std::move(probe));
    const gui::Style& s = probe.style();
    const gui::Length& h = s.layout.size.height;
    // An automatic height or a fraction of the parent has no pixel value yet, so both count as not
    // set. With fractions ruled out, the parent size of 0 passed to resolve does not matter.
    if (!h.is_auto && h.definite.unit != gui::DefiniteLength::Unit::Fraction)
        out.height = h.definite.resolve(0, rem_size);
    if (!(s.corner_radii.top_left == gui::abs_px(kUnset)))
        out.top_left_radius = s.corner_radii.top_left.to_pixels(rem_size);
    return out;
}

// Paints the part of the button between the height fractions `a` and `b` with a gradient from
// `color` at stop `p0` to transparent at stop `p1`.
void paint_gradient_band(gui::Window& window, gui::Bounds<> bounds, float radius, float a, float b,
                         gui::Hsla color, float p0, float p1) {
    float h = bounds.size.height;
    // For a height of 28, a = 0.6 and b = 1 give a band that starts 16.8 px down and is 11.2 px
    // high.
    gui::Bounds<> band{{bounds.origin.x, bounds.origin.y + a * h},
                       {bounds.size.width, (b - a) * h}};
    // The quad keeps the full bounds and the mask cuts the band out of it. A quad as small as the
    // band would round its own corners in the middle of the button, and the stops would no longer
    // be fractions of the whole height. Each push needs its pop, or later painting stays clipped.
    window.push_content_mask(band);
    gui::Quad quad;
    quad.bounds = bounds;
    quad.corner_radii = gui::Corners<>::all(radius);
    quad.background = gui::LinearGradient{180, {color, p0}, {gui::transparent_black(), p1}};
    window.scene().paint_quad(quad);
    window.pop_content_mask();
}

// The raised look is a sheen over the upper 60 %, a shade that grows towards the bottom edge and a
// narrow bright edge on top. The pressed look is one dark band at the top.
void paint_bevel(gui::Bounds<> bounds, float radius, float unit, bool pressed,
                 gui::Window& window) {
    float h = bounds.size.height;
    // The height is a divisor below, and an empty box has nothing to shade.
    if (h <= 0)
        return;
    if (!pressed) {
        paint_gradient_band(window, bounds, radius, 0, 0.6f, role::bevel_sheen, 0, 0.6f);
        paint_gradient_band(window, bounds, radius, 0.6f, 1, role::bevel_shade, 1, 0.6f);
        // The edge is 9 units deep whatever the button's height: with a unit of 1 and a height of
        // 28, t is about 0.32. The cap at 1 keeps the band inside buttons lower than 9 units.
        float t = std::min(9 * unit / h, 1.f);
        paint_gradient_band(window, bounds, radius, 0, t, role::bevel_edge_sheen, 0, t);
    } else {
        float t = std::min(5 * unit / h, 1.f);
        paint_gradient_band(window, bounds, radius, 0, t, role::pressed_bevel_shade, 0, t);
    }
}

}  // namespace

// Resolves one state to concrete colours from the current theme, or from the caller's own set for
// the custom kind. Active and Selected share a case, so they look the same in each variant.
ButtonStateColors ButtonVariant::colors(ButtonState state, const gui::App& app) const {
    const Theme& theme = Theme::global(app);
    gui::Hsla muted = theme.muted_foreground.opacity(0.5f);
    // Stays null for the custom kind, which takes the branch below that never reads it.
    const theme::ButtonColors* set = nullptr;
    switch (kind_) {
        case Kind::Primary:
            set = &theme.button_primary;
            break;
        // Ghost borrows the secondary colours, label included; it differs in its transparent rest
        // and disabled backgrounds and its transparent border.
        case Kind::Secondary:
        case Kind::Ghost:
            set = &theme.button_secondary;
            break;
        case Kind::Danger:
            set = &theme.button_danger;
            break;
        case Kind::Custom:
            break;
    }
    ButtonStateColors out;
    if (kind_ == Kind::Custom) {
        // The custom() factory is what creates this kind, and it fills `custom_`, so the
        // dereference relies on that pairing.
        const ButtonCustomColors& c = *custom_;
        switch (state) {
            case ButtonState::Normal:
                out.background = c.background;
                break;
            case ButtonState::Hover:
                out.background = c.hover_background;
                break;
            case ButtonState::Active:
            case ButtonState::Selected:
                out.background = c.pressed_background;
                break;
            case ButtonState::Disabled:
                // Without a disabled colour from the caller, the normal background at 15 % opacity
                // stands in.
                out.background = c.disabled_background.value_or(c.background.opacity(0.15f));
                break;
        }
        out.foreground =
            state == ButtonState::Hover && c.hover_foreground ? *c.hover_foreground : c.foreground;
    } else {
        bool ghost = kind_ == Kind::Ghost;
        switch (state) {
            case ButtonState::Normal:
                out.background = ghost ? gui::transparent_black() : set->rest;
                break;
            case ButtonState::Hover:
                out.background = set->hover;
                break;
            case ButtonState::Active:
            case ButtonState::Selected:
                out.background = set->pressed;
                break;
            case ButtonState::Disabled:
                if (ghost)
                    out.background = gui::transparent_black();
                else if (kind_ == Kind::Secondary)
                    out.background = set->rest;
                else
                    out.background = set->rest.opacity(0.15f);
                break;
        }
        out.foreground = set->label;
    }
    // Disabled overrides the foreground chosen above for every variant. The border repeats the
    // background, so the one-pixel frame does not stand out while the box keeps its size.
    if (state == ButtonState::Disabled) {
        out.foreground = muted;
        out.border = out.background;
    } else if (kind_ == Kind::Ghost || kind_ == Kind::Custom) {
        out.border = gui::transparent_black();
    } else {
        out.border = out.background;
    }
    return out;
}

Button&& Button::style(StyleFn f) && {
    if (!style_) {
        style_ = std::move(f);
    } else {
        // Both functions move into one closure that runs the earlier one first, so where they set
        // the same property the later call wins.
        style_ = [first = std::move(style_), second = std::move(f)](gui::Div d) {
            return second(first(std::move(d)));
        };
    }
    return std::move(*this);
}

// Picks the radius by the height the button would have at a 16 px rem, then scales it back to the
// real rem. A height from the owner's style takes precedence over the size.
float Button::corner_radius(const ComponentSize& size, std::optional<float> style_height,
                            float rem_size) {
    float h16 = 28;
    if (style_height) {
        // A style height of 18 px at a rem of 24 counts as 12.
        h16 = *style_height / rem_size * 16;
    } else if (size.kind == ComponentSize::Kind::Custom) {
        h16 = size.custom.to_pixels(rem_size) / rem_size * 16;
    } else if (size.kind == ComponentSize::Kind::Small) {
        h16 = 21;
    }
    // Up to 20 gives 4 units, up to 28 gives 6, above that 8. A unit is a sixteenth of a rem, so a
    // medium button at a rem of 24 gets 24 / 16 × 6 = 9 px.
    int units = h16 <= 20 ? 4 : h16 <= 28 ? 6 : 8;
    return rem_size * 0.0625f * static_cast<float>(units);
}

// Both layers are in the tree at once, and pressing swaps their opacities through the
// "button-bevel" group. That works only inside a root that has joined the group under the same
// name, as render does for raised buttons.
gui::AnyElement Button::bevel_layer(bool pressed, float radius, float unit) {
    return gui::div()
        .id(pressed ? "bevel-pressed" : "bevel-raised")
        .absolute()
        .inset(gui::px(0))
        .opacity(pressed ? 0.f : 1.f)
        .group_active("button-bevel", [pressed](gui::Style& s) { s.opacity = pressed ? 1.f : 0.f; })
        .child(gui::canvas(nullptr, [radius, unit, pressed](gui::Bounds<> b, gui::Window& w,
                                                            gui::App&) {
                   paint_bevel(b, radius, unit, pressed, w);
               }).size_full());
}

gui::AnyElement Button::render(gui::Window& window, gui::App& app) && {
    float rem = window.rem_size();
    SizeMetrics m = metrics_for(size_, rem);
    // Needed before the real root exists: the height decides the radius set on it, and the
    // top-left corner decides the shape of the bevel.
    OwnerStyle owner = probe_owner_style(style_, rem);
    float radius = corner_radius(size_, owner.height, rem);
    bool custom_hover = variant_.kind() == ButtonVariant::Kind::Custom &&
                        variant_.custom_colors()->hover_foreground.has_value();

    // The push and pop bracket the lookup so that the slot is filed under this button's id. Two
    // buttons with the same id in the same place would share focus and hover.
    window.push_element_id(id_);
    auto& slot = window.element_state<ButtonSlot>();
    // Done once per id. A new handle in each frame would lose the focus whenever the owner renders
    // again.
    if (!slot.focus) {
        slot.focus = window.focus_handle();
        slot.focus->tab_stop(true).tab_index(0);
    }
    // Copies are taken so that the closures below hold the handle and the flag themselves and not
    // a reference into the window's state.
    gui::FocusHandle focus = *slot.focus;
    std::shared_ptr<bool> hovered = slot.hovered;
    window.pop_element_id();
    bool focused = !disabled_ && window.is_focused(focus);

    ButtonStateColors normal = variant_.colors(ButtonState::Normal, app);
    ButtonStateColors hover = variant_.colors(ButtonState::Hover, app);
    ButtonStateColors active = variant_.colors(ButtonState::Active, app);
    ButtonStateColors selected = variant_.colors(ButtonState::Selected, app);
    ButtonStateColors disabled = variant_.colors(ButtonState::Disabled, app);

    // Disabled wins over selected, and selected over hover. The hover colour applies here only for
    // custom variants that name one, using the flag that on_hover maintains further down.
    gui::Hsla text = normal.foreground;
    if (disabled_)
        text = disabled.foreground;
    else if (selected_)
        text = selected.foreground;
    else if (custom_hover && *hovered)
        text = hover.foreground;

    // An icon alone does not count as content: such a button becomes a fixed square without
    // padding.
    bool has_content = label_.has_value() || !children_.empty();
    auto root = gui::div()
                    .id(id_)
                    .flex_row()
                    .flex_shrink(0)
                    .items_center()
                    .justify_center()
                    .cursor_pointer()
                    .border(1)
                    .rounded(gui::abs_px(radius))
                    .text_color(text);
    if (has_content) {
        if (m.height)
            root = std::move(root).h(gui::px(*m.height));
        root = std::move(root).p_x(gui::px(m.padding));
    } else {
        root = std::move(root).size(gui::px(m.icon_only));
    }
    if (disabled_) {
        root = std::move(root).bg(disabled.background).border_color(disabled.border);
    } else if (selected_) {
        root = std::move(root).bg(selected.background).border_color(selected.border);
    } else {
        // Only a button that is neither disabled nor selected reacts with hover and pressed
        // colours here. The closures hold copies of the colours, because they run after this
        // function has returned.
        root = std::move(root)
                   .bg(normal.background)
                   .border_color(normal.border)
                   .hover([hover](gui::Style& s) {
                       s.background = hover.background;
                       s.border_color = hover.border;
                       s.text.color = hover.foreground;
                   })
                   .active([active](gui::Style& s) {
                       s.background = active.background;
                       s.border_color = active.border;
                       s.text.color = active.foreground;
                   });
    }
    if (!disabled_)
        root = std::move(root).track_focus(focus);
    // Applied after the button's own styling so the owner can override it, but before the arrow
    // cursor and the bevel, which therefore have the last word.
    if (style_)
        root = style_(std::move(root));
    if (disabled_)
        root = std::move(root).cursor(gui::CursorStyle::Arrow);

    // One unit is 1 px at a rem of 14, so the shadow and the edge bands grow with the rem.
    if (bevel_ && !disabled_) {
        float unit = rem / 14.f;
        // The shading has to follow the corners the owner's style really gave; the top-left one is
        // used for all four.
        float bevel_radius = owner.top_left_radius.value_or(radius);
        root = std::move(root)
                   .relative()
                   .group("button-bevel")
                   .shadow({gui::BoxShadow{role::bevel_shadow, {0, unit}, unit * 2, 0}})
                   .focus_style([hover](gui::Style& s) { s.background = hover.background; })
                   .active([active](gui::Style& s) {
                       s.background = active.background;
                       s.border_color = active.border;
                       s.text.color = active.foreground;
                       s.shadows.clear();
                   })
                   .child(bevel_layer(false, bevel_radius, unit))
                   .child(bevel_layer(true, bevel_radius, unit));
    }

    // Copied to a local because the handlers outlive this button object.
    bool is_disabled = disabled_;
    // In the capture phase, so the press is handled before the focus-on-press of this element.
    root = std::move(root).capture_mouse_down(
        gui::MouseButton::Left,
        [is_disabled](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
            // A disabled button swallows the press so that nothing beneath it reacts. An enabled
            // one lets the press travel on but suppresses the default focusing, so a mouse click
            // does not bring up the focus ring.
            if (is_disabled)
                w.stop_propagation();
            else
                w.prevent_default();
        });
    if (on_click_) {
        // Registered for a disabled button too, so that its click ends here and does not reach a
        // clickable parent. `on_click_` is copied, not moved, because the key handler below needs
        // it as well.
        root = std::move(root).on_click(
            [is_disabled, f = on_click_](const gui::ClickEvent& e, gui::Window& w, gui::App& app) {
                if (is_disabled) {
                    w.stop_propagation();
                    return;
                }
                f(e, w, app);
            });
        // Enter or Space on the focused button clicks it. A click made with the keyboard has no
        // pointer: its press and release are left empty, as a menu row chosen with Enter gives.
        if (!is_disabled)
            root = std::move(root).on_key_down([f = on_click_](const gui::KeyDownEvent& e,
                                                               gui::KeyPropagation& p,
                                                               gui::Window& w, gui::App& app) {
                const std::string& key = e.keystroke.key;
                // With any modifier held the key is left unconsumed, so that shortcuts such as
                // ctrl-space can still be handled elsewhere.
                if ((key != "enter" && key != "space") || e.keystroke.modifiers.any())
                    return;
                p.consume();
                f(gui::ClickEvent{}, w, app);
            });
    }
    if (custom_hover) {
        root = std::move(root).on_hover([hovered](bool now, gui::Window& w, gui::App&) {
            // Refreshing only on a real change avoids needless frames. The refresh is needed
            // because the text colour is picked while building the tree, not by a hover style.
            if (*hovered == now)
                return;
            *hovered = now;
            w.refresh();
        });
    }

    // One inner row holds the icon, the label and the children in that order. Its minimum width of
    // 0 lets it shrink below its content in a narrow button, and it grows to fill the button only
    // when there are children.
    auto content =
        gui::div()
            .id("label")
            .flex_row()
            .items_center()
            .justify_center()
            .min_w(gui::px(0))
            .max_w(gui::fraction(1))
            .gap(gui::px(m.gap))
            .text_size(gui::abs_px(m.text_size))
            .when(!children_.empty(), [](gui::Div d) { return std::move(d).flex_grow(); });
    if (icon_) {
        // Small and medium pass their own size on to the icon. A custom size scales it to three
        // quarters, so 40 px gives an icon of 30 px.
        ComponentSize icon_size = size_;
        if (size_.kind == ComponentSize::Kind::Custom)
            icon_size =
                ComponentSize::custom_size(gui::abs_px(0.75f * size_.custom.to_pixels(rem)));
        content = std::move(content).child(std::move(*icon_).size(icon_size));
    }
    if (label_)
        content = std::move(content).child(
            gui::div().flex_none().line_height(gui::fraction(1)).child(*label_));
    for (auto& c : children_)
        content = std::move(content).child(std::move(c));
    // Added after the bevel layers, so the content is drawn above the shading.
    root = std::move(root).child(std::move(content));

    if (tooltip_) {
        root = std::move(root).tooltip(zephrin::components::tooltip::text_tooltip(*tooltip_));
    }
    // The ring is added last to lie on top. It is positioned absolutely, so gaining focus does not
    // shift the layout, and the offsets of -1 stretch it over the one-pixel border.
    if (focused) {
        const auto& fr = Theme::global(app).focus_ring;
        // Keeps the theme's hue, saturation and lightness but replaces its alpha with 0.2.
        const gui::Hsla ring{fr.h, fr.s, fr.l, 0.2f};
        root = std::move(root).child(gui::div()
                                         .absolute()
                                         .top(gui::px(-1))
                                         .left(gui::px(-1))
                                         .right(gui::px(-1))
                                         .bottom(gui::px(-1))
                                         .flex_none()
                                         .border(1.5f)
                                         .border_color(ring)
                                         .rounded(gui::abs_px(radius)));
    }
    return root;
}

// ---- CopyButton

namespace {

// The pending check mark of one copy button id. The task that clears `copied` stays stored until
// the next click replaces it (which cancels it if it is still waiting): a task cannot drop itself.
struct CopyFeedback {
    std::optional<gui::Task<void>> task;
    bool copied{false};
};

// Element state owns the entity through this slot. It is optional because an entity can only be
// created with the app at hand, on the first render.
struct CopyFeedbackSlot {
    std::optional<gui::Entity<CopyFeedback>> state;
};

}  // namespace

gui::AnyElement CopyButton::render(gui::Window& window, gui::App& app) && {
    // The extra id gives the feedback its own place below the button's id, apart from the slot
    // that Button::render keeps directly under it. Two pushes need two pops.
    window.push_element_id(id_);
    window.push_element_id("copy-feedback");
    auto& slot = window.element_state<CopyFeedbackSlot>();
    if (!slot.state)
        slot.state = app.new_entity<CopyFeedback>(CopyFeedback{});
    gui::Entity<CopyFeedback> feedback = *slot.state;
    window.pop_element_id();
    window.pop_element_id();
    bool copied = app.read(feedback).copied;

    // The handler owns a copy of the text and only a weak handle to the feedback, so it does not
    // keep the entity alive once the element state has dropped it.
    auto copy = [text = text_, weak = feedback.downgrade()](const gui::ClickEvent&, gui::Window& w,
                                                            gui::App& app) {
        if (auto* platform = app.try_global<gui::PlatformGlobal>(); platform && platform->platform)
            platform->platform->write_to_clipboard(gui::ClipboardItem::text(text));
        if (auto state = weak.upgrade()) {
            app.update(*state, [](CopyFeedback& f, gui::Context<CopyFeedback>& cx) {
                f.copied = true;
                // Assigning the new task drops the old one, which restarts the wait: clicks at 0 s
                // and 1.5 s clear the mark at 3.5 s, not at 2 s.
                f.task = cx.spawn(
                    [](gui::WeakEntity<CopyFeedback> self, gui::App& app) -> gui::Task<void> {
                        // The coroutine takes what it needs as parameters, which are kept in its
                        // frame across the wait. Captures would live in the closure object and
                        // could be gone by the time it resumes.
                        co_await gui::timer(kCopyFeedbackDuration);
                        // The entity may have been released during the wait; then there is nothing
                        // left to reset.
                        if (auto s = self.upgrade()) {
                            app.update(*s, [](CopyFeedback& f, gui::Context<CopyFeedback>& cx) {
                                f.copied = false;
                                cx.notify();
                            });
                        }
                    });
                cx.notify();
            });
        }
        // Keeps the click from also triggering a clickable row around the button.
        w.stop_propagation();
    };

    // `auto` makes a Button of its own, moved out of the chain. Binding the returned reference
    // instead would leave it pointing at a temporary that dies at the end of this statement.
    auto button = Button(id_, variant_, ComponentSize::medium())
                      .on_click(copy)
                      .style([user = style_](gui::Div d) {
                          // The 28 px square is set first, so the caller's style can still change
                          // it.
                          d = std::move(d).w(gui::px(28)).h(gui::px(28)).relative();
                          return user ? user(std::move(d)) : std::move(d);
                      });
    // The copy and check icons are only a default: children given by the caller replace them, and
    // then the copied state is not shown by an icon.
    if (children_.empty()) {
        std::move(button).child(
            icon_base()
                .path(copied ? "icons/check-line.svg" : "icons/copy-2-fill.svg")
                .style([](gui::LayoutStyle& s) {
                    s.size = {gui::length(gui::px(16)), gui::length(gui::px(16))};
                }));
    }
    for (auto& c : children_)
        std::move(button).child(std::move(c));
    auto element = std::move(button).render(window, app);
    // The press never reaches what lies under or around the copy button.
    return gui::div()
        .flex_none()
        .on_mouse_down(gui::MouseButton::Left,
                       [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                           w.prevent_default();
                           w.stop_propagation();
                       })
        .child(std::move(element));
}

}  // namespace zephrin::components::button
