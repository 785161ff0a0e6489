#pragma once

// The pieces inside the mock main window, each drawn from the frame's state: the top tab bar and
// the tab list, the file tree panel's content, and the menus and rail tooltip.

#include "gui/element/element.h"
#include "onboarding/mock_window.h"

namespace zephrin::onboarding {

gui::AnyElement mock_tab_icon(const MockTab& tab, float size);
gui::AnyElement render_mock_top_bar(const MockWindowState& state, float radius, gui::Window& window,
                                    gui::App& app);
gui::AnyElement render_mock_tab_list(const MockWindowState& state, gui::Window& window,
                                     gui::App& app);
gui::AnyElement render_mock_file_tree(const MockWindowState& state, gui::Window& window,
                                      gui::App& app);
// The open menu or the rail tooltip, or nothing.
gui::AnyElement render_mock_overlay(const MockWindowState& state, float width);

// The guide lines of one tree row; `content_start` is in design px from the row's left edge.
void paint_tree_guides(const std::vector<uint8_t>& flags, float content_start, gui::Bounds<> bounds,
                       gui::Window& window);

}  // namespace zephrin::onboarding
