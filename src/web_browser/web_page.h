#pragma once

// WebPage: one page of a browser pane (the pane holds several as tabs, web_browser.h). It owns
// its web view in the helper program (bridge/native_web_view.h), keeps the last page state the
// view reported, the address it was last asked to load and an error of its own, and draws its
// toolbar (navigation buttons, address field, page menu), its start page, its error screen, the
// find bar, and the content area the web view is laid over.
//
// `load` resolves the text by the address rules off the main thread and hands the outcome to the
// view, which it creates on the first load. The view's reports come back as events on the main
// thread. When the helper dies the page shows "The page stopped responding. Reload to try
// again." and "Try again" loads the address in a new view.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/core/geometry.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "pane_group/pane_actions.h"
#include "web_browser/address_completion.h"
#include "web_browser/bridge/native_web_view.h"
#include "web_browser/bridge/page_state.h"

namespace zephrin::components {
class InputState;
}
namespace zephrin::popup {
class PopupHost;
}

namespace zephrin::web_browser {

// Events of a page, re-emitted by its browser for the active tab.
struct PageClicked {};
struct PageInput {};
struct PageMenuRequested {
    gui::Point<> at;
};
// What the page asks of its pane: kind 0 closes it; the page menu's pane actions carry theirs.
struct PaneRequest {
    uint8_t kind{0};
    uint8_t argument{0};
    std::optional<pane_group::PaneAction> action;
};

// The navigation buttons: label, icon, enabled, action code.
struct NavigationButton {
    const char* label;
    const char* icon;
    bool enabled;
    NavAction code;
};

// The user agents of the `browser_user_agent` setting (0 the engine's own, 1 Safari, 2 Chrome).
std::optional<std::string> user_agent_text(uint8_t choice);

class WebPage {
public:
    // `WebPage::new`: the two address fields, their handlers and the page's observers.
    static WebPage create(gui::Window& window, gui::Context<WebPage>& cx);
    WebPage(WebPage&&) noexcept;
    WebPage& operator=(WebPage&&) noexcept;
    ~WebPage();

    // ---- Loading
    void load(std::string address, gui::Context<WebPage>& cx);
    void reload(gui::Context<WebPage>& cx);
    void run_navigation_button(NavAction code, gui::Context<WebPage>& cx);
    std::vector<NavigationButton> navigation_buttons() const;
    // Hides and lets go of the web view; the page stays and can load again.
    void close_native();
    void apply_user_agent(gui::App& app);

    // ---- State
    const PageState& state() const { return state_; }
    const std::optional<std::string>& requested_address() const { return requested_; }
    const std::optional<std::string>& page_error() const { return page_error_; }
    // The page error, else the state's error, else none.
    std::optional<std::string> error_text() const;
    bool load_pending() const { return load_task_.has_value(); }
    bool restored_load() const { return restored_load_; }
    // A load waits or the view reports one, and it is not the restored address's first load.
    bool busy() const { return (load_pending() || state_.loading) && !restored_load_; }
    void mark_restored_load() { restored_load_ = true; }
    bool has_native() const { return native_ != nullptr; }
    const NativeWebView* native() const { return native_.get(); }
    // No error, no address: the start page.
    bool is_blank() const;
    // The address shown: the reported URL when no load is pending and it is not empty, else the
    // address last asked for.
    std::optional<std::string> current_url() const;
    std::string address_text(const gui::App& app) const;
    const gui::Entity<components::InputState>& address_bar() const { return address_; }
    const gui::Entity<components::InputState>& start_input() const { return start_input_; }
    bool find_open() const { return find_.has_value(); }
    // The open find field's input, none while it is closed.
    std::optional<gui::Entity<components::InputState>> find_input() const {
        return find_ ? std::optional(find_->input) : std::nullopt;
    }
    // Shows the page menu.
    const std::optional<gui::Entity<popup::PopupHost>>& popup_host() const { return popup_host_; }
    // 1 when the view found the field's text exactly as it stands, else 0.
    size_t find_match_count(const gui::App& app) const;

    // ---- Layout values pushed by the browser (pane size); true when one changed.
    bool set_layout_values(uint8_t movable, uint32_t buttons, bool controls_inline, bool tall);
    uint32_t toolbar_buttons() const { return toolbar_buttons_; }
    bool pane_controls_inline() const { return pane_controls_inline_; }
    bool tall_start_page() const { return tall_start_page_; }
    uint8_t pane_movable() const { return pane_movable_; }

    // ---- Focus, find and menu
    // The start page's search field when blank, else the address field (the view gives up
    // keyboard focus first).
    void focus(gui::Window& window, gui::App& app);
    void focus_address(gui::Window& window, gui::Context<WebPage>& cx);
    void open_find(gui::Window& window, gui::Context<WebPage>& cx);
    void find(bool backwards, gui::App& app);
    void close_find(gui::Window& window, gui::Context<WebPage>& cx);
    void open_page_menu(gui::Window& window, gui::Context<WebPage>& cx);

    // ---- Events of the address fields
    void toolbar_submit(std::string text, gui::Context<WebPage>& cx);
    void toolbar_cancel(gui::Window& window, gui::Context<WebPage>& cx);
    void start_submit(std::string text, gui::Context<WebPage>& cx);
    // Tab (forwards) or Shift+Tab in the address field: completes a local path, or, for any
    // other text, is not the field's (false: the key goes on).
    bool complete_address(bool backwards, gui::Context<WebPage>& cx);
    void start_cancel(gui::Context<WebPage>& cx);

    // ---- What the view reports
    void apply_state(const PageState& state, gui::Window* window, gui::Context<WebPage>& cx);
    void native_ended(gui::Context<WebPage>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<WebPage>& cx);

private:
    WebPage() = default;
    void start_native(gui::Window& window, gui::Context<WebPage>& cx);
    void set_address_text(const std::string& text, gui::App& app);
    void show_completion(std::optional<CompletionApplied> applied, gui::Context<WebPage>& cx);

    PageState state_;
    std::optional<std::string> requested_;
    std::optional<std::string> page_error_;
    bool restored_load_{false};
    std::unique_ptr<NativeWebView> native_;
    std::optional<gui::Task<void>> load_task_;
    // The address field's path completion: the one shown, and the folder listing running.
    std::optional<ShownCompletion> completion_;
    std::optional<gui::Task<void>> completion_task_;
    uint64_t window_id_{0};

    gui::Entity<components::InputState> address_;
    gui::Entity<components::InputState> start_input_;
    std::optional<gui::FocusHandle> focus_;
    struct FindField {
        gui::Entity<components::InputState> input;
        gui::Subscription subscription;
    };
    std::optional<FindField> find_;
    std::optional<gui::Entity<popup::PopupHost>> popup_host_;
    std::shared_ptr<gui::Bounds<>> menu_anchor_ = std::make_shared<gui::Bounds<>>();

    uint32_t toolbar_buttons_{3};
    bool pane_controls_inline_{true};
    bool tall_start_page_{true};
    uint8_t pane_movable_{0};

    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::web_browser
