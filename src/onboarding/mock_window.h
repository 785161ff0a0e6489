#pragma once

// A miniature, non-interactive copy of the main window for the onboarding demos: a rail of
// workspace marks, a top tab bar or a tab list, the selected tab's mock pane, an optional file
// tree, the new-tab and workspace menus, a rail tooltip and a drawn pointer. It is a pure function
// of one `MockWindowState`, which the demo builds anew for every frame; lengths are design px.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/element.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::onboarding {

enum class MockMenu : uint8_t { NewTab = 0, Workspace = 1, None = 2 };
enum class MockTarget : uint8_t {
    NewTabButton = 0,
    MenuRow = 1,
    RailMark = 2,
    TabClose = 3,
    SidebarToggle = 4,
    FileTreeToggle = 5,
    TreeRow = 6,
    Nothing = 7,
};
enum class NameEditMode : uint8_t { Typing = 0, Selected = 1, NotEditing = 2 };

// 0 file, 1 terminal, 2 browser, 3 chat (the mock pane kinds), 4 to 7 further icon kinds.
using MockTabKind = uint8_t;

struct MockTab {
    std::string title;
    MockTabKind kind{0};
    friend bool operator==(const MockTab&, const MockTab&) = default;
};

struct MockTreeRow {
    std::string name;
    uint32_t depth{0};
    bool is_folder{false};
    bool expanded{false};
    friend bool operator==(const MockTreeRow&, const MockTreeRow&) = default;
};

struct MockWindowState {
    std::optional<size_t> tree_selection;
    MockMenu menu{MockMenu::None};
    size_t menu_workspace{0};
    MockTarget target{MockTarget::Nothing};
    size_t target_index{0};
    bool pressed{false};
    std::string name_editor_text;
    NameEditMode name_edit_mode{NameEditMode::NotEditing};
    std::string workspace_name;
    std::vector<MockTab> tabs;
    std::vector<MockTreeRow> tree_rows;
    size_t selected_workspace{0};
    size_t selected_tab{0};
    float cursor_x{0};
    float cursor_y{0};
    // 0 collapsed rail with the top tab bar .. 1 tab list shown.
    float sidebar_open{0};
    // 0 no file tree .. 1 file tree 240 px wide.
    float tree_open{0};
};

struct DemoWorkspace {
    std::optional<uint32_t> color;
    const char* name;
    size_t icon;
};
extern const std::array<DemoWorkspace, 3> DEMO_WORKSPACES;
extern const std::array<const char*, 17> WORKSPACE_ICONS;
extern const std::array<std::optional<uint32_t>, 8> WORKSPACE_COLORS;
inline constexpr uint32_t kDefaultAccent = role::accent;

// The row of `kind` in the new-tab menu.
size_t new_tab_menu_row(MockTabKind kind);

// The window `width` × `height` px; `radius` rounds the sidebar's and top bar's top-left corner.
gui::AnyElement render_mock_window(const MockWindowState& state, gui::Window& window, gui::App& app,
                                   float width, float height, float radius);

// The centre, in mock-window px, of what a target of `kind` and `index` designates.
std::pair<float, float> mock_target_point(const MockWindowState& state, MockTarget kind,
                                          size_t index, float width);

// The drawn pointer, its tip at (x, y); smaller while pressed.
gui::AnyElement render_demo_cursor(bool pressed, float x, float y);

// For the file tree's guide lines: per row, one flag per level saying whether the level's line
// continues below the row.
std::vector<std::vector<uint8_t>> new_row_states(const std::vector<uint32_t>& depths);

}  // namespace zephrin::onboarding
