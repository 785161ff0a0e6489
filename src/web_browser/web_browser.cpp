/*
 * Keeps a pane's web pages as tabs and turns what they do into signals for the pane that holds
 * them. A tab action changes the tab list or the active index, makes the active page if its tab
 * has none, then moves the focus and notifies. Events travel the other way: a page emits, the
 * browser passes them on while that page's tab is active, and the pane adapter translates them
 * into pane signals. Nearly every method indexes the tab list with the active index, so the list
 * is never left empty and the index must be put right whenever a tab is removed.
 */
#include "web_browser/web_browser.h"

#include <algorithm>

#include "common/view_actions.h"
#include "common/visible_name.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/platform/native_view.h"
#include "gui/window/window.h"
#include "pane_group/pane_menus.h"
#include "pane_group/texts.h"
#include "web_browser/bridge/helper_link.h"
#include "web_browser/navigation/address_rules.h"
#include "web_browser/texts.h"
#include "zoom/zoom.h"

namespace zephrin::web_browser {
// A visited page without a title is saved under the text kBrowser (see saved_state), so that text
// counts as no title here. A restored tab then shows its address, not the placeholder. An address
// that is present but empty is returned as it is.
std::string tab_label(const std::string& title, const std::optional<std::string>& address) {
    if (!title.empty() && title != texts::kBrowser)
        return title;
    if (address)
        return *address;
    return texts::kNewTab;
}

std::optional<std::string> savable_address(const std::optional<std::string>& address,
                                           const std::string& reported) {
    if (address && address->size() <= navigation::kAddressLimit)
        return address;
    if (!reported.empty() && reported.size() <= navigation::kAddressLimit)
        return reported;
    return std::nullopt;
}

WebBrowser::WebBrowser(WebBrowser&&) noexcept = default;
WebBrowser& WebBrowser::operator=(WebBrowser&&) noexcept = default;
WebBrowser::~WebBrowser() = default;

WebBrowser WebBrowser::create(BrowserState state, gui::Window& window,
                              gui::Context<WebBrowser>& cx) {
    WebBrowser b;
    // The helper that will show the pages starts now, while the pane opens.
    keep_spare_helper(cx.app());
    // At least one tab must exist: the clamp of the active index below subtracts one from the
    // count, which would wrap round at zero, and later code indexes the active tab without a
    // check.
    if (state.tabs.empty())
        state.tabs.push_back(SavedTab{});
    for (size_t i = 0; i < state.tabs.size(); ++i) {
        BrowserTab tab;
        tab.title = state.tabs[i].title;
        tab.url = state.tabs[i].url;
        // Restored tabs take their position as id, so three tabs get 0, 1 and 2 and next_tab_id_
        // starts at 3. The counter only grows, so an id is not used again within one browser after
        // its tab closes.
        tab.id = i;
        b.tabs_.push_back(std::move(tab));
    }
    b.next_tab_id_ = b.tabs_.size();
    // A saved index can lie past the end; an index of 5 with two tabs becomes 1.
    b.active_ = std::min<size_t>(state.active, b.tabs_.size() - 1);
    b.ensure_active_page(window, cx);
    b.scroll_to_active();
    b.subscriptions_.push_back(
        cx.on_release([](WebBrowser& br, gui::App& app) { br.on_close(app); }));
    return b;
}

// Makes the active tab's page on the first visit and wires it up; on later visits only the layout
// is pushed again. Must run after each change of active_, since the layout values are sent to the
// active page alone and a hidden page may hold those of an older pane size.
void WebBrowser::ensure_active_page(gui::Window& window, gui::Context<WebBrowser>& cx) {
    BrowserTab& tab = tabs_[active_];
    if (!tab.page) {
        auto page = cx.app().new_entity<WebPage>(
            [&](gui::Context<WebPage>& pcx) { return WebPage::create(window, pcx); });
        // The restored address is used for this one load. From then on the tab's title and address
        // are read from the page, and the tab's own fields stay as they were restored.
        if (tab.url) {
            page.update(cx.app(), [&](WebPage& p, gui::Context<WebPage>& pcx) {
                p.load(*tab.url, pcx);
                p.mark_restored_load();
            });
        }
        // The handlers below capture the tab's id and not its index or a reference: closing a tab
        // shifts the indices, and growing tabs_ can move the tabs in memory.
        const uint64_t id = tab.id;
        // Passed on for hidden tabs too, because the strip draws the titles of all tabs and the
        // saved state and busy flag cover them as well.
        tab.subscriptions.push_back(
            cx.observe(page, [](WebBrowser&, const gui::Entity<WebPage>&,
                                gui::Context<WebBrowser>& c) { c.notify(); }));
        // Events of a page count only while its tab is the active one.
        auto active_is = [id](const WebBrowser& br) { return br.tabs_[br.active_].id == id; };
        tab.subscriptions.push_back(cx.template subscribe<PageClicked>(
            page, [active_is](WebBrowser& br, const gui::Entity<WebPage>&, const PageClicked& e,
                              gui::Context<WebBrowser>& c) {
                if (active_is(br))
                    c.emit(e);
            }));
        tab.subscriptions.push_back(cx.template subscribe<PageInput>(
            page, [active_is](WebBrowser& br, const gui::Entity<WebPage>&, const PageInput& e,
                              gui::Context<WebBrowser>& c) {
                if (active_is(br))
                    c.emit(e);
            }));
        tab.subscriptions.push_back(cx.template subscribe<PaneRequest>(
            page, [active_is](WebBrowser& br, const gui::Entity<WebPage>&, const PaneRequest& e,
                              gui::Context<WebBrowser>& c) {
                if (active_is(br))
                    c.emit(e);
            }));
        tab.subscriptions.push_back(cx.template subscribe<PageMenuRequested>(
            page, [active_is](WebBrowser& br, const gui::Entity<WebPage>&,
                              const PageMenuRequested& e, gui::Context<WebBrowser>& c) {
                if (active_is(br))
                    c.emit(e);
            }));
        tab.page = std::move(page);
    }
    // A frame flag of 2 means that set_pane_size has not run yet, so there is no width to work
    // from. The first call of set_pane_size then sends the layout to the page made here.
    if (frame_flag_ != 2)
        apply_layout(cx.app());
}

// Turns a stable id into the present position. The result holds only until tabs_ next changes, so
// callers look it up again after an erase.
std::optional<size_t> WebBrowser::index_of(uint64_t id) const {
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].id == id)
            return i;
    return std::nullopt;
}

void WebBrowser::scroll_to_active() {
    scroll_.scroll_to_child(active_);
}

// An id without a tab is ignored, which lets a handler drawn for a tab that has since closed run
// without effect. Choosing the tab that is already active skips the page and scroll steps but
// still focuses it and emits PageClicked, so the pane learns of the click.
void WebBrowser::select_tab(uint64_t id, gui::Window& window, gui::Context<WebBrowser>& cx) {
    auto i = index_of(id);
    if (!i)
        return;
    if (*i != active_) {
        // The page left behind keeps its view, state and history, hidden.
        active_ = *i;
        ensure_active_page(window, cx);
        scroll_to_active();
    }
    focus(window, cx.app());
    cx.emit(PageClicked{});
    cx.notify();
}

// Closes a tab without letting the active index point at another tab by accident. With ids 0, 1, 2
// and 1 active, closing 1 leaves active_ at position 1, now id 2; closing 0 after that moves id 2,
// still active, to position 0.
void WebBrowser::close_tab(uint64_t id, gui::Window& window, gui::Context<WebBrowser>& cx) {
    auto i = index_of(id);
    if (!i)
        return;
    // The tab is kept while the pane is asked to close, so the list stays non-empty even if the
    // pane remains open.
    if (tabs_.size() == 1) {
        // The last tab leaves with its pane.
        cx.emit(PaneRequest{0, 0, std::nullopt});
        return;
    }
    // The active tab is remembered by id, since the erase below may shift its index.
    const uint64_t active_id = tabs_[active_].id;
    // Moved out before the erase, so the page and its subscriptions outlive the entry and can be
    // shut down in order.
    BrowserTab removed = std::move(tabs_[*i]);
    tabs_.erase(tabs_.begin() + std::ptrdiff_t(*i));
    if (removed.page)
        removed.page->update(cx.app(),
                             [](WebPage& p, gui::Context<WebPage>&) { p.close_native(); });
    removed.subscriptions.clear();
    const bool closed_active = removed.id == active_id;
    // When the active tab itself went, its right neighbour has slid into its place and becomes
    // active. If it was the last in the row there is none, and the clamp picks the left one:
    // closing position 2 of three gives min(2, 1) = 1.
    if (auto still = index_of(active_id))
        active_ = *still;
    else
        active_ = std::min(*i, tabs_.size() - 1);
    // The tab that takes over may never have been visited and have no page yet.
    ensure_active_page(window, cx);
    scroll_to_active();
    // Closing a background tab, with a middle click for example, leaves the keyboard focus where
    // it was.
    if (closed_active)
        focus(window, cx.app());
    cx.emit(PageClicked{});
    cx.notify();
}

// The new tab has no title and no address, so its page is made without a load. Selecting it by id
// does the rest: the page, the scroll position, the focus and the events.
void WebBrowser::add_tab(gui::Window& window, gui::Context<WebBrowser>& cx) {
    BrowserTab tab;
    tab.id = next_tab_id_++;
    const uint64_t id = tab.id;
    tabs_.push_back(std::move(tab));
    select_tab(id, window, cx);
}

void WebBrowser::select_next(gui::Window& window, gui::Context<WebBrowser>& cx) {
    select_tab(tabs_[(active_ + 1) % tabs_.size()].id, window, cx);
}

// The count is added before the one is taken away because the index is unsigned. From position 0
// of three tabs this gives (0 + 3 - 1) % 3 = 2.
void WebBrowser::select_previous(gui::Window& window, gui::Context<WebBrowser>& cx) {
    select_tab(tabs_[(active_ + tabs_.size() - 1) % tabs_.size()].id, window, cx);
}

void WebBrowser::close_active(gui::Window& window, gui::Context<WebBrowser>& cx) {
    close_tab(tabs_[active_].id, window, cx);
}

void WebBrowser::focus(gui::Window& window, gui::App& app) const {
    const auto& page = tabs_[active_].page;
    if (!page)
        return;
    page->update(app, [&](WebPage& p, gui::Context<WebPage>&) { p.focus(window, app); });
}

// The pointer is borrowed from the app's entity and is null when the active tab has no page.
const WebPage* WebBrowser::active_page(const gui::App& app) const {
    const auto& page = tabs_[active_].page;
    return page ? &app.read(*page) : nullptr;
}

std::optional<gui::Entity<WebPage>> WebBrowser::active_page_entity() const {
    return tabs_[active_].page;
}

std::optional<std::string> WebBrowser::current_url(const gui::App& app) const {
    const WebPage* page = active_page(app);
    return page ? page->current_url() : std::nullopt;
}

// Runs from WebBrowserPane::close and again when the entity is released, so close_native can reach
// the same page twice. Each tab's subscriptions go first, so that nothing the page emits while
// closing is passed on.
void WebBrowser::on_close(gui::App& app) {
    for (auto& tab : tabs_) {
        tab.subscriptions.clear();
        if (tab.page)
            tab.page->update(app, [](WebPage& p, gui::Context<WebPage>&) { p.close_native(); });
    }
}

// Takes the size with the tab strip still in it. The 29 px taken off are the strip's 1.8125 rem at
// 16 px a rem, scaled with the zoom, so a change of the strip's height in render has to be made
// here and in the pane record's controls_top_rem too.
void WebBrowser::set_pane_size(float width, float height, uint8_t frame_flag, gui::App& app) {
    const float s = zoom::page_scale(app);
    content_width_ = width;
    content_height_ = height - 29.f * s;
    frame_flag_ = frame_flag;
    apply_layout(app);
}

// Works out what fits in the active page's toolbar. Sizes are divided by the zoom scale first, so
// the limits below hold at every zoom.
void WebBrowser::apply_layout(gui::App& app) {
    const auto& page = tabs_[active_].page;
    if (!page || frame_flag_ == 2)
        return;
    const float s = zoom::page_scale(app);
    const float w = content_width_ / s;
    const float h = content_height_ / s - 38.f;
    const bool tall = h >= 320.f && w >= 200.f;
    // At scale 1 a width of 420 leaves t = 420 - 168 = 252: three buttons, and the controls inline
    // with flag 0 (240 needed) but not with flag 1 (270 needed). A width of 250 leaves 82, which
    // is one button, and 220 leaves 52, which is none.
    const float t = w - 8.f - 160.f;
    const bool controls_inline = frame_flag_ == 1 ? t >= 270.f : t >= 240.f;
    const uint32_t buttons = t >= 120.f ? 3 : (t >= 60.f ? 1 : 0);
    const uint8_t flag = frame_flag_;
    // The page is notified only when set_layout_values returns true, so a resize that crosses no
    // limit need not redraw it.
    page->update(app, [&](WebPage& p, gui::Context<WebPage>& c) {
        if (p.set_layout_values(flag, buttons, controls_inline, tall))
            c.notify();
    });
}

bool WebBrowser::busy(const gui::App& app) const {
    return std::any_of(tabs_.begin(), tabs_.end(),
                       [&](const BrowserTab& t) { return t.page && app.read(*t.page).busy(); });
}

// Reads a visited tab from its page and an unvisited one from its restored fields. The pane
// compares the result with the last one to decide whether anything changed, so whatever is added
// here also triggers Changed signals.
BrowserState WebBrowser::saved_state(const gui::App& app) const {
    BrowserState out;
    for (const auto& tab : tabs_) {
        if (!tab.page) {
            out.tabs.push_back(SavedTab{savable_address(tab.url, {}), tab.title});
            continue;
        }
        const WebPage& page = app.read(*tab.page);
        std::string title = page.state().title.empty() ? texts::kBrowser : page.state().title;
        out.tabs.push_back(
            SavedTab{savable_address(page.current_url(), page.state().url), std::move(title)});
    }
    out.active = active_;
    return out;
}

// The pane's title, which falls back to kBrowser and not to the address as a tab row's label does.
std::string WebBrowser::title(const gui::App& app) const {
    const WebPage* page = active_page(app);
    if (!page || page->state().title.empty())
        return texts::kBrowser;
    return page->state().title;
}

gui::AnyElement WebBrowser::render(gui::Window& window, gui::Context<WebBrowser>& cx) {
    gui::App& app = cx.app();
    // The handlers outlive this call, so they hold the browser weakly: an element still kept
    // somewhere must not keep a closed browser alive.
    auto self = cx.weak_entity();
    gui::App* app_ptr = &app;
    auto update = [self, app_ptr](auto f) {
        (void)self.update(*app_ptr, [&](WebBrowser& b, gui::Context<WebBrowser>& c) { f(b, c); });
    };
    // The zero minimum width lets this row become narrower than its tabs, so they scroll and the
    // new-tab button beside it stays in view. The tabs refuse to shrink for the same reason.
    auto rows = gui::div()
                    .id("browser-tab-rows")
                    .flex_1()
                    .min_w(gui::px(0))
                    .h_full()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(gui::rems(0.1875f))
                    .overflow_x_scroll()
                    .track_scroll(scroll_);
    for (size_t i = 0; i < tabs_.size(); ++i) {
        const BrowserTab& tab = tabs_[i];
        std::string title = tab.title;
        std::optional<std::string> address = tab.url;
        if (tab.page) {
            const WebPage& page = app.read(*tab.page);
            title = page.state().title;
            address = page.current_url();
        }
        const uint64_t id = tab.id;
        auto row =
            gui::div()
                .id(gui::ElementId("browser-tab", int64_t(id)))
                .flex()
                .flex_row()
                .flex_shrink(0)
                .w(gui::rems(10.25f))
                .h(gui::rems(1.625f))
                .rounded(gui::abs_rems(0.375f))
                .p_x(gui::rems(0.4375f))
                .gap(gui::rems(0.375f))
                .items_center()
                .cursor_pointer()
                .text_size(gui::abs_rems(0.75f))
                .text_color(gui::rgb(role::bright_text))
                .on_click([update, id](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                    update([&](WebBrowser& b, gui::Context<WebBrowser>& c) {
                        b.select_tab(id, w, c);
                    });
                })
                .on_mouse_down(gui::MouseButton::Middle,
                               [update, id](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                   update([&](WebBrowser& b, gui::Context<WebBrowser>& c) {
                                       b.close_tab(id, w, c);
                                   });
                                   // Keeps the middle press from going on to other mouse handlers
                                   // once the tab has been closed.
                                   w.stop_propagation();
                               });
        if (i == active_)
            row = std::move(row).bg(gui::rgb(role::raised_surface));
        else
            row = std::move(row).hover(
                [](gui::Style& s) { s.background = gui::rgba(role::strong_hover_fill); });
        row = std::move(row)
                  .child(ui::icon("icons/world-2-fill.svg", 14))
                  .child(gui::div()
                             .flex_1()
                             .min_w(gui::px(0))
                             .truncate()
                             .child(gui::text(common::visible_name(tab_label(title, address)))))
                  .child(ui::icon_button_indexed("close-browser-tab", int64_t(id),
                                                 "icons/close-line.svg")
                             .on_click(
                                 [update, id](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                                     update([&](WebBrowser& b, gui::Context<WebBrowser>& c) {
                                         b.close_tab(id, w, c);
                                     });
                                 })
                             .render(window, app));
        rows = std::move(rows).child(std::move(row));
    }
    auto strip =
        gui::div()
            .flex()
            .flex_row()
            .h(gui::rems(1.8125f))
            .flex_shrink(0)
            .items_center()
            .pt(gui::rems(0.1875f))
            .p_x(gui::rems(0.25f))
            .gap(gui::rems(0.1875f))
            .child(std::move(rows))
            .child(ui::icon_button("new-browser-tab", "icons/add-line.svg")
                       .on_click([update](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                           update([&](WebBrowser& b, gui::Context<WebBrowser>& c) {
                               b.add_tab(w, c);
                           });
                       })
                       .render(window, app));
    auto page_area = gui::div().flex_1().w_full().min_h(gui::px(0)).flex().flex_col();
    // Only the active page is put into the element tree; the pages of other tabs live on in tabs_
    // without being drawn.
    if (const auto& page = tabs_[active_].page)
        page_area = std::move(page_area).child(gui::view(*page));
    return gui::div()
        .id("browser-tabs")
        .size_full()
        .flex()
        .flex_col()
        .key_context("BrowserTabs")
        .on_action<::browser_tabs::NewBrowserTab>(
            [update](const ::browser_tabs::NewBrowserTab&, gui::Window& w, gui::App&) {
                update([&](WebBrowser& b, gui::Context<WebBrowser>& c) { b.add_tab(w, c); });
            })
        .on_action<::browser_tabs::CloseBrowserTab>(
            [update](const ::browser_tabs::CloseBrowserTab&, gui::Window& w, gui::App&) {
                update([&](WebBrowser& b, gui::Context<WebBrowser>& c) { b.close_active(w, c); });
            })
        .on_action<::browser_tabs::NextBrowserTab>(
            [update](const ::browser_tabs::NextBrowserTab&, gui::Window& w, gui::App&) {
                update([&](WebBrowser& b, gui::Context<WebBrowser>& c) { b.select_next(w, c); });
            })
        .on_action<::browser_tabs::PreviousBrowserTab>(
            [update](const ::browser_tabs::PreviousBrowserTab&, gui::Window& w, gui::App&) {
                update(
                    [&](WebBrowser& b, gui::Context<WebBrowser>& c) { b.select_previous(w, c); });
            })
        .child(std::move(strip))
        .child(std::move(page_area));
}

// ---- Pane content

WebBrowserPane::WebBrowserPane(gui::App& app, gui::Entity<WebBrowser> browser)
    : app_(app), browser_(std::move(browser)) {
    // The handlers hold this pane by address, so it must not be copied or moved; make() keeps it
    // behind a shared pointer. They live in subscriptions_, which close() empties.
    auto signal = [this](const pane_group::PaneSignal& s) {
        pane_group::send_pane_signal(app_, *this, s);
    };
    subscriptions_.push_back(app_.subscribe<PageClicked>(
        browser_, [signal](const gui::Entity<WebBrowser>&, const PageClicked&, gui::App&) {
            signal(pane_group::pane_signal::Clicked{});
        }));
    subscriptions_.push_back(app_.subscribe<PageInput>(
        browser_, [signal](const gui::Entity<WebBrowser>&, const PageInput&, gui::App&) {
            signal(pane_group::pane_signal::Activity{});
        }));
    subscriptions_.push_back(app_.subscribe<PageMenuRequested>(
        browser_, [signal](const gui::Entity<WebBrowser>&, const PageMenuRequested& e, gui::App&) {
            signal(pane_group::pane_signal::MenuRequested{e.at});
        }));
    subscriptions_.push_back(app_.subscribe<PaneRequest>(
        browser_, [signal](const gui::Entity<WebBrowser>&, const PaneRequest& e, gui::App&) {
            // A named action takes precedence over the kind. Without one, kind 0, which close_tab
            // sends for the last tab, becomes Close, and other kinds are dropped.
            if (e.action)
                signal(pane_group::pane_signal::PaneRequest{*e.action, e.argument});
            else if (e.kind == 0)
                signal(pane_group::pane_signal::PaneRequest{pane_group::PaneAction::Close, 0});
        }));
    // The tab row and the saved session follow the page's title and address; the page notifies
    // far more often (loading, find), so only a change of what is saved is told.
    subscriptions_.push_back(
        app_.observe(browser_, [this, signal](const gui::Entity<WebBrowser>& b, gui::App& a) {
            // The busy flag is not part of BrowserState, so it is compared on its own, and it is
            // stored before the early return so that the next notification compares with the
            // latest value. The first notification always signals, as nothing has been saved yet.
            BrowserState now = a.read(b).saved_state(a);
            const bool busy = a.read(b).busy(a);
            const bool busy_changed = busy != last_busy_;
            last_busy_ = busy;
            if (last_saved_ && *last_saved_ == now && !busy_changed)
                return;
            last_saved_ = std::move(now);
            signal(pane_group::pane_signal::Changed{});
        }));
}

std::shared_ptr<WebBrowserPane> WebBrowserPane::make(const BrowserState& state, gui::Window& window,
                                                     gui::App& app) {
    auto browser = app.new_entity<WebBrowser>(
        [&](gui::Context<WebBrowser>& cx) { return WebBrowser::create(state, window, cx); });
    return std::make_shared<WebBrowserPane>(app, std::move(browser));
}

app_state::PaneItemState WebBrowserPane::saved_state() {
    return app_.read(browser_).saved_state(app_);
}

std::string WebBrowserPane::title() const {
    return app_.read(browser_).title(app_);
}

pane_group::PaneIcon WebBrowserPane::icon() const {
    return pane_group::pane_icon::Asset{pane_group::icons::kWeb};
}

void WebBrowserPane::focus(gui::Window& window) {
    app_.read(browser_).focus(window, app_);
}

gui::AnyElement WebBrowserPane::render(gui::Window&) {
    return gui::view(browser_);
}

// The subscriptions are dropped before the browser closes, so closing its pages sends no signals
// to a pane that is going away.
void WebBrowserPane::close() {
    subscriptions_.clear();
    browser_.update(app_, [](WebBrowser& b, gui::Context<WebBrowser>& c) { b.on_close(c.app()); });
}

// Covers hidden tabs as well as the active one, since their views belong to the old window too.
// Tabs without a page, and pages without a native view, have nothing to move.
void WebBrowserPane::moved_to_window(gui::Window& window) {
    gui::NativeContentHost* host = window.native_content_host();
    if (!host)
        return;
    // The web views go along into the new window (an X11 reparent); the helper stays the same.
    for (const auto& tab : app_.read(browser_).tabs())
        if (tab.page)
            if (const NativeWebView* native = app_.read(*tab.page).native();
                native && native->view())
                native->view()->move_to(*host);
}

// Reloads the active page alone, while loading() below answers for all tabs.
void WebBrowserPane::reload() {
    auto page = app_.read(browser_).active_page_entity();
    if (page)
        page->update(app_, [](WebPage& p, gui::Context<WebPage>& c) { p.reload(c); });
}

bool WebBrowserPane::loading() const {
    return app_.read(browser_).busy(app_);
}

std::optional<std::string> WebBrowserPane::current_address() const {
    return app_.read(browser_).current_url(app_);
}

// Sharing a tab with other panes gives frame flag 1, under which the inline controls need 270 px
// of room and not 240.
void WebBrowserPane::set_pane_layout(float width, float height, bool shares_tab) {
    browser_.update(app_, [&](WebBrowser& b, gui::Context<WebBrowser>& c) {
        b.set_pane_size(width, height, shares_tab ? 1 : 0, c.app());
    });
}

namespace {

// A kept browser is titled by its active page's title while that page had one.
std::string saved_browser_title(const app_state::PaneItemState& state) {
    const auto& b = std::get<app_state::BrowserState>(state);
    // The saved index is checked because this reads the stored state before create() has clamped
    // it. An index of 5 with two tabs gives the general title here, though the opened browser
    // would show the second tab.
    if (b.active < b.tabs.size() && !b.tabs[b.active].title.empty())
        return b.tabs[b.active].title;
    return pane_group::texts::kBrowser;
}

pane_group::PaneIcon saved_browser_icon(const app_state::PaneItemState&) {
    return pane_group::pane_icon::Asset{pane_group::icons::kWeb};
}

// A new browser opens one blank page.
app_state::PaneItemState fresh_browser(const app_state::Path&, float) {
    return app_state::BrowserState{{app_state::SavedTab{std::nullopt, {}}}, 0};
}

}  // namespace

// Describes the kind to the pane code without needing a browser: the saved functions work on the
// stored state alone. The controls' offset of 1.8125 rem equals the tab strip's height, so the
// controls start just below the strip.
pane_group::PaneKindRecord web_browser_pane_record() {
    auto page_entries = [](components::menu::PopupMenu& menu,
                           const pane_group::PaneMenuSite& site) {
        menu.push(pane_group::pane_menu_action(pane_group::texts::kReload,
                                               "icons/refresh-2-line.svg", site,
                                               pane_group::PaneAction::Reload));
        menu.push(pane_group::pane_menu_action(pane_group::texts::kDuplicatePage,
                                               "icons/copy-2-fill.svg", site,
                                               pane_group::PaneAction::DuplicatePage));
    };
    return {.name = texts::kBrowserKind,
            .facts = {.control_rem = 1.75f,
                      .controls_always = true,
                      .controls_top_rem = 1.8125f,
                      .drops_beside = true},
            .header_menu = page_entries,
            .tab_menu =
                [](const pane_group::PaneItem&) {
                    return std::vector<pane_group::PaneTabEntry>{
                        {pane_group::texts::kDuplicatePage, pane_group::PaneAction::DuplicatePage}};
                },
            .saved = {
                .title = saved_browser_title, .icon = saved_browser_icon, .fresh = fresh_browser}};
}

void register_web_browser_pane(gui::App& app) {
    auto make = [](const app_state::PaneItemState& state, gui::Window& window,
                   gui::App& app) -> std::shared_ptr<pane_group::PaneContent> {
        // std::get throws when the state holds another alternative, so this maker may be called
        // only with a browser's state.
        return WebBrowserPane::make(std::get<app_state::BrowserState>(state), window, app);
    };
    pane_group::register_pane_kind(app, app_state::PaneKind::Web, web_browser_pane_record(),
                                   {nullptr, make});
}

}  // namespace zephrin::web_browser
