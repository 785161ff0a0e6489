#pragma once

// The chat pane: a chat view as the content of a pane. It passes what the chat asks of the window
// on as pane signals (another chat to open, a command to run, the content to replace, a sent
// message, the chat's title, a file to open).

#include <memory>

#include "gui/app/app.h"

namespace zephrin::pane_group {
class PaneContent;
}

namespace zephrin::chat {

class ChatView;

std::shared_ptr<pane_group::PaneContent> make_chat_pane(gui::Entity<ChatView> view, gui::App& app);

}  // namespace zephrin::chat
