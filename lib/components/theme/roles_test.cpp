/*
 * Runs one table-driven test that pairs colour constants with separately worked-out values and
 * compares them in a loop. A constant that is already an Hsla goes into its row as it stands. A
 * hex constant first passes through gui::rgb, gui::rgba or the share helper, so that both sides
 * have one type. No app object or installed theme takes part, so a failing row points to a
 * constant or to the colour conversions.
 */
#include "components/theme/roles.h"

#include <gtest/gtest.h>

namespace zephrin::components::theme {
namespace {

// Each colour the views wrote out as numbers, or as a role at a share, is now a role. A role
// must read back as exactly the value its views stated, so a view that names it draws the
// same pixels as before. The stated values are computed here at run time, as the views did.
struct StatedCase {
    // Printed when the row fails, because the comparison itself can only name c.role and c.stated.
    // It is typed by hand and need not be unique: card_shadow and hover_fill each label two rows.
    const char* role_name;
    gui::Hsla role;
    gui::Hsla stated;
};

// Builds a stated colour from a hex value and a share from 0 to 1. Callers with a byte share
// divide by a float: 179 / 255.f gives about 0.702, while 179 / 255 in integers would be 0.
gui::Hsla share(uint32_t hex, float a) {
    // The volatile read hides the value from the optimiser, so the conversion below has to run
    // when the test does and cannot be folded into a constant.
    volatile uint32_t runtime = hex;
    return gui::rgb(runtime).opacity(a);
}

TEST(Roles, ReadBackAsTheViewsStatedThem) {
    // Rows with plain numbers pin a role to a fixed colour. Rows built from another role pin only
    // the relation: if role::accent changes, the stated side of resize_line moves with it, and
    // resize_line must follow. The base role then needs a row of its own, as muted_text has in the
    // last one, where its hex at half share must equal the grey 0x9E / 255, about 0.62. Roles
    // passed to gui::rgba carry their alpha inside the hex value; selected_fill must come out at
    // 0x1c, that is 28 / 255 or about 0.11.
    const StatedCase cases[] = {
        {"card_shadow", role::card_shadow, gui::black().opacity(0.1f)},
        {"card_shadow", role::card_shadow, gui::Hsla{0, 0, 0, 0.1f}},
        {"field_shadow", role::field_shadow, gui::black().opacity(0.05f)},
        {"bevel_shadow", role::bevel_shadow, gui::Hsla{0, 0, 0, 0.14f}},
        {"bevel_shade", role::bevel_shade, gui::Hsla{0, 0, 0, 0.06f}},
        {"pressed_bevel_shade", role::pressed_bevel_shade, gui::Hsla{0, 0, 0, 0.18f}},
        {"mark_shadow", role::mark_shadow, gui::Hsla{0, 0, 0, 0.16f}},
        {"dialog_shadow", role::dialog_shadow, gui::Hsla{0, 0, 0, 0.55f}},
        {"close_shadow", role::close_shadow, gui::Hsla{0, 0, 0, 0.3f}},
        {"picker_shadow", role::picker_shadow, gui::Hsla{0, 0, 0, 0.25f}},
        {"soft_shadow", role::soft_shadow, gui::Hsla{0, 0, 0, 0.055f}},
        {"alert_shadow", role::alert_shadow, gui::Hsla{0, 0, 0, 0.35f}},
        {"alert_close_shadow", role::alert_close_shadow, gui::Hsla{0, 0, 0, 0.2f}},
        {"bevel_sheen", role::bevel_sheen, gui::Hsla{0, 0, 1, 0.03f}},
        {"bevel_edge_sheen", role::bevel_edge_sheen, gui::Hsla{0, 0, 1, 0.02f}},
        {"sheet_sheen", role::sheet_sheen, share(0xFFFFFF, 0.035f)},
        {"hairline", role::hairline, gui::white().opacity(0.045f)},
        {"alert_card_border", role::alert_card_border, gui::Hsla{0, 0, 1, 0.06f}},
        {"glass_top_edge", role::glass_top_edge, gui::white().opacity(0.07f)},
        {"glass_sheen_top", role::glass_sheen_top, gui::white().opacity(0.08f)},
        {"glass_sheen_bottom", role::glass_sheen_bottom, gui::white().opacity(0.05f)},
        {"commit_button_fill", role::commit_button_fill, gui::white().opacity(0.08f)},
        {"message_well", role::message_well, gui::white().opacity(0.04f)},
        {"title_shimmer", role::title_shimmer, gui::Hsla{0, 0, 1, 0.702f}},
        {"faded_text", role::faded_text, share(role::muted_text, 0.62f)},
        {"section_label", role::section_label, share(role::muted_text, 179 / 255.f)},
        {"header_path_text", role::header_path_text, share(role::muted_text, 0.8f)},
        {"chart_label_veil", role::chart_label_veil, share(role::chart_label, 173.f / 255.f)},
        {"busy_send_fill", role::busy_send_fill, share(role::bright_text, 0.9f)},
        {"later_page_dot", role::later_page_dot, share(role::white, 0.18f)},
        {"thinking_shimmer", role::thinking_shimmer, share(role::white, 0.9f)},
        {"resize_line", role::resize_line, share(role::accent, 0.4f)},
        {"glass_tint", role::glass_tint, share(role::deep_surface, 0.62f)},
        {"resting_handle", role::resting_handle, share(role::text, 0.6f)},
        {"unfocused_preview_selection", role::unfocused_preview_selection,
         gui::hsla(0.5949f, 0.5070f, 0.2784f, 0.6f)},
        {"link_button_hover", role::link_button_hover, role::accent_hsla.opacity(0.14f)},
        {"link_button_pressed", role::link_button_pressed, role::accent_hsla.opacity(0.2f)},
        {"search_match_fill", role::search_match_fill, gui::hsla(0.5949f, 0.5070f, 0.2784f, 0.6f)},
        {"bright_text_hsla", role::bright_text_hsla, gui::hsla(0, 0, 0.929f, 1)},
        {"toolbar_icon", role::toolbar_icon, gui::hsla(0, 0, 0.620f, 1)},
        {"simulator_well", role::simulator_well, gui::hsla(0.f, 0.f, 0.0902f, 1.f)},
        {"warning_icon", role::warning_icon, gui::hsla(0.1048f, 0.747f, 0.675f, 1.f)},
        {"badge_fill", role::badge_fill, gui::Hsla{0.9947f, 0.7512f, 0.5902f, 1}},
        {"intro_accent_text", role::intro_accent_text,
         gui::hsla(0.586021f, 0.794872f, 0.923529f, 1)},
        {"ink_outline", role::ink_outline, gui::hsla(0, 0, 0.133f, 1)},
        {"muted_text_hsla", role::muted_text_hsla, gui::hsla(0, 0, 0.6196f, 1)},
        {"accent_hsla", role::accent_hsla, gui::hsla(0.5861f, 0.8571f, 0.7255f, 1)},
        // Translucent hex roles that took the place of white at a share of 255.
        {"hover_fill", gui::rgba(role::hover_fill), gui::Hsla{0, 0, 1, 20 / 255.f}},
        {"hover_fill", gui::rgba(role::hover_fill), gui::white().opacity(20.f / 255)},
        {"selected_fill", gui::rgba(role::selected_fill), gui::Hsla{0, 0, 1, 0x1c / 255.f}},
        {"switch_track_fill", gui::rgba(role::switch_track_fill), gui::Hsla{0, 0, 1, 31 / 255.f}},
        {"image_editor_backdrop_veil", gui::rgba(role::image_editor_backdrop_veil),
         gui::Hsla{0, 0, 0, 64.f / 255.f}},
        {"directory_text_veil", gui::rgba(role::directory_text_veil),
         share(role::bright_text, 220.0f / 255.0f)},
        // White and black as hex roles are the framework's constants.
        {"white", gui::rgb(role::white), gui::white()},
        {"black", gui::rgb(role::black), gui::black()},
        {"muted_text", share(role::muted_text, 0.5f), gui::hsla(0, 0, 0x9E / 255.0f, 0.5f)},
    };
    // EXPECT_EQ does not stop the test, so one run reports every row that differs, not just the
    // first.
    for (const auto& c : cases)
        EXPECT_EQ(c.role, c.stated) << c.role_name;
}

}  // namespace
}  // namespace zephrin::components::theme
