#pragma once

// What the window's modal slot holds while it shows one of its list views (the command list, the
// workspace switcher, the chat history): the view and the window's subscriptions to it, which end
// with the overlay.

#include <vector>

#include "gui/app/entity.h"
#include "gui/app/subscription.h"

namespace zephrin::app {

template <typename View>
struct ViewSlot {
    gui::Entity<View> view;
    std::vector<gui::Subscription> subscriptions;
};

}  // namespace zephrin::app
