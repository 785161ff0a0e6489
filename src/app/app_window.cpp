#include "app/app_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "agent_glue/agent_global.h"
#include "alerts/alert_cards.h"
#include "app/pane_group_host.h"
#include "app/settings_page.h"
#include "app/window_parts.h"
#include "app/window_settings.h"
#include "app_state/store.h"
#include "base/user_notice.h"
#include "chat/view/chat_view.h"
#include "chrome/sidebar_motion.h"
#include "common/actions.h"
#include "components/popup/popup_host.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/title_bar.h"
#include "components/ui/resize_handle.h"
#include "debug_panel/debug_panel.h"
#include "gui/element/cached_view.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/input/keymap.h"
#include "gui/window/window.h"
#include "home/home_page.h"
#include "keyboard_shortcuts/keyboard_shortcuts.h"
#include "onboarding/tour_callout.h"
#include "session_restore/restore.h"
#include "settings/settings.h"
#include "settings/settings_global.h"
#include "tab_strip/tab_list.h"
#include "tab_strip/tab_strip.h"
#include "tab_strip/time_labels.h"
#include "updater/updater.h"
#include "wordmark/pixel_horse.h"
#include "workbench/texts.h"
#include "zoom/zoom.h"

namespace zephrin::app {
namespace {

using gui::px;
using gui::rems;
using layout::Rect;
using workbench::Page;

constexpr float kPaneInset = 8;
constexpr std::chrono::seconds kChatHomeRefresh{2};

constexpr const char* kOpenATab = "Open a tab to get started";
constexpr const char* kNewTabHint = "New tab";

std::optional<size_t> digit_index(const std::string& key) {
    if (key.size() != 1 || key[0] < '1' || key[0] > '9')
        return std::nullopt;
    return static_cast<size_t>(key[0] - '1');
}

// Behind the panes: with pane dividers the gaps between them read as lines in a lighter grey.
gui::Hsla window_background(const gui::App& app) {
    if (components::theme::transparent_background_active())
        return gui::rgba(0);
    return gui::rgb(settings::config_or_defaults(app).pane_dividers ? role::raised_surface
                                                                    : role::window_background);
}

// The empty tab view: the invitation to open a tab and its key.
gui::AnyElement empty_tab_view(Rect r, gui::Window& window, gui::App& app) {
    return gui::div()
        .id("empty-tab")
        .absolute()
        .left(px(r.x))
        .top(px(r.y))
        .w(px(r.width))
        .h(px(r.height))
        .bg(gui::rgb(role::window_background))
        .font_family("Geist")
        .text_color(gui::rgb(role::bright_text))
        .flex_col()
        .items_center()
        .justify_center()
        .gap(rems(1))
        .child(wordmark::PixelHorse().size(180).render(window, app))
        .child(gui::div()
                   .text_size(gui::abs_rems(1.25f))
                   .whitespace_nowrap()
                   .child(gui::text(kOpenATab)))
        .child(gui::div()
                   .whitespace_nowrap()
                   .flex_row()
                   .items_center()
                   .gap(rems(0.375f))
                   .text_size(gui::abs_rems(0.6875f))
                   .text_color(gui::rgb(role::muted_text))
                   .child(gui::div()
                              .p_x(rems(0.3125f))
                              .rounded(gui::abs_px(4))
                              .bg(gui::rgb(role::surface))
                              .child(gui::text("Ctrl")))
                   .child(gui::div()
                              .p_x(rems(0.3125f))
                              .rounded(gui::abs_px(4))
                              .bg(gui::rgb(role::surface))
                              .child(gui::text("N")))
                   .child(gui::text(kNewTabHint)));
}

// The areas along the top edge that move the window, where no tab bar stands there.
std::optional<gui::AnyElement> window_drag_layer(const Frame& frame, gui::Window& window,
                                                 gui::App& app) {
    // The window moves by its top bar wherever no horizontal tab bar takes the top edge.
    const bool bar_on_top = frame.bar && frame.bar_rect.y == 0;
    if (bar_on_top || window.native().is_fullscreen())
        return std::nullopt;
    const bool sidebar_left = frame.with_tabs && !frame.bar && !frame.sidebar_on_right;
    auto strip = [&](float height) {
        return components::title_bar()
            .style([height](gui::Div d) { return std::move(d).w_full().h(px(height)).pl(px(0)); })
            .render(window, app);
    };
    auto top = gui::div().absolute().left(px(0)).top(px(0)).h(px(frame.top_bar_height));
    top = sidebar_left ? std::move(top).w(px(frame.sidebar_width)) : std::move(top).right(px(0));
    auto layer = gui::div()
                     .id("window-drag")
                     .absolute()
                     .left(px(0))
                     .top(px(0))
                     .child(std::move(top).child(strip(frame.top_bar_height)));
    if (sidebar_left)
        layer = std::move(layer).child(gui::div()
                                           .id("top-edge-drag-area")
                                           .absolute()
                                           .left(px(frame.content.x))
                                           .top(px(0))
                                           .right(px(0))
                                           .h(px(8))
                                           .child(strip(8)));
    return gui::AnyElement(std::move(layer));
}

// Where this frame puts the window's parts, left of the developer panel's `panel_width`.
struct FrameLayout {
    chrome::ChromeInsets insets;
    Frame frame;
};

FrameLayout lay_out_frame(gui::Window& window, gui::App& app, float panel_width,
                          workbench::Page page) {
    const auto size = window.viewport_size();
    chrome::stamp_frame_time(app);
    chrome::ChromeInputs inputs = chrome::chrome_inputs(window, app);
    inputs.viewport.width = std::max(size.width - panel_width, 0.0f);
    chrome::ChromeInsets insets = chrome::compute_chrome_insets(inputs);
    if (insets.animating)
        window.request_animation_frame();
    return {insets, window_frame(insets, size.height, page)};
}

constexpr const char* kChatSaveFailedIcon = "icons/alert-fill.svg";

}  // namespace

void install_closed_chat_alerts(gui::App& app, gui::WeakEntity<AppWindow> window) {
    app.set_global(chat::ChatSaveFailures{[window](gui::App& a, const std::string& error) {
        (void)window.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            w.parts().alerts.push(
                {chat::chat_texts::kCouldNotSave, error, kChatSaveFailedIcon, true});
            c.notify();
        });
    }});
}

std::optional<WindowKey> window_key(const gui::Keystroke& k) {
    const auto& m = k.modifiers;
    if (!m.control || m.shift || m.platform || m.function)
        return std::nullopt;
    if (auto index = digit_index(k.key))
        return WindowKey{m.alt ? WindowKey::Kind::Workspace : WindowKey::Kind::Tab, *index};
    if (m.alt && k.key == "pageup")
        return WindowKey{WindowKey::Kind::PreviousWorkspace};
    if (m.alt && k.key == "pagedown")
        return WindowKey{WindowKey::Kind::NextWorkspace};
    return std::nullopt;
}

void register_window_key_bindings(gui::App& app) {
    app.default_global<gui::Keymap>().add_bindings({
        gui::KeyBinding("cmd-n", NewTab{}, "Workspace"),
        gui::KeyBinding("cmd-d", SplitPane{Side::Right}, "Workspace"),
        gui::KeyBinding("cmd-shift-d", SplitPane{Side::Down}, "Workspace"),
        gui::KeyBinding("cmd-alt-left", MovePane{Side::Left}, "Workspace"),
        gui::KeyBinding("cmd-alt-right", MovePane{Side::Right}, "Workspace"),
        gui::KeyBinding("cmd-alt-up", MovePane{Side::Up}, "Workspace"),
        gui::KeyBinding("cmd-alt-down", MovePane{Side::Down}, "Workspace"),
    });
}

session_restore::ChatInputs AppWindow::stored_chat_inputs(gui::App& app) {
    return session_restore::journal_chat_inputs(agent_glue::agent_stores(app));
}

AppWindow::AppWindow(gui::App& app, app_state::AwakeClock& clock,
                     std::optional<app_state::SessionState> saved, app_state::Path home,
                     app_state::Store* store)
    : app_(&app), parts_(std::make_unique<WindowParts>()), workbench_(clock), store_(store) {
    parts_->reopen.set_chat_inputs(stored_chat_inputs(app));
    if (saved) {
        geometry_ = saved->window;
        session_restore::restore_session(workbench_, std::move(*saved),
                                         parts_->reopen.chat_inputs());
    }
    if (workbench_.workspaces.empty()) {
        uint32_t id = workbench_.last_workspace_id + 1;
        workbench_.workspaces.push_back(workbench::Workbench::new_workspace(id, std::move(home)));
        workbench_.last_workspace_id = id;
        workbench_.active_workspace = id;
        // Tabs whose workspace could not be restored live on in the new one.
        for (auto& tab : workbench_.tabs)
            if (!tab.workspace)
                tab.workspace = id;
    }
}

gui::Entity<AppWindow> AppWindow::create(gui::App& app, app_state::AwakeClock& clock,
                                         std::optional<app_state::SessionState> saved,
                                         app_state::Path home, app_state::Store* store) {
    auto entity =
        app.new_entity<AppWindow>(AppWindow(app, clock, std::move(saved), std::move(home), store));
    app.update(entity, [](AppWindow& w, gui::Context<AppWindow>& cx) { w.install(cx); });
    return entity;
}

void AppWindow::install(gui::Context<AppWindow>& cx) {
    self_ = cx.weak_entity();
    gui::App* app = &cx.app();
    link_ = WindowLink(
        [weak = cx.weak_entity()](gui::App& a, const std::function<bool()>& body) {
            return weak
                .update(a,
                        [&](AppWindow&, gui::Context<AppWindow>& c) {
                            if (body())
                                c.notify();
                        })
                .ok();
        },
        [weak = cx.weak_entity()](const gui::App& a, const std::function<void()>& body) {
            return weak
                .read_with(a,
                           [&](const AppWindow&, const gui::App&) {
                               body();
                               return true;
                           })
                .has_value();
        });
    // The window sits in its entity now, at an address that stays; the model it owns holds the
    // restore, so neither outlives the other.
    workbench_.restore_archived_terminals = [this](pane_group::PaneGroup& group) {
        gui::Window* w = gui::find_window(*app_, window_id_);
        return w && group.restore_archived_terminals(*w, *app_);
    };
    // A pause or resume of the awake clock re-arms the idle timer and saves a fresh checkpoint;
    // the observer may call from any thread, the window answers on its own. Changes that come
    // faster than the window answers count as one.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    workbench_.clock().set_signal([app, weak = cx.weak_entity(), pending] {
        if (pending->exchange(true))
            return;
        app->dispatcher().post([app, weak, pending] {
            pending->store(false);
            (void)weak.update(*app, [](AppWindow& w, gui::Context<AppWindow>& c) {
                w.parts_->timers.drop_idle();
                w.save_session();
                c.notify();
            });
        });
    });
    parts_->timers.keep_clock_signal(
        cx.on_release([](AppWindow& w, gui::App&) { w.workbench_.clock().set_signal(nullptr); }));
    pane_group::set_pane_signal_sink(
        *app, [weak = cx.weak_entity()](const pane_group::PaneContent& content,
                                        const pane_group::PaneSignal& signal, gui::App& a) {
            // The sending view is inside its own update: act after it. The content's address
            // only finds the pane that holds it.
            a.defer([weak, content = &content, signal](gui::App& app) {
                (void)weak.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                    w.parts_->panes.on_signal(content, signal);
                    c.notify();
                });
            });
        });
    // Save failures happen on the writers' threads at any time; they reach the user as notices.
    auto wake_for_notices = [app, weak = cx.weak_entity()] {
        app->dispatcher().post([app, weak] {
            (void)weak.update(*app, [](AppWindow& w, gui::Context<AppWindow>& c) {
                w.take_notices();
                c.notify();
            });
        });
    };
    if (const auto* s = app->try_global<settings::Settings>())
        parts_->notice_watch.watch(s->notices(), wake_for_notices);
    if (store_)
        parts_->notice_watch.watch(store_->failures(), wake_for_notices);
    // Stores found unreadable by their own threads (recent folders, usage, limits, adapters).
    notice_waking_ = user_notice::wake_with(wake_for_notices);
    take_notices();
    parts_->timers.start_repeating(kChatHomeRefresh, *app, [weak = cx.weak_entity()](gui::App& a) {
        return weak
            .update(a,
                    [](AppWindow& w, gui::Context<AppWindow>&) {
                        w.workbench_.update_chat_homes();
                        w.save_session();
                    })
            .ok();
    });
    // Settings shape the window and the updater's state shows in it: either redraws it.
    settings_watch_ = cx.observe_global<settings::Settings>(
        [](AppWindow&, gui::Context<AppWindow>& c) { c.notify(); });
    updater_watch_ = cx.observe_global<updater::Updater>(
        [](AppWindow&, gui::Context<AppWindow>& c) { c.notify(); });
    parts_->chrome.install(*this);
    parts_->modal.install(*this, parts_->tour, *this);
    parts_->saves.install(*this, parts_->modal, parts_->alerts, parts_->chrome);
    parts_->opener.install(*this, parts_->modal, parts_->chrome, parts_->tour,
                           parts_->file_sidebars);
    parts_->documents.install(*this, parts_->saves, parts_->opener);
    parts_->file_sidebars.install(*this, parts_->opener, parts_->documents);
    parts_->reopen.install(*this, parts_->modal, parts_->opener, parts_->notices);
    parts_->idle.install(*this, parts_->timers);
    parts_->alerts.install(*this, parts_->chrome);
    parts_->panes.install(*this, parts_->saves, parts_->opener, parts_->documents, parts_->reopen,
                          parts_->alerts);
    parts_->workspace_dialogs.install(*this, parts_->modal, parts_->chrome, parts_->panes,
                                      parts_->tour, parts_->opener, parts_->file_sidebars);
    parts_->strip.install(*this, parts_->chrome, parts_->modal, parts_->saves, parts_->opener,
                          parts_->panes, parts_->tour, parts_->alerts, parts_->workspace_dialogs);
    parts_->debug.install(*this);
    parts_->updates.install(*this, parts_->alerts);
}

app_state::SessionState AppWindow::session_snapshot() const {
    app_state::SessionState state = workbench_.session_state(geometry_);
    parts_->file_sidebars.record_roots(state, *app_);
    return state;
}

bool AppWindow::open_keyboard_shortcuts(gui::Window& window) {
    if (!parts_->modal.slot().is<modal::None>())
        return false;
    parts_->panes.close_menu();
    auto sections = keyboard_shortcuts::build_sections(app_->default_global<gui::Keymap>());
    auto view = app_->new_entity<keyboard_shortcuts::KeyboardShortcuts>(
        [&](gui::Context<keyboard_shortcuts::KeyboardShortcuts>& vcx) {
            return keyboard_shortcuts::KeyboardShortcuts(vcx, std::move(sections));
        });
    parts_->chrome.popups(*app_).update(
        *app_, [&](popup::PopupHost& host, gui::Context<popup::PopupHost>& hcx) {
            host.open(view, {popup::AnchorKind::Modal}, window, hcx);
        });
    return true;
}

AppWindow::~AppWindow() = default;
AppWindow::AppWindow(AppWindow&&) noexcept = default;

void AppWindow::open_path(const app_state::Path& path) {
    parts_->opener.open_path(path);
}

void AppWindow::open_simulator(const app_state::SimulatorDevice& device) {
    parts_->opener.open_simulator(device);
}

const Modal& AppWindow::modal() const {
    return parts_->modal.current();
}

gui::Window* AppWindow::main_window() const {
    return gui::find_window(*app_, window_id_);
}

void AppWindow::activate_workspace(uint32_t id) {
    if (!workbench_.workspace(id))
        return;
    workbench_.activate_workspace(id);
    activate_tab(workbench_.active_tab);
    parts_->strip.clear_filter();
}

void AppWindow::quit_application() {
    // The quit saves the session through this window, so it must not run inside the window's own
    // update (a key binding or a menu item is one): it runs once that update has ended.
    if (quit_)
        app_->defer([quit = quit_](gui::App&) { quit(); });
}

void AppWindow::clear_for_overlay(Clear what) {
    if (what == Clear::PaneMenu) {
        parts_->panes.close_menu();
        return;
    }
    parts_->panes.dismiss_popups();
    parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
}

void AppWindow::open_chat(app_state::ChatState chat) {
    parts_->panes.on_signal(nullptr, pane_group::pane_signal::OpenChat{std::move(chat)});
}

void AppWindow::switch_workspace(uint32_t id) {
    parts_->strip.clear_filter();
    activate_workspace(id);
}

void AppWindow::answer_close(ModalAction action, uint8_t argument) {
    parts_->saves.answer(action, argument);
}

const std::optional<gui::Entity<alerts::Alerts>>& AppWindow::alerts() const {
    return parts_->alerts.cards();
}

void AppWindow::post_notice(std::string text) {
    parts_->notices.push(std::move(text));
}

const Notices& AppWindow::notices() const {
    return parts_->notices;
}

void AppWindow::save_session() {
    if (quitting_ || !store_ || app_->is_quitting())
        return;
    store_->save_snapshot(std::make_shared<const app_state::SessionState>(session_snapshot()));
}

void AppWindow::take_notices() {
    for (auto& text : parts_->notice_watch.drain())
        parts_->notices.push(std::move(text));
    for (auto& text : user_notice::take())
        parts_->notices.push(std::move(text));
}

void AppWindow::set_geometry(const app_state::WindowState& geometry) {
    if (geometry == geometry_)
        return;
    geometry_ = geometry;
    save_session();
}

void AppWindow::begin_quit() {
    quitting_ = true;
    // No prompt, palette or confirmation outlives the quit; the terms guard does not apply.
    parts_->modal.clear();
    parts_->timers.stop();
    parts_->notice_watch.stop();
    notice_waking_.stop();
    parts_->panes.drop_divider_drag();
    parts_->alerts.stop();
}

bool AppWindow::keep_changed_preview_tabs() {
    bool changed = false;
    for (auto& tab : workbench_.tabs) {
        if (!tab.preview || !tab.pane_group)
            continue;
        if (tab.pane_group->pane_count() == 1 && !tab.pane_group->has_unsaved_document())
            continue;
        tab.preview = false;
        if (tab.stale)
            workbench_.mark_used(tab.id);
        changed = true;
    }
    return changed;
}

void AppWindow::release_pane_groups() {
    for (auto& tab : workbench_.tabs)
        if (tab.pane_group)
            tab.pane_group->release();
}

void AppWindow::activate_tab(uint32_t id) {
    if (id != 0 && !workbench_.tab(id))
        return;
    parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
    // The tab replaces a page shown in front of the content; the terms prompt, the intro cards
    // and a close confirmation stay until they are answered.
    if (parts_->modal.slot().is<modal::Palette>() || parts_->modal.slot().is<modal::History>())
        parts_->modal.show(modal::None{});
    workbench_.activate_tab(id);
    if (id != 0 && vertical_tabs_shown(*app_))
        parts_->chrome.reveal(id);
    keys_next_.pane = true;
    parts_->alerts.sync();
    save_session();
}

std::vector<uint32_t> AppWindow::digit_tab_ids() const {
    std::vector<uint32_t> ids;
    if (app_->has_global<settings::Settings>() && settings::current_config(*app_).vertical_tabs) {
        // The rows the sidebar shows under its filter; closed chats are no tabs.
        auto now = std::chrono::system_clock::now();
        for (const auto& e : tab_strip::filtered_tabs(workbench_, parts_->chrome.filter(*app_), now,
                                                      tab_strip::local_zone()))
            if (!e.closed_chat && workbench_.tab(e.id))
                ids.push_back(e.id);
        return ids;
    }
    // The tabs the bar shows: the active workspace's and those of none, minus the ones closed
    // from the bar and the stale ones that are not active.
    for (const auto& t : workbench_.tabs) {
        bool here = !t.workspace || *t.workspace == workbench_.active_workspace;
        if (here && !t.bar_closed && (!t.stale || t.id == workbench_.active_tab))
            ids.push_back(t.id);
    }
    return ids;
}

void AppWindow::run_window_key(const WindowKey& key) {
    const auto& spaces = workbench_.workspaces;
    switch (key.kind) {
        case WindowKey::Kind::Tab: {
            auto ids = digit_tab_ids();
            if (key.index < ids.size())
                activate_tab(ids[key.index]);
            return;
        }
        case WindowKey::Kind::Workspace:
            if (key.index < spaces.size())
                activate_workspace(spaces[key.index].id);
            return;
        case WindowKey::Kind::PreviousWorkspace:
        case WindowKey::Kind::NextWorkspace: {
            if (spaces.empty())
                return;
            auto it = std::find_if(spaces.begin(), spaces.end(), [&](const auto& w) {
                return w.id == workbench_.active_workspace;
            });
            // The ends of the list stay where they are.
            if (it == spaces.end())
                return;
            size_t at = static_cast<size_t>(it - spaces.begin());
            if (key.kind == WindowKey::Kind::NextWorkspace && at + 1 < spaces.size())
                activate_workspace(spaces[at + 1].id);
            else if (key.kind == WindowKey::Kind::PreviousWorkspace && at > 0)
                activate_workspace(spaces[at - 1].id);
            return;
        }
    }
}

void AppWindow::schedule_label_refresh(gui::Context<AppWindow>& cx) {
    if (cx.app().is_quitting())
        return;
    auto now = std::chrono::system_clock::now();
    auto deadline = tab_strip::label_refresh_deadline(tab_strip::label_stamps(workbench_), now,
                                                      tab_strip::local_zone());
    parts_->timers.arm_label_refresh(
        deadline, tab_strip::WallClock(now), cx.app(), [self = cx.weak_entity()](gui::App& app) {
            (void)self.update(app, [](AppWindow& w, gui::Context<AppWindow>& c) {
                w.parts_->timers.label_refresh_fired();
                c.notify();
            });
        });
}

void AppWindow::keys_to_window_if_lost(gui::Window& window) {
    // Once this frame is up, keys held by nothing drawn go to the window.
    window.on_next_frame(
        [self = self_.value_or(gui::WeakEntity<AppWindow>())](gui::Window& w, gui::App& a) {
            (void)self.update(a, [&](AppWindow& aw, gui::Context<AppWindow>&) {
                // Menus and popups keep theirs.
                bool popup = aw.parts_->panes.menu_open() || aw.parts_->chrome.popup_open(a);
                if (aw.focus_ && !popup && (!w.focused() || !w.contains_focused(*aw.focus_)))
                    w.focus(*aw.focus_);
            });
        });
}

void AppWindow::focus_own_view(gui::Window& window) {
    if (focus_)
        window.focus(*focus_);
}

gui::Window* AppWindow::raise_main_window() {
    gui::Window* main = gui::find_window(*app_, window_id_);
    if (!main)
        return nullptr;
    main->activate();
    if (focus_)
        main->focus(*focus_);
    return main;
}

void AppWindow::save_after_frame(gui::Window& window) {
    window.on_next_frame([self = self_.value_or(gui::WeakEntity<AppWindow>())](gui::Window&,
                                                                               gui::App& app) {
        (void)self.update(app, [](AppWindow& w, gui::Context<AppWindow>&) { w.save_session(); });
    });
}

void AppWindow::prepare_frame(gui::Window& window, gui::Context<AppWindow>& cx) {
    window_id_ = window.id();
    if (quitting_)
        return;
    // Every change of a tab's panes draws the window again.
    if (keep_changed_preview_tabs())
        save_after_frame(window);
    if (parts_->idle.run_now())
        save_after_frame(window);
    if (workbench_.page == Page::Tabs)
        schedule_label_refresh(cx);
    if (!focus_) {
        focus_ = window.focus_handle();
        window.focus(*focus_);
    }
    if (keys_next_.window) {
        keys_next_.window = false;
        window.focus(*focus_);
    }
    parts_->panes.focus_new_menu(window);
    // What the chrome keeps for the window it draws in: the filter field needs the window, and
    // the sidebars of closed workspaces go before any is drawn.
    parts_->strip.ensure_filter(window);
    parts_->file_sidebars.forget_closed(
        [&](uint32_t id) { return workbench_.workspace(id) != nullptr; });
}

gui::AnyElement AppWindow::render_page(const Frame& frame, gui::Window& window) {
    gui::AnyElement page;
    const workbench::Tab* active = workbench_.tab(workbench_.active_tab);
    // The pane that had the keys is not drawn on the home or settings page, and keys held by
    // nothing drawn would reach none of the window's own bindings.
    if (workbench_.page != Page::Tabs && workbench_.page != page_shown_)
        keys_to_window_if_lost(window);
    page_shown_ = workbench_.page;
    // The kept panes are built again whenever the panes come back on screen.
    if (workbench_.page != Page::Tabs || !(active && active->pane_group))
        parts_->panes.forget_kept_tree();
    if (workbench_.page == Page::Home) {
        page = home::render_home(
            workbench_, frame.pane_rect,
            [this, link = link_, app = app_](const home::HomeListEntry& e) {
                (void)link.update(*app, [&] {
                    if (auto* t = workbench_.tab(e.tab); t && e.pane)
                        t->pane_group->activate_pane(*e.pane);
                    activate_tab(e.tab);
                });
            },
            app_);
    } else if (workbench_.page == Page::Settings) {
        page = render_settings_page(frame.pane_rect, settings_page_facts(*app_), new_pane_control_,
                                    window, *app_);
    } else if (active && active->pane_group) {
        page = parts_->panes.render(*workbench_.tab(active->id), frame, window);
    } else {
        // The view of the tab that closed last may have held the keys.
        if (!empty_view_shown_)
            keys_to_window_if_lost(window);
        page = empty_tab_view(frame.pane_rect, window, *app_);
    }
    empty_view_shown_ = workbench_.page == Page::Tabs && !(active && active->pane_group);
    // Whatever asked for the keys meanwhile (a chat's composer coming up), nothing behind the
    // terms prompt takes them: Enter must reach the prompt.
    if (parts_->modal.slot().is<modal::Terms>() && !window.is_focused(*focus_))
        window.focus(*focus_);
    return page;
}

gui::Div AppWindow::register_root_keys(gui::Div root) {
    return std::move(root)
        .capture_key_down([this, link = link_, app = app_](const gui::KeyDownEvent& e,
                                                           gui::KeyPropagation& p, gui::Window& win,
                                                           gui::App&) {
            // Escape first gives up a drag, leaving whatever shows behind it.
            if (win.has_active_drag() && !e.keystroke.modifiers.any() &&
                e.keystroke.key == "escape") {
                p.consume();
                win.end_drag();
                return;
            }
            // A modal sees every key first; the window's own keys work only without.
            std::optional<ModalKey> decision;
            (void)link.update(
                *app, [&] { decision = parts_->modal.key(e); }, WindowLink::Redraw::No);
            if (decision) {
                switch (decision->outcome) {
                    case ModalKey::Outcome::Pass:
                        return;
                    case ModalKey::Outcome::Consume:
                        p.consume();
                        return;
                    case ModalKey::Outcome::Send:
                        p.consume();
                        (void)link.update(
                            *app, [&] { parts_->modal.act(decision->action, decision->argument); });
                        return;
                    case ModalKey::Outcome::Quit:
                        p.consume();
                        (void)link.update(*app, [&] { quit_application(); });
                        return;
                }
            }
            auto key = window_key(e.keystroke);
            if (!key)
                return;
            p.consume();
            (void)link.update(*app, [&] { run_window_key(*key); });
        })
        .on_key_down([this, link = link_, app = app_](const gui::KeyDownEvent& e,
                                                      gui::KeyPropagation&, gui::Window&,
                                                      gui::App&) {
            // Enter that no focused control took answers the terms prompt with its primary
            // button.
            if (e.is_held || e.keystroke.modifiers.any() || e.keystroke.key != "enter")
                return;
            (void)link.update_if(*app, [&] {
                if (!parts_->modal.slot().is<modal::Terms>())
                    return false;
                parts_->modal.act(ModalAction::AcceptTerms, 0);
                return true;
            });
        });
}

gui::AnyElement AppWindow::render(gui::Window& window, gui::Context<AppWindow>& cx) {
    prepare_frame(window, cx);
    if (quitting_)
        return gui::div().id("app-window").size_full().bg(gui::rgb(role::window_background));
    const float panel_width = parts_->debug.follow(window);
    const auto [insets, frame] = lay_out_frame(window, *app_, panel_width, workbench_.page);
    parts_->panes.place(frame.pane_rect, frame.scale);
    gui::AnyElement page = render_page(frame, window);
    auto root = gui::div()
                    .id("app-window")
                    .size_full()
                    .bg(window_background(*app_))
                    .text_color(gui::rgb(role::text))
                    .font_family("Geist")
                    .track_focus(*focus_);
    root = register_root_actions(register_root_keys(std::move(root)), cx);
    if (workbench_.page == Page::Tabs)
        root = std::move(root).key_context("Workspace");
    // The layers from the back: the page, the file sidebar, the pane menu, the tab chrome and its
    // divider, the update control, the window's drag areas, the alert cards and the notices,
    // then the modal and the popups, and the developer tools over all of them.
    root = std::move(root).child(std::move(page));
    if (workbench_.page == Page::Tabs && insets.file_tree_shown)
        root = std::move(root).child(parts_->file_sidebars.render(insets));
    gui::Window* win = &window;
    auto open_shortcuts = [this, link = link_, app = app_, win] {
        (void)link.update_if(*app, [&] { return open_keyboard_shortcuts(*win); });
    };
    root = std::move(root)
               .child(parts_->panes.render_menu())
               .child(parts_->strip.render(frame, window, cx.weak_entity().id(),
                                           std::move(open_shortcuts)))
               .child(parts_->strip.render_divider(frame))
               .child(parts_->strip.render_resize(frame))
               .child(parts_->updates.render(frame));
    if (auto drag = window_drag_layer(frame, window, *app_))
        root = std::move(root).child(std::move(*drag));
    root = std::move(root).child(alerts::alert_cards(*parts_->alerts.cards(), window, *app_));
    // Over the page and the strip, which paint later and would hide them; under a modal, which
    // asks first.
    if (!parts_->notices.list().empty())
        root = std::move(root).child(
            render_notices(parts_->notices, [this, link = link_, app = app_](uint64_t id) {
                (void)link.update(*app, [&] { parts_->notices.dismiss(id); });
            }));
    if (auto overlay = parts_->modal.render(window))
        root = std::move(root).child(std::move(*overlay));
    if (const auto& popups = parts_->chrome.popup_host())
        root = std::move(root).child(gui::view(*popups));
    // The developer tools stay usable over every other layer, a modal's backdrop included.
    if (auto panel = parts_->debug.render(window.viewport_size().height, window))
        root = std::move(root).child(std::move(*panel));
    return root;
}

}  // namespace zephrin::app
