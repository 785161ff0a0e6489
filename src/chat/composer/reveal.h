#pragma once

// The composer's toolbar (chips and folder) folds away in a short pane while the composer is idle
// and empty, leaving the model's name inline in the input row; it comes back when anything needs
// it. The fold and the return take 0.16 s with a quintic ease-out.

#include <optional>

#include "gui/executor/dispatcher.h"

namespace zephrin::chat::composer {

// What decides whether the toolbar shows.
struct RevealInputs {
    bool conversation_empty = true;
    bool text_empty = true;
    bool reconnect_visible = false;
    bool attachments = false;
    bool folder_chooser_open = false;
    bool chooser_open = false;
    bool pressed = false;
    bool chat_short = false;
};

// 1: the toolbar shows; 0: it folds away.
float reveal_target(const RevealInputs& in);

class Reveal {
public:
    // Follows `target`: the first call takes it as is, a change starts a new animation from the
    // current value. Returns the value now.
    float update(float target, gui::TimePoint now);
    float value(gui::TimePoint now) const;
    // The value has not yet reached the target: the composer asks for another frame.
    bool animating(gui::TimePoint now) const;

private:
    float from_ = 1;
    float to_ = 1;
    std::optional<gui::TimePoint> start_;
    bool started_ = false;
};

// The width the right-hand controls take beside the input: the status box (104 px with
// Reconnect, else 20) and its gap, and the send button.
float controls_reserve(bool reconnect_visible, bool busy, bool status_dot);

}  // namespace zephrin::chat::composer
