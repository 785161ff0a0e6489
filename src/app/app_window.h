#pragma once

// AppWindow: the main window's root view. It owns the window model (`Workbench`) and the window's
// parts (window_parts.h), each with its own state and rules, and wires them: a part reaches the
// window only through `WindowServices`, and the commands and the tests reach a part through
// `parts()`. Each frame it does the upkeep (the idle pass, the focus the last events asked for),
// then lists the parts back to front, each drawing itself from the frame's geometry; after every
// change the session writer gets a snapshot.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/alerts_host.h"
#include "app/modal.h"
#include "app/modal_layer.h"
#include "app/update_control.h"
#include "app/window_frame.h"
#include "app/window_services.h"
#include "app_state/session_state.h"
#include "base/user_notice.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "gui/core/geometry.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "layout/split_tree.h"
#include "session_restore/restore.h"
#include "tab_strip/events.h"
#include "workbench/workbench.h"

namespace gui {
class AnyElement;
class App;
class Div;
class Window;
struct Keystroke;
template <typename T>
class Context;
}  // namespace gui

namespace zephrin {
enum class Side : uint8_t;
}

namespace zephrin::alerts {
class Alerts;
struct AgentAlertText;
struct AlertContent;
struct PaneRef;
}  // namespace zephrin::alerts

namespace zephrin::app_state {
class Store;
}

namespace zephrin::chrome {
struct ChromeInsets;
}

namespace zephrin::components::menu {
class PopupMenu;
}

namespace zephrin::file_sidebar {
class FileSidebar;
}

namespace zephrin::pane_group {
struct PaneGroupHandlers;
}

namespace zephrin::popup {
class PopupHost;
struct MenuEntry;
}  // namespace zephrin::popup

namespace zephrin::tab_strip {
struct SidebarContext;
struct TabStripState;
}  // namespace zephrin::tab_strip

namespace zephrin::workbench {
struct WorkspaceChosen;
struct WorkspaceDialogSeed;
enum class WorkspaceDialogMode : uint32_t;
}  // namespace zephrin::workbench

namespace zephrin::debug_panel {
struct PanelState;
}

namespace zephrin::directory_picker {
class DirectoryPicker;
struct DirectoryChosen;
}  // namespace zephrin::directory_picker

namespace zephrin::app {

class Notices;
struct WindowParts;

// What the window's own keys do: tabs keep Ctrl+digit, workspaces take Ctrl+Alt+digit and
// Ctrl+Alt+PageUp/PageDown (the Linux desktop's Ctrl+digit meaning wins the collision).
struct WindowKey {
    enum class Kind : uint8_t { Tab, Workspace, PreviousWorkspace, NextWorkspace };
    Kind kind;
    size_t index{0};  // 0-based, for Tab and Workspace
    friend bool operator==(const WindowKey&, const WindowKey&) = default;
};
std::optional<WindowKey> window_key(const gui::Keystroke& keystroke);

// The window's key bindings: NewTab on Ctrl+N, SplitPane on Ctrl+D (right) and Ctrl+Shift+D
// (down), in the "Workspace" context of the tab view.
void register_window_key_bindings(gui::App& app);

class AppWindow final : private WindowServices, private ModalLayer::Delegate {
public:
    // The window's entity: restores `saved` (deadlines already on `clock`) or starts with one
    // workspace for `home`, then installs, once, what the window listens to and the timers it
    // keeps (see `install`).
    static gui::Entity<AppWindow> create(gui::App& app, app_state::AwakeClock& clock,
                                         std::optional<app_state::SessionState> saved,
                                         app_state::Path home, app_state::Store* store);

    ~AppWindow();
    AppWindow(AppWindow&&) noexcept;

    workbench::Workbench& workbench() override { return workbench_; }
    const workbench::Workbench& workbench() const override { return workbench_; }
    // The parts the window owns (window_parts.h): the commands and the tests reach a part here.
    WindowParts& parts() { return *parts_; }
    const WindowParts& parts() const { return *parts_; }

    void save_session() override;
    // What the session writer gets: the workbench's snapshot with each file tree's root.
    app_state::SessionState session_snapshot() const;
    // Where the window was when last saved (the restored one at start); saved with the session.
    const app_state::WindowState& geometry() const { return geometry_; }
    void set_geometry(const app_state::WindowState& geometry);
    // How the window quits the application (the launch's ordered quit).
    void set_quit(std::function<void()> quit) { quit_ = std::move(quit); }
    // The quit began: no more saves, timers or idle work; the window draws only its background.
    void begin_quit();
    void release_pane_groups();

    void activate_tab(uint32_t id) override;
    void activate_workspace(uint32_t id) override;
    // Back to the work after a settings change or a dismissed overlay: the overlay closes and the
    // active tab (or, without one, the window) takes the keys.
    void refresh_after_settings() override;
    // What the modal slot shows.
    const Modal& modal() const;
    // The window's alert cards (created with the first frame).
    const std::optional<gui::Entity<alerts::Alerts>>& alerts() const;
    // Shows a message to the user until it is clicked away.
    void post_notice(std::string text);
    const Notices& notices() const;

    gui::AnyElement render(gui::Window& window, gui::Context<AppWindow>& cx);

private:
    AppWindow(gui::App& app, app_state::AwakeClock& clock,
              std::optional<app_state::SessionState> saved, app_state::Path home,
              app_state::Store* store);
    // Right after construction, in the window's own entity: the observers of the settings, the
    // updater and the awake clock, the pane-signal sink, the chat homes' timer and the alerts.
    void install(gui::Context<AppWindow>& cx);
    // The upkeep before each frame: changed previews kept, the idle pass, the label timer, the
    // focus the last events asked for, the filter field, closed workspaces' sidebars dropped. A
    // change of the session is saved once the frame is up.
    void prepare_frame(gui::Window& window, gui::Context<AppWindow>& cx);
    void save_after_frame(gui::Window& window);

    // The chat store's part of bringing chats back: the running agent layer's journal.
    static session_restore::ChatInputs stored_chat_inputs(gui::App& app);
    void schedule_label_refresh(gui::Context<AppWindow>& cx);
    // A preview tab that was split or whose document has unsaved edits becomes a regular tab
    // (a stale one is in use again); true when one changed.
    bool keep_changed_preview_tabs();
    // Everything waiting on the watched notice channels becomes a notice.
    void take_notices();
    void run_window_key(const WindowKey& key);
    // The tabs Ctrl+digit counts through: the sidebar's rows under its filter with vertical tabs,
    // else the tabs the bar shows.
    std::vector<uint32_t> digit_tab_ids() const;
    // Builds the keyboard shortcuts overlay from the live keymap and shows it; false while a
    // modal shows.
    bool open_keyboard_shortcuts(gui::Window& window);

    // The window's action listeners (commands.cpp), attached to the root element at each render.
    gui::Div register_root_actions(gui::Div root, gui::Context<AppWindow>& cx);

    // The page in the content area: the home page, the settings page, the active tab's panes or
    // the empty tab view; and where the keys go as it changes.
    gui::AnyElement render_page(const Frame& frame, gui::Window& window);
    // The root's keys: a modal sees each key first, then the window's own (tabs, workspaces).
    gui::Div register_root_keys(gui::Div root);

    // ---- WindowServices, what the window's parts ask of the window itself
    gui::App& app() const override { return *app_; }
    gui::Window* main_window() const override;
    const WindowLink& link() const override { return link_; }
    bool quitting() const override { return quitting_; }
    KeysNext& keys_next() override { return keys_next_; }
    void keys_to_window_if_lost(gui::Window& window) override;
    gui::Window* raise_main_window() override;
    void focus_own_view(gui::Window& window) override;
    void quit_application() override;

    // ---- ModalLayer::Delegate, where the answers of the modal layer's overlays go
    void open_path(const app_state::Path& path) override;
    void open_simulator(const app_state::SimulatorDevice& device) override;
    void clear_for_overlay(Clear what) override;
    void open_chat(app_state::ChatState chat) override;
    void switch_workspace(uint32_t id) override;
    void answer_close(ModalAction action, uint8_t argument) override;

    gui::App* app_;
    std::optional<gui::WeakEntity<AppWindow>> self_;
    std::unique_ptr<WindowParts> parts_;
    WindowLink link_;
    // The window this view draws in; 0 before the first frame.
    uint64_t window_id_{0};
    std::function<void()> quit_;
    // Settings shape the window (the developer panel, the sidebar width): it redraws on change.
    std::optional<gui::Subscription> settings_watch_;
    std::optional<gui::Subscription> updater_watch_;
    workbench::Workbench workbench_;
    app_state::WindowState geometry_;
    app_state::Store* store_;
    std::optional<gui::FocusHandle> focus_;
    // Where the keys go at the next frame.
    KeysNext keys_next_;
    // The last frame showed the empty tab view.
    bool empty_view_shown_{false};
    // The page the last frame drew: a page that opens takes the keys from the panes it hides.
    workbench::Page page_shown_{workbench::Page::Tabs};
    // The settings page's new-pane control, whose highlight moves between frames.
    ui::Segmented new_pane_control_;
    bool quitting_{false};
    user_notice::Waking notice_waking_;
};

// A chat that could not be saved once its pane had closed is shown among `window`'s alert cards.
void install_closed_chat_alerts(gui::App& app, gui::WeakEntity<AppWindow> window);

}  // namespace zephrin::app
