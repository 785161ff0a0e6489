/*
 * Builds the usage dashboard as an element tree from the Home global and turns days and counts
 * into text. render_usage_dashboard reads the snapshot, sums the tokens and chooses between
 * skeletons, charts and the empty text. The chart groups days with usage_weeks and hands each week
 * to week_column, whose tooltip is built by week_tooltip inside usage_tooltip_card. No state is
 * kept here between calls; Home is changed from the Refresh click alone, through update_global.
 */
#include "home/usage_dashboard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "components/button/button.h"
#include "components/icon.h"
#include "components/skeleton.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "home/model_map.h"
#include "home/texts.h"
#include "usage_history/usage_state.h"

namespace zephrin::home {

namespace {

using agent::usage_history::DayUsage;
using gui::px;
using gui::rems;

// In rems. The columns fill this height, and the bar segments are fractions of it.
constexpr float kChartHeight = 11.875f;

// Decides where usage begins. first_usage_day and usage_weeks both rely on it, so that the axis
// label and the first bar name the same day.
bool all_zero(const DayUsage& d) {
    return d.input == 0 && d.cached == 0 && d.cache_write == 0 && d.output == 0;
}

// Clamps before the cast, because a negative number would wrap: -1 would become 2^64 - 1 and swamp
// every sum it enters.
uint64_t count(int64_t v) {
    return v > 0 ? static_cast<uint64_t>(v) : 0;
}

gui::AnyElement muted(std::string text, float size) {
    return gui::div()
        .text_color(gui::rgb(role::muted_text))
        .text_size(gui::abs_rems(size))
        .child(gui::text(std::move(text)));
}

// Width and height are in pixels, unlike the rem sizes used for most of the layout.
gui::AnyElement skeleton_block(gui::App& app, float width, float height) {
    return components::skeleton()
        .style([=](gui::Div d) {
            return std::move(d).w(px(width)).h(px(height)).rounded(gui::abs_rems(0.25f));
        })
        .render(app);
}

// While loading, the value is ignored and a block stands in its place. Its 32 px equal the value's
// font size of 2 rem at 16 px per rem, which keeps the row from jumping much when the number
// arrives.
gui::AnyElement stat(gui::App& app, const char* label, std::string value, bool loading,
                     float skeleton_width) {
    gui::AnyElement shown =
        loading ? skeleton_block(app, skeleton_width, 32)
                : gui::div().text_size(gui::abs_rems(2.f)).child(gui::text(std::move(value)));
    return gui::div().flex_col().gap(rems(0.5f)).child(muted(label, 0.75f)).child(std::move(shown));
}

// flex_none keeps the swatch at its full size when the row around it gets tight.
gui::AnyElement legend_swatch(uint32_t color) {
    return gui::div()
        .size(rems(0.625f))
        .flex_none()
        .rounded(gui::abs_rems(0.25f))
        .bg(gui::rgb(color));
}

// The labels and color roles are repeated in week_column and week_tooltip; a change to one of them
// has to be made in all three, or the legend no longer explains the bars.
gui::AnyElement legend() {
    auto row = gui::div().flex_row().gap(rems(1.5f));
    const std::array<std::pair<const char*, uint32_t>, 3> items{
        {{"Input", role::tokens_input},
         {"Cached input", role::tokens_cached},
         {"Output", role::tokens_output}}};
    // child() is called on the moved row and its result stored back, so the row is whole again
    // before the next round. The other loops here that add children follow the same pattern.
    for (const auto& [label, color] : items)
        row = std::move(row).child(
            gui::div()
                .flex_row()
                .items_center()
                .gap(rems(0.5f))
                .child(legend_swatch(color))
                .child(gui::div().text_size(gui::abs_rems(0.8125f)).child(gui::text(label))));
    return row;
}

gui::AnyElement section(const char* title, gui::AnyElement content) {
    return gui::div()
        .w_full()
        .flex_col()
        .gap(rems(1.f))
        .child(gui::div().text_size(gui::abs_rems(0.9375f)).child(gui::text(title)))
        .child(std::move(content));
}

// Declared ahead because the tooltip callback in week_column calls it before its definition.
gui::AnyElement week_tooltip(const UsageWeek& week);

// `scale` is the largest week's total, so the segments of one column add up to at most its full
// height. With a scale of 200, a week of 50 input, 100 cached and 50 output fills 0.25 + 0.5 +
// 0.25. justify_end stands shorter columns on the bottom edge, with input uppermost and output
// lowest.
gui::AnyElement week_column(const UsageWeek& week, size_t index, float scale) {
    auto column = gui::div()
                      .id(gui::ElementId("usage-week", static_cast<int64_t>(index)))
                      .flex_1()
                      .h_full()
                      .flex_col()
                      .justify_end();
    const std::array<std::pair<uint64_t, uint32_t>, 3> parts{{{week.input, role::tokens_input},
                                                              {week.cached, role::tokens_cached},
                                                              {week.output, role::tokens_output}}};
    for (const auto& [part, color] : parts) {
        // An empty part adds no element. A week without tokens still gets its column, and with it
        // its place in the row and its tooltip.
        if (part == 0)
            continue;
        column = std::move(column).child(gui::div()
                                             .w_full()
                                             .h(gui::fraction(static_cast<float>(part) / scale))
                                             .bg(gui::rgb(color)));
    }
    // The week is captured by copy: the callback runs when the tooltip is shown, after the vector
    // in chart() is gone.
    return std::move(column).tooltip([week](gui::Window&, gui::App&) -> gui::AnyElement {
        return usage_tooltip_card(week_tooltip(week));
    });
}

gui::AnyElement week_tooltip(const UsageWeek& week) {
    // Without a color the row has no swatch, as for the total. The empty flex_1 element takes up
    // the free width and pushes the number to the right edge.
    auto line = [](const char* label, uint64_t n, std::optional<uint32_t> color) {
        auto row = gui::div().flex_row().items_center().gap(rems(0.5f));
        if (color)
            row = std::move(row).child(legend_swatch(*color));
        return std::move(row)
            .child(gui::text(label))
            .child(gui::div().flex_1())
            .child(gui::text(format_count(n)));
    };
    return gui::div()
        .flex_col()
        .gap(rems(0.25f))
        .text_size(gui::abs_rems(0.75f))
        .child(gui::text(week.label))
        .child(line("Total", week.total(), std::nullopt))
        .child(line("Input", week.input, role::tokens_input))
        .child(line("Cached input", week.cached, role::tokens_cached))
        .child(line("Output", week.output, role::tokens_output));
}

// Uses the same start as usage_weeks: the first day that is not all zero, or the first day of all
// when every day is. The second end check catches an empty list, and a day that does not parse
// gives no value either.
std::optional<int64_t> first_usage_day(const std::vector<DayUsage>& days) {
    auto it =
        std::find_if(days.begin(), days.end(), [](const DayUsage& d) { return !all_zero(d); });
    if (it == days.end())
        it = days.begin();
    if (it == days.end())
        return std::nullopt;
    return agent::usage_history::parse_day(it->day);
}

gui::AnyElement chart(gui::App& app, const std::vector<DayUsage>& days, bool loading) {
    auto bars = gui::div().w_full().h(rems(kChartHeight)).flex_row().gap(rems(0.1875f));
    auto axis = gui::div()
                    .flex_row()
                    .justify_between()
                    .text_size(gui::abs_rems(0.6875f))
                    .text_color(gui::rgb(role::muted_text));
    if (loading) {
        for (size_t i = 0; i < kChartColumns; ++i) {
            // The sine lies between -1 and 1, so heights run from 0.3 to 0.8 of the chart, with
            // 0.55 for the first column. They depend on the index alone, so the outline stays the
            // same from frame to frame.
            const float f = (std::sin(0.45f * static_cast<float>(i)) + 1.f) * 0.25f + 0.3f;
            bars =
                std::move(bars).child(gui::div().flex_1().h_full().flex_col().justify_end().child(
                    components::skeleton()
                        .style(
                            [f](gui::Div d) { return std::move(d).w_full().h(gui::fraction(f)); })
                        .render(app)));
        }
        axis =
            std::move(axis).child(skeleton_block(app, 76, 11)).child(skeleton_block(app, 76, 11));
    } else {
        std::vector<UsageWeek> weeks = usage_weeks(days);
        // Starts at 1 so that the scale is positive even when there are no weeks or no tokens in
        // them.
        uint64_t max = 1;
        for (const auto& w : weeks)
            max = std::max(max, w.total());
        const float scale = static_cast<float>(max);
        // Compared before subtracting, since size_t would wrap with more than 26 weeks. Three
        // weeks get 23 fillers, 29 weeks get none. Fillers go in first, so real weeks stand at the
        // right.
        const size_t fillers = weeks.size() < kChartColumns ? kChartColumns - weeks.size() : 0;
        for (size_t i = 0; i < fillers; ++i)
            bars = std::move(bars).child(gui::div().flex_1().h_full());
        for (size_t i = 0; i < weeks.size(); ++i)
            bars = std::move(bars).child(week_column(weeks[i], i, scale));
        if (auto first = first_usage_day(days)) {
            // Each filler stands for seven days before the first usage, so the left label moves
            // back with them: 23 fillers put it 161 days earlier.
            const int64_t start = *first - 7 * static_cast<int64_t>(fillers);
            const std::string start_day = agent::usage_history::format_day(start);
            axis = std::move(axis).child(gui::div()
                                             .id("Usage axis start " + start_day)
                                             .child(gui::text(format_usage_day(start_day))));
        } else {
            // An empty element holds the left place; with a single child, justify_between would
            // put the end label at the left.
            axis = std::move(axis).child(gui::div());
        }
        axis = std::move(axis).child(
            gui::text(days.empty() ? std::string() : format_usage_day(days.back().day)));
    }
    return gui::div()
        .flex_col()
        .gap(rems(0.5f))
        .child(std::move(bars))
        .child(std::move(axis))
        .child(legend());
}

}  // namespace

gui::AnyElement usage_tooltip_card(gui::AnyElement content) {
    // The glass of popovers, a little lighter, as text tooltips have it.
    constexpr ui::GlassLook kGlass{0.62f * 0.92f, 0.045f * 0.45f, 0.07f * 0.45f};
    // The outer padding leaves room around the card. The glass layer goes in before the content so
    // that the content is drawn over it, and its radius of 0.375 has to match the card's rounding.
    return gui::div()
        .p(rems(0.5f))
        .child(gui::div()
                   .relative()
                   .min_w(rems(11))
                   .p_y(rems(0.375f))
                   .p_x(rems(0.5f))
                   .rounded(gui::abs_rems(0.375f))
                   .text_color(gui::rgb(role::bright_text))
                   .child(ui::glass_layer(0.375f, kGlass))
                   .child(std::move(content)));
}

std::string format_count(uint64_t n) {
    if (n < 10'000)
        return std::to_string(n);
    // The unit is chosen from the exact count, before rounding, so 999'950 stays in thousands and
    // reads 1000K rather than 1.0M.
    double q = 0;
    const char* suffix = "";
    if (n < 1'000'000) {
        q = static_cast<double>(n) / 1e3;
        suffix = "K";
    } else if (n < 1'000'000'000) {
        q = static_cast<double>(n) / 1e6;
        suffix = "M";
    } else {
        q = static_cast<double>(n) / 1e9;
        suffix = "B";
    }
    char buffer[32];
    // The limit is 99.95 because %.1f would round from there up to 100.0. 99'949 gives 99.9K,
    // while 99'950 drops the decimal and gives 100K.
    std::snprintf(buffer, sizeof buffer, q < 99.95 ? "%.1f%s" : "%.0f%s", q, suffix);
    return buffer;
}

std::string format_usage_day(const std::string& day) {
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::optional<int64_t> n = agent::usage_history::parse_day(day);
    if (!n)
        return {};
    // The parsed number is taken as days since 1970-01-01, the epoch of sys_days. A date made this
    // way has a month from 1 to 12, which keeps the table index in range.
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{*n}}};
    return std::string(kMonths[static_cast<unsigned>(ymd.month()) - 1]) + " " +
           std::to_string(static_cast<unsigned>(ymd.day())) + ", " +
           std::to_string(static_cast<int>(ymd.year()));
}

// Cuts the list into runs of seven entries, counted by position and not by date, so the days are
// expected in order and without gaps. Eight days give a run of seven and a run of one. If every
// day is zero the runs begin at the first day; an empty list gives no weeks.
std::vector<UsageWeek> usage_weeks(const std::vector<DayUsage>& days) {
    auto start =
        std::find_if(days.begin(), days.end(), [](const DayUsage& d) { return !all_zero(d); });
    if (start == days.end())
        start = days.begin();
    std::vector<UsageWeek> weeks;
    for (auto it = start; it != days.end();) {
        // The remaining distance is compared first, because an iterator must not be moved past
        // end(). The last run may be shorter than seven days.
        auto end = days.end() - it > 7 ? it + 7 : days.end();
        UsageWeek week;
        for (auto d = it; d != end; ++d) {
            // Each counter is clamped by itself, so a negative one cannot take away from the
            // other.
            week.input += count(d->input) + count(d->cache_write);
            week.cached += count(d->cached);
            week.output += count(d->output);
        }
        // A run holds at least one day, so end - 1 is valid; a run of one day shows the same date
        // twice.
        week.label = format_usage_day(it->day) + " \u2013 " + format_usage_day((end - 1)->day);
        weeks.push_back(std::move(week));
        it = end;
    }
    return weeks;
}

gui::AnyElement render_usage_dashboard(gui::App& app) {
    const usage_history::Home* home = app.try_global<usage_history::Home>();
    // Without a Home, or while loading is simulated, empty totals take the snapshot's place. An
    // installed Home must hold a snapshot, since it is dereferenced below without a check.
    std::shared_ptr<const usage_history::UsageTotals> snapshot =
        home && !home->simulate_loading ? home->snapshot
                                        : std::make_shared<const usage_history::UsageTotals>();
    const bool refreshing = home && (home->simulate_loading || home->refreshing);
    const std::optional<std::string> error =
        home && !home->simulate_loading ? home->error : std::nullopt;
    uint64_t total = 0;
    for (const auto& m : snapshot->models)
        total += count(m.total);
    // Skeletons show during the first load, or when a refresh runs and there are no tokens to show
    // yet. A refresh over existing numbers leaves them in place and just turns the icon. Simulated
    // loading arrives here with a total of 0 and refreshing set, so it shows skeletons too.
    const bool loading = (home && home->loading) || (total == 0 && refreshing);

    auto refresh =
        gui::div()
            .id("refresh-home-usage")
            .flex_row()
            .items_center()
            .gap(rems(0.375f))
            .cursor_pointer()
            .text_size(gui::abs_rems(0.8125f))
            .text_color(gui::rgb(role::muted_text))
            .child(refreshing ? gui::AnyElement(gui::div()
                                                    .id("home-refresh-rotation")
                                                    .size(px(14))
                                                    .flex_none()
                                                    .child(components::icon_base()
                                                               .path("icons/refresh-2-line.svg")
                                                               .rotation(gui::TimePoint{},
                                                                         std::chrono::seconds(1))))
                              : ui::icon("icons/refresh-2-line.svg", 14))
            .child(gui::text("Refresh"))
            .on_click([](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                // The click comes later than this render, so the handler looks Home up again
                // through the app it is given, and does nothing if there is none.
                if (a.has_global<usage_history::Home>())
                    a.update_global<usage_history::Home>([](usage_history::Home& h, gui::App&) {
                        usage_history::request_usage_refresh(h);
                    });
            });
    auto controls = gui::div().flex_row().items_center().gap(rems(0.75f));
    // The row shows a short fixed text and leaves the error itself to the tooltip. Numbers from an
    // earlier read stay visible beside it.
    if (error) {
        controls =
            std::move(controls).child(gui::div()
                                          .id("usage-status")
                                          .text_size(gui::abs_rems(0.75f))
                                          .text_color(gui::rgb(role::muted_text))
                                          .child(gui::text("Couldn\u2019t refresh usage"))
                                          .tooltip(components::tooltip::text_tooltip(*error)));
    }
    controls = std::move(controls).child(std::move(refresh));
    auto header =
        gui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .child(
                gui::div()
                    .flex_col()
                    .child(
                        gui::div().text_size(gui::abs_rems(1.375f)).child(gui::text(texts::kUsage)))
                    .child(muted("Past 365 days", 0.75f)))
            .child(std::move(controls));
    auto stats =
        gui::div()
            .flex_row()
            .gap(rems(3.f))
            .child(stat(app, "Total tokens", format_count(total), loading, 140))
            .child(stat(app, "Models", std::to_string(snapshot->models.size()), loading, 48));
    auto column = gui::div()
                      .id("home-usage")
                      .w_full()
                      .flex_col()
                      .gap(rems(1.5f))
                      .child(std::move(header))
                      .child(std::move(stats));
    // The total is summed from the models, not the days, so it is the models that decide whether
    // the charts appear. With no tokens and an error, neither the charts nor the empty text is
    // added: the status in the header already speaks, and "No recorded usage" could be untrue.
    if (loading || total > 0) {
        column = std::move(column)
                     .child(section("Tokens by week", chart(app, snapshot->days, loading)))
                     .child(section("Tokens by model",
                                    render_model_map(app, snapshot->models, loading)));
    } else if (!error) {
        column = std::move(column).child(gui::div()
                                             .p_y(rems(3.f))
                                             .text_color(gui::rgb(role::muted_text))
                                             .child(gui::text(texts::kNoRecordedUsage)));
    }
    return column;
}

}  // namespace zephrin::home
