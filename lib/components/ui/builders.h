#pragma once

// The shared element builders every view of the application draws its buttons, icons, rows and
// panel surfaces with, so they look the same everywhere. Each is a free function returning a fresh
// element (or a component-library Button the caller may style further and then renders); none
// keeps state between frames.
//
//   auto close = ui::icon_button("close-dialog", "icons/close-line.svg")
//                    .on_click([](auto&, gui::Window& w, gui::App&) { ... })
//                    .render(window, app);
//   ui::Panel panel = ui::ui_panel_base();
//   panel.base = std::move(panel.base).w(gui::rems(20)).child(...);
//   return std::move(panel).render();
//
// Colours are given as 0xRRGGBB (with an alpha where not opaque) and drawn as HSLA; rem lengths
// scale with the window's rem size.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/button/button.h"
#include "components/icon.h"
#include "gui/element/div.h"

namespace zephrin::ui {

using components::button::Button;

// ---- Buttons

// A transparent button 1.75 rem high, text #DCDCDC, white at 20/255 behind it while hovered or
// pressed. A left press on it is marked handled and stops there (it never focuses or drags what
// lies below).
Button ghost_button(std::string id);
Button ghost_button_indexed(std::string id, int64_t index);
// A ghost button in other colours (an option row tinted with the option's colour).
Button ghost_button_colored(gui::ElementId id, components::button::ButtonCustomColors colors);
// A 1.75 rem square ghost button holding one icon of 1 rem in the button's text colour.
Button icon_button(std::string id, std::string icon_path);
Button icon_button_indexed(std::string id, int64_t index, std::string icon_path);
// The quiet text button of dialogs ("Cancel" of the save dialog): grey text turning light on hover.
Button dialog_text_button(std::string id, std::string label);
enum class DialogButton { Secondary, Primary };
// The dialog buttons: the accent-blue raised primary, or the grey secondary.
Button dialog_button(std::string id, std::string label, DialogButton kind);
// A small rounded label button on #2A2A2A.
Button pill(std::string id, std::string label);
Button pill_indexed(std::string id, int64_t index, std::string label);

// The image view's zoom controls: an icon button when `icon_or_text` names an SVG, otherwise a
// text button. `on_zoom` receives `command` (0 zoom in, 1 zoom out, 2 actual size, 3 fit) on a
// click; the owner holds only a weak handle of the image view in it.
Button ui_icon_or_text_button(std::string id, std::string icon_or_text, int command,
                              std::function<void(int command, gui::App&)> on_zoom);
// Whether the zoom control text names an SVG icon (longer than 3 bytes and ending in ".svg").
bool names_svg_icon(std::string_view text);

// ---- Icons and dots

// An icon or logo in a box `size` px square (at a 16 px rem): ".webp" paths as images (the two
// harness logos drawn slightly larger or smaller so they look the same size), others as SVG
// icons tinted by the text colour.
gui::AnyElement icon(std::string path, float size);
// The size a logo is drawn at inside its `size` box.
float drawn_icon_size(std::string_view path, float size);
// The accent-blue check mark of selected options.
components::Icon ui_check_icon();
// A 0.5 rem circle of `rgb` (0xRRGGBB).
gui::AnyElement color_dot(uint32_t rgb);

// ---- Rows and labels

// A 2 rem list row: flex row, items centred, 0.625 rem side padding and gap, 0.8125 rem text in
// #DCDCDC, corners 0.5 rem. The caller fills it.
gui::Div ui_list_row_base();
// A row's label: takes the free width (grow and shrink from a zero basis, no minimum) on one
// line cut with "…".
gui::Div ui_row_label(std::string text);
// A full-width 2.375 rem row of smaller grey text.
gui::Div ui_compact_row_base();
// A one-line caption over a group of rows, cut with "…".
gui::Div ui_label_row(std::string text);
// The empty-state row of lists ("No matching workspaces").
gui::Div ui_muted_label(std::string text);

// ---- Panels

// A panel surface: `base` is its container, to which the caller adds styles and children;
// `trailing`, when set, goes after every child in a box that does not shrink.
struct Panel {
    gui::Div base;
    std::optional<gui::AnyElement> trailing;

    gui::AnyElement render() &&;
};
// The opaque dialog surface: #181818, corners 1 rem, a deep two-layer shadow.
Panel ui_panel_base();
// The translucent glass surface of popovers: corners 0.75 rem, blur and tint painted under the
// content.
Panel ui_glass_panel();
// The glass layer itself (absolute, inset 0) with the given corner radius and top-edge and border
// alphas, for surfaces that are not a Panel (the choice picker).
gui::AnyElement glass_layer(float radius_rem, float border_alpha, float top_alpha);
// The alphas of a glass layer: its dark fill, its 1 px border and its top edge line.
struct GlassLook {
    float fill_alpha{0.62f};
    float border_alpha{0.04f};
    float top_alpha{0.03f};
};
gui::AnyElement glass_layer(float radius_rem, GlassLook look);

// ---- Text helpers

// `text` cut after `max` extended grapheme clusters: trailing characters that are neither letters
// nor digits are dropped from the kept part, then "…" is added. A text of at most `max` clusters
// (or `max` 0) comes back whole.
std::string truncate_graphemes(std::string_view text, size_t max);

// For each row of a tree given by its depth, which ancestor levels 1..depth continue below the
// row (some later row at that level comes before a shallower one ends it).
std::vector<std::vector<bool>> tree_guides(const std::vector<size_t>& depths);

// Writes `text` to the clipboard as one plain-text entry: what a "Copy" menu entry runs.
void copy_text(std::string text, gui::App& app);

}  // namespace zephrin::ui
