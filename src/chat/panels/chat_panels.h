#pragma once

// The stack of panels above a chat's composer, built in one pass each time the chat renders, in
// this order: the start-up error panel, the panel of the first pending agent request, the usage
// panel ("/usage") and the session panel ("/session"). Every panel is derived from the chat view,
// the usage meter and the chat preferences; only their buttons act, by calling back into the chat.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app/app.h"
#include "gui/element/div.h"

namespace zephrin::chat {
class ChatView;
}

namespace zephrin::chat::panels {

// The first line of an error text: up to the first line feed, a carriage return before it dropped.
std::string first_line(std::string_view text);

// The start-up error panel shows: an error with the session starting, stopped before it ever
// connected, or with a remedy to offer.
struct StartupPanel {
    bool shown = false;
    // "Change folder" or the retry button (the remedy alone does not bring them).
    bool folder_or_retry = false;
    bool retry_enabled = false;
};
StartupPanel startup_panel_state(bool has_error, bool starting, bool stopped_before_connecting,
                                 bool has_remedy);

// The speed row's text: the name of the chat's tier, "Standard" for the default or an unknown one.
std::string session_speed_label(const std::vector<std::pair<std::string, std::string>>& tiers,
                                const std::optional<std::string>& tier);

// One panel in the chat column: full width, at most 47.5 rem, centred.
gui::AnyElement chat_panel_frame(gui::AnyElement panel, bool shrinkable = false);
gui::AnyElement session_row(const char* label, gui::AnyElement value);
gui::AnyElement session_value(std::string text);

std::vector<gui::AnyElement> render_chat_panels(const ChatView& view,
                                                const gui::Entity<ChatView>& entity,
                                                gui::Window& window, gui::App& app);

}  // namespace zephrin::chat::panels
