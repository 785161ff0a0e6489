#pragma once

// The home page: the panes in which an agent runs ("Running") and the latest prompts
// ("Recent"), each row bringing its pane on screen, above the token usage figures.

#include <functional>
#include <string>
#include <vector>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "layout/split_tree.h"
#include "workbench/chip.h"
#include "workbench/workbench.h"

namespace zephrin::home {

struct HomeListEntry {
    std::string title;
    uint32_t tab{0};
    std::optional<uint32_t> pane;
    // The chip of the tab's workspace, while that workspace exists.
    std::optional<workbench::Chip> workspace_mark;
};

// Running: chat panes whose chat is working and terminals with an agent, tabs in sidebar order,
// panes in layout order. Recent: the sent prompts whose pane still exists, newest first, one per
// pane (its newest).
std::vector<HomeListEntry> running_entries(const workbench::Workbench& wb);
std::vector<HomeListEntry> recent_entries(const workbench::Workbench& wb);

// Brings the entry's pane on screen.
using OpenEntry = std::function<void(const HomeListEntry&)>;

// With `app`, the usage section is the live dashboard of the application's usage history.
gui::AnyElement render_home(const workbench::Workbench& wb, layout::Rect rect, OpenEntry open,
                            gui::App* app = nullptr);

}  // namespace zephrin::home
