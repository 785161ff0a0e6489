#pragma once

// The floating alert cards of a main window, drawn by the tab strip over everything else: each
// live card of `Alerts` at its sliding offset from the top, fading in over 220 ms; a dismissed
// card rises 8 px while it fades out for 200 ms and is then dropped from the list. Hovering a card
// keeps it (the expiry looks again every 1.5 s); its close control ("dismiss-alert") dismisses it;
// a click elsewhere on it asks for its pane (OpenAlertPane from the Alerts entity) and dismisses
// it.
//
//   root = std::move(root).child(alerts::alert_cards(alerts_entity, window, app));
//
// The cards sit in an absolutely placed column at the right edge of the nearest positioned
// ancestor (the window's root); the element asks for animation frames only while a card moves.

#include "alerts/alerts.h"
#include "gui/element/element.h"

namespace gui {
class Window;
}

namespace zephrin::alerts {

inline constexpr float kCardWidthRem = 20;
inline constexpr float kCardRightInset = 10;

gui::AnyElement alert_cards(const gui::Entity<Alerts>& alerts, gui::Window& window, gui::App& app);

// Opacity and vertical offset of a card at `now`.
struct CardPose {
    float y{0};
    float opacity{1};
    bool moving{false};
};
CardPose card_pose(const Alert& alert, gui::TimePoint now);

// An alert's detail under its title, on the cards and in the log: one grey line cut with "…".
// Titles and details name chats, files and agents' words: their control characters show as
// escapes, so what a card says reads as it is, on its one line.
gui::AnyElement alert_detail_line(std::string detail);

}  // namespace zephrin::alerts
