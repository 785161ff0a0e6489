/*
 * Sets the flags held inside the view and then notifies the view, so the change shows at its next
 * render. Opening the usage panel additionally starts a refresh of the app-wide meter for the
 * harness this chat runs on.
 */
#include "chat/panels/panel_toggles.h"

#include "chat/view/chat_view.h"
#include "rate_limits/rate_limit_meter.h"

namespace zephrin::chat::panels {

void PanelToggles::show(ChatView& view, ToggledPanel panel, gui::Context<ChatView>& cx) {
    PanelToggles& self = view.panel_toggles_;
    if (panel == ToggledPanel::Usage) {
        self.usage_ = true;
        // The meter is an optional app global: without one the panel still opens, only no refresh
        // is asked for.
        if (const auto* meter = cx.app().try_global<rate_limits::UsageMeterGlobal>()) {
            const agent::Harness harness = view.controller().state().harness;
            meter->meter.update(cx.app(), [&](rate_limits::UsageMeter& m,
                                              gui::Context<rate_limits::UsageMeter>& mcx) {
                m.refresh(harness, mcx);
            });
        }
    } else {
        self.session_ = true;
    }
    cx.notify();
}

void PanelToggles::close(ChatView& view, ToggledPanel panel, gui::Window& window,
                         gui::Context<ChatView>& cx) {
    PanelToggles& self = view.panel_toggles_;
    (panel == ToggledPanel::Usage ? self.usage_ : self.session_) = false;
    view.focus_input(window, cx.app());
    cx.notify();
}

}  // namespace zephrin::chat::panels
