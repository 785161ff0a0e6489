#pragma once

// The chat pane: a chat view as the content of a pane. It passes what the chat asks of the window
// on as pane signals (another chat to open, a command to run, the content to replace, a sent
// message, the chat's title, a file to open).

#include <memory>

#include "gui/app/app.h"
#include "pane_group/pane_kind.h"

namespace zephrin::pane_group {
class PaneContent;
}

namespace zephrin::chat {

class ChatView;

std::shared_ptr<pane_group::PaneContent> make_chat_pane(gui::Entity<ChatView> view, gui::App& app);

// What the pane code knows of the Chat kind: its frame, its header's text, and its menus' "Copy
// Conversation".
pane_group::PaneKindRecord chat_pane_record();

}  // namespace zephrin::chat
