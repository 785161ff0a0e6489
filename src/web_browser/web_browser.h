#pragma once

// WebBrowser: the content of a web pane: an ordered set of browser tabs, each owning at most one
// WebPage, exactly one of them active and shown. Pages are made lazily, when a tab first becomes
// active, so a restored pane with many tabs starts one web view. The browser draws a one-line tab
// strip above the active page and handles the tab actions of its key context "BrowserTabs".
//
// The browser re-emits the active page's events (PageClicked, PageInput, PageMenuRequested,
// PaneRequest) and asks its pane to close (PaneRequest kind 0) when its only tab is closed.
//
// Saved as `BrowserState`: one `SavedTab` per tab, a visited tab with its page's address and
// title, an unvisited one as it was restored. An address over the session's limit is never
// saved (it would make the whole session unreadable): the page's last reported URL is saved in
// its place, or none.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state/pane_item_state.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/div.h"
#include "gui/element/element.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_kind.h"
#include "web_browser/web_page.h"

namespace zephrin::web_browser {

using app_state::BrowserState;
using app_state::SavedTab;

struct BrowserTab {
    std::string title;
    std::optional<std::string> url;
    std::vector<gui::Subscription> subscriptions;
    uint64_t id{0};
    std::optional<gui::Entity<WebPage>> page;
};

// The title a tab row shows: the title, unless empty or "Browser", then the address, else
// "New Tab".
std::string tab_label(const std::string& title, const std::optional<std::string>& address);

// The saved form of a page's address: none when it is over the limit and no reported URL fits.
std::optional<std::string> savable_address(const std::optional<std::string>& address,
                                           const std::string& reported);

class WebBrowser {
public:
    // `WebBrowser::new`, inside the browser's new entity.
    static WebBrowser create(BrowserState state, gui::Window& window, gui::Context<WebBrowser>& cx);
    WebBrowser(WebBrowser&&) noexcept;
    WebBrowser& operator=(WebBrowser&&) noexcept;
    ~WebBrowser();

    void ensure_active_page(gui::Window& window, gui::Context<WebBrowser>& cx);
    void select_tab(uint64_t id, gui::Window& window, gui::Context<WebBrowser>& cx);
    void close_tab(uint64_t id, gui::Window& window, gui::Context<WebBrowser>& cx);
    void add_tab(gui::Window& window, gui::Context<WebBrowser>& cx);
    void select_next(gui::Window& window, gui::Context<WebBrowser>& cx);
    void select_previous(gui::Window& window, gui::Context<WebBrowser>& cx);
    void close_active(gui::Window& window, gui::Context<WebBrowser>& cx);
    void focus(gui::Window& window, gui::App& app) const;
    std::optional<std::string> current_url(const gui::App& app) const;
    // The close step: every page's view is hidden and let go; tabs and pages stay.
    void on_close(gui::App& app);
    // The pane's content size (logical pixels, after the frame's insets and the tab strip) and
    // frame flag (1 when the pane's controls are four); pushes the layout values to the page.
    void set_pane_size(float width, float height, uint8_t frame_flag, gui::App& app);
    void apply_layout(gui::App& app);

    BrowserState saved_state(const gui::App& app) const;
    // Whether a page of any tab is busy (`WebPage::busy`).
    bool busy(const gui::App& app) const;
    std::string title(const gui::App& app) const;
    const std::vector<BrowserTab>& tabs() const { return tabs_; }
    size_t active() const { return active_; }
    const WebPage* active_page(const gui::App& app) const;
    std::optional<gui::Entity<WebPage>> active_page_entity() const;

    gui::AnyElement render(gui::Window& window, gui::Context<WebBrowser>& cx);

private:
    WebBrowser() = default;
    std::optional<size_t> index_of(uint64_t id) const;
    void scroll_to_active();

    std::vector<BrowserTab> tabs_;
    gui::ScrollHandle scroll_;
    size_t active_{0};
    uint64_t next_tab_id_{0};
    float content_width_{0};
    float content_height_{0};
    uint8_t frame_flag_{2};
    std::vector<gui::Subscription> subscriptions_;
};

// A browser as a pane's content (registered for the Web kind at launch).
class WebBrowserPane final : public pane_group::PaneContent, public pane_group::WebContent {
public:
    zephrin::TypeKey content_type() const override {
        return zephrin::TypeKey::of<WebBrowserPane>();
    }
    WebBrowserPane(gui::App& app, gui::Entity<WebBrowser> browser);
    static std::shared_ptr<WebBrowserPane> make(const BrowserState& state, gui::Window& window,
                                                gui::App& app);
    const gui::Entity<WebBrowser>& browser() const { return browser_; }

    app_state::PaneItemState saved_state() override;
    std::string title() const override;
    pane_group::PaneIcon icon() const override;
    void focus(gui::Window& window) override;
    gui::AnyElement render(gui::Window& window) override;
    void close() override;
    void moved_to_window(gui::Window& window) override;
    pane_group::WebContent* as_web() override { return this; }

    // WebContent
    void reload() override;
    std::optional<std::string> current_address() const override;
    void set_pane_layout(float width, float height, bool shares_tab) override;
    bool loading() const override;

private:
    gui::App& app_;
    gui::Entity<WebBrowser> browser_;
    std::optional<BrowserState> last_saved_;
    bool last_busy_{false};
    std::vector<gui::Subscription> subscriptions_;
};

// What the pane code knows of the Web kind: its frame (the controls beside the toolbar) and its
// header menu's "Reload" and "Duplicate Page".
pane_group::PaneKindRecord web_browser_pane_record();

void register_web_browser_pane(gui::App& app);

}  // namespace zephrin::web_browser
