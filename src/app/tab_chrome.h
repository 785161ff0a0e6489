#pragma once

// TabChrome: what the main window's tab chrome keeps between frames: the sidebar's and the tab
// bar's state (hover, drags, scroll, the bell's hover), the filter field with the subscription
// that hears its Enter, and the inline rename in progress with the subscription that hears it
// end. What a request of the chrome does to the tabs stays with the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "tab_strip/events.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::tab_strip {
struct TabStripState;
}

namespace zephrin::workbench {
class Workbench;
}

namespace zephrin::popup {
class PopupHost;
}

namespace zephrin::app {

class WindowServices;

// Wakes a tab the user turned to: a preview stays, a dormant tab lives again. Whether it changed.
bool wake_tab(workbench::Workbench& workbench, uint32_t id);

class TabChrome {
public:
    // Enter in the filter field, after the key's own handling.
    using Submit = std::function<void(gui::App&)>;
    // How the rename field of (`target`, `id`) ended: Enter, or losing the keys; after the
    // event's own handling, so the rename may have ended otherwise meanwhile (see `renaming`).
    enum class RenameKey : uint8_t { Enter, Blur };
    using RenameEnded = std::function<void(tab_strip::RenameTarget target, uint32_t id,
                                           RenameKey key, gui::App& app)>;
    // A rename that ended: what it was for and its text, white space trimmed.
    struct Renamed {
        tab_strip::RenameTarget target{tab_strip::RenameTarget::Tab};
        uint32_t id{0};
        std::string text;
    };

    TabChrome();
    ~TabChrome();
    TabChrome(TabChrome&&) noexcept;
    TabChrome& operator=(TabChrome&&) noexcept;

    // Once, with the window.
    void install(WindowServices& window) { window_ = &window; }

    tab_strip::TabStripState& state() { return *state_; }
    const tab_strip::TabStripState& state() const { return *state_; }

    // The filter field, made for `window` the first time only.
    void ensure_filter(gui::Window& window, gui::App& app, Submit submit);
    // The filter as typed ("" before the field exists).
    std::string filter(const gui::App& app) const;
    // Empties the filter field, when it holds anything.
    void clear_filter(gui::App& app);

    // The rename field over `target` `id`, holding `text` all selected, takes the keys; it
    // replaces a rename in progress without ending it (end that first).
    void start_rename(tab_strip::RenameTarget target, uint32_t id, const std::string& text,
                      gui::Window& window, gui::App& app, RenameEnded ended);
    // The rename in progress is the one of `target` `id`.
    bool renaming(tab_strip::RenameTarget target, uint32_t id) const;
    bool renaming() const;
    // Ends the rename in progress: what it was for and its text; nothing without one.
    std::optional<Renamed> end_rename(const gui::App& app);
    // Ends the rename in progress, applying its text to the window model (and saving) or not.
    void finish_rename(tab_strip::RenameEnd end);

    // The list scrolls `tab`'s row into view at its next render.
    void reveal(uint32_t tab);
    // The list changes under the pointer: its hover, armed trash control and pending reveal go.
    void reset_list();

    // The window's popup host, which shows the chrome's menus, the alerts panel and the shortcuts
    // overlay: made on first use.
    gui::Entity<popup::PopupHost> popups(gui::App& app);
    const std::optional<gui::Entity<popup::PopupHost>>& popup_host() const { return popups_; }
    // A menu or panel of the popup host shows.
    bool popup_open(const gui::App& app) const;

    // The sidebar's divider is dragged with the pointer `grab` pixels from it, until `end_drag`.
    void begin_divider_drag(float grab);
    std::optional<float> divider_grab() const;
    void end_divider_drag();

private:
    WindowServices* window_{nullptr};
    // Behind a pointer so the window's header need not parse the sidebar's whole vocabulary.
    std::unique_ptr<tab_strip::TabStripState> state_;
    std::optional<gui::Subscription> filter_events_;
    std::optional<gui::Subscription> rename_events_;
    std::optional<gui::Entity<popup::PopupHost>> popups_;
};

}  // namespace zephrin::app
