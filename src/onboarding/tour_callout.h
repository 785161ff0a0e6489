#pragma once

// The in-app tour's callout: a light bubble with one instruction, an arrow towards the control it
// is about and a close button that ends the tour (it dispatches `zephrin::SkipTour`). The view
// owning the control decides from its own tour state whether to show it and adds the element as
// a child of the control, which must be a containing block for absolute positioning. The bubble
// bobs gently towards the control.

#include <cstdint>
#include <string_view>

#include "gui/element/element.h"

namespace gui {
class Window;
}

namespace zephrin::onboarding {

// Where the bubble stands relative to its control; its arrow points back at the control.
enum class TourSide : uint8_t { Right = 0, Left = 1, Below = 2 };

// The tour's steps: 0 and 3 are the main window's, 1 and 2 the new-workspace dialog's, 4 and 5
// a new chat's. A view whose tour state is kTourOver shows none.
inline constexpr uint8_t kTourLookStep = 1;
inline constexpr uint8_t kTourFolderStep = 2;
inline constexpr uint8_t kTourModelStep = 4;
inline constexpr uint8_t kTourSendStep = 5;
inline constexpr uint8_t kTourOver = 6;

// The instruction of a step ("" past the last).
std::string_view tour_step_text(uint8_t step);

// The bob's inset of the callout row in rem, towards the arrow's side, at progress `p` of its
// 1.4 s cycle: 0 at rest, 0.1875 rem at mid-cycle.
float tour_bob_offset(TourSide side, float p);

gui::AnyElement render_tour_callout(uint8_t step, TourSide side, gui::Window& window);

}  // namespace zephrin::onboarding
