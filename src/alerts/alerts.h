#pragma once

// Alerts: the main window's short notices (an agent finished, needs input or stopped; an update
// check's result). Each shows for a few seconds as a floating card over the window and, for agent
// alerts, stays in a log of the newest 15 that the alerts panel shows. One Alerts entity exists
// per main window; its root view creates and holds it, the tab strip draws the cards
// (`alert_cards`, alert_cards.h) and the alerts panel the log.
//
//   // an agent alert (the root view, on PaneGroupEvent::AgentAlert)
//   alerts.update(app, [&](Alerts& a, auto& cx) {
//       a.record_agent_alert({title, detail, "icons/claude-logo.webp", false}, workspace, harness,
//       pane, cx);
//   });
//   // a card without a log entry (the update check)
//   alerts.update(app, [&](Alerts& a, auto& cx) { a.push(a.take_id(), {}, {"Zephrin is up to date",
//   ...}, cx); });
//
// Timing: a card lives 6 s; while the pointer rests on it (the card overlay sets `hovered`), it is
// looked at again every 1.5 s. At most two cards are live; a third dismisses the older ones.
// Cards slide between slots 10 + 62 × i px over 0.42 s and are removed 200 ms after dismissal.
// Times come from the app's clock, so tests drive them with the fake clock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/harness.h"
#include "components/theme/roles.h"
#include "gui/app/app.h"
#include "gui/executor/task.h"

namespace zephrin::alerts {

// A pane (id, never 0 for a real pane) in the pane group (the state object of one tab's panes)
// that holds it. Pane id 0: the alert is about no pane.
struct PaneRef {
    uint32_t pane_id{0};
    gui::EntityId group{};
    friend bool operator==(const PaneRef&, const PaneRef&) = default;
};

// What a card shows.
struct AlertContent {
    std::string title;
    std::optional<std::string> detail;
    std::string icon;
    bool emphasis{false};
};

// The workspace chip under a log row: name, icon and colour of the workspace holding the pane.
struct WorkspaceChip {
    std::string name;
    std::optional<std::string> icon;
    uint32_t color{role::accent};
};

struct Alert {
    std::string title;
    std::optional<std::string> detail;
    std::string icon;
    bool emphasis{false};
    gui::TimePoint created_at;
    gui::TimePoint moved_at;
    std::optional<gui::TimePoint> dismissed_at;
    // The pending expiry; replacing it cancels the old one.
    std::optional<gui::Task<void>> expiry;
    uint64_t id{0};
    PaneRef pane;
    float from_y{0};
    float target_y{0};
};

struct LoggedAlert {
    std::string title;
    std::optional<std::string> detail;
    std::optional<WorkspaceChip> workspace;
    std::optional<agent::Harness> harness;
    gui::TimePoint created_at;
    uint64_t id{0};
    PaneRef pane;
    bool seen{false};
    bool fresh{false};
    bool read{false};
};

// Emitted by Alerts when the user asks to see an alert's pane.
struct OpenAlertPane {
    PaneRef pane;
};

// Plays the alert sound; false when it could not be played. Installed by the application.
struct AlertSound {
    std::function<bool()> play;
};

inline constexpr gui::Duration kCardLifetime = std::chrono::seconds(6);
inline constexpr gui::Duration kHoverRecheck = std::chrono::milliseconds(1500);
inline constexpr gui::Duration kCardMotion = std::chrono::milliseconds(420);
inline constexpr gui::Duration kCardFadeIn = std::chrono::milliseconds(220);
inline constexpr gui::Duration kCardDeparture = std::chrono::milliseconds(200);
inline constexpr size_t kLiveCards = 2;
inline constexpr size_t kLogLength = 15;
inline constexpr float kCardEnterY = -54;
inline constexpr float kFirstSlotY = 10;
inline constexpr float kSlotSpacing = 62;

// 1 − (1 − t)^5.
float ease_out_quint(float t);

// The harness logo of an alert about a pane, or the notification icon for an alert without a pane
// or without a harness.
std::string harness_icon(std::optional<agent::Harness> harness, const PaneRef& pane);

// The setting that turns alerts on (on without settings).
bool alerts_enabled(const gui::App& app);

class Alerts {
public:
    explicit Alerts(uint64_t first_id = 1) : next_id(first_id) {}

    std::optional<uint64_t> hovered;
    std::optional<uint64_t> hovered_logged;
    std::vector<Alert> alerts;
    std::vector<LoggedAlert> log;
    std::optional<gui::TimePoint> viewed_at;
    std::optional<gui::Task<void>> refresh;
    uint64_t next_id{1};

    // Takes the next alert id.
    uint64_t take_id() { return next_id++; }

    // Adds a card at the front: it slides in from above, expires after 6 s, and dismisses the
    // live cards after the newest two. Plays the alert sound when the setting asks for it.
    void push(uint64_t id, PaneRef pane, AlertContent content, gui::Context<Alerts>& cx);
    // Records an agent alert while alerts are enabled: a log entry (the log keeps the newest 15),
    // the dismissal of the live cards about the same pane, then a card. Returns whether it
    // recorded one.
    bool record_agent_alert(AlertContent content, std::optional<WorkspaceChip> workspace,
                            std::optional<agent::Harness> harness, PaneRef pane,
                            gui::Context<Alerts>& cx);
    // Starts the expiry of card `id` after `delay`.
    gui::Task<void> schedule(uint64_t id, gui::Duration delay, gui::Context<Alerts>& cx);
    // Dismisses the live card `id` and moves the others into its place; nothing when none is live.
    void dismiss(uint64_t id, gui::Context<Alerts>& cx);
    // Empties the log and dismisses every live card at one instant.
    void clear_all(gui::Context<Alerts>& cx);
    void remove_logged(uint64_t id, gui::Context<Alerts>& cx);
    // Marks the entry read; asks for its pane (OpenAlertPane) when it has one.
    void open_logged(uint64_t id, PaneRef pane, gui::Context<Alerts>& cx);
    void hover_logged(uint64_t id, bool hovered_now, gui::Context<Alerts>& cx);
    // After panes went away: forgets log entries and dismisses cards about panes not in `live`.
    void prune(const std::vector<PaneRef>& live, gui::Context<Alerts>& cx);
    // Drops cards dismissed at least 200 ms before `now`; returns whether any went.
    bool remove_departed(gui::TimePoint now);
    // Dismisses every live card at `now` (the log stays); returns whether any was live.
    bool dismiss_cards(gui::TimePoint now);

    // Re-targets the live cards to their slots, each from where its motion has brought it.
    void relayout(gui::TimePoint now);
    // Where a card is drawn at `now` (before the departure lift).
    static float card_offset(const Alert& alert, gui::TimePoint now);
    size_t live_count() const;
    size_t unseen_count() const;

private:
    void dismiss_at(Alert& alert, gui::TimePoint now);
    void on_expired(uint64_t id, gui::Context<Alerts>& cx);
};

}  // namespace zephrin::alerts
