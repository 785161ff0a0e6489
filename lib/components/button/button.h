#pragma once

// Button: the push button of the component library, in five colour variants and two fixed sizes
// or a custom one, with disabled and selected states, an optional raised look, a tooltip, a focus
// ring for keyboard focus and a click handler. A one-shot description built in the owner's
// render; the focus handle and the hover flag live in element state under the button's id.
// CopyButton copies a fixed text and shows a check mark for two seconds after each click.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/icon.h"
#include "gui/core/color.h"
#include "gui/element/div.h"

namespace zephrin::components::button {

struct ButtonCustomColors {
    std::optional<gui::Hsla> hover_foreground;
    std::optional<gui::Hsla> disabled_background;
    gui::Hsla background;
    gui::Hsla foreground;
    gui::Hsla hover_background;
    gui::Hsla pressed_background;
};

enum class ButtonState : uint8_t { Normal = 0, Hover = 1, Active = 2, Selected = 3, Disabled = 4 };

struct ButtonStateColors {
    gui::Hsla background;
    gui::Hsla border;
    gui::Hsla foreground;
    friend bool operator==(const ButtonStateColors&, const ButtonStateColors&) = default;
};

class ButtonVariant {
public:
    enum class Kind { Primary, Secondary, Danger, Ghost, Custom };
    static ButtonVariant primary() { return ButtonVariant(Kind::Primary); }
    static ButtonVariant secondary() { return ButtonVariant(Kind::Secondary); }
    static ButtonVariant danger() { return ButtonVariant(Kind::Danger); }
    static ButtonVariant ghost() { return ButtonVariant(Kind::Ghost); }
    static ButtonVariant custom(ButtonCustomColors colors) {
        ButtonVariant v(Kind::Custom);
        v.custom_ = colors;
        return v;
    }
    Kind kind() const { return kind_; }
    const std::optional<ButtonCustomColors>& custom_colors() const { return custom_; }

    ButtonStateColors colors(ButtonState state, const gui::App& app) const;

private:
    explicit ButtonVariant(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::optional<ButtonCustomColors> custom_;
};

using ClickHandler = std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)>;
using StyleFn = std::function<gui::Div(gui::Div)>;

class Button {
public:
    Button(gui::ElementId id, ButtonVariant variant, ComponentSize size)
        : id_(std::move(id)), variant_(std::move(variant)), size_(size) {}
    Button(const Button&) = default;
    Button& operator=(const Button&) = default;
    Button(Button&&) noexcept = default;
    // `b = std::move(b).tooltip(t)` assigns a button to itself; a member-wise move would empty it.
    Button& operator=(Button&& other) noexcept {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }

    Button&& label(std::string l) && {
        label_ = std::move(l);
        return std::move(*this);
    }
    Button&& icon(Icon i) && {
        icon_ = std::move(i);
        return std::move(*this);
    }
    Button&& child(gui::AnyElement e) && {
        children_.push_back(std::move(e));
        return std::move(*this);
    }
    Button&& disabled(bool d) && {
        disabled_ = d;
        return std::move(*this);
    }
    Button&& selected(bool s) && {
        selected_ = s;
        return std::move(*this);
    }
    Button&& bevel(bool b) && {
        bevel_ = b;
        return std::move(*this);
    }
    Button&& tooltip(std::string t) && {
        tooltip_ = std::move(t);
        return std::move(*this);
    }
    Button&& on_click(ClickHandler f) && {
        on_click_ = std::move(f);
        return std::move(*this);
    }
    // Applied over the button's own styling; later calls apply after earlier ones.
    Button&& style(StyleFn f) &&;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

    // One raised ("bevel-raised") or pressed ("bevel-pressed") shading layer.
    static gui::AnyElement bevel_layer(bool pressed, float radius, float unit);
    // The corner radius (px) at `rem_size` for a button of `size` whose owner style gave
    // `style_height` (px), if any.
    static float corner_radius(const ComponentSize& size, std::optional<float> style_height,
                               float rem_size);

private:
    gui::ElementId id_;
    ButtonVariant variant_;
    ComponentSize size_;
    std::optional<std::string> label_;
    std::optional<Icon> icon_;
    std::vector<gui::AnyElement> children_;
    bool disabled_{false};
    bool selected_{false};
    bool bevel_{false};
    std::optional<std::string> tooltip_;
    ClickHandler on_click_;
    StyleFn style_;
};

inline constexpr std::chrono::seconds kCopyFeedbackDuration{2};

class CopyButton {
public:
    CopyButton(gui::ElementId id, std::string text, ButtonVariant variant)
        : id_(std::move(id)), text_(std::move(text)), variant_(std::move(variant)) {}
    CopyButton&& style(StyleFn f) && {
        style_ = std::move(f);
        return std::move(*this);
    }
    CopyButton&& child(gui::AnyElement e) && {
        children_.push_back(std::move(e));
        return std::move(*this);
    }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::ElementId id_;
    std::string text_;
    ButtonVariant variant_;
    StyleFn style_;
    std::vector<gui::AnyElement> children_;
};

}  // namespace zephrin::components::button
