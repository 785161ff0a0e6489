#pragma once

// The palette's open-folder field: one line of folder text ("~" is the home folder, a relative
// text is read against the active workspace's folder). Enter reports the text as typed; an edit
// reports that the text changed. What the folder opens is the window's business.

#include <string>
#include <vector>

#include "components/input/input_state.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "gui/executor/task.h"

namespace zephrin::app {

class FolderPrompt {
public:
    struct Confirmed {
        std::string text;
    };
    struct Edited {};

    static gui::Entity<FolderPrompt> create(gui::Window& window, gui::App& app);

    void focus(gui::Window& window, gui::App& app);
    const gui::Entity<components::InputState>& input() const { return input_; }
    gui::AnyElement render(gui::Window& window, gui::Context<FolderPrompt>& cx);

private:
    gui::Entity<components::InputState> input_;
    std::vector<gui::Subscription> subscriptions_;
};

// What the palette holds while it shows the open-folder field: the view, the window's
// subscriptions to it, and the job opening a confirmed folder (dropping it cancels the job).
struct FolderSlot {
    gui::Entity<FolderPrompt> view;
    std::vector<gui::Subscription> subscriptions;
    gui::Task<void> job;
};

}  // namespace zephrin::app
