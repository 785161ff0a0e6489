#include "onboarding/design.h"

#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "file_icons/file_icons.h"
#include "gui/element/svg.h"

namespace zephrin::onboarding {
gui::Hsla panel_color(uint32_t rgb) {
    return components::theme::hsla_from_rgb_hex(rgb);
}

std::vector<gui::BoxShadow> soft_shadows() {
    return {gui::BoxShadow{role::card_shadow, {0, 10}, 15, -3},
            gui::BoxShadow{role::card_shadow, {0, 4}, 6, -4}};
}

gui::AnyElement mock_icon_button(gui::ElementId id, std::string icon, float size, bool highlighted,
                                 gui::Window& window, gui::App& app,
                                 std::function<gui::Div(gui::Div)> style) {
    auto button =
        components::button::Button(std::move(id), components::button::ButtonVariant::ghost(),
                                   // The button draws its icon at 0.75 of this: 16 design px.
                                   components::ComponentSize::custom_size(dpa(16 / 0.75f)))
            .icon(components::icon_base().path(std::move(icon)))
            .selected(highlighted)
            .style([size, style = std::move(style)](gui::Div d) {
                d = std::move(d).size(dp(size)).flex_none().rounded(dpa(6));
                return style ? style(std::move(d)) : std::move(d);
            });
    return std::move(button).render(window, app);
}

gui::AnyElement mock_icon(std::string path, float size, std::optional<gui::Hsla> color) {
    // Built in one chain: assigning a builder's result back to itself would move its path away.
    if (color)
        return gui::svg().path(std::move(path)).size(dp(size)).flex_none().color(*color);
    return gui::svg().path(std::move(path)).size(dp(size)).flex_none();
}

gui::AnyElement file_icon(const std::string& name, int folder, float size) {
    // The same icons, in the same theme, as the real file rows the mock-ups stand for.
    const auto kind = folder == 0   ? file_icons::IconKind::File
                      : folder == 2 ? file_icons::IconKind::FolderExpanded
                                    : file_icons::IconKind::Folder;
    return file_icons::file_icon(name, kind, size);
}

}  // namespace zephrin::onboarding
