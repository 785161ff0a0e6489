/*
 * Turns a workspace into a small label in two steps: `of` copies the name, glyph and colour into
 * plain data, and `render` builds the elements from that data alone. The tint is computed from
 * `color` at each call, so a later change of colour shows at the next render.
 */
#include "workbench/chip.h"

#include "common/visible_name.h"
#include "components/icon.h"
#include "components/theme/roles.h"
#include "components/ui/mark.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "workbench/appearance.h"

namespace zephrin::workbench {

Chip Chip::of(const app_state::Workspace& w) {
    Chip chip;
    chip.name = w.name;
    if (auto asset = workspace_icon_asset(w.icon))
        chip.icon = std::string(*asset);
    chip.color = workspace_color(w);
    return chip;
}

uint32_t Chip::background() const {
    // 40/255 is 8/51, and the surface's 15 adds 15 × 43 = 645. For 0x7D (125) that is 1645 / 51 =
    // 32, or 0x20. The highest result is 52, so no channel spills into the next.
    auto ch = [&](int shift) { return ((8 * ((color >> shift) & 0xFF) + 645) / 51) << shift; };
    return ch(16) | ch(8) | ch(0);
}

gui::AnyElement Chip::render(float rem_size) const {
    auto chip = gui::div()
                    .flex_row()
                    .flex_none()
                    .items_center()
                    .h(gui::rems(1.375f))
                    .max_w(gui::rems(10))
                    .p_x(gui::rems(0.5f))
                    .gap(gui::rems(0.3125f))
                    .rounded(gui::abs_rems(0.375f))
                    .bg(gui::rgb(background()));
    if (raised)
        chip = ui::ui_drop_shadow(std::move(chip), rem_size, 0.375f * rem_size);
    if (icon)
        chip = std::move(chip).child(
            components::icon_base()
                .path(*icon)
                .size(components::ComponentSize::custom_size(gui::abs_rems(0.75f)))
                .color(gui::rgb(color)));
    // The zero minimum width lets the text shrink below its natural width, so a long name is
    // truncated inside the chip's limit.
    return std::move(chip).child(gui::div()
                                     .min_w(gui::px(0))
                                     .overflow_hidden()
                                     .whitespace_nowrap()
                                     .truncate()
                                     .text_size(gui::abs_rems(0.75f))
                                     .text_color(gui::rgb(role::text))
                                     .child(gui::text(common::visible_name(name))));
}

}  // namespace zephrin::workbench
