#pragma once

// The application's colours, each named for what it is for: a view asks for
// `role::muted_text`, never for its value, so a colour is stated once and every view that
// shows the same thing shows the same colour. The Theme's palette fields are written from these
// roles too, so there is one palette.
//
// Three kinds, kept apart because each is handed to a different constructor:
// - opaque roles are 0xRRGGBB, for gui::rgb (views also blend and tint them as integers);
// - translucent roles are 0xRRGGBBAA, for gui::rgba; their names end in `_fill`, `_border`,
//   `_shadow` or `_veil` so a reader sees which constructor takes them;
// - roles stated in HSLA: those the input and the rich text stated so (they paint the same
//   bytes as a hex role beside them but are not equal to it as values), and shares of white,
//   black or another role (a shadow, a sheen, faded text), whose share is part of the colour.
//   They are gui::Hsla values already, so neither constructor takes them by mistake.
//
// Only the dark palette exists: nothing here depends on a light or dark mode.

#include <array>
#include <cstdint>

#include "gui/core/color.h"

namespace zephrin::components::theme::role {

// Text, from the strongest to the faintest.
inline constexpr uint32_t bright_text = 0xEDEDED;  // headings, page text, the chosen row's label
inline constexpr uint32_t text = 0xDCDCDC;         // labels and body text of rows
inline constexpr uint32_t soft_text = 0xBDBDBD;    // dialog bodies, key labels, status lines
inline constexpr uint32_t muted_text = 0x9E9E9E;   // secondary text and resting icons
inline constexpr uint32_t hint_text = 0x8A8A8A;    // the hint at the end of a modal row
inline constexpr uint32_t faint_text = 0x616161;   // separators between path segments
inline constexpr uint32_t ink = 0x060606;          // text on a light fill
// The light surface that ink is for: the tour's bubble, a primary request button, a switch's knob.
inline constexpr uint32_t light_surface = 0xEDEDED;
// The strongest highlight, and the wash views mix over a surface.
inline constexpr uint32_t white = 0xFFFFFF;
inline constexpr uint32_t black = 0x000000;  // what shadows and scrims are made of

// Accents and states.
inline constexpr uint32_t accent = 0x7DB7F5;          // links, focus, running work, drop targets
inline constexpr uint32_t danger = 0xEB8186;          // errors, warnings, destructive entries
inline constexpr uint32_t danger_icon = 0xF79FA1;     // the icon of a failed step
inline constexpr uint32_t alert_text = 0xFDB9B6;      // a chat panel's alert line
inline constexpr uint32_t success = 0x76C788;         // a finished step, an update ready to restart
inline constexpr uint32_t success_text = 0x98E2A8;    // the label beside the success colour
inline constexpr uint32_t change_added = 0x76C788;    // lines an edit added, in the chat
inline constexpr uint32_t change_removed = 0xE57F84;  // lines an edit removed, in the chat
inline constexpr uint32_t diff_added = 0x7FD88F;      // added lines on the diff page
inline constexpr uint32_t diff_removed = 0xF28B82;    // removed lines on the diff page
inline constexpr uint32_t speed = 0xFFB224;           // the fast tier and a model's accent
inline constexpr uint32_t favorite = 0xF1C21B;        // the star of a favourite
inline constexpr uint32_t sky_tint = 0xF5B77D;        // the start page's sky by default
inline constexpr uint32_t idle_dot = 0x5C5C5C;        // the status dot of a step that waits
inline constexpr uint32_t active_pane_border = 0x2C3C4D;
inline constexpr uint32_t selection = 0x23426B;  // selected text behind the glyphs
// The file tree's indent guides, and the one under the folder that holds the selection.
inline constexpr uint32_t tree_guide = 0x2C2C2C;
inline constexpr uint32_t tree_active_guide = 0x444444;
// An image that could not be read, and the image editor's notice (a save that went wrong).
inline constexpr uint32_t image_error_text = 0xF05252;
inline constexpr uint32_t image_notice_text = 0xF0B252;

// Surfaces, from the deepest to the most raised.
// The deepest surface: a card sunk into the window, the glass's tint.
inline constexpr uint32_t deep_surface = 0x0E0E0E;
inline constexpr uint32_t window_background = 0x0F0F0F;
inline constexpr uint32_t debug_graph = 0x121212;       // the debug panel's graph boxes
inline constexpr uint32_t debug_panel = 0x141414;       // the debug panel itself
inline constexpr uint32_t raised_surface = 0x171717;    // popovers, bubbles, the divided window
inline constexpr uint32_t panel = 0x181818;             // menus and the chat's panels
inline constexpr uint32_t surface = 0x1C1C1C;           // cards, toasts, a hovered button
inline constexpr uint32_t divider = 0x1C1C1C;           // one-pixel rules between regions
inline constexpr uint32_t field = 0x232323;             // a text field's well
inline constexpr uint32_t notice_surface = 0x232323;    // a notice card
inline constexpr uint32_t control = 0x262626;           // a control at rest, a grip when hovered
inline constexpr uint32_t border = 0x2A2A2A;            // borders of cards and popovers
inline constexpr uint32_t emphasis_surface = 0x2A2A2A;  // a pill, an emphasised card
inline constexpr uint32_t control_hover = 0x3A3A3A;     // a control under the pointer
inline constexpr uint32_t page_dot = 0x4A4A4A;          // a modal's page dot that is not current
inline constexpr uint32_t separator = 0x565656;         // the tab bar's separators
inline constexpr uint32_t mark_top = 0x2F2F2F;          // the gradient of an untinted mark
inline constexpr uint32_t mark_bottom = 0x212121;
// The sunk track behind the sidebar's tab switch and its search field; the intro's sky fades
// into the same dark at its foot.
inline constexpr uint32_t sunken_well = 0x060606;
inline constexpr uint32_t image_toolbar = 0x1E1E1E;     // the image editor's floating toolbar
inline constexpr uint32_t tooltip = 0x292929;           // a tooltip beside the workspace rail
inline constexpr uint32_t window_dot = 0x343434;        // the three buttons of a window's title bar
inline constexpr uint32_t switch_off_track = 0x3A3A3A;  // a switch's track while it is off
inline constexpr uint32_t scrollbar_thumb = 0x373737;
inline constexpr uint32_t scrollbar_thumb_hover = 0x484848;

// The dialog buttons of the ui builders: the secondary's rest (also its disabled look), hover
// and pressed backgrounds, and the primary's colours on the accent.
inline constexpr uint32_t button_rest = 0x2B2B2B;
inline constexpr uint32_t button_hover = 0x343434;
inline constexpr uint32_t button_pressed = 0x262626;
inline constexpr uint32_t accent_button_disabled = 0x3B5066;
inline constexpr uint32_t accent_button_text = 0x1A2734;
inline constexpr uint32_t accent_button_hover = 0x8BBEF6;
inline constexpr uint32_t accent_button_pressed = 0x73A8E1;
// A request panel's secondary button: rest and hover.
inline constexpr uint32_t request_button = 0x2D2D2D;
inline constexpr uint32_t request_button_hover = 0x363636;
// A destructive button: rest, pressed, label and hover.
inline constexpr uint32_t danger_button = 0x7F1D1D;
inline constexpr uint32_t danger_button_pressed = 0x661717;
inline constexpr uint32_t danger_button_text = 0xFEF2F2;
inline constexpr uint32_t danger_button_hover = 0x8B2020;
// The primary button of the components: pressed and hovered on the accent.
inline constexpr uint32_t primary_button_active = 0x618EBF;
// The components' own text: their body, their strongest, and text on an accent.
inline constexpr uint32_t component_text = 0xDCDEE2;
inline constexpr uint32_t component_strong_text = 0xFAFAFA;
inline constexpr uint32_t component_accent_text = 0xDCE4EE;

// The window that says the application could not start. No theme is installed for it and
// nothing of the session exists, so it has colours of its own.
inline constexpr uint32_t failure_background = 0x161616;
inline constexpr uint32_t failure_text = 0xE8E8E8;
inline constexpr uint32_t failure_muted_text = 0xA0A0A0;
inline constexpr uint32_t failure_button = 0x2F6FEB;

// Translucent roles, 0xRRGGBBAA.
inline constexpr uint32_t quiet_fill = 0xFFFFFF0A;  // a closed chooser at rest
inline constexpr uint32_t no_fill = 0x00000000;     // a button that shows only its icon
inline constexpr uint32_t card_fill = 0xFFFFFF08;   // a search result's card
inline constexpr uint32_t field_fill = 0xFFFFFF0B;  // the directory picker's path field
inline constexpr uint32_t unfocused_selection_fill = 0xFFFFFF0D;
inline constexpr uint32_t key_fill = 0xFFFFFF0D;       // behind a key's label in a list
inline constexpr uint32_t faint_fill = 0xFFFFFF0F;     // a settings row or log row hovered
inline constexpr uint32_t hover_fill = 0xFFFFFF14;     // a row or button under the pointer
inline constexpr uint32_t subtle_border = 0xFFFFFF1A;  // a notice's border, a log row pressed
inline constexpr uint32_t selected_fill = 0xFFFFFF1C;  // the chosen row, an open chooser
// A button or row on a bare toolbar under the pointer, where hover_fill would be too faint.
inline constexpr uint32_t strong_hover_fill = 0xFFFFFF1C;
inline constexpr uint32_t rail_fill = 0xFFFFFF1F;          // the tool log's rail
inline constexpr uint32_t switch_track_fill = 0xFFFFFF1F;  // the small switch's track while off
inline constexpr uint32_t selected_hover_fill = 0xFFFFFF38;
inline constexpr uint32_t focused_selection_fill = 0x7DB7F524;
inline constexpr uint32_t drop_target_fill = 0x7DB7F538;     // a folder a dragged entry would enter
inline constexpr uint32_t accent_fill = 0x7DB7F540;          // a key chip that is switched on
inline constexpr uint32_t directory_text_veil = 0xEDEDEDDC;  // a folder's name in the file tree
// A line around a search match, and its line number (also the gap between two matches).
inline constexpr uint32_t context_text_veil = 0x9E9E9EB3;
inline constexpr uint32_t context_number_veil = 0x9E9E9E80;
inline constexpr uint32_t text_box_border = 0xFFFFFFCC;     // the text box being typed on an image
inline constexpr uint32_t zoom_controls_fill = 0x1A1A1AE6;  // the zoom buttons over an image
inline constexpr uint32_t drop_shadow = 0x0000001A;
inline constexpr uint32_t ink_hover_fill = 0x0000001F;     // a button on a light fill, hovered
inline constexpr uint32_t scrim_veil = 0x000000B3;         // behind a control laid on an image
inline constexpr uint32_t backdrop_veil = 0x0000003D;      // black at 24 % behind a modal
inline constexpr uint32_t image_editor_veil = 0x000000B8;  // behind the image editor's panel
// The image editor dims the window a little more than a dialog does: black at a quarter.
inline constexpr uint32_t image_editor_backdrop_veil = 0x00000040;

// Roles stated in HSLA.
inline constexpr gui::Hsla field_text = gui::hsla(0.6111f, 0.0938f, 0.8745f, 1);
inline constexpr gui::Hsla field_background = gui::hsla(0, 0, 0.0588f, 1);
// An input's muted fill and border, and the background of a code span.
inline constexpr gui::Hsla field_well = gui::hsla(0, 0, 0.1098f, 1);
// Muted text as the input and the menus state it.
inline constexpr gui::Hsla muted_text_hsla = gui::hsla(0, 0, 0.6196f, 1);
// The input's guide; the rules, quote bars and table frames of the Markdown preview.
inline constexpr gui::Hsla field_guide = gui::hsla(0, 0, 0.1647f, 1);
inline constexpr gui::Hsla field_selection = gui::hsla(0.5949f, 0.507f, 0.2784f, 1);
// The accent as the input states it: the caret, a running step's glyph; at 40 % a focused
// field's border.
inline constexpr gui::Hsla accent_hsla = gui::hsla(0.5861f, 0.8571f, 0.7255f, 1);
inline constexpr gui::Hsla focus_border = gui::hsla(0.5861f, 0.8571f, 0.7255f, 0.4f);
// A mention or a highlighted span: the faint accent behind it and the light text on it.
inline constexpr gui::Hsla accent_subtle_fill = gui::hsla(0.5861f, 0.8571f, 0.7255f, 0.2196f);
inline constexpr gui::Hsla accent_light_text = gui::hsla(0.5926f, 0.3462f, 0.898f, 1);
// White at 11 %: a quote's border, the input's overlay.
inline constexpr gui::Hsla subtle_overlay = gui::hsla(0, 0, 1, 0.1098f);
inline constexpr gui::Hsla accent_ink = gui::hsla(0, 0, 0.0235f, 1);  // text on the accent
inline constexpr gui::Hsla link_text = gui::hsla(0, 0, 0.9804f, 1);
inline constexpr gui::Hsla caption_veil = gui::hsla(0, 0, 0, 0.72f);        // an image's caption
inline constexpr gui::Hsla sheet_background = gui::hsla(0, 0, 0.0549f, 1);  // the activity sheet
inline constexpr gui::Hsla section_fill = gui::hsla(0, 0, 1, 0.03f);        // a card of shortcuts
// The Markdown preview's body text, stated as its share of 255.
inline constexpr gui::Hsla preview_text = gui::hsla(0, 0, 237.f / 255.f, 1);
inline constexpr gui::Hsla bright_text_hsla = gui::hsla(0, 0, 0.929f, 1);  // a git report's output
inline constexpr gui::Hsla toolbar_icon = gui::hsla(0, 0, 0.620f, 1);      // the git panel's icons
inline constexpr gui::Hsla simulator_well = gui::hsla(0, 0, 0.0902f, 1);   // the simulator picker
inline constexpr gui::Hsla warning_icon = gui::hsla(0.1048f, 0.747f, 0.675f, 1);  // a changed file
// The badge of a workspace on the rail.
inline constexpr gui::Hsla badge_fill = gui::hsla(0.9947f, 0.7512f, 0.5902f, 1);
inline constexpr gui::Hsla intro_accent_text = gui::hsla(0.586021f, 0.794872f, 0.923529f, 1);
// The ring around the image editor's pointer and the frame of its ink swatches.
inline constexpr gui::Hsla ink_outline = gui::hsla(0, 0, 0.133f, 1);

// Roles at a share of another, as the views state them: the share is part of the colour.
// Muted text at 62 %: a step's details in the activity list, the tool log's quieter lines.
inline constexpr gui::Hsla faded_text = gui::rgb(muted_text).opacity(0.62f);
inline constexpr gui::Hsla section_label = gui::rgb(muted_text).opacity(179.f / 255.f);
inline constexpr gui::Hsla header_path_text = gui::rgb(muted_text).opacity(0.8f);  // a pane's path
inline constexpr gui::Hsla busy_send_fill = gui::rgb(bright_text).opacity(0.9f);
inline constexpr gui::Hsla later_page_dot = gui::rgb(white).opacity(0.18f);  // a request's pages
inline constexpr gui::Hsla thinking_shimmer = gui::rgb(white).opacity(0.9f);
inline constexpr gui::Hsla title_shimmer = gui::hsla(0, 0, 1, 0.702f);    // a working title's sweep
inline constexpr gui::Hsla resize_line = gui::rgb(accent).opacity(0.4f);  // a resize handle in use
// A local address button in the activity list, hovered and pressed.
inline constexpr gui::Hsla link_button_hover = accent_hsla.opacity(0.14f);
inline constexpr gui::Hsla link_button_pressed = accent_hsla.opacity(0.2f);
inline constexpr gui::Hsla search_match_fill = field_selection.opacity(0.6f);   // a matched range
inline constexpr gui::Hsla glass_tint = gui::rgb(deep_surface).opacity(0.62f);  // the tour's card
// The move handle of a text box on an image while it is not being dragged.
inline constexpr gui::Hsla resting_handle = gui::rgb(text).opacity(0.6f);
// A preview's selection while the preview does not have the focus.
inline constexpr gui::Hsla unfocused_preview_selection = field_selection.opacity(0.6f);

// White at a share: sheens, edges and wells over a dark surface.
inline constexpr gui::Hsla bevel_sheen = gui::hsla(0, 0, 1, 0.03f);       // a raised bevel's top
inline constexpr gui::Hsla bevel_edge_sheen = gui::hsla(0, 0, 1, 0.02f);  // its brighter first rows
inline constexpr gui::Hsla sheet_sheen = gui::hsla(0, 0, 1, 0.035f);  // the top of a sheet's fill
// The faintest line around a glass card or sheet, and the well of the save dialog's name.
inline constexpr gui::Hsla hairline = gui::hsla(0, 0, 1, 0.045f);
inline constexpr gui::Hsla alert_card_border = gui::hsla(0, 0, 1, 0.06f);
inline constexpr gui::Hsla glass_top_edge = gui::hsla(0, 0, 1, 0.07f);
// The glass's vertical sheen, from its top to its foot.
inline constexpr gui::Hsla glass_sheen_top = gui::hsla(0, 0, 1, 0.08f);
inline constexpr gui::Hsla glass_sheen_bottom = gui::hsla(0, 0, 1, 0.05f);
inline constexpr gui::Hsla commit_button_fill = gui::hsla(0, 0, 1, 0.08f);
inline constexpr gui::Hsla message_well = gui::hsla(0, 0, 1, 0.04f);  // the commit message's well

// Black at a share: shadows and shades.
// The two-layer shadow under cards, menus, pickers, tooltips and the tour's callouts.
inline constexpr gui::Hsla card_shadow = gui::hsla(0, 0, 0, 0.1f);
inline constexpr gui::Hsla field_shadow = gui::hsla(0, 0, 0, 0.05f);  // under a text field
inline constexpr gui::Hsla bevel_shadow = gui::hsla(0, 0, 0, 0.14f);  // under a bevelled button
inline constexpr gui::Hsla bevel_shade = gui::hsla(0, 0, 0, 0.06f);   // a raised bevel's foot
inline constexpr gui::Hsla pressed_bevel_shade = gui::hsla(0, 0, 0, 0.18f);
inline constexpr gui::Hsla mark_shadow = gui::hsla(0, 0, 0, 0.16f);  // under a chosen mark
// A dialog's wide shadow, and the close one under it and under small floating panels.
inline constexpr gui::Hsla dialog_shadow = gui::hsla(0, 0, 0, 0.55f);
inline constexpr gui::Hsla close_shadow = gui::hsla(0, 0, 0, 0.3f);
inline constexpr gui::Hsla picker_shadow = gui::hsla(0, 0, 0, 0.25f);  // the saved chats' picker
inline constexpr gui::Hsla soft_shadow = gui::hsla(0, 0, 0, 0.055f);   // the composer's card
// An alert card's wide and close shadows.
inline constexpr gui::Hsla alert_shadow = gui::hsla(0, 0, 0, 0.35f);
inline constexpr gui::Hsla alert_close_shadow = gui::hsla(0, 0, 0, 0.2f);

// Colours that stand for data rather than a purpose: the choices of a workspace colour and the
// series of the usage charts.
inline constexpr std::array<uint32_t, 7> workspace_choices = {
    0x00D3CE, 0x59D38C, 0xAED561, 0xF3B94C, 0xFF8CBC, 0xC29CFA, 0xB3B8BF};
inline constexpr std::array<uint32_t, 8> chart_series = {0x87AD98, 0xC8A67F, 0x939FC9, 0xC88E90,
                                                         0xB4AA7D, 0x7AAEB9, 0xB29EC1, 0x8AA895};
inline constexpr uint32_t chart_label = 0x17221D;  // text on a chart's tile
inline constexpr gui::Hsla chart_label_veil =
    gui::rgb(chart_label).opacity(173.f / 255.f);  // a tile's count
// The token kinds of the usage charts take the first three series.
inline constexpr uint32_t tokens_cached = chart_series[0];
inline constexpr uint32_t tokens_input = chart_series[1];
inline constexpr uint32_t tokens_output = chart_series[2];

// The terminal's sixteen ANSI colours, normal then bright, and its other defaults. Views that
// want a hue beside the accent borrow it from here, so a hue is the terminal's everywhere.
inline constexpr std::array<uint32_t, 16> ansi = {
    0x2A2A2A, 0xE57F84, 0x76C788, 0xEABC6E, 0x70ABDC, 0xB992D6, 0x6AC2C6, 0xC8C8C8,
    0x6E6E6E, 0xF79FA1, 0x98E2A8, 0xFCD492, 0x92C4EE, 0xD0AEEA, 0x8EDADE, 0xF1F2F4};
inline constexpr uint32_t terminal_foreground = bright_text;
inline constexpr uint32_t terminal_background = window_background;
inline constexpr uint32_t terminal_cursor = accent;
inline constexpr uint32_t terminal_selection = selection;
// What a bright-black background that reads poorly against the text is painted instead.
inline constexpr uint32_t terminal_bright_black_background = 0x171717;
inline constexpr uint32_t terminal_dim_foreground = 0x9C9C9C;
// The reasoning levels from the lowest up: muted, then cyan, blue, magenta and yellow.
inline constexpr std::array<uint32_t, 5> reasoning_levels = {muted_text, ansi[6], ansi[4], ansi[5],
                                                             ansi[3]};
// The debug panel's graphs.
inline constexpr uint32_t fps_graph = ansi[6];
inline constexpr uint32_t memory_graph = ansi[3];
// The letters of a file's git status, beside its name: deleted or conflicted, copied or renamed,
// added or untracked, and any other change.
inline constexpr uint32_t git_deleted = danger;
inline constexpr uint32_t git_renamed = ansi[5];
inline constexpr uint32_t git_added = ansi[2];
inline constexpr uint32_t git_changed = ansi[4];

}  // namespace zephrin::components::theme::role

namespace zephrin {
// Every view spells a role `role::name`, whichever namespace of the application it is in.
namespace role = components::theme::role;
}  // namespace zephrin
