/*
 * Stacks the activity panel and the composer, and floats the completion list above them. The
 * list's height comes from positions measured in an earlier layout: a canvas filling the area
 * records its top edge, and a change of that edge asks the composer for another frame.
 */
#include "chat/composer/chat_bottom.h"

#include <algorithm>

#include "chat/composer/composer.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::chat::composer {

// With a rem of 16 and a room of 400, available is 370 and the cap of 224 wins; a room of 200
// gives 170 - 16 = 154, and a room of 40 gives 0 rather than a negative height.
float completion_max_height(float room, float rem) {
    const float available = std::max(0.f, room - 1.875f * rem);
    // The panel's and the layer's paddings take the other rem.
    return std::max(0.f, std::min(14.f * rem, available - rem));
}

gui::AnyElement render_chat_bottom(const gui::Entity<Composer>& composer,
                                   std::optional<gui::AnyElement> activity,
                                   gui::AnyElement composer_area,
                                   const std::function<gui::AnyElement(gui::AnyElement)>& place,
                                   const BottomCells& cells, gui::Window& window, gui::App& app) {
    const float rem = window.rem_size();
    auto area = gui::div().id("chat-bottom").w_full().flex_shrink(0).relative().flex_col();
    // Both cells start at 0, so before the first measurement the room and the height are 0.
    const float max_height = completion_max_height(*cells.area_top - *cells.content_top, rem);
    // An empty result means no list is open, and no layer is added.
    auto list = app.update(composer, [&](Composer& c, gui::Context<Composer>& ccx) {
        return c.render_completions(max_height, window, ccx);
    });
    if (list) {
        // Grows upward from the area's top edge, over the transcript, without moving the card.
        area = std::move(area).child(
            gui::div()
                .id("chat-completion-layer")
                .absolute()
                .left(gui::px(0))
                .right(gui::px(0))
                .bottom(gui::percent(100))
                .pb(gui::px(0.5f * rem))
                .child(place(gui::div().w_full().flex_col().child(std::move(*list)))));
    }
    if (activity)
        area = std::move(area).child(std::move(*activity));
    auto weak = composer.downgrade();
    return std::move(area)
        .child(std::move(composer_area))
        .child(gui::canvas(
                   [cell = cells.area_top, weak](gui::Bounds<> bounds, gui::Window&, gui::App& a) {
                       // Without this test each frame would ask for the next one without end.
                       if (*cell == bounds.origin.y)
                           return;
                       *cell = bounds.origin.y;
                       // The next frame sizes the list to the new room.
                       a.defer([weak](gui::App& app2) {
                           (void)weak.update(
                               app2, [](Composer&, gui::Context<Composer>& ccx) { ccx.notify(); });
                       });
                   },
                   nullptr)
                   .absolute_fill());
}

}  // namespace zephrin::chat::composer
