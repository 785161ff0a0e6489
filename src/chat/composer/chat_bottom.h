#pragma once

// The lower part of a chat pane: the activity panel and the composer, with the "@"/"$" completion
// list floating above both. The list's height depends on the room above the area, measured in the
// previous layout through two cells: the top of the chat's content (written by the chat view)
// and the top of this area (written here).

#include <functional>
#include <memory>
#include <optional>

#include "gui/app/app.h"
#include "gui/element/element.h"

namespace gui {
class Window;
}

namespace zephrin::chat::composer {

class Composer;

struct BottomCells {
    std::shared_ptr<float> content_top = std::make_shared<float>(0.f);
    std::shared_ptr<float> area_top = std::make_shared<float>(0.f);
};

// The list's height cap for an area whose top lies `room` pixels below the chat's content top.
float completion_max_height(float room, float rem);

// `activity` and `composer_area` come placed in the pane's column; `place` puts the floating list
// in the same column.
gui::AnyElement render_chat_bottom(const gui::Entity<Composer>& composer,
                                   std::optional<gui::AnyElement> activity,
                                   gui::AnyElement composer_area,
                                   const std::function<gui::AnyElement(gui::AnyElement)>& place,
                                   const BottomCells& cells, gui::Window& window, gui::App& app);

}  // namespace zephrin::chat::composer
