#pragma once

// The chat's model chooser and reasoning-level chooser: popovers over the composer's chips in the
// chat's own popup host. They open from the chips, "ctrl-shift-m" and the model slash command;
// what the user picks switches the harness or the model, the reasoning level, the speed tier or the
// harness's permission mode, stars a model, or restarts the agent. Main thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "chat/models/choice_list.h"
#include "chat/models/chooser_state.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "onboarding/tour_callout.h"

namespace zephrin::popup {
class PopupHost;
}
namespace zephrin::chat {
class ChatView;
}
namespace zephrin::chat::composer {
struct ComposerProps;
}

namespace zephrin::chat::choosers {

enum class Popover { None, ModelChooser, ReasoningChooser };

// What a chat view keeps for its choosers: their popup host, the open chooser and the chat's step
// of the in-app tour, which opening the model chooser moves on.
struct Choosers {
    gui::Entity<popup::PopupHost> host;
    // The open model chooser, refreshed by `update_choices`.
    std::optional<picker::ChatPicker> model_chooser;
    // The open reasoning-level chooser: a fixed list until it closes.
    std::optional<picker::ChatPicker> levels_chooser;
    Popover open = Popover::None;
    bool favourites_view = false;
    std::vector<gui::Subscription> subscriptions;
    // The chat's part of the in-app tour: a chat opened from the tour's "Open a tab" starts at
    // the model step; opening the model chooser moves it to the send step.
    uint8_t tour_step = onboarding::kTourOver;
};

// Makes the chat view's choosers: their popup host and the composer's chip clicks.
std::shared_ptr<Choosers> attach(ChatView& view, gui::Context<ChatView>& cx);

// What the chat shows the choosers, taken from the chat view.
ChatSnapshot snapshot_of(const ChatView& view);

void open_model_selector(ChatView& view, bool levels, gui::Window& window,
                         gui::Context<ChatView>& cx);
void dismiss_choice_picker(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
void select_harness(ChatView& view, agent::Harness harness, gui::Window& window,
                    gui::Context<ChatView>& cx);
void select_model(ChatView& view, bool is_level, const std::string& value,
                  gui::Context<ChatView>& cx);
void choose_setting(ChatView& view, picker::SettingKind kind, const std::string& value,
                    gui::Window& window, gui::Context<ChatView>& cx);
void step_reasoning(ChatView& view, bool raise, gui::Context<ChatView>& cx);
// Recomputes and pushes what the open model chooser shows; nothing while none is open. After each
// agent event the open chooser follows the chat through this.
void update_choices(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
// One event of an open chooser.
void handle_picker_event(ChatView& view, bool levels, picker::PickerEvent event,
                         gui::Window& window, gui::Context<ChatView>& cx);

// The composer's chips: the model chip's text, the reasoning chip, the open chooser.
void fill_chip_props(const ChatView& view, composer::ComposerProps& props);
// The chat's popup layer (choosers and the speed confirmation).
gui::AnyElement render_popups(const ChatView& view);
// The chat pane root with the chooser actions (open, raise and lower the reasoning level).
gui::Div with_chooser_actions(gui::Div root, const gui::Entity<ChatView>& view);
// Registers the chooser actions and binds "ctrl-shift-m", "alt-up" and "alt-down" in "Chat".
void register_chooser_actions(gui::App& app);

}  // namespace zephrin::chat::choosers

namespace chat {

struct OpenModelSelector final : gui::ActionOf<OpenModelSelector> {
    static constexpr std::string_view kName = "chat::OpenModelSelector";
};
struct RaiseReasoning final : gui::ActionOf<RaiseReasoning> {
    static constexpr std::string_view kName = "chat::RaiseReasoning";
};
struct LowerReasoning final : gui::ActionOf<LowerReasoning> {
    static constexpr std::string_view kName = "chat::LowerReasoning";
};

}  // namespace chat
