#pragma once

// PopupHost: shows at most one popup for the view that owns it, a menu or a dialog view, in a
// layer as large as the window above everything else. Each view that opens popups owns one host
// (an entity) and renders it among its children with `gui::view(host)`; the host renders nothing
// while no popup is open.
//
//   // a menu at a point
//   auto menu = cx.app().new_entity<components::menu::PopupMenu>(...);
//   for (const auto& e : entries) menu.update(app, [&](auto& m, auto&) {
//   m.push(popup_menu_entry(e)); }); host.update(app, [&](PopupHost& h, auto& hcx) {
//       h.open(menu, {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, point}, window, hcx);
//       h.set_entries(std::move(entries));  // their keystrokes work while the menu is open
//   });
//   // a modal dialog
//   h.open(confirm_entity, {AnchorKind::Modal}, window, hcx);
//
// A hosted view V has `const gui::FocusHandle& focus_handle() const`, renders, and emits
// gui::DismissEvent when it is done; the host then removes it, giving the keys back to where they
// were at opening for modal popups and for anchored ones opened with `restore_focus`. Anchored
// popups also go when the focus leaves them.
//
// `window_has_modal_popup` tells the window's other views whether a modal popup is open in it;
// `modal_backdrop` is the shared backdrop element of modal overlays. While a native child view
// has not yet stepped aside, popups and backdrops are laid out and cover it but are drawn
// transparent, so they are never seen half hidden.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/popup/menu_entry.h"
#include "gui/app/app.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::popup {

enum class AnchorKind { None, Anchored, Modal };

struct PopupAnchor {
    AnchorKind kind{AnchorKind::None};
    // Which corner of the popup sits on `position`.
    gui::AnchorCorner corner{gui::AnchorCorner::TopLeft};
    // Window coordinates; used by Anchored only.
    gui::Point<> position{};
    // When the popup asks to be dismissed, the keys go back to where they were at opening. Modal
    // popups always give them back; an anchored one does only when its opener asks, and
    // otherwise leaves the focus where it is.
    bool restore_focus{false};
};

// Margin an anchored popup keeps from every window edge.
inline constexpr float kPopupMargin = 8;

// Hosts with an open popup: host id -> (window id, modal). An application global.
struct PopupRegistry {
    struct Record {
        uint64_t window_id{0};
        bool modal{false};
    };
    std::unordered_map<gui::EntityId, Record> records;
};

class PopupHost {
public:
    PopupHost() = default;

    // Shows `view` as the popup, replacing any open one (its content, entries and subscriptions
    // are dropped). Saves the focused element and moves the focus into the view.
    template <typename V>
    void open(gui::Entity<V> view, PopupAnchor anchor, gui::Window& window,
              gui::Context<PopupHost>& cx) {
        gui::FocusHandle focus = cx.app().read(view).focus_handle();
        Hosted hosted;
        hosted.entity = view.into_any();
        hosted.render = [view] { return gui::view(view); };
        std::vector<gui::Subscription> subs;
        subs.push_back(cx.template subscribe<gui::DismissEvent>(
            view, [](PopupHost& host, const gui::Entity<V>&, const gui::DismissEvent&,
                     gui::Context<PopupHost>& hcx) { host.on_content_dismissed(hcx); }));
        subs.push_back(
            cx.observe_release(view, [](PopupHost& host, V&, gui::Context<PopupHost>& hcx) {
                host.on_content_released(hcx);
            }));
        open_hosted(std::move(hosted), std::move(focus), anchor, std::move(subs), window, cx);
    }

    // The open menu's entries, whose keystrokes are served while it is open.
    void set_entries(std::vector<MenuEntry> entries) { entries_ = std::move(entries); }
    // Restores the focus saved at opening (if any), then dismisses.
    void close(gui::Window& window, gui::Context<PopupHost>& cx);
    // Removes the popup without touching focus.
    void dismiss(gui::Context<PopupHost>& cx);

    const PopupAnchor& anchor() const { return anchor_; }
    bool is_open() const { return anchor_.kind != AnchorKind::None; }
    const gui::AnyEntity& content() const { return content_.entity; }
    const std::vector<MenuEntry>& entries() const { return entries_; }

    gui::AnyElement render(gui::Window& window, gui::Context<PopupHost>& cx);

private:
    struct Hosted {
        gui::AnyEntity entity;
        std::function<gui::AnyElement()> render;
    };
    // Unlistens a focus-out listener when dropped.
    struct FocusListener {
        uint64_t window_id{0};
        gui::FocusState::ListenerId id{0};
        gui::App* app{nullptr};
        FocusListener() = default;
        FocusListener(const FocusListener&) = delete;
        FocusListener& operator=(const FocusListener&) = delete;
        ~FocusListener();
    };

    void open_hosted(Hosted hosted, gui::FocusHandle focus, PopupAnchor anchor,
                     std::vector<gui::Subscription> subs, gui::Window& window,
                     gui::Context<PopupHost>& cx);
    void on_content_dismissed(gui::Context<PopupHost>& cx);
    void on_content_released(gui::Context<PopupHost>& cx);
    void on_focus_left(gui::Context<PopupHost>& cx);
    gui::Window* window(gui::App& app) const;
    void on_key_down(const gui::KeyDownEvent& event, gui::KeyPropagation& propagation,
                     gui::Window& window, gui::Context<PopupHost>& cx);

    std::vector<MenuEntry> entries_;
    std::vector<gui::Subscription> subscriptions_;
    std::shared_ptr<FocusListener> focus_listener_;
    PopupAnchor anchor_;
    Hosted content_;
    std::optional<gui::FocusHandle> content_focus_;
    std::optional<gui::WeakFocusHandle> previous_focus_;
    uint64_t window_id_{0};
};

// Forgets the host's record in the registry (and redraws its window after the current update).
void dismiss_overlay(gui::EntityId host, gui::App& app);
// Whether a modal popup is open in `window`.
bool window_has_modal_popup(const gui::Window& window, const gui::App& app);
// The shared backdrop of modal overlays: absolute with all insets 0 over its positioned ancestor,
// no colour of its own, covering native views, stopping presses that reach it. Callers add
// children and colour; `on_press` runs for a left press that reaches the backdrop itself.
gui::Div modal_backdrop(gui::Window& window,
                        std::function<void(gui::Window&, gui::App&)> on_press = nullptr);

// A layer filling its positioned parent that gives the parent's painted bounds to the window as
// a cover frame, so native child views (web pages, video) step aside from what it overlays.
gui::AnyElement cover_self_layer();

// A layer over the whole viewport (absolute, from the top-left corner) that centres what it
// holds: the place of a modal dialog's card above the backdrop.
gui::Div modal_centre(gui::Size<> viewport);

// The first enabled entry whose keystroke equals `typed` (key and all five modifiers).
const MenuEntry* entry_for_keystroke(const std::vector<MenuEntry>& entries,
                                     const gui::Keystroke& typed);

}  // namespace zephrin::popup
