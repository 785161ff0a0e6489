#pragma once

// The onboarding card: five pages (the animated intro, then four feature pages, each with a
// heading beside an animated demonstration or the shortcut list), page dots, and Back, Next and
// Get Started. The card holds no state: its host keeps the page, builds a fresh card every frame
// and decides what navigation does; the card only reports the page a button asks for.

#include <cstdint>
#include <functional>
#include <optional>

#include "gui/core/geometry.h"
#include "gui/element/element.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::onboarding {

inline constexpr uint8_t kPageCount = 5;
// The page "Get Started" asks for: the onboarding is over.
inline constexpr uint8_t kFinishedPage = 5;

std::optional<uint8_t> previous_page(uint8_t page);
uint8_t next_page(uint8_t page);

// The card's scale for a `viewport` at `rem` px: the 65 × 40 rem card with 3 rem to spare on
// each axis, between 0.1 and 1.
float card_scale(gui::Size<> viewport, float rem);

using Navigate = std::function<void(uint8_t page, gui::Window&, gui::App&)>;

struct Card {
    Navigate on_navigate;
    uint8_t page{0};
};

// The card, laid out and painted with the window's rem size × its scale.
gui::AnyElement render_onboarding_card(Card card, gui::Window& window, gui::App& app);

// One dot per page, the current one opaque.
gui::AnyElement render_page_dots(uint8_t page);

}  // namespace zephrin::onboarding
