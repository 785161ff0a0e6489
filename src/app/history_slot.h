#pragma once

// What the window's chat history overlay holds while it shows: the picker of sent messages and
// the window's subscriptions to its pick and dismissal, which end with the overlay.

#include <vector>

#include "app/modal.h"
#include "chat/resume/thread_picker.h"
#include "gui/app/subscription.h"

namespace zephrin::app {

struct HistorySlot {
    gui::Entity<chat::resume::ThreadPicker> picker;
    std::vector<gui::Subscription> subscriptions;
};

}  // namespace zephrin::app
