/*
 * Builds a row of two children, the key cap and then the plain label. Text size and colour are set
 * on the row alone, so both parts share them; the cap adds only its fill, padding and corners.
 */
#include "components/ui/key_hint.h"

#include "components/theme/roles.h"
#include "gui/element/div.h"

namespace zephrin::ui {

gui::AnyElement key_hint(std::string keys, std::string label) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rems(0.375f))
        .text_size(gui::abs_rems(0.6875f))
        .text_color(gui::rgb(role::soft_text))
        .child(gui::div()
                   .flex_none()
                   .bg(gui::rgba(role::key_fill))
                   .p_y(gui::rems(0.125f))
                   .p_x(gui::rems(0.375f))
                   .rounded(gui::abs_rems(0.375f))
                   .child(std::move(keys)))
        .child(std::move(label));
}

}  // namespace zephrin::ui
