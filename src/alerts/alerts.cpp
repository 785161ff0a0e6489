/*
 * Keeps the list of cards and the log, both newest first, and moves cards through their life. An
 * agent alert enters through record_agent_alert, which logs it and hands it to push; push starts
 * the expiry, which ends in dismiss unless the card is hovered. A dismissed card stays in `alerts`
 * with `dismissed_at` set so that it can fade out, until remove_departed erases it. Code that
 * walks the cards must therefore tell live ones from departing ones. Whoever dismisses a card
 * while others stay live must call relayout afterwards to close the gap.
 */
#include "alerts/alerts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "alerts/texts.h"
#include "settings/settings_global.h"

namespace zephrin::alerts {
namespace {

float seconds_between(gui::TimePoint from, gui::TimePoint to) {
    if (to <= from)
        return 0;
    return std::chrono::duration<float>(to - from).count();
}

// Without settings there is no sound, whereas alerts_enabled takes missing settings as on.
bool sound_wanted(const gui::App& app) {
    return app.has_global<settings::Settings>() &&
           settings::current_config(app).play_sound_when_agent_finishes;
}

void play_alert_sound(gui::App& app) {
    const auto* sound = app.try_global<AlertSound>();
    // A missing AlertSound, an empty function and a failed play all end in the same message on
    // stderr; the alert itself goes on.
    bool played = sound && sound->play && sound->play();
    if (!played)
        std::fputs(texts::kCannotPlaySound, stderr);
}

}  // namespace

bool alerts_enabled(const gui::App& app) {
    return !app.has_global<settings::Settings>() || settings::current_config(app).alerts_enabled;
}

float ease_out_quint(float t) {
    float u = 1 - t;
    return 1 - u * u * u * u * u;
}

std::string harness_icon(std::optional<agent::Harness> harness, const PaneRef& pane) {
    if (pane.pane_id == 0 || !harness)
        return "icons/notification-fill.svg";
    switch (*harness) {
        case agent::Harness::Codex:
            return "icons/openai.svg";
        case agent::Harness::Claude:
            return "icons/claude-logo.webp";
        case agent::Harness::Pi:
            return "icons/pi-logo.webp";
        case agent::Harness::Orvik:
            return "icons/orvik.svg";
    }
    return "icons/notification-fill.svg";
}

// Halfway through its slide, at 210 ms, a new card has t = 0.5 and an eased value of 1 - 0.5^5 =
// 0.96875, so it stands at -54 + 64 * 0.96875 = 8 px.
float Alerts::card_offset(const Alert& alert, gui::TimePoint now) {
    float t = std::min(
        seconds_between(alert.moved_at, now) / std::chrono::duration<float>(kCardMotion).count(),
        1.f);
    return alert.from_y + (alert.target_y - alert.from_y) * ease_out_quint(t);
}

void Alerts::relayout(gui::TimePoint now) {
    size_t slot = 0;
    for (auto& a : alerts) {
        if (a.dismissed_at)
            continue;
        // Only live cards take a slot, so the first two targets are 10 and 72.
        float target = kFirstSlotY + kSlotSpacing * static_cast<float>(slot++);
        // A card already bound for its slot keeps its motion; setting `moved_at` again would
        // restart its easing. This also preserves the entry slide of a card just pushed.
        if (a.target_y == target)
            continue;
        // Must come before the two assignments below, since card_offset reads the old target and
        // start time. A card caught at 8 px continues from 8 towards 72 without a jump.
        a.from_y = card_offset(a, now);
        a.target_y = target;
        a.moved_at = now;
    }
}

size_t Alerts::live_count() const {
    return static_cast<size_t>(std::count_if(alerts.begin(), alerts.end(),
                                             [](const Alert& a) { return !a.dismissed_at; }));
}

size_t Alerts::unseen_count() const {
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [](const LoggedAlert& l) { return !l.seen; }));
}

// Meant for live cards, as the callers check: a second call would move `dismissed_at` and start
// the fade over.
void Alerts::dismiss_at(Alert& alert, gui::TimePoint now) {
    alert.dismissed_at = now;
    alert.expiry.reset();
}

void Alerts::push(uint64_t id, PaneRef pane, AlertContent content, gui::Context<Alerts>& cx) {
    gui::TimePoint now = cx.app().now();
    Alert alert;
    alert.expiry = schedule(id, kCardLifetime, cx);
    alert.title = std::move(content.title);
    alert.detail = std::move(content.detail);
    alert.icon = std::move(content.icon);
    alert.emphasis = content.emphasis;
    alert.created_at = now;
    alert.moved_at = now;
    alert.id = id;
    alert.pane = pane;
    alert.from_y = kCardEnterY;
    alert.target_y = kFirstSlotY;
    alerts.insert(alerts.begin(), std::move(alert));
    size_t live = 0;
    for (auto& a : alerts) {
        if (a.dismissed_at)
            continue;
        // The newest cards come first, so the count spares them. With B and A live, pushing C
        // counts C as 1 and B as 2, and dismisses A as 3.
        if (++live > kLiveCards)
            dismiss_at(a, now);
    }
    relayout(now);
    if (sound_wanted(cx.app()))
        play_alert_sound(cx.app());
    cx.notify();
}

bool Alerts::record_agent_alert(AlertContent content, std::optional<WorkspaceChip> workspace,
                                std::optional<agent::Harness> harness, PaneRef pane,
                                gui::Context<Alerts>& cx) {
    // Comes before take_id and the log, so an alert raised while alerts are off leaves no trace.
    if (!alerts_enabled(cx.app()))
        return false;
    gui::TimePoint now = cx.app().now();
    // The log entry and the card share this id, which lets remove_logged dismiss the card along
    // with its row.
    uint64_t id = take_id();
    LoggedAlert entry;
    // Copied rather than moved, because push still needs the title and detail below.
    entry.title = content.title;
    entry.detail = content.detail;
    entry.workspace = std::move(workspace);
    entry.harness = harness;
    entry.created_at = now;
    entry.id = id;
    entry.pane = pane;
    log.insert(log.begin(), std::move(entry));
    if (log.size() > kLogLength)
        log.resize(kLogLength);
    // Pane id 0 is left out, otherwise unrelated alerts without a pane would count as being about
    // the same one. push does the relayout for the cards dismissed here.
    if (pane.pane_id != 0) {
        for (auto& a : alerts) {
            if (!a.dismissed_at && a.pane == pane)
                dismiss_at(a, now);
        }
    }
    content.icon = harness_icon(harness, pane);
    content.emphasis = false;
    push(id, pane, std::move(content), cx);
    return true;
}

// Holds the id and a weak handle: by the time the timer ends, the card may have moved within the
// vector or the entity may be gone.
gui::Task<void> Alerts::schedule(uint64_t id, gui::Duration delay, gui::Context<Alerts>& cx) {
    return cx.spawn([id, delay](gui::WeakEntity<Alerts> weak, gui::App& app) -> gui::Task<void> {
        co_await gui::timer(delay);
        (void)weak.update(app,
                          [id](Alerts& a, gui::Context<Alerts>& acx) { a.on_expired(id, acx); });
    });
}

// A hovered card gets another 1.5 s each time. If the pointer leaves at 8 s, after the checks at 6
// and 7.5 s, the card goes at 9 s.
void Alerts::on_expired(uint64_t id, gui::Context<Alerts>& cx) {
    if (hovered == id) {
        for (auto& a : alerts) {
            if (a.id == id && !a.dismissed_at) {
                // Replacing the running task from inside it: it ends with this run.
                a.expiry.emplace(schedule(id, kHoverRecheck, cx));
                return;
            }
        }
        return;
    }
    dismiss(id, cx);
}

void Alerts::dismiss(uint64_t id, gui::Context<Alerts>& cx) {
    // Departing cards don't match, so a late expiry or a second click can't restart their fade.
    auto it = std::find_if(alerts.begin(), alerts.end(),
                           [id](const Alert& a) { return a.id == id && !a.dismissed_at; });
    if (it == alerts.end())
        return;
    gui::TimePoint now = cx.app().now();
    dismiss_at(*it, now);
    relayout(now);
    cx.notify();
}

// No relayout is needed, as no live card remains to be moved.
void Alerts::clear_all(gui::Context<Alerts>& cx) {
    log.clear();
    hovered_logged.reset();
    gui::TimePoint now = cx.app().now();
    for (auto& a : alerts) {
        if (!a.dismissed_at)
            dismiss_at(a, now);
    }
    cx.notify();
}

void Alerts::remove_logged(uint64_t id, gui::Context<Alerts>& cx) {
    std::erase_if(log, [id](const LoggedAlert& l) { return l.id == id; });
    dismiss(id, cx);
    // dismiss notifies only when it finds a live card; the log has changed either way.
    cx.notify();
}

void Alerts::open_logged(uint64_t id, PaneRef pane, gui::Context<Alerts>& cx) {
    for (auto& l : log) {
        if (l.id == id)
            l.read = true;
    }
    // The event goes out even when no entry has this id. An open alerts panel closes on it.
    if (pane.pane_id != 0)
        cx.emit(OpenAlertPane{pane});
    cx.notify();
}

void Alerts::hover_logged(uint64_t id, bool hovered_now, gui::Context<Alerts>& cx) {
    if (hovered_now) {
        hovered_logged = id;
    } else if (hovered_logged == id) {
        // Leaves the value alone when another row has already claimed the hover.
        hovered_logged.reset();
    }
    cx.notify();
}

void Alerts::prune(const std::vector<PaneRef>& live, gui::Context<Alerts>& cx) {
    // Panes are compared by id and group together. Alerts about no pane are never gone.
    auto gone = [&](const PaneRef& p) {
        return p.pane_id != 0 && std::find(live.begin(), live.end(), p) == live.end();
    };
    std::erase_if(log, [&](const LoggedAlert& l) { return gone(l.pane); });
    gui::TimePoint now = cx.app().now();
    bool dismissed = false;
    for (auto& a : alerts) {
        if (!a.dismissed_at && gone(a.pane)) {
            dismiss_at(a, now);
            dismissed = true;
        }
    }
    if (dismissed)
        relayout(now);
    cx.notify();
}

// Doesn't notify, since alert_cards calls it in the middle of a draw that will show the change
// itself.
bool Alerts::dismiss_cards(gui::TimePoint now) {
    bool any = false;
    for (auto& a : alerts) {
        if (!a.dismissed_at) {
            dismiss_at(a, now);
            any = true;
        }
    }
    return any;
}

bool Alerts::remove_departed(gui::TimePoint now) {
    return std::erase_if(alerts, [now](const Alert& a) {
               // A card dismissed at 1.0 s is kept at 1.19 s and erased at 1.2 s.
               return a.dismissed_at && now - *a.dismissed_at >= kCardDeparture;
           }) > 0;
}

}  // namespace zephrin::alerts
