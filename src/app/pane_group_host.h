#pragma once

// The view that draws the active tab's panes inside the window. The window embeds it as a cached
// view, so a frame the window draws for something else (an animation beside the panes, a toast)
// keeps the panes' tree instead of building it again. Its render reads the window's own entity:
// whatever notifies the window, which every change of a pane group does, builds the tree anew.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "layout/split_tree.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_group.h"

namespace zephrin::app {

class PaneGroupHost {
public:
    // Set by the window on each frame that shows panes, for that frame only.
    std::function<gui::AnyElement(gui::Window&)> build;
    // Makes the tree depend on the window's notifications.
    std::function<void(gui::App&)> read_owner;
    // How many times the tree was built.
    uint64_t builds{0};

    gui::AnyElement render(gui::Window& window, gui::Context<PaneGroupHost>& cx);
};

// What the kept tree was built for: any difference builds it again.
struct PaneGroupHostKey {
    uint32_t tab{0};
    uint64_t group{0};
    layout::Rect rect;
    float scale{1};
    float rem{16};
    uint32_t accent{0};
    bool pinned{false};
    // The settings and window state the frames are drawn with.
    bool pane_borders{false};
    bool finished_outline{false};
    bool transparent{false};
    bool title_bar{false};
    friend bool operator==(const PaneGroupHostKey&, const PaneGroupHostKey&) = default;
};

// What a pane's frame shows of its item and of its live view. The views change these without
// telling the window (a keystroke marks a document modified, a diff's load ends), so they are
// read on every frame and compared with the ones the kept tree was built from.
struct PaneFrameFacts {
    uint32_t pane{0};
    pane_group::PaneKind kind{};
    bool live{false};
    bool unavailable{false};
    bool working{false};
    bool fresh_chat{false};
    std::string title;
    std::optional<std::string> path;
    std::optional<pane_group::DocumentFacts> document;
    std::optional<pane_group::DiffFacts> diff;
    std::optional<std::string> header_text;
    friend bool operator==(const PaneFrameFacts&, const PaneFrameFacts&) = default;
};

std::vector<PaneFrameFacts> pane_frame_facts(const pane_group::PaneGroup& group);

}  // namespace zephrin::app
