#pragma once

// An in-app drag in progress: a typed payload, the preview that follows the pointer and where the
// pointer grabbed it. Started by a div's drag source once the pointer moved past the threshold,
// ended by the button's release (after drop listeners ran) wherever it happens.

#include <functional>
#include <memory>

#include "base/type_key.h"
#include "gui/core/geometry.h"
#include "gui/element/element.h"

namespace gui {

class App;
class Window;

// Pointer travel (window pixels, either axis) before a press on a drag source starts a drag.
inline constexpr Pixels kDragThreshold = 3;
// The preview paints above every other overlay.
inline constexpr int kDragPreviewPriority = 10000;

struct ActiveDrag {
    zephrin::TypeKey payload_type{zephrin::TypeKey::of<void>()};
    std::shared_ptr<const void> payload;
    // Builds the preview each frame; it is drawn with its top-left at position - cursor_offset.
    std::function<AnyElement(Window&, App&)> preview;
    Point<> cursor_offset;
    Point<> position;

    template <typename T>
    const T* payload_as() const {
        if (payload_type != zephrin::TypeKey::of<T>())
            return nullptr;
        return static_cast<const T*>(payload.get());
    }
};

}  // namespace gui
