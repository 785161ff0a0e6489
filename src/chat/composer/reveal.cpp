/*
 * Chooses a target of 0 or 1 from the composer's state and eases a value towards it. Time comes in
 * as an argument, so a running fold moves on only when the caller asks again with a later time.
 * Until the first change of target there is no start time, and the value is simply the target.
 */
#include "chat/composer/reveal.h"

#include <algorithm>
#include <chrono>

#include "gui/element/animation.h"

namespace zephrin::chat::composer {

namespace {
constexpr float kRevealSeconds = 0.16f;
}

float reveal_target(const RevealInputs& in) {
    const bool shown = in.conversation_empty || !in.text_empty || in.reconnect_visible ||
                       in.attachments || in.folder_chooser_open || in.chooser_open || in.pressed ||
                       !in.chat_short;
    return shown ? 1.f : 0.f;
}

float Reveal::update(float target, gui::TimePoint now) {
    if (!started_) {
        started_ = true;
        from_ = to_ = target;
        return target;
    }
    if (target != to_) {
        // Read before `to_` and `start_` change, because value() computes from both. Turning back
        // 80 ms into an unfold starts the fold at about 0.97, not at 1.
        from_ = value(now);
        to_ = target;
        start_ = now;
    }
    return value(now);
}

float Reveal::value(gui::TimePoint now) const {
    if (!start_)
        return to_;
    const float elapsed = std::max(0.f, std::chrono::duration<float>(now - *start_).count());
    const float t = std::min(elapsed / kRevealSeconds, 1.f);
    return from_ + (to_ - from_) * gui::ease_out_quint(t);
}

bool Reveal::animating(gui::TimePoint now) const {
    return value(now) != to_;
}

float controls_reserve(bool reconnect_visible, bool busy, bool status_dot) {
    if (!reconnect_visible && !busy && !status_dot)
        return 36;
    return (reconnect_visible ? 104.f : 20.f) + 10 + 36;
}

}  // namespace zephrin::chat::composer
