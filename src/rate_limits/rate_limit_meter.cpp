/*
 * Keeps the account usage of Codex and Claude current and draws it as a compact meter, a hover
 * card and panel rows. Account reads and Codex limit resets run on background threads and return
 * to the meter through weak handles, so a result that arrives after the meter is gone is dropped.
 * They share one cancel token, fired by quitting or by the destructor, while flags in the entries
 * hold back a second read or reset during a running one. Reads need start_periodic_refresh to have
 * been called first. Drawing works from the entries, and one open/close transition drives both the
 * card and the reset lines.
 */
#include "rate_limits/rate_limit_meter.h"

#include <algorithm>
#include <cstdio>

#include "agent/child_process.h"
#include "agent/limits/account_limits.h"
#include "agent/limits/codex_app_server.h"
#include "agent/limits/limits_file.h"
#include "agent/records/chat_state.h"
#include "agent_glue/agent_global.h"
#include "components/collapse.h"
#include "components/confirm/confirm.h"
#include "components/popup/popup_host.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/builders.h"
#include "gui/element/anchored.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/executor/executor.h"
#include "gui/window/window.h"

namespace zephrin::rate_limits {

using agent::Harness;

namespace {

// refresh() ignores a harness outside these two, while report() makes no such check and fills the
// entry of whichever harness it is given.
bool metered(Harness h) {
    return h == Harness::Codex || h == Harness::Claude;
}

// The track has no colour of its own. Callers add a background, or leave it bare so that a row
// with neither a limit nor an error keeps the bar's space without showing one.
gui::Div bar_track() {
    return gui::div().w_full().h(gui::rems(0.3125f)).rounded(gui::abs_px(9999));
}

// Anything but Claude gets the second icon, which holds because the drawing loops pass only Codex
// and Claude.
const char* harness_logo(Harness h) {
    return h == Harness::Claude ? "icons/claude-logo.webp" : "icons/openai.svg";
}

}  // namespace

// The read, save and request callbacks run on background threads, so what they need from the
// application is looked up here once and captured, instead of the application itself.
UsageMeterDeps default_usage_meter_deps(gui::App& app) {
    UsageMeterDeps deps;
    agent::LimitsWriter* writer = agent_glue::limits_writer(app);
    auto stores = agent_glue::agent_stores(app);
    deps.read = [stores](Harness h, const agent::ChildCancel& cancel) {
        return agent::read_account_limits(*stores, h, cancel);
    };
    deps.save = [writer](Harness h, const Usage& usage) -> Result<void> {
        // One writer for the whole application, so saves of two harnesses never overlap.
        static agent::LimitsWriter fallback;
        return (writer ? *writer : fallback).save_limits(h, usage);
    };
    deps.codex_request = [stores](std::string_view method, const agent::Json& params,
                                  const agent::ChildCancel& cancel) {
        return agent::codex_app_server_request(*stores, method, params, cancel);
    };
    deps.new_key = [] { return agent::new_uuid_v4(); };
    return deps;
}

// The cancel token is shared because the quit handler and the running background calls hold their
// own copies, which may outlive the meter.
UsageMeter::UsageMeter(UsageMeterDeps deps, gui::Context<UsageMeter>& cx)
    : deps_(std::move(deps)),
      cancel_(std::make_shared<agent::ChildCancel>()),
      popups_(cx.app().new_entity<popup::PopupHost>(
          [](gui::Context<popup::PopupHost>&) { return popup::PopupHost(); })) {
    // An account read can wait half a minute on Codex's app server, or longer on a first adapter
    // install; nobody wants its answer once the application quits, so its children go at once
    // and the background threads are free for the teardown.
    quit_ = cx.app().on_quit([cancel = cancel_](gui::App&) {
        cancel->cancel();  // at once, not on a later turn of the loop
        return gui::Task<void>();
    });
}

// Covers a meter that goes away without a quit: calls still running are told to stop, as nobody is
// left to take their answer. A meter whose token has been moved out holds null and cancels
// nothing.
UsageMeter::~UsageMeter() {
    if (cancel_)
        cancel_->cancel();
}

// Looks up without inserting, so the const drawing code can use it. Null means the harness has no
// entry yet, and the drawing code hands that null to usage_limit_rows as it is.
const UsageEntry* UsageMeter::find(Harness harness) const {
    auto it = entries_.find(harness);
    return it == entries_.end() ? nullptr : &it->second;
}

void UsageMeter::start_periodic_refresh(gui::Context<UsageMeter>& cx) {
    // The saved snapshot is read after the first frame, so a quick quit can come before it.
    if (refresh_task_ || cx.app().is_quitting())
        return;
    // The stored task also serves as the sign that refreshing has started: a second call returns
    // above, and refresh() does nothing without it. The task body first runs on a later turn of
    // the loop, so the member is already set when the first pass calls refresh().
    refresh_task_.emplace(
        cx.spawn([](gui::WeakEntity<UsageMeter> weak, gui::App& app) -> gui::Task<void> {
            while (true) {
                // The update fails once the meter is gone, and that is what ends the loop.
                bool alive = weak.update(app,
                                         [](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                                             m.refresh(Harness::Codex, mcx);
                                             m.refresh(Harness::Claude, mcx);
                                         })
                                 .ok();
                if (!alive)
                    co_return;
                // The wait counts from the start of the reads, not from their end. A read that is
                // still running at the next pass is left alone, because its refreshing flag makes
                // refresh() return.
                co_await gui::timer(kUsageRefreshInterval);
            }
        }));
}

// Starts one account read and returns at once. A task on the main thread waits for the background
// read and then writes the outcome into the entry.
void UsageMeter::refresh(Harness harness, gui::Context<UsageMeter>& cx) {
    // Nothing starts while the application closes.
    if (!metered(harness) || !refresh_task_ || cx.app().is_quitting())
        return;
    UsageEntry& e = entry(harness);
    if (e.refreshing)
        return;
    // Set before the task is spawned, so a second call in the same turn is already refused. Both
    // ways out of the task must clear it again, or this harness would never be read again.
    e.refreshing = true;
    // Copied out so that the background thread works with its own callback and never touches the
    // meter.
    auto read = deps_.read;
    // Keeps the task alive in the meter. An older handle for the same harness may be replaced
    // here, since the flag check above means that read has already cleared its flag.
    reads_.insert_or_assign(
        harness, cx.spawn([harness, read, cancel = cancel_](gui::WeakEntity<UsageMeter> weak,
                                                            gui::App& app) -> gui::Task<void> {
            // The task first runs on the next turn of the loop, which may already be the quit's.
            if (app.is_quitting()) {
                (void)weak.update(app, [&](UsageMeter& m, gui::Context<UsageMeter>&) {
                    m.entry(harness).refreshing = false;
                });
                co_return;
            }
            auto reading =
                app.background_spawn([read, harness, cancel] { return read(harness, *cancel); });
            Result<Usage> result = co_await std::move(reading);
            (void)weak.update(app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                // The entry is looked up again after the wait, as the reference taken before the
                // task was spawned is not carried across it.
                UsageEntry& e = m.entry(harness);
                // Cleared before the cancelled check, so a read that was cut short does not leave
                // the entry marked as busy.
                e.refreshing = false;
                // Cut short by the quit: not a failure of the account.
                if (cancel->cancelled())
                    return;
                if (result.ok()) {
                    // A successful read replaces the whole usage, unlike report(), which merges
                    // into it.
                    e.usage = std::move(*result);
                    e.error.reset();
                    m.save_snapshot(harness, mcx);
                } else {
                    const std::string text = result.error().to_string();
                    std::fprintf(stderr, "Reading account usage: %s\n", text.c_str());
                    // The older usage stays in place beside the error, so the bars keep their last
                    // values and the card can say that they are the last reported ones.
                    e.error = text;
                }
                mcx.notify();
            });
        }));
    // Redraws at once with the refreshing flag set; the task notifies again when the answer is in.
    cx.notify();
}

// Does nothing without usage to save, without a save callback or during a quit.
void UsageMeter::save_snapshot(Harness harness, gui::Context<UsageMeter>& cx) {
    const UsageEntry& e = entry(harness);
    if (!e.usage || !deps_.save || cx.app().is_quitting())
        return;
    // The usage is copied into the job, so later changes to the entry cannot reach a save under
    // way. The job is detached and its failure only logged: the entry keeps its values and shows
    // no error for it.
    cx.background_spawn([save = deps_.save, harness, usage = *e.usage] {
          if (auto r = save(harness, usage); !r.ok()) {
              std::fprintf(stderr, "Saving account usage: %s\n", r.error().to_string().c_str());
          }
      }).detach();
}

// Takes limits that came from a running agent instead of an account read. It neither checks nor
// changes the refreshing flag, so a read already under way continues and, if it succeeds, replaces
// the merged values.
void UsageMeter::report(Harness harness, const std::optional<std::string>& plan,
                        const std::vector<UsageLimit>& limits, gui::Context<UsageMeter>& cx) {
    UsageEntry& e = entry(harness);
    // The merge needs a usage to write into, so the first report for a harness starts from an
    // empty one.
    if (!e.usage)
        e.usage = Usage{};
    merge_reported_usage(*e.usage, plan, limits);
    // Fresh numbers make the error of an earlier failed read out of date.
    e.error.reset();
    save_snapshot(harness, cx);
    cx.notify();
}

// Spends a Codex limit reset, one at a time; a call during a running reset is dropped. The credit
// is the id of the one to use, or none when the account lists no single credits.
void UsageMeter::start_reset(std::optional<std::string> credit, gui::Context<UsageMeter>& cx) {
    UsageEntry& codex = entry(Harness::Codex);
    if (codex.resetting || cx.app().is_quitting())
        return;
    codex.resetting = true;
    // Drops the message of the previous reset, so it is not shown as if it belonged to this one.
    codex.reset_message.reset();
    auto request = deps_.codex_request;
    // One new key is made for each accepted reset, before the task starts, and travels with its
    // request.
    const std::string key = deps_.new_key ? deps_.new_key() : agent::new_uuid_v4();
    reset_task_.emplace(
        cx.spawn([request, key, credit, cancel = cancel_](gui::WeakEntity<UsageMeter> weak,
                                                          gui::App& app) -> gui::Task<void> {
            // As with a read, the quit may have begun between the spawn and this first turn; the
            // request is then not sent.
            if (app.is_quitting()) {
                (void)weak.update(app, [&](UsageMeter& m, gui::Context<UsageMeter>&) {
                    m.entry(Harness::Codex).resetting = false;
                });
                co_return;
            }
            auto consuming =
                app.background_spawn([request, key, credit, cancel]() -> Result<ResetOutcome> {
                    // The request and the reading of its answer both happen on the background
                    // thread, and a failure of either ends up in the same result.
                    auto result = request("account/rateLimitResetCredit/consume",
                                          reset_request_params(key, credit), *cancel);
                    if (!result.ok())
                        return result.error();
                    return read_reset_outcome(*result);
                });
            Result<ResetOutcome> outcome = co_await std::move(consuming);
            (void)weak.update(app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                UsageEntry& codex = m.entry(Harness::Codex);
                // The flag goes down on success and on failure alike, which lets the user try
                // again after a failed reset.
                codex.resetting = false;
                if (!outcome.ok()) {
                    std::fprintf(stderr, "Resetting Codex limits: %s\n",
                                 outcome.error().to_string().c_str());
                }
                // Set for both outcomes. A message also keeps the reset rows in the panel when the
                // account has no resets left, so the user still sees how the last one ended.
                codex.reset_message = reset_message(outcome);
                // The new limits and the number of resets left are read from the account instead
                // of being worked out here. If a read is already running, this call adds none.
                m.refresh(Harness::Codex, mcx);
                mcx.notify();
            });
        }));
    cx.notify();
}

// Only opens the question; start_reset runs from the dialog's confirm callback.
void UsageMeter::confirm_reset(std::string description, std::optional<std::string> credit,
                               gui::Window& window, gui::Context<UsageMeter>& cx) {
    // The meter holds the popup host and the host holds the dialog, so the callback keeps a weak
    // handle; a strong one would close a circle that keeps the meter alive.
    auto weak = cx.weak_entity();
    auto dialog = cx.app().new_entity<confirm::Confirm>([&](gui::Context<confirm::Confirm>& ccx) {
        return confirm::Confirm(ccx, "Reset limits now?", std::move(description), std::nullopt,
                                "Reset", [weak, credit](gui::Window&, gui::App& app) {
                                    (void)weak.update(
                                        app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                                            m.start_reset(credit, mcx);
                                        });
                                });
    });
    // The dialog appears through the view of this popup host, which render_panel_rows places below
    // its rows.
    popups_.update(cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        popup::PopupAnchor anchor;
        anchor.kind = popup::AnchorKind::Modal;
        h.open(dialog, anchor, window, hcx);
    });
    cx.notify();
}

// A repeated value returns early, so it cannot restart a transition that is running or done.
void UsageMeter::set_open(bool open, gui::Context<UsageMeter>& cx) {
    if (open == open_)
        return;
    const gui::TimePoint now = cx.app().now();
    // The new start is worked out from the old one as well as from the present time, so it must be
    // computed before the old one is overwritten. render_meter reads it together with open_, and
    // the two have to change together.
    open_changed_ = components::theme::transition_reversed_start(open_changed_, now);
    open_ = open;
    cx.notify();
}

// Takes the percentage used but draws what remains: the fill's width is the remaining share
// divided by 100, so a share of 60 covers 0.6 of the track. The colour is chosen from the used
// percentage, not from the share.
gui::AnyElement render_usage_bar(float percent) {
    const float q = remaining_share(percent);
    return bar_track()
        .bg(gui::rgba(role::selected_fill))
        .child(gui::div()
                   .h_full()
                   .w(gui::fraction(q / 100.0f))
                   .rounded(gui::abs_px(9999))
                   .bg(gui::rgb(usage_bar_colour(percent))));
}

// Two lines for one limit: title and countdown, then bar and remaining text. The caller passes the
// time in, so rows drawn together count down from the same moment.
gui::AnyElement render_limit_row(const UsageLimit& limit, std::int64_t now) {
    // The title may shrink to nothing and is truncated, while the countdown keeps its full width,
    // so a long title never pushes the countdown out of the row.
    auto first = gui::div()
                     .h(gui::rems(1.125f))
                     .line_height(gui::rems(1.125f))
                     .flex_row()
                     .items_baseline()
                     .gap(gui::rems(0.5f))
                     .child(gui::div()
                                .flex_1()
                                .min_w(gui::px(0))
                                .overflow_hidden()
                                .whitespace_nowrap()
                                .truncate()
                                .text_color(gui::rgb(role::bright_text))
                                .child(gui::text(usage_limit_row(limit).title)));
    // A limit without a known reset time gets no countdown, and its title has the whole line.
    if (limit.resets_at) {
        first = std::move(first).child(
            gui::div()
                .flex_none()
                .text_size(gui::abs_rems(0.75f))
                .text_color(gui::rgb(role::muted_text))
                .child(gui::text("Resets in " + format_reset_countdown(*limit.resets_at, now))));
    }
    auto second = gui::div()
                      .h(gui::rems(1))
                      .flex_row()
                      .items_center()
                      .gap(gui::rems(0.625f))
                      .child(gui::div().flex_1().child(render_usage_bar(limit.percent)))
                      .child(gui::div()
                                 .flex_none()
                                 .text_size(gui::abs_rems(0.75f))
                                 .text_color(gui::rgb(role::muted_text))
                                 .child(gui::text(remaining_text(limit.percent))));
    return gui::div()
        .flex_col()
        .gap(gui::rems(0.375f))
        .child(std::move(first))
        .child(std::move(second));
}

namespace {

// What one reset row shows and passes on, whether it stands for the account as a whole or for one
// listed credit.
struct ResetRow {
    std::string label;
    // Status text beside the label; none in the rows of single credits, where the block's heading
    // carries it.
    std::optional<std::string> second;
    std::string description;
    // Passed through the dialog to start_reset; none in the row that stands for the whole account.
    std::optional<std::string> credit;
    // Tells the buttons apart by id: 0 for the account's own row, 1 and up for listed credits.
    int number = 0;
};

gui::AnyElement render_limit_reset(const ResetRow& row, bool resetting, std::uint32_t resets,
                                   gui::WeakEntity<UsageMeter> meter, gui::Window& window,
                                   gui::App& app) {
    auto out = gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rems(0.5f))
                   .child(gui::div()
                              .flex_1()
                              .min_w(gui::px(0))
                              .overflow_hidden()
                              .whitespace_nowrap()
                              .truncate()
                              .text_color(gui::rgb(role::bright_text))
                              .child(gui::text(row.label)));
    if (row.second) {
        out = std::move(out).child(gui::div()
                                       .flex_none()
                                       .text_size(gui::abs_rems(0.75f))
                                       .text_color(gui::rgb(role::muted_text))
                                       .child(gui::text(*row.second)));
    }
    // The flag and the count belong to the account, not to a row, so a running reset disables the
    // button of every row at once, as does a count of zero.
    return std::move(out).child(
        ui::pill_indexed("limit-reset", row.number, "Reset")
            .disabled(resetting || resets == 0)
            .style([](gui::Div d) {
                return std::move(d)
                    .h(gui::rems(1.5f))
                    .text_size(gui::abs_rems(0.75f))
                    .p_x(gui::rems(0.625f));
            })
            .on_click([meter, description = row.description, credit = row.credit](
                          const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                (void)meter.update(a, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                    // The row no longer exists when the click comes, so the handler holds copies
                    // of its description and credit.
                    m.confirm_reset(description, credit, w, mcx);
                });
            })
            .render(window, app));
}

}  // namespace

// Draws one harness's rows for a panel. Only stored usage is drawn here: without it the column
// holds just the popup host, and a read error is not shown.
gui::AnyElement UsageMeter::render_panel_rows(Harness harness, gui::Window& window,
                                              gui::Context<UsageMeter>& cx) {
    // Taken once, so that limits and credits in this panel are measured against the same time.
    const std::int64_t now = unix_now();
    auto column = gui::div().flex_col().gap(gui::rems(0.75f)).text_size(gui::abs_rems(0.8125f));
    const UsageEntry* e = find(harness);
    if (e && e->usage) {
        for (const UsageLimit& limit : e->usage->limits)
            column = std::move(column).child(render_limit_row(limit, now));
    }
    // Codex's limit resets, once the account has some or a reset has said something.
    if (harness == Harness::Codex && e && e->usage && (e->usage->resets > 0 || e->reset_message)) {
        const Usage& usage = *e->usage;
        auto weak = cx.weak_entity();
        const std::string status = reset_row_status(*e);
        // Without listed credits a single row stands for all resets and names no credit. Otherwise
        // a heading carries the status and each credit gets its own row and button.
        if (usage.reset_credits.empty()) {
            ResetRow own{"Limit resets", status, reset_row_description(usage.resets), std::nullopt,
                         0};
            column = std::move(column).child(
                render_limit_reset(own, e->resetting, usage.resets, weak, window, cx.app()));
        } else {
            auto block = gui::div()
                             .flex_col()
                             .gap(gui::rems(0.5f))
                             .child(gui::div()
                                        .flex_row()
                                        .items_center()
                                        .gap(gui::rems(0.5f))
                                        .child(gui::div()
                                                   .flex_1()
                                                   .min_w(gui::px(0))
                                                   .text_color(gui::rgb(role::bright_text))
                                                   .child(gui::text("Limit resets")))
                                        .child(gui::div()
                                                   .flex_none()
                                                   .text_size(gui::abs_rems(0.75f))
                                                   .text_color(gui::rgb(role::muted_text))
                                                   .child(gui::text(status))));
            for (std::size_t i = 0; i < usage.reset_credits.size(); ++i) {
                const CreditRowText text = credit_row_text(usage.reset_credits[i], now);
                // The row number is the index plus one: the first credit, at index 0, gets button
                // number 1, which leaves 0 to the account's own row.
                ResetRow row{text.label, std::nullopt, text.description, usage.reset_credits[i].id,
                             static_cast<int>(i + 1)};
                block = std::move(block).child(
                    render_limit_reset(row, e->resetting, usage.resets, weak, window, cx.app()));
            }
            column = std::move(column).child(std::move(block));
        }
    }
    // The popup host is added even when there are no rows, because confirm_reset opens its dialog
    // in it.
    return std::move(column).child(gui::view(popups_));
}

// Builds the card shown above the meter while it is hovered. The progress, from 0 closed to 1
// open, sets both its opacity and its height above the meter.
gui::AnyElement UsageMeter::render_card(float progress) const {
    const std::int64_t now = unix_now();
    auto card = gui::div()
                    .id("usage-meter-hover")
                    .w(gui::rems(16))
                    .p(gui::rems(0.75f))
                    .flex_col()
                    .gap(gui::rems(0.75f))
                    .rounded(gui::abs_rems(0.5f))
                    .bg(gui::rgb(role::surface))
                    .border(1)
                    .border_color(gui::rgb(role::border))
                    .opacity(progress)
                    .text_size(gui::abs_rems(0.8125f));
    for (Harness h : {Harness::Codex, Harness::Claude}) {
        const UsageEntry* e = find(h);
        // Skips a harness with nothing to show. The uses of e below have no null check of their
        // own; they rely on usage_limit_rows giving no rows for a null entry.
        if (usage_limit_rows(e).empty())
            continue;
        auto section =
            gui::div()
                .flex_col()
                .gap(gui::rems(0.5f))
                .child(gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rems(0.375f))
                           .text_color(gui::rgb(role::bright_text))
                           .child(ui::icon(harness_logo(h), 13))
                           .child(gui::text(std::string(agent::harness_display_name(h)))));
        // Without usage the section still says why it is empty: "Unavailable" after a failed read,
        // "Loading" before there is any answer.
        if (e->usage) {
            for (const UsageLimit& limit : e->usage->limits)
                section = std::move(section).child(render_limit_row(limit, now));
        } else {
            section = std::move(section).child(
                gui::div()
                    .text_color(gui::rgb(role::muted_text))
                    .child(gui::text(e->error ? "Unavailable" : "Loading")));
        }
        if (e->error) {
            // With older usage on display the error gets a prefix saying so. An error "timed out"
            // then reads "Showing last reported usage. timed out", and without usage just "timed
            // out".
            const std::string why =
                e->usage ? "Showing last reported usage. " + *e->error : *e->error;
            section = std::move(section).child(gui::div()
                                                   .text_size(gui::abs_rems(0.75f))
                                                   .text_color(gui::rgb(role::muted_text))
                                                   .child(gui::text(why)));
        }
        card = std::move(card).child(std::move(section));
    }
    // It rises a little as it opens, standing clear of the meter's top edge.
    auto overlay = gui::anchored()
                       .anchor(gui::AnchorCorner::BottomLeft)
                       .offset({0, -8 + 6 * (1 - progress)})
                       .child(std::move(card));
    // The vertical offset above goes from -2 at progress 0 through -5 at 0.5 to -8 when fully
    // open. This wrapper is absolute and has no size, so the card takes no room in the meter's
    // column.
    return gui::div()
        .absolute()
        .top(gui::px(0))
        .left(gui::px(0))
        .size(gui::px(0))
        .child(gui::deferred(std::move(overlay)).priority(1000));
}

// Draws a line for each usage row of Codex, then of Claude, and returns none if there are no rows.
// While hovered, the reset lines unfold and the card is added.
std::optional<gui::AnyElement> UsageMeter::render_meter(gui::Window& window,
                                                        gui::Context<UsageMeter>& cx) {
    const gui::TimePoint now = cx.app().now();
    const float progress = components::theme::transition_progress(open_, open_changed_, now);
    // Each frame asks for the next one while the transition runs; otherwise the card could stop
    // half open until something else caused a redraw.
    const bool animating = components::theme::transition_running(open_changed_, now);
    if (animating)
        window.request_animation_frame();
    auto column = gui::div().id("usage-meter").flex_col();
    // Counts rows across both harnesses, so the element ids stay distinct: with two Codex rows at
    // 0 and 1, the first Claude row is 2. A final 0 means there was nothing to draw.
    int i = 0;
    for (Harness h : {Harness::Codex, Harness::Claude}) {
        for (const UsageRow& row : usage_limit_rows(find(h))) {
            // A known limit gets a filled bar, an error an empty but visible track, and a row with
            // neither a bare track that only holds the space.
            gui::AnyElement bar =
                row.limit
                    ? render_usage_bar(row.limit->percent)
                    : gui::AnyElement(row.error ? bar_track().bg(gui::rgba(role::selected_fill))
                                                : bar_track());
            // Label and value have fixed widths, so the bars of all rows start and end at the same
            // places whatever the texts are.
            auto line = gui::div()
                            .id(gui::ElementId("usage-limit", static_cast<int64_t>(i)))
                            .h(gui::rems(1.125f))
                            .flex_row()
                            .items_center()
                            .gap(gui::rems(0.25f))
                            .child(ui::icon(harness_logo(h), 13))
                            .child(gui::div()
                                       .w(gui::rems(3))
                                       .min_w(gui::px(0))
                                       .overflow_hidden()
                                       .whitespace_nowrap()
                                       .truncate()
                                       .text_color(gui::rgb(role::muted_text))
                                       .child(gui::text(row.label)))
                            .child(gui::div().flex_1().min_w(gui::rems(1.5f)).child(std::move(bar)))
                            .child(gui::div()
                                       .w(gui::rems(4))
                                       .flex_none()
                                       .flex_row()
                                       .justify_end()
                                       .whitespace_nowrap()
                                       .text_color(row.limit ? gui::rgb(role::bright_text)
                                                             : gui::rgb(role::muted_text))
                                       .child(gui::text(usage_row_value(row))));
            if (auto tip = usage_row_tooltip(row)) {
                line = std::move(line).tooltip(components::tooltip::text_tooltip(*tip));
            }
            column = std::move(column).child(std::move(line));
            // Tests the progress instead of open_, so the line stays while the meter closes and
            // goes only when the transition has reached 0.
            if (row.limit && row.limit->resets_at && progress > 0) {
                auto reset =
                    gui::div()
                        .pb(gui::rems(0.1875f))
                        .pl(gui::rems(1.1875f))
                        .text_size(gui::abs_rems(0.65625f))
                        .text_color(gui::rgb(role::muted_text))
                        .child(gui::text("Resets in " + format_reset_countdown(
                                                            *row.limit->resets_at, unix_now())));
                column = std::move(column).child(
                    components::Collapse(gui::ElementId("usage-reset", static_cast<int64_t>(i)),
                                         std::move(reset), progress, animating));
            }
            ++i;
        }
    }
    if (i == 0)
        return std::nullopt;
    // The column becomes the reference for the card's absolute position. At progress 0 the card is
    // not built at all.
    if (progress > 0)
        column = std::move(column).relative().child(render_card(progress));
    // The hover handler outlives this call, so it holds the meter weakly. Entering and leaving
    // both pass through it to set_open, which starts the transition in either direction.
    auto weak = cx.weak_entity();
    return gui::AnyElement(
        std::move(column).on_hover([weak](bool hovered, gui::Window&, gui::App& app) {
            (void)weak.update(app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                m.set_open(hovered, mcx);
            });
        }));
}

}  // namespace zephrin::rate_limits
