/*
 * Turns an icon's stored options into a layout request and then a painted SVG. Layout picks the
 * side length from the explicit size, the style or the surrounding text, in that order. Paint
 * rebuilds the glyph each time from the path and optional color, and derives the angle from the
 * app clock, so no animation state is kept between frames.
 */
#include "components/icon.h"

#include <cmath>
#include <numbers>

#include "base/panic.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::components {

const char* icon_path(IconName name) {
    switch (name) {
        case IconName::Font:
            return "icons/font-line.svg";
        case IconName::Check:
            return "icons/check-line.svg";
        case IconName::Down:
            return "icons/down-fill.svg";
        case IconName::Right:
            return "icons/right-fill.svg";
        case IconName::Up:
            return "icons/up-fill.svg";
        case IconName::Close:
            return "icons/close-line.svg";
        case IconName::Copy:
            return "icons/copy-2-fill.svg";
        case IconName::Scissors:
            return "icons/scissors-fill.svg";
        case IconName::Clipboard:
            return "icons/clipboard-fill.svg";
        case IconName::Checkbox:
            return "icons/checkbox-fill.svg";
    }
    // Reached only by a value outside the enum.
    return "";
}

float component_size_px(const ComponentSize& size, float rem_size) {
    switch (size.kind) {
        case ComponentSize::Kind::Small:
            return 12.25f;
        case ComponentSize::Kind::Medium:
            return 14.f;
        case ComponentSize::Kind::Custom:
            return size.custom.to_pixels(rem_size);
    }
    return 14.f;
}

Icon&& Icon::rotation(gui::TimePoint start, gui::Duration period) && {
    // Negative periods are refused too; paint() takes a remainder by this count, which zero would
    // break.
    ZCHECK(period.count() > 0, "an icon's rotation period must not be zero");
    rotation_ = std::make_pair(start, period);
    return std::move(*this);
}

gui::LayoutId Icon::request_layout(gui::Window& window, gui::App& app) {
    gui::LayoutStyle layout;
    layout.size = {gui::length(gui::px(14)), gui::length(gui::px(14))};
    layout.flex_grow = 0;
    layout.flex_shrink = 0;
    bool sized_by_style = false;
    if (style_) {
        gui::LayoutStyle probe = layout;
        // With the size cleared, the probe shows whether the style itself sets one. The style
        // function therefore runs twice per layout and must give the same result both times.
        probe.size = {};
        style_(probe);
        // One set side is enough: a style giving only a width of 20 keeps the 14 px height.
        sized_by_style = !probe.size.width.is_auto || !probe.size.height.is_auto;
        style_(layout);
    }
    if (!sized_by_style) {
        float text = window.text_style().font_size_px(window.rem_size());
        layout.size = {gui::length(gui::px(text)), gui::length(gui::px(text))};
    }
    // Applied last, so it overrides both the style and the text size.
    if (size_) {
        float s = component_size_px(*size_, window.rem_size());
        layout.size = {gui::length(gui::px(s)), gui::length(gui::px(s))};
    }
    // Asking again at every layout keeps the rotation going.
    if (rotation_)
        window.request_animation_frame();
    (void)app;
    return window.layout_engine().request_layout(layout, {});
}

void Icon::paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    auto glyph = gui::svg().path(path_);
    if (color_)
        std::move(glyph).color(*color_);
    if (rotation_) {
        auto [start, period] = *rotation_;
        auto elapsed = app.now() - start;
        // The integer remainder comes first: 1250 ms into a 1000 ms period leaves 250, or 0.25
        // turns.
        double turns = static_cast<double>(elapsed.count() % period.count()) / period.count();
        // A start later than now gives a negative remainder; -0.25 becomes 0.75.
        if (turns < 0)
            turns += 1;
        std::move(glyph).rotate(static_cast<float>(turns * 2 * std::numbers::pi));
    }
    glyph.paint(bounds, window, app);
}

}  // namespace zephrin::components
