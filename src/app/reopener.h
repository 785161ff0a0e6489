#pragma once

// Reopener: how the main window brings closed work back. "Reopen closed" takes the newest entry of
// the closed stack (a pane, a tab, a tab hidden from the bar, a put-away chat) and brings it back
// where it was, or in a new tab; a conversation is never shown twice, so what is open elsewhere is
// focused there. A saved chat asked for (the chat history, a chat's "/resume") is shown where it is
// open, revived from the closed chats, loaded into the chat pane that asked, or opened in a new tab
// of the workspace that holds its folder. Each chat that comes back reads its stored input first.
// It takes the window's services, the modal layer, the tab opener and the notices.

#include <cstdint>
#include <optional>
#include <utility>

#include "app_state/pane_item_state.h"
#include "session_restore/restore.h"

namespace zephrin::app {

class ModalLayer;
class Notices;
class TabOpener;
class WindowServices;

class Reopener {
public:
    void install(WindowServices& window, ModalLayer& modal, TabOpener& opener, Notices& notices);

    // The chat store's part of bringing chats back (the journal's; tests give their own).
    void set_chat_inputs(session_restore::ChatInputs chats) { chat_inputs_ = std::move(chats); }
    const session_restore::ChatInputs& chat_inputs() const { return chat_inputs_; }

    void reopen_closed();
    // Opens a saved chat: where it is open already, from the closed chats, or in a new tab of
    // the workspace that holds its folder. A chat whose stored input cannot be read opens nothing.
    // `target` (tab, pane): the chat pane that asked, which then shows the chat unless another
    // tab shows it already or it can be revived from the closed chats.
    void reopen_closed_chat(app_state::ChatState chat,
                            std::optional<std::pair<uint32_t, uint32_t>> target = std::nullopt);

private:
    WindowServices* window_{nullptr};
    ModalLayer* modal_{nullptr};
    TabOpener* opener_{nullptr};
    Notices* notices_{nullptr};
    session_restore::ChatInputs chat_inputs_;
};

}  // namespace zephrin::app
