/*
 * Keeps at most one popup per host on screen and moves the keyboard focus into it and back out.
 * Opening stores the content, its subscriptions, the focus to return to and a registry record;
 * render draws from that state. The popup ends either in close, which may restore the focus, or in
 * dismiss, which does not, and both clear the stored state. Opening also clears the menu entries,
 * so they have to be set after it. Deferred work holds ids or weak handles and looks its window or
 * host up again when it runs.
 */
#include "components/popup/popup_host.h"

#include "components/theme/roles.h"
#include "gui/element/anchored.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"

namespace zephrin::popup {
namespace {

// A layer that covers the whole window for native views, painted under the layer's content.
gui::AnyElement full_cover_layer() {
    // Cover is reported while painting, with the bounds just laid out, so a host that renders
    // nothing reports none.
    return gui::canvas(nullptr,
                       [](gui::Bounds<> bounds, gui::Window& w, gui::App&) {
                           w.push_full_cover();
                           w.push_cover_frame(bounds);
                       })
        .absolute_fill();
}

// A left, right or middle press that reaches `d` ends there. `on_left` is copied into the three
// handlers and may be empty, hence the test before the call; right and middle presses are stopped
// without running it.
gui::Div stop_presses(gui::Div d, std::function<void(gui::Window&, gui::App&)> on_left = nullptr) {
    for (auto button :
         {gui::MouseButton::Left, gui::MouseButton::Right, gui::MouseButton::Middle}) {
        d = std::move(d).on_mouse_down(
            button, [button, on_left](const gui::MouseDownEvent&, gui::Window& w, gui::App& app) {
                w.stop_propagation();
                if (button == gui::MouseButton::Left && on_left)
                    on_left(w, app);
            });
    }
    return d;
}

}  // namespace

gui::AnyElement cover_self_layer() {
    return gui::canvas(nullptr, [](gui::Bounds<> bounds, gui::Window& w,
                                   gui::App&) { w.push_cover_frame(bounds); })
        .absolute_fill();
}

// `app` stays null until open_hosted fills the listener in, so a bare one has nothing to remove.
// The window may have closed before the host lets go, and then there is nothing left to unlisten
// from.
PopupHost::FocusListener::~FocusListener() {
    if (!app)
        return;
    if (gui::Window* w = gui::find_window(*app, window_id))
        w->focus_state().unlisten(id);
}

void PopupHost::open_hosted(Hosted hosted, gui::FocusHandle focus, PopupAnchor anchor,
                            std::vector<gui::Subscription> subs, gui::Window& window,
                            gui::Context<PopupHost>& cx) {
    dismiss_overlay(cx.entity_id(), cx.app());
    entries_.clear();
    // A popup replacing one that holds the keys (a menu entry opening a confirmation) gives them
    // back where that one took them from, not to the popup that goes.
    const bool keys_in_replaced = content_focus_ && window.is_focused(*content_focus_);
    if (!keys_in_replaced) {
        previous_focus_.reset();
        // With nothing focused at opening the saved focus stays empty, and close then leaves the
        // focus alone.
        if (window.focused())
            previous_focus_ = window.focus_state().save();
    }
    // Dropped before the focus moves below, so that taking the keys from a replaced anchored popup
    // does not count as focus leaving the new one.
    focus_listener_.reset();
    if (anchor.kind == AnchorKind::Anchored) {
        auto listener = std::make_shared<FocusListener>();
        listener->app = &cx.app();
        listener->window_id = window.id();
        gui::App* app = &cx.app();
        listener->id = window.focus_state().listen(
            focus.id(), gui::FocusEventKind::FocusOut,
            [weak = cx.weak_entity(), app](const gui::FocusChange&) {
                // Focus changes are noticed while a frame is drawn; act after it.
                app->defer([weak](gui::App& a) {
                    // The host may be gone by the time the deferred call runs.
                    if (auto host = weak.upgrade())
                        host->update(a, [](PopupHost& h, gui::Context<PopupHost>& hcx) {
                            h.on_focus_left(hcx);
                        });
                });
            });
        focus_listener_ = std::move(listener);
    }
    // Replacing the subscriptions ends those of the former content, whose later dismissal or
    // release must not close this popup.
    subscriptions_ = std::move(subs);
    window.focus(focus);
    content_focus_ = std::move(focus);
    anchor_ = anchor;
    content_ = std::move(hosted);
    window_id_ = window.id();
    cx.app().default_global<PopupRegistry>().records[cx.entity_id()] =
        PopupRegistry::Record{window.id(), anchor.kind == AnchorKind::Modal};
    cx.notify();
}

gui::Window* PopupHost::window(gui::App& app) const {
    return gui::find_window(app, window_id_);
}

void PopupHost::close(gui::Window& window, gui::Context<PopupHost>& cx) {
    auto previous = std::move(previous_focus_);
    // A moved-from optional still counts as holding a value, so it is emptied explicitly.
    previous_focus_.reset();
    // An entry that gave the keys to something else (an inline editor it opened) keeps them
    // there; only keys still in the popup, or nowhere, go back where they came from.
    const bool keys_moved_on =
        window.focused() && content_focus_ && !window.contains_focused(*content_focus_);
    if (previous && !keys_moved_on) {
        // The saved handle is weak: if its element is gone, the focus stays as it is.
        if (auto handle = previous->upgrade())
            window.focus(*handle);
    }
    dismiss(cx);
}

void PopupHost::dismiss(gui::Context<PopupHost>& cx) {
    dismiss_overlay(cx.entity_id(), cx.app());
    content_ = Hosted{};
    content_focus_.reset();
    // This is what makes is_open false and render return nothing. A deferred on_focus_left that
    // arrives after it turns back at its first test.
    anchor_.kind = AnchorKind::None;
    entries_.clear();
    subscriptions_.clear();
    focus_listener_.reset();
    previous_focus_.reset();
    cx.notify();
}

void PopupHost::on_content_dismissed(gui::Context<PopupHost>& cx) {
    // An anchored popup opened without `restore_focus` leaves the focus where it is; the window
    // hands keys held by what is no longer drawn to its nearest drawn ancestor, so they never go
    // nowhere.
    if (anchor_.kind == AnchorKind::Modal || anchor_.restore_focus) {
        // Without the window there is no focus to restore, but the host's state must still be
        // cleared, so control falls through to dismiss.
        if (gui::Window* w = window(cx.app())) {
            close(*w, cx);
            return;
        }
    }
    dismiss(cx);
}

// Reached when the view goes away while still hosted. The saved focus is restored if the view
// itself held the keys; otherwise they stay where they are and dismiss forgets the saved place.
void PopupHost::on_content_released(gui::Context<PopupHost>& cx) {
    gui::Window* w = window(cx.app());
    if (w && content_focus_ && w->is_focused(*content_focus_)) {
        close(*w, cx);
    } else {
        dismiss(cx);
    }
}

// Runs deferred, so the popup may have closed or been replaced by a modal since; both return
// early. The content is sent a DismissEvent because it did not ask to go. close then leaves the
// keys with their new holder, as that lies outside the content, and restores the saved focus if
// nothing holds them.
void PopupHost::on_focus_left(gui::Context<PopupHost>& cx) {
    if (anchor_.kind != AnchorKind::Anchored || !content_.entity)
        return;
    cx.app().emit(content_.entity, gui::DismissEvent{});
    if (gui::Window* w = window(cx.app())) {
        close(*w, cx);
    } else {
        dismiss(cx);
    }
}

// The result points into `entries`, so it must not be used after that vector changes or is
// cleared.
const MenuEntry* entry_for_keystroke(const std::vector<MenuEntry>& entries,
                                     const gui::Keystroke& typed) {
    for (const auto& e : entries) {
        if (e.keystroke && !e.disabled && e.keystroke->key == typed.key &&
            e.keystroke->modifiers == typed.modifiers)
            return &e;
    }
    return nullptr;
}

gui::AnyElement PopupHost::render(gui::Window& window, gui::Context<PopupHost>& cx) {
    if (anchor_.kind == AnchorKind::None || !content_.render)
        return {};
    float opacity = window.native_views_uncovered() ? 1.f : 0.f;
    auto weak = cx.weak_entity();
    // Runs in the capture phase, so a matching keystroke is taken before the content's own key
    // handling. Without a match nothing is consumed and the key goes on to the content.
    auto accelerators = [weak](const gui::KeyDownEvent& event, gui::KeyPropagation& propagation,
                               gui::Window& w, gui::App& app) {
        auto host = weak.upgrade();
        if (!host)
            return;
        const MenuEntry* entry = entry_for_keystroke(app.read(*host).entries(), event.keystroke);
        if (!entry)
            return;
        // Copied because close clears the vector that `entry` points into. Closing comes before
        // the handler, so a handler that opens another popup in this host does not have it closed
        // again.
        auto handler = entry->handler;
        host->update(app, [&](PopupHost& h, gui::Context<PopupHost>& hcx) { h.close(w, hcx); });
        (*handler)(w, app);
        propagation.consume();
    };
    auto popup = gui::div()
                     .id("popup")
                     .relative()
                     .opacity(opacity)
                     .capture_key_down(accelerators)
                     .child(cover_self_layer())
                     .child(content_.render());
    gui::Size<> viewport = window.viewport_size();
    auto layer = stop_presses(gui::div()
                                  .id("popup-layer")
                                  .relative()
                                  .w(gui::px(viewport.width))
                                  .h(gui::px(viewport.height))
                                  .block_mouse()
                                  .child(full_cover_layer()));
    // A modal's content gets the whole window to lay itself out in; an anchored popup takes the
    // size of its content.
    if (anchor_.kind == AnchorKind::Modal) {
        layer = std::move(layer).child(std::move(popup).size_full());
    } else {
        layer = std::move(layer).child(gui::anchored()
                                           .position(anchor_.position)
                                           .anchor(anchor_.corner)
                                           .margin(kPopupMargin)
                                           .child(std::move(popup)));
    }
    // The margin is 0 because the layer is as large as the window and a wider margin would shift
    // it.
    return gui::anchored().position({0, 0}).margin(0).child(std::move(layer));
}

void dismiss_overlay(gui::EntityId host, gui::App& app) {
    auto& registry = app.default_global<PopupRegistry>();
    auto it = registry.records.find(host);
    if (it == registry.records.end())
        return;
    // Read before the erase, which invalidates `it`.
    uint64_t window_id = it->second.window_id;
    registry.records.erase(it);
    app.defer([window_id](gui::App& a) {
        if (gui::Window* w = gui::find_window(a, window_id))
            w->refresh();
    });
}

bool window_has_modal_popup(const gui::Window& window, const gui::App& app) {
    // This lookup does not create the registry; null means there are no records, so no modal.
    const auto* registry = app.try_global<PopupRegistry>();
    if (!registry)
        return false;
    for (const auto& [id, record] : registry->records) {
        if (record.window_id == window.id() && record.modal)
            return true;
    }
    return false;
}

// A blur of 0.1875 rem behind the backdrop's veil.
constexpr float kBackdropBlurRem = 0.1875f;

// The blur scales with the window's rem: at 16 px it is 0.1875 × 16 = 3 px. The layer inside
// reports the cover even while the opacity is 0, which is what asks native views to step aside.
gui::Div modal_backdrop(gui::Window& window,
                        std::function<void(gui::Window&, gui::App&)> on_press) {
    float opacity = window.native_views_uncovered() ? 1.f : 0.f;
    // What lies behind a modal is blurred a little and darkened, so the dialog reads as the
    // one thing to answer.
    return stop_presses(gui::div()
                            .id("modal-backdrop")
                            .absolute()
                            .inset(gui::px(0))
                            .backdrop_blur(kBackdropBlurRem * window.rem_size())
                            .bg(gui::rgba(role::backdrop_veil))
                            .opacity(opacity)
                            .block_mouse()
                            .child(full_cover_layer()),
                        std::move(on_press));
}

gui::Div modal_centre(gui::Size<> viewport) {
    return gui::div()
        .absolute()
        .top(gui::px(0))
        .left(gui::px(0))
        .w(gui::px(viewport.width))
        .h(gui::px(viewport.height))
        .items_center()
        .justify_center();
}

}  // namespace zephrin::popup
