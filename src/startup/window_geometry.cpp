/*
 * Fits a saved window to the present displays by raising each side of its size to the minimum and
 * testing only the saved top-left point.
 */
#include "startup/window_geometry.h"

#include <algorithm>

namespace zephrin::startup {

OpeningBounds saved_window_bounds(const app_state::WindowState& saved,
                                  const std::vector<gui::Display>& displays) {
    gui::Size<> size{std::max(saved.width, kMinimumWindowSize.width),
                     std::max(saved.height, kMinimumWindowSize.height)};
    // Edges count as inside: a window saved at a display's corner stays there.
    bool on_display = std::any_of(displays.begin(), displays.end(), [&](const gui::Display& d) {
        const auto& b = d.bounds;
        return b.origin.x <= saved.x && saved.x <= b.origin.x + b.size.width &&
               b.origin.y <= saved.y && saved.y <= b.origin.y + b.size.height;
    });
    // An empty display list ends here as well; the zero origin is then no position, as the flag
    // asks for centring.
    if (!on_display)
        return {{{0, 0}, size}, true};
    return {{{saved.x, saved.y}, size}, false};
}

}  // namespace zephrin::startup
