#include "onboarding/design.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "assets/assets.h"
#include "components/theme/colors.h"
#include "components/ui/builders.h"
#include "gui/element/svg.h"

namespace zephrin::onboarding {
namespace {

// The file-icon table of the built-in theme the mock-ups draw with, read once per thread.
const nlohmann::json& icon_table() {
    thread_local const nlohmann::json table = [] {
        auto text = assets::icon_theme_manifest("material");
        if (!text)
            return nlohmann::json::object();
        return nlohmann::json::parse(*text, nullptr, false);
    }();
    return table;
}

std::string lookup(const nlohmann::json& table, const char* map, const std::string& key) {
    if (!table.is_object() || !table.contains(map))
        return {};
    const auto& m = table[map];
    auto it = m.find(key);
    return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

gui::Hsla panel_color(uint32_t rgb) {
    return components::theme::hsla_from_rgb_hex(rgb);
}

std::vector<gui::BoxShadow> soft_shadows() {
    return {gui::BoxShadow{black_alpha(0.1f), {0, 10}, 15, -3},
            gui::BoxShadow{black_alpha(0.1f), {0, 4}, 6, -4}};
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
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto& table = icon_table();
    std::string path;
    if (folder == 0) {
        path = lookup(table, "fileNames", lower);
        for (size_t dot = lower.find('.'); path.empty() && dot != std::string::npos;
             dot = lower.find('.', dot + 1))
            path = lookup(table, "fileExtensions", lower.substr(dot + 1));
        if (path.empty() && table.contains("file"))
            path = table["file"].get<std::string>();
    } else {
        path = lookup(table, folder == 2 ? "folderNamesExpanded" : "folderNames", lower);
        const char* fallback = folder == 2 ? "folderExpanded" : "folder";
        if (path.empty() && table.contains(fallback))
            path = table[fallback].get<std::string>();
    }
    if (path.empty())
        path = folder == 0 ? "icons/file-line.svg" : "icons/folder-fill.svg";
    return gui::svg().path(std::move(path)).size(dp(size)).flex_none();
}

}  // namespace zephrin::onboarding
