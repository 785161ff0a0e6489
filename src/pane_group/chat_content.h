#pragma once

// What a chat pane answers beyond every pane's calls. The pane code reaches it through
// `PaneContent::as_chat`; a content that is no chat gives none, and the pane then answers as a
// chat at rest without a session.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app_state/pane_item_state.h"

namespace gui {
class Window;
}

namespace zephrin::pane_group {

class ChatContent {
public:
    // The harness and id of the chat's agent session, once it has one.
    virtual std::optional<std::pair<app_state::Harness, std::string>> session() const = 0;
    // A turn is running.
    virtual bool working() const = 0;
    // The chat waits for the user (an agent asking a question or for permission): counted on
    // the workspace's rail tile.
    virtual bool needs_attention() const { return false; }
    virtual std::string composer_text() const { return {}; }
    // Empties the composer of a chat whose tab goes dormant; the chat record to store as its
    // draft when the composer held text.
    virtual std::optional<app_state::ChatState> park_composer() { return std::nullopt; }
    // A chat opened by the in-app tour goes on with the tour from `step`.
    virtual void continue_tour(uint8_t step) { (void)step; }
    // The pane menu's "Copy Conversation".
    virtual void copy_conversation() {}
    // Shows the simulator picker in place of the composer (the new-tab menu's "Simulator").
    virtual void open_simulator_picker(gui::Window& window) { (void)window; }
    // Loads a saved chat into this pane in place of the one it shows (the chat's own resume);
    // `window` is the window the pane is shown in.
    virtual void open_saved_chat(app_state::ChatState state, gui::Window& window) {
        (void)state;
        (void)window;
    }
    // The chat's text for its pane's header, shown in place of a title; none leaves the header
    // out.
    virtual std::optional<std::string> header_text() const { return std::nullopt; }
    // Whether the chat draws its own mark of a finished turn that nobody looked at yet, and in
    // which colour (0xRRGGBB). The pane's frame tells it on every frame; a view redraws only
    // when either changed.
    virtual void set_finished_mark(bool shown, uint32_t color) {
        (void)shown;
        (void)color;
    }
    // A chat with nothing in it yet: a tab dropped onto it takes the whole pane. By default a
    // chat that has not started a session.
    virtual bool fresh() const { return !session().has_value(); }

protected:
    // Not deleted through this interface: the content owns its lifetime.
    virtual ~ChatContent() = default;
};

}  // namespace zephrin::pane_group
