/*
 * Builds the small shared pieces of the interface: buttons, icons, list rows, labels and panels,
 * plus a few helpers for text, tree lines and the clipboard. The public button functions mostly
 * turn a name, or a name and an index, into an element id and hand over to one private builder per
 * look, so a look is changed in one place. Rows, labels and panels come back as plain values that
 * the caller goes on styling and filling. The glass panel and the tooltip card share one painting
 * routine, `glass_layer`.
 */
#include "components/ui/builders.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

#include "components/text/utf8.h"
#include "components/theme/roles.h"
#include "components/ui/image_assets.h"
#include "gui/element/svg.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"

namespace zephrin::ui {
namespace {

using components::ComponentSize;
using components::button::ButtonCustomColors;
using components::button::ButtonVariant;

ButtonCustomColors ghost_colors() {
    // The colours are matched by position, so their order has to follow the parameters or fields
    // of ButtonCustomColors; swapping two would still compile.
    return ButtonCustomColors{std::nullopt,
                              std::nullopt,
                              gui::transparent_black(),
                              gui::rgb(role::text),
                              gui::rgba(role::hover_fill),
                              gui::rgba(role::hover_fill)};
}

Button ghost_from(gui::ElementId id, ButtonCustomColors colors = ghost_colors()) {
    return Button(std::move(id), ButtonVariant::custom(colors),
                  ComponentSize::custom_size(gui::abs_rems(1.75f)))
        .style([](gui::Div d) {
            return std::move(d).on_mouse_down(
                gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                    // Keeps a press from moving the focus to the button, so a text field being
                    // edited keeps it, and then from reaching the elements behind.
                    w.prevent_default();
                    w.stop_propagation();
                });
        });
}

Button icon_from(gui::ElementId id, std::string path) {
    return ghost_from(std::move(id))
        .style([](gui::Div d) {
            // A square of 1.75 rem without padding leaves 0.375 rem on each side of the 1 rem
            // icon, 6 px at a 16 px rem.
            return std::move(d).w(gui::rems(1.75f)).h(gui::rems(1.75f)).p(gui::px(0));
        })
        .child(components::icon_base()
                   .path(std::move(path))
                   .size(ComponentSize::custom_size(gui::abs_rems(1))));
}

gui::AnyElement dialog_label(std::string label) {
    // Passed to a button as a child instead of through `label`, so the text size is set here:
    // 0.8125 rem, or 13 px at a 16 px rem.
    return gui::div()
        .flex_row()
        .items_center()
        .text_size(gui::abs_rems(0.8125f))
        .child(std::move(label));
}

Button pill_from(gui::ElementId id, std::string label) {
    ButtonCustomColors colors{std::nullopt,
                              std::nullopt,
                              gui::rgb(role::emphasis_surface),
                              gui::rgb(role::text),
                              gui::rgb(role::control_hover),
                              gui::rgb(role::control_hover)};
    return Button(std::move(id), ButtonVariant::custom(colors), ComponentSize::medium())
        .label(std::move(label))
        .style([](gui::Div d) { return std::move(d).rounded(gui::abs_rems(0.375f)); });
}

bool is_alphanumeric(char32_t c) {
    // Counts characters of any numeric type, not just decimal digits, so "²" and "½" pass along
    // with letters of every script; spaces, punctuation and most symbols don't.
    auto cp = static_cast<UChar32>(c);
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

Button ghost_button(std::string id) {
    return ghost_from(gui::ElementId(std::move(id)));
}
Button ghost_button_indexed(std::string id, int64_t index) {
    // The index is part of the id, so buttons built in a loop under one name keep separate
    // identities.
    return ghost_from(gui::ElementId(std::move(id), index));
}
Button ghost_button_colored(gui::ElementId id, components::button::ButtonCustomColors colors) {
    return ghost_from(std::move(id), colors);
}

Button icon_button(std::string id, std::string icon_path) {
    return icon_from(gui::ElementId(std::move(id)), std::move(icon_path));
}
Button icon_button_indexed(std::string id, int64_t index, std::string icon_path) {
    return icon_from(gui::ElementId(std::move(id), index), std::move(icon_path));
}

namespace {

// The dialog buttons' shared shape: 1.875 rem high, pressing never moves focus or reaches the
// dialog behind; only the colours and the side padding differ.
Button dialog_button_with(std::string id, const ButtonCustomColors& colors, float pad_x_rems) {
    // The size given here is 1.75 rem; the style below then sets the height to 1.875 rem.
    return Button(gui::ElementId(std::move(id)), ButtonVariant::custom(colors),
                  ComponentSize::custom_size(gui::abs_rems(1.75f)))
        .style([pad_x_rems](gui::Div d) {
            return std::move(d)
                .on_mouse_down(gui::MouseButton::Left,
                               [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                   w.prevent_default();
                                   w.stop_propagation();
                               })
                .h(gui::rems(1.875f))
                .p_x(gui::rems(pad_x_rems))
                .rounded(gui::abs_rems(0.5f))
                .font_weight(gui::FontWeight::Medium);
        });
}

}  // namespace

Button dialog_text_button(std::string id, std::string label) {
    // Transparent at rest, unlike the filled buttons of `dialog_button`, and with narrower side
    // padding: 0.5 rem against 0.875.
    ButtonCustomColors colors{gui::rgb(role::text),        std::nullopt,
                              gui::transparent_black(),    gui::rgb(role::muted_text),
                              gui::rgba(role::hover_fill), gui::rgba(role::selected_fill)};
    return dialog_button_with(std::move(id), colors, 0.5f).child(dialog_label(std::move(label)));
}

Button dialog_button(std::string id, std::string label, DialogButton kind) {
    // Any kind other than Primary gets the neutral colours, so a new DialogButton value would look
    // secondary until it has a branch of its own.
    ButtonCustomColors colors = kind == DialogButton::Primary
                                    ? ButtonCustomColors{std::nullopt,
                                                         gui::rgb(role::accent_button_disabled),
                                                         gui::rgb(role::accent),
                                                         gui::rgb(role::accent_button_text),
                                                         gui::rgb(role::accent_button_hover),
                                                         gui::rgb(role::accent_button_pressed)}
                                    : ButtonCustomColors{std::nullopt,
                                                         gui::rgb(role::button_rest),
                                                         gui::rgb(role::button_rest),
                                                         gui::rgb(role::text),
                                                         gui::rgb(role::button_hover),
                                                         gui::rgb(role::button_pressed)};
    return dialog_button_with(std::move(id), colors, 0.875f)
        .bevel(true)
        .child(dialog_label(std::move(label)));
}

Button pill(std::string id, std::string label) {
    return pill_from(gui::ElementId(std::move(id)), std::move(label));
}
Button pill_indexed(std::string id, int64_t index, std::string label) {
    return pill_from(gui::ElementId(std::move(id), index), std::move(label));
}

bool names_svg_icon(std::string_view text) {
    // Case matters: "zoom.svg" names an icon, "zoom.SVG" is shown as text. A bare ".svg" has four
    // characters and counts as an icon.
    return text.size() > 3 && text.ends_with(".svg");
}

Button ui_icon_or_text_button(std::string id, std::string icon_or_text, int command,
                              std::function<void(int, gui::App&)> on_zoom) {
    // The test reads the string before either branch moves it, and just one branch runs, so `id`
    // and `icon_or_text` are each moved once.
    Button button = names_svg_icon(icon_or_text)
                        ? icon_button(std::move(id), std::move(icon_or_text))
                        : ghost_button(std::move(id))
                              .style([](gui::Div d) {
                                  return std::move(d).h(gui::rems(1.75f)).p_x(gui::rems(0.625f));
                              })
                              .label(std::move(icon_or_text));
    return std::move(button).on_click([command, on_zoom = std::move(on_zoom)](
                                          const gui::ClickEvent&, gui::Window&, gui::App& app) {
        // An empty callback leaves a button that does nothing; calling it unchecked would throw.
        // The command goes back unchanged, so one callback can serve several buttons.
        if (on_zoom)
            on_zoom(command, app);
    });
}

float drawn_icon_size(std::string_view path, float size) {
    // Two logos are drawn at their own scale: for a size of 16 this one comes out at 16.8 and the
    // next at 14. The paths must match exactly.
    if (path == "icons/claude-logo.webp")
        return size * 1.05f;
    if (path == "icons/pi-logo.webp")
        return size * 0.875f;
    return size;
}

gui::AnyElement icon(std::string path, float size) {
    // Worked out before `path` is moved into the icon below.
    float drawn = drawn_icon_size(path, size);
    gui::AnyElement inner;
    if (path.size() >= 5 && path.ends_with(".webp")) {
        // A logo the asset loader cannot decode takes its room and shows nothing.
        inner = image_asset_element(path, drawn / 16.f);
    } else {
        inner = components::icon_base()
                    .path(std::move(path))
                    .size(ComponentSize::custom_size(gui::abs_rems(drawn / 16.f)));
    }
    // The box keeps the requested size whatever the drawn size is, so scaled logos still line up
    // with other icons; a 16.8 px logo in a 16 px box reaches 0.4 px past each side. Sizes are
    // divided by 16 to become rems, so a size of 20 is 1.25 rem and grows with the window's rem
    // size.
    return gui::div()
        .w(gui::rems(size / 16.f))
        .h(gui::rems(size / 16.f))
        .flex_shrink(0)
        .items_center()
        .justify_center()
        .child(std::move(inner));
}

components::Icon ui_check_icon() {
    return components::icon_base()
        .path("icons/check-line.svg")
        .size(ComponentSize::custom_size(gui::abs_rems(0.875f)))
        .color(gui::rgb(role::accent));
}

gui::AnyElement color_dot(uint32_t rgb) {
    // The mask keeps the low 24 bits, so 0xFF70BDFF and 0x70BDFF give the same dot. The radius is
    // far beyond half the side, which makes the square a circle.
    return gui::div()
        .size(gui::rems(0.5f))
        .flex_shrink(0)
        .rounded(gui::abs_px(9999))
        .bg(gui::rgb(rgb & 0xFFFFFF));
}

gui::Div ui_list_row_base() {
    return gui::div()
        .flex_row()
        .items_center()
        .h(gui::rems(2))
        .p_x(gui::rems(0.625f))
        .gap(gui::rems(0.625f))
        .text_size(gui::abs_rems(0.8125f))
        .text_color(gui::rgb(role::text))
        .rounded(gui::abs_rems(0.5f));
}

gui::Div ui_row_label(std::string text) {
    // Growing from a zero basis gives the label the width its siblings leave. The zero minimum
    // lets it become narrower than its text, so a long text is truncated instead of pushing the
    // siblings out of the row.
    return gui::div()
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(gui::length(gui::px(0)))
        .min_w(gui::px(0))
        .overflow_hidden()
        .whitespace_nowrap()
        .truncate()
        .child(std::move(text));
}

gui::Div ui_compact_row_base() {
    return gui::div()
        .flex_row()
        .items_center()
        .w_full()
        .h(gui::rems(2.375f))
        .p_x(gui::rems(0.875f))
        .gap(gui::rems(1.125f))
        .text_size(gui::abs_rems(0.75f))
        .text_color(gui::rgb(role::muted_text));
}

gui::Div ui_label_row(std::string text) {
    return gui::div()
        .overflow_hidden()
        .whitespace_nowrap()
        .truncate()
        .pt(gui::rems(0.625f))
        .pl(gui::rems(0.625f))
        .pr(gui::rems(0.625f))
        .pb(gui::rems(0.25f))
        .font_weight(gui::FontWeight::Medium)
        .text_size(gui::abs_rems(0.71875f))
        .text_color(role::section_label)
        .child(std::move(text));
}

gui::Div ui_muted_label(std::string text) {
    // Set after the row's own text colour, which it replaces.
    return ui_list_row_base().text_color(gui::rgb(role::soft_text)).child(std::move(text));
}

gui::AnyElement Panel::render() && {
    // Added last, so it follows whatever the caller put into `base`. The wrapper doesn't shrink:
    // when space is short, the other children have to give way.
    if (trailing)
        base = std::move(base).child(gui::div().flex_shrink(0).child(std::move(*trailing)));
    return std::move(base);
}

Panel ui_panel_base() {
    // With no minimum height the panel can become shorter than its content, and the hidden
    // overflow cuts that content off. `trailing` starts empty, so render adds nothing unless the
    // caller sets it.
    return Panel{gui::div()
                     .flex_col()
                     .relative()
                     .min_h(gui::px(0))
                     .rounded(gui::abs_rems(1))
                     .overflow_hidden()
                     .bg(gui::rgb(role::panel))
                     .shadow({gui::BoxShadow{role::dialog_shadow, {0, 24}, 64, 0},
                              gui::BoxShadow{role::close_shadow, {0, 2}, 8, 0}}),
                 std::nullopt};
}

gui::AnyElement glass_layer(float radius_rem, float border_alpha, float top_alpha) {
    // Uses the standard fill alpha of 0.62; callers that want a lighter or denser fill pass a
    // GlassLook.
    return glass_layer(radius_rem, GlassLook{0.62f, border_alpha, top_alpha});
}

gui::AnyElement glass_layer(float radius_rem, GlassLook look) {
    // The painter runs after this function has returned, so it captures plain copies of the
    // numbers. It paints from back to front: blur, fill, sheen with border, top line.
    return gui::canvas(nullptr,
                       [radius_rem, fill_alpha = look.fill_alpha, border_alpha = look.border_alpha,
                        top_alpha = look.top_alpha](gui::Bounds<> b, gui::Window& w, gui::App&) {
                           // Converted while painting, so the radius follows the window's rem
                           // size: 0.75 rem is 12 px at a rem of 16.
                           float radius = radius_rem * w.rem_size();
                           auto corners = gui::Corners<>::all(radius);
                           // Comes first because it blurs what is already painted behind the
                           // glass; the translucent quads then tint the result.
                           w.scene().paint_backdrop_blur(gui::BackdropBlur{b, corners, 16});
                           gui::Quad fill;
                           fill.bounds = b;
                           fill.corner_radii = corners;
                           fill.background = gui::rgb(role::deep_surface).opacity(fill_alpha);
                           w.scene().paint_quad(fill);
                           // Copied from the fill so that bounds and corners stay the same; only
                           // the background and the border change.
                           gui::Quad gradient = fill;
                           gradient.background = gui::LinearGradient{
                               180, {role::glass_sheen_top, 0}, {role::glass_sheen_bottom, 1}};
                           gradient.border_widths = gui::Edges<>::all(1);
                           gradient.border_color = gui::rgb(role::white).opacity(border_alpha);
                           w.scene().paint_quad(gradient);
                           gui::Quad top;
                           top.bounds = b;
                           top.corner_radii = corners;
                           // No background of its own: this quad adds just a 1 px line along one
                           // edge, over the border painted before it.
                           top.background = gui::transparent_black();
                           top.border_widths = gui::Edges<>{1, 0, 0, 0};
                           top.border_color = gui::rgb(role::white).opacity(top_alpha);
                           w.scene().paint_quad(top);
                       })
        .absolute_fill();
}

Panel ui_glass_panel() {
    // The glass is the first child, so content added by the caller is painted over it. Its radius
    // is passed separately and must stay equal to the panel's 0.75 rem, or the corners of the two
    // would differ.
    return Panel{gui::div()
                     .flex_col()
                     .relative()
                     .min_h(gui::px(0))
                     .rounded(gui::abs_rems(0.75f))
                     .overflow_hidden()
                     .shadow({gui::BoxShadow{role::card_shadow, {0, 10}, 15, -3},
                              gui::BoxShadow{role::card_shadow, {0, 4}, 6, -4}})
                     .child(glass_layer(0.75f, 0.04f, 0.03f)),
                 std::nullopt};
}

std::string truncate_graphemes(std::string_view text, size_t max) {
    // Zero means no limit, not an empty result.
    if (max == 0)
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // Reads the UTF-8 in place without converting it, so the boundaries found below are byte
    // offsets into `text` and can be used to cut it.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If ICU fails, the text comes back uncut. `ut` is a raw handle, so it is closed here as well
    // as after the loop.
    if (U_FAILURE(status) || !it) {
        utext_close(ut);
        return std::string(text);
    }
    it->setText(ut, status);
    size_t clusters = 0;
    size_t cut = text.size();
    bool more = false;
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        ++clusters;
        // Looks one boundary past the last allowed cluster, because the text is cut only if
        // something follows. With a max of 3, "abc" comes back unchanged and "abcd" becomes
        // "abc…".
        if (clusters == max) {
            cut = static_cast<size_t>(b);
            more = it->next() != icu::BreakIterator::DONE;
            break;
        }
    }
    utext_close(ut);
    if (!more)
        return std::string(text);
    std::string_view kept = text.substr(0, cut);
    // Drops trailing characters that are neither letters nor numbers, so the ellipsis follows a
    // word directly: "Hello, world" with a max of 6 is cut to "Hello," and ends as "Hello…". If
    // nothing is left, the result is the ellipsis alone.
    while (!kept.empty()) {
        size_t start = kept.size() - 1;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last
        // character; the check on `start` stops it at the beginning of the text.
        while (start > 0 && (static_cast<unsigned char>(kept[start]) & 0xC0) == 0x80)
            --start;
        // Decoding works on a copy, so `start` still marks where to cut.
        size_t i = start;
        char32_t c = components::text::decode_utf8(kept, i);
        if (is_alphanumeric(c))
            break;
        kept = kept.substr(0, start);
    }
    return std::string(kept) + "\u2026";
}

// For each row, gives one flag per level from 1 to its depth: true if a later row continues that
// level before a shallower row ends it. Depths 0, 1, 2, 1 give {}, {true}, {true, false}, {false}.
std::vector<std::vector<bool>> tree_guides(const std::vector<size_t>& depths) {
    std::vector<std::vector<bool>> out(depths.size());
    std::vector<bool> open;
    // Walks from the last row up, so `open` already describes the rows below. Testing before
    // decrementing keeps the unsigned index from wrapping, also for an empty list.
    for (size_t i = depths.size(); i-- > 0;) {
        size_t k = depths[i];
        if (open.size() < k + 1)
            open.resize(k + 1, false);
        // Level 0 is left out, so a row at depth 0 gets an empty list. The row's own level is
        // copied before it is marked open, which makes the last row of a group false.
        out[i].assign(open.begin() + 1, open.begin() + 1 + static_cast<std::ptrdiff_t>(k));
        // Forgets the deeper levels, since they belong to rows under this one. Without it, depths
        // 0, 1, 0, 1 would join the first child to the child of the other parent.
        open.resize(k + 1);
        open[k] = true;
    }
    return out;
}

void copy_text(std::string text, gui::App& app) {
    // Without a platform global, or with a null platform in it, the copy is silently dropped and
    // the clipboard stays as it was.
    if (const auto* platform = app.try_global<gui::PlatformGlobal>();
        platform && platform->platform)
        platform->platform->write_to_clipboard(gui::ClipboardItem::text(std::move(text)));
}

}  // namespace zephrin::ui
