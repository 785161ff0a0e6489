#pragma once

// PanelToggles: which of a chat's two toggled panels are shown above its composer. "/usage" opens
// the usage panel (and refreshes the account's usage), "/session" the session panel; each closes
// from its own button, and both close when the chat sends, resumes another session or connects
// anew. The toggles are a part of their view: what opens or closes a panel is a static call on the
// view that owns them. Main thread only.

#include <cstdint>

#include "gui/app/app.h"

namespace gui {
class Window;
}

namespace zephrin::chat {
class ChatView;
}

namespace zephrin::chat::panels {

enum class ToggledPanel : std::uint8_t { Usage, Session };

class PanelToggles {
public:
    bool shown(ToggledPanel panel) const {
        return panel == ToggledPanel::Usage ? usage_ : session_;
    }

    // Opens `panel` in `view`; the usage panel asks the meter for the chat's harness again.
    static void show(ChatView& view, ToggledPanel panel, gui::Context<ChatView>& cx);
    // The panel's close button: it closes and the composer takes the focus.
    static void close(ChatView& view, ToggledPanel panel, gui::Window& window,
                      gui::Context<ChatView>& cx);

    void hide_all() { usage_ = session_ = false; }

private:
    bool usage_ = false;
    bool session_ = false;
};

}  // namespace zephrin::chat::panels
