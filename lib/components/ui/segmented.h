#pragma once

// Segmented: a row of mutually exclusive segments in a dark rounded track, with a soft highlight
// behind the chosen one that slides to a newly chosen one. The control never changes the choice
// itself: a click on another enabled segment calls the user's callback with its index, and the
// user stores the choice and renders again.
//
//   // a field of the owning view, kept across frames
//   ui::Segmented tabs;
//   ...
//   tabs.render("picker-tabs", std::move(items), selected,
//               [weak](size_t i, gui::Window&, gui::App& app) { ... }, 28, window, app);
//
// `height` is in design pixels (pixels at a 16 px rem); the control scales with the rem size: the
// window's, or `rem` (px) when it sits in a part laid out at a rem size of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/ui/animated_bounds.h"
#include "gui/element/element.h"

namespace zephrin::ui {

struct SegmentedItem {
    // Absent: a square, icon-only segment.
    std::optional<std::string> label;
    std::optional<std::string> tooltip;
    gui::AnyElement icon;
    bool enabled{true};
};

using SegmentedChange = std::function<void(size_t index, gui::Window&, gui::App&)>;

class Segmented {
public:
    // A selected index out of range shows no segment as chosen and paints no highlight.
    gui::AnyElement render(std::string id, std::vector<SegmentedItem> items, size_t selected,
                           SegmentedChange on_change, float height, gui::Window& window,
                           gui::App& app, std::optional<float> rem = std::nullopt);

    // The highlight's motion and each segment's rectangle of the current frame (window
    // coordinates), written while the segments are laid out.
    std::shared_ptr<AnimatedBounds> indicator{std::make_shared<AnimatedBounds>()};
    std::shared_ptr<std::vector<gui::Bounds<>>> bounds{
        std::make_shared<std::vector<gui::Bounds<>>>()};
};

}  // namespace zephrin::ui
