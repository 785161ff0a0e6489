#pragma once

// Icon: a tinted SVG glyph from the built-in assets, sized to the surrounding text unless told
// otherwise, optionally turning continuously (the spinner).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/core/color.h"
#include "gui/core/length.h"
#include "gui/element/element.h"
#include "gui/executor/dispatcher.h"
#include "gui/layout/style.h"

namespace zephrin::components {

// Small = 12.25 px, Medium = 14 px, or a custom length in px or rem.
struct ComponentSize {
    enum class Kind { Small, Medium, Custom };
    Kind kind{Kind::Medium};
    gui::AbsoluteLength custom{};

    static ComponentSize small() { return {Kind::Small, {}}; }
    static ComponentSize medium() { return {Kind::Medium, {}}; }
    static ComponentSize custom_size(gui::AbsoluteLength length) { return {Kind::Custom, length}; }
};

enum class IconName {
    Font,
    Check,
    Down,
    Right,
    Up,
    Close,
    Copy,
    Scissors,
    Clipboard,
    Checkbox,
};
const char* icon_path(IconName name);

class Icon final : public gui::Element {
public:
    using StyleFn = std::function<void(gui::LayoutStyle&)>;

    Icon() = default;
    Icon(const Icon&) = default;
    Icon& operator=(const Icon&) = default;
    Icon(Icon&&) noexcept = default;
    // Builders chain on rvalues, so `i = std::move(i).color(c)` assigns an icon to itself, which a
    // member-wise move would leave without its path.
    Icon& operator=(Icon&& other) noexcept {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }

    Icon&& path(std::string p) && {
        path_ = std::move(p);
        return std::move(*this);
    }
    Icon&& path(IconName name) && {
        path_ = icon_path(name);
        return std::move(*this);
    }
    Icon&& style(StyleFn f) && {
        style_ = std::move(f);
        return std::move(*this);
    }
    Icon&& size(ComponentSize s) && {
        size_ = s;
        return std::move(*this);
    }
    Icon&& color(gui::Hsla c) && {
        color_ = c;
        return std::move(*this);
    }
    // One full turn per `period`, measured from `start`; a zero period is refused.
    Icon&& rotation(gui::TimePoint start, gui::Duration period) &&;

    const std::string& path() const { return path_; }
    const std::optional<ComponentSize>& size() const { return size_; }

    // gui::Element
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    std::string debug_name() const override { return "icon " + path_; }

private:
    std::string path_;
    StyleFn style_;
    std::optional<ComponentSize> size_;
    std::optional<std::pair<gui::TimePoint, gui::Duration>> rotation_;
    std::optional<gui::Hsla> color_;
};

// A 14 x 14 px glyph that neither grows nor shrinks, with every option unset.
inline Icon icon_base() {
    return Icon();
}

// The pixel size of a component size at `rem_size`.
float component_size_px(const ComponentSize& size, float rem_size);

}  // namespace zephrin::components
