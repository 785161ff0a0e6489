/*
 * Gathers frame, scene and memory figures and draws them as the developer panel, beside a page
 * with a simulation search that finds nothing. Samples enter through `Readout::add`, which keeps
 * totals since the last reset and a bounded list for the graphs; `render_panel` turns both into
 * elements on each draw. Click and search handlers change the panel's state through closures
 * handed to `update`. Wherever the readout starts afresh, the window's frame statistics are taken
 * and dropped first, so that earlier frames don't count in the new span.
 */
#include "debug_panel/debug_panel.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/actions.h"
#include "components/list/shared_rows.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/builders.h"
#include "debug_panel/texts.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/scene/path.h"
#include "gui/window/window.h"

namespace zephrin::debug_panel {
namespace {

// The time that the graph's width stands for. The label under its left end says the same in words,
// so the two have to change together.
constexpr gui::Duration kGraphSpan = std::chrono::seconds(30);
// Bounds the sample list. 64 samples reach back 30 seconds only while they come about twice a
// second or slower; faster ones leave the left of the graph empty.
constexpr size_t kMaxSamples = 64;

// Reads in chunks until the end, because files under /proc report a size of zero and can't be
// measured beforehand.
std::optional<std::string> read_small_file(const char* path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // The last, short read fails but still delivers bytes, which `gcount` catches; the read after
    // it delivers none and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Checked after the append, so the text can pass the limit by one chunk: with full reads
        // it stops at 17 chunks, 69632 bytes.
        if (text.size() > 64 * 1024)
            break;
    }
    return text;
}

// Finds the number behind a key that begins a line. A match inside a longer key is passed over:
// "Pss:" must not be answered with the value of "SwapPss:".
std::optional<uint64_t> number_after(std::string_view text, std::string_view key) {
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos) {
        if (at == 0 || text[at - 1] == '\n')
            break;
        at += key.size();
    }
    if (at == std::string_view::npos)
        return std::nullopt;
    size_t pos = at + key.size();
    // The values are padded into a column: "Rss:     1234 kB" gives 1234, and the unit is left for
    // the caller to apply.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    // A key with no digits behind it and a number too large for 64 bits both count as no value.
    if (ec != std::errc() || end == text.data() + pos)
        return std::nullopt;
    return value;
}

// A line through the samples, stroked 1.5 px; paints once per frame that draws the panel.
class Graph final : public gui::Element {
public:
    // The height equals that of the box `graph_box` puts around it, so the line is scaled to
    // exactly the coloured area.
    Graph(std::vector<std::pair<gui::TimePoint, double>> samples, uint32_t color, bool floor)
        : samples_(std::move(samples)), color_(color), floor_(floor) {
        layout_.size = {gui::length(gui::fraction(1)), gui::length(gui::px(64))};
    }
    gui::LayoutId request_layout(gui::Window& window, gui::App&) override {
        return window.layout_engine().request_layout(layout_, {});
    }
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        // Worked out at paint time, since the size is known only after layout and the age of each
        // sample depends on the current time.
        auto points =
            graph_points(samples_, app.now(), bounds.size.width, bounds.size.height, floor_);
        if (points.size() < 2)
            return;
        gui::PathBuilder builder;
        // The points are relative to the graph's own corner, while the scene takes window
        // positions, so the origin is added to each.
        builder.move_to({bounds.origin.x + points[0].x, bounds.origin.y + points[0].y});
        for (size_t i = 1; i < points.size(); ++i)
            builder.line_to({bounds.origin.x + points[i].x, bounds.origin.y + points[i].y});
        auto path = builder.build();
        if (!path.ok())
            return;
        gui::PathStroke stroke;
        stroke.color = gui::rgb(color_);
        stroke.width = 1.5f;
        window.scene().paint_path(gui::PathPrimitive{std::move(*path), stroke});
    }
    std::string debug_name() const override { return "metrics-graph"; }

private:
    std::vector<std::pair<gui::TimePoint, double>> samples_;
    uint32_t color_;
    bool floor_;
    gui::LayoutStyle layout_;
};

// `floor` fixes the bottom of the graph at zero; without it the lowest sample marks the bottom.
gui::AnyElement graph_box(std::vector<std::pair<gui::TimePoint, double>> samples, uint32_t color,
                          bool floor) {
    return gui::div()
        .flex_col()
        .gap(gui::px(4))
        .child(gui::div()
                   .w_full()
                   .h(gui::px(64))
                   .rounded(gui::abs_px(6))
                   .bg(gui::rgb(role::debug_graph))
                   .child(Graph(std::move(samples), color, floor)))
        .child(gui::div()
                   .flex_row()
                   .justify_between()
                   .text_size(gui::abs_px(10))
                   .text_color(gui::rgb(role::muted_text))
                   .child(gui::text(texts::kThirtySecondsAgo))
                   .child(gui::text(texts::kNow)));
}

// A ghost button showing a 14 px icon before its label, as wide as both need.
ui::Button labelled_ghost_button(const char* id, const char* icon_path, const char* label) {
    return ui::ghost_button(id)
        .style([](gui::Div d) { return std::move(d).h(gui::rems(1.75f)).p_x(gui::rems(0.5f)); })
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::px(6))
                   .text_size(gui::abs_rems(0.75f))
                   .child(ui::icon(icon_path, 14))
                   .child(gui::text(label)));
}

gui::AnyElement readout_row(const char* label, std::string value) {
    return gui::div()
        .flex_row()
        .gap(gui::px(12))
        .child(gui::div().text_color(gui::rgb(role::muted_text)).child(gui::text(label)))
        .child(gui::div().font_family("Geist Mono").child(gui::text(std::move(value))));
}

gui::AnyElement section_label(const char* id, const char* label, const char* tip) {
    return gui::div()
        .id(id)
        .mt(gui::px(12))
        .font_weight(gui::FontWeight::Semibold)
        .tooltip(components::tooltip::text_tooltip(tip))
        .child(gui::text(label));
}

}  // namespace

// The kernel gives these figures in kB, hence the 1024: a Pss of 2048 kB becomes 2097152 bytes.
// Pss divides each shared page among the processes that map it, which makes it the footprint. Both
// keys are required, so that a partial file sends `read_memory` on to its other source.
std::optional<Memory> parse_smaps_rollup(std::string_view text) {
    auto rss = number_after(text, "Rss:");
    auto pss = number_after(text, "Pss:");
    if (!rss || !pss)
        return std::nullopt;
    return Memory{*pss * 1024, *rss * 1024};
}

std::optional<Memory> parse_statm(std::string_view text, uint64_t page_size) {
    std::istringstream in{std::string(text)};
    // The file counts pages, in this order; the total size is read only to get to the two behind
    // it.
    uint64_t size = 0, resident = 0, shared = 0;
    // Refusing `shared > resident` keeps the unsigned subtraction below from wrapping to a huge
    // figure.
    if (!(in >> size >> resident >> shared) || shared > resident)
        return std::nullopt;
    // With 1000 resident and 400 shared pages of 4096 bytes, the footprint is 600 pages, 2457600
    // bytes, and the resident size 4096000.
    return Memory{(resident - shared) * page_size, resident * page_size};
}

// The second source is also used when the first opens but can't be parsed. The two footprints
// aren't equal in meaning: the first includes a share of the shared pages, the second leaves them
// out entirely.
std::optional<Memory> read_memory() {
    if (auto text = read_small_file("/proc/self/smaps_rollup"))
        if (auto m = parse_smaps_rollup(*text))
            return m;
    if (auto text = read_small_file("/proc/self/statm"))
        return parse_statm(*text, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
    return std::nullopt;
}

// Starts a new span at `now`, from which the next sample measures its interval. `continuous` is
// left alone, so a caller that wants it changed sets it itself.
void Readout::reset(gui::TimePoint now, std::optional<Memory> memory_now) {
    presented_frames = 0;
    scene_count = 0;
    frame_window = gui::Duration{0};
    scene_total = gui::Duration{0};
    scene_slowest.reset();
    samples.clear();
    span_start = now;
    memory = memory_now;
}

// `presented`, `scenes` and `total` must cover only the time since the previous call or reset,
// because they are added to the running totals.
void Readout::add(gui::TimePoint now, uint64_t presented, uint64_t scenes, gui::Duration total,
                  gui::Duration longest, std::optional<Memory> memory_now) {
    // Taken before the new sample is pushed; afterwards `back()` would be that sample and the
    // interval zero.
    gui::Duration interval = now - (samples.empty() ? span_start : samples.back().at);
    presented_frames += presented;
    scene_count += scenes;
    // Measured from the start of the span rather than summed, so dropping old samples below
    // doesn't shorten it.
    frame_window = now - span_start;
    scene_total += total;
    // `longest` means nothing without a scene. Leaving the optional empty until the first one lets
    // `fps` tell "nothing measured yet" from a rate of zero.
    if (scenes > 0)
        scene_slowest = std::max(scene_slowest.value_or(gui::Duration{0}), longest);
    double seconds = std::chrono::duration<double>(interval).count();
    memory = memory_now;
    // A sample holds the rate of its own interval: 30 frames in half a second give 60, whatever
    // the average since the reset. Two calls at the same instant give 0 instead of a division by
    // zero.
    samples.push_back({now, seconds > 0 ? static_cast<double>(presented) / seconds : 0,
                       memory_now ? std::optional<uint64_t>(memory_now->footprint) : std::nullopt});
    while (samples.size() > kMaxSamples)
        samples.pop_front();
}

// The average over the whole span since the reset: 90 frames in 3 seconds give 30. It has no value
// until a scene was built, and from then on it can fall to 0.0.
std::optional<double> Readout::fps() const {
    if (!scene_slowest)
        return std::nullopt;
    double seconds = std::chrono::duration<double>(frame_window).count();
    return seconds > 0 ? static_cast<double>(presented_frames) / seconds : 0.0;
}

std::string Readout::status(bool window_active) const {
    // Comes before the check of `continuous` because `render_panel` asks for further frames only
    // while the window is active, so an inactive one isn't rendering continuously even when that
    // is switched on.
    if (!window_active)
        return texts::kInactive;
    if (continuous)
        return texts::kContinuous;
    // Comparing with 0.0 exactly is sound here: zero frames divided by any positive time is
    // exactly zero. An optional without a value doesn't equal 0.0, so an unmeasured span is not
    // called idle.
    if (fps() == 0.0 && scene_slowest)
        return texts::kIdle;
    return texts::kOnDemand;
}

std::string fps_text(std::optional<double> fps) {
    if (!fps)
        return texts::kNone;
    char buffer[32];
    // Rounded for display only: a rate of 0.4 reads "0 fps" while `status` doesn't yet call it
    // idle.
    std::snprintf(buffer, sizeof buffer, "%.0f fps", *fps);
    return buffer;
}

std::string ms_text(std::optional<gui::Duration> d) {
    if (!d)
        return texts::kNone;
    char buffer[32];
    // Goes through floating-point milliseconds to keep the fraction: 16667 microseconds read
    // "16.67 ms".
    std::snprintf(buffer, sizeof buffer, "%.2f ms",
                  std::chrono::duration<double, std::milli>(*d).count());
    return buffer;
}

std::string mib_text(std::optional<uint64_t> bytes) {
    if (!bytes)
        return texts::kNone;
    char buffer[32];
    // 157286400 bytes read "150 MiB".
    std::snprintf(buffer, sizeof buffer, "%.0f MiB", static_cast<double>(*bytes) / 1048576.0);
    return buffer;
}

// Maps samples to points inside a box of `width` by `height`, with a margin of 4 px on every side,
// the present at the right and larger values higher up. The order of the samples is kept, so they
// should come oldest first for the line to run from left to right.
std::vector<Point> graph_points(const std::vector<std::pair<gui::TimePoint, double>>& samples,
                                gui::TimePoint now, float width, float height, bool floor_at_zero) {
    std::vector<Point> out;
    if (samples.size() < 2)
        return out;
    double high = samples[0].second, low = samples[0].second;
    for (const auto& [at, v] : samples) {
        high = std::max(high, v);
        low = std::min(low, v);
    }
    if (floor_at_zero)
        low = 0;
    // At least 1, so equal samples don't divide by zero; they lie flat along the bottom when the
    // floor isn't fixed. It also keeps a change of less than one unit from filling the whole
    // height.
    double span = std::max(high - low, 1.0);
    for (const auto& [at, v] : samples) {
        // A sample stamped later than `now` counts as new, which keeps it from being drawn past
        // the right margin.
        gui::Duration age = at > now ? gui::Duration{0} : now - at;
        // Capped at 1, so samples older than the span gather on the left margin instead of leaving
        // the box.
        double share = std::min(std::chrono::duration<double>(age).count() /
                                    std::chrono::duration<double>(kGraphSpan).count(),
                                1.0);
        // In a box 308 wide, a sample 15 seconds old has a share of 0.5 and lands at 308 - 4 - 300
        // * 0.5 = 154.
        float x = width - 4 - (width - 8) * static_cast<float>(share);
        // y grows downwards, hence the subtraction: in a box 64 high with values from 0 to 60, a
        // 30 lands at 64 - 4 - 56 * 0.5 = 32.
        float y = height - 4 - (height - 8) * static_cast<float>((v - low) / span);
        out.push_back({x, y});
    }
    return out;
}

// Builds the panel for one draw. The handlers outlive this call, so they capture a copy of
// `update` and no reference to `state`; each closure given to `update` receives the panel's state
// as its argument.
gui::AnyElement render_panel(PanelState& state, float height, gui::Window& window, gui::App& app,
                             std::function<void(std::function<void(PanelState&)>)> update) {
    const Readout& r = state.readout;
    bool active = window.native().is_active();
    // Each draw asks for the next one, so continuous rendering keeps itself going. It pauses when
    // the window is inactive and ends once `continuous` is cleared.
    if (active && r.continuous)
        window.request_animation_frame();

    // Switching pages starts the Performance figures afresh.
    auto switch_page = [update](size_t index, gui::Window& w, gui::App& a) {
        gui::App* ap = &a;
        gui::Window* wp = &w;
        // The closure holds bare pointers to the window and the App, so it has to run while both
        // still exist.
        update([index, ap, wp](PanelState& s) {
            // The index follows the order in which `pages` is filled below: 0 is Performance, 1 is
            // Simulations.
            s.simulations = index == 1;
            // The button that stops continuous rendering is only on the Performance page, so it
            // must not stay on behind the other one.
            s.readout.continuous = false;
            (void)wp->take_frame_stats();
            s.readout.reset(ap->now(), read_memory());
        });
    };
    std::vector<ui::SegmentedItem> pages;
    pages.push_back(
        {texts::kPerformance, std::nullopt, ui::icon("icons/dashboard-3-fill.svg", 14), true});
    pages.push_back({texts::kSimulations, std::nullopt, ui::icon("icons/code-line.svg", 14), true});
    auto tabs = state.tabs.render("developer-tabs", std::move(pages), state.simulations ? 1 : 0,
                                  std::move(switch_page), 28, window, app);
    auto close = ui::icon_button("close-developer-tools", "icons/close-line.svg")
                     .on_click([](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                         // The panel doesn't hide itself: the button dispatches the toggle action
                         // and leaves the closing to whatever handles it.
                         w.dispatch_action(ToggleDebugPanel{});
                     })
                     .render(window, app);
    auto body =
        gui::div().id("developer-scroll").flex_col().flex_1().min_h(gui::px(0)).overflow_y_scroll();
    std::optional<gui::AnyElement> search_row;
    if (state.simulations) {
        // Made on the first draw of this page and then kept in the state, so the typed text
        // survives redraws and the change handler is registered once.
        if (!state.search) {
            state.search = components::list::make_query_input("Search", window, app);
            state.search_changed = state.search->on_change(
                [update,
                 input = std::weak_ptr<components::list::QueryInput>(state.search)](gui::App& a) {
                    // The input is held weakly because this handler is registered with it: a
                    // strong reference could keep the input alive through its own callback.
                    auto live = input.lock();
                    if (!live)
                        return;
                    // The text is read here, while the input is known to be alive, and moves into
                    // the closure as its own string.
                    update([text = live->text(a)](PanelState& s) { s.query = text; });
                },
                app);
        }
        search_row = gui::AnyElement(
            components::list::ui_search_input_row("developer-search", state.search.get()));
        // No command of the table belongs to a simulation group, so nothing ever matches.
        body = std::move(body).child(gui::div()
                                         .p(gui::rems(0.75f))
                                         .text_color(gui::rgb(role::muted_text))
                                         .child(gui::text(texts::kNoSimulations)));
    } else {
        auto continuous =
            labelled_ghost_button("continuous-render",
                                  r.continuous ? "icons/pause-fill.svg" : "icons/play-fill.svg",
                                  r.continuous ? texts::kStopRendering : texts::kContinuousRender)
                .tooltip(texts::kContinuousTip)
                .on_click([update](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                    gui::App* ap = &a;
                    gui::Window* wp = &w;
                    update([ap, wp](PanelState& s) {
                        // Flips the state as it is when the closure runs, not as it was drawn, so
                        // two clicks before a redraw cancel out.
                        s.readout.continuous = !s.readout.continuous;
                        (void)wp->take_frame_stats();
                        s.readout.reset(ap->now(), read_memory());
                    });
                })
                .render(window, app);
        auto reset = labelled_ghost_button("reset-metrics", "icons/refresh-2-line.svg",
                                           texts::kResetMeasurements)
                         .on_click([update](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                             gui::App* ap = &a;
                             gui::Window* wp = &w;
                             update([ap, wp](PanelState& s) {
                                 (void)wp->take_frame_stats();
                                 // Takes a fresh memory reading, so the memory rows show a current
                                 // value before the next sample arrives.
                                 s.readout.reset(ap->now(), read_memory());
                             });
                         })
                         .render(window, app);
        std::vector<std::pair<gui::TimePoint, double>> fps_samples, memory_samples;
        for (const auto& s : r.samples) {
            fps_samples.emplace_back(s.at, s.fps);
            // A sample without a memory reading is left out of this series rather than entered as
            // zero; the line then joins its neighbours. The values are in MiB, so the graph's
            // smallest range of 1 is one MiB.
            if (s.memory)
                memory_samples.emplace_back(s.at, static_cast<double>(*s.memory) / 1048576.0);
        }
        // Keeps the division below from dividing by zero, and shows average and slowest together
        // or not at all: 12 ms over 4 scenes average 3 ms.
        bool have_scenes = r.scene_slowest && r.scene_count > 0;
        std::optional<gui::Duration> average;
        if (have_scenes)
            average = r.scene_total / static_cast<int64_t>(r.scene_count);
        body =
            std::move(body)
                .gap(gui::px(6))
                .child(gui::div()
                           .text_color(gui::rgb(role::muted_text))
                           .child(gui::text(r.status(active))))
                // The controls wrap onto a second line rather than run past a narrow panel's edge.
                .child(gui::div()
                           .flex_row()
                           .flex_wrap()
                           .gap(gui::px(6))
                           .child(std::move(continuous))
                           .child(std::move(reset)))
                .child(section_label("presented-fps-label", texts::kPresentedFps,
                                     texts::kPresentedTip))
                .child(gui::div().font_family("Geist Mono").child(gui::text(fps_text(r.fps()))))
                .child(graph_box(std::move(fps_samples), role::fps_graph, true))
                .child(section_label("scene-cpu-label", texts::kSceneBuilding, texts::kSceneTip))
                .child(readout_row(texts::kAverage, ms_text(average)))
                .child(readout_row(texts::kSlowest,
                                   ms_text(have_scenes ? r.scene_slowest : std::nullopt)))
                .child(section_label("memory-label", texts::kAppMemory, texts::kMemoryTip))
                .child(readout_row(texts::kFootprint,
                                   mib_text(r.memory ? std::optional<uint64_t>(r.memory->footprint)
                                                     : std::nullopt)))
                .child(readout_row(texts::kResident,
                                   mib_text(r.memory ? std::optional<uint64_t>(r.memory->resident)
                                                     : std::nullopt)))
                .child(graph_box(std::move(memory_samples), role::memory_graph, false))
                .child(gui::div()
                           .mt(gui::px(12))
                           .text_color(gui::rgb(role::muted_text))
                           .child(gui::text(texts::kVersionLine)));
    }
    // Laid over the window's right edge by absolute position. Left presses are stopped at the
    // panel, so they don't go on to handlers further along.
    auto panel =
        gui::div()
            .id("developer-tools")
            .absolute()
            .top(gui::px(0))
            .right(gui::px(0))
            .w(gui::px(kPanelWidth))
            .h(gui::px(height))
            .flex_col()
            .gap(gui::px(8))
            .p(gui::px(12))
            .bg(gui::rgb(role::debug_panel))
            .border_l(1)
            .border_color(gui::rgb(role::divider))
            .text_color(gui::rgb(role::text))
            .text_size(gui::abs_rems(0.75f))
            .font_family("Geist")
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .child(gui::div()
                                  .font_weight(gui::FontWeight::Semibold)
                                  .child(gui::text(texts::kTitle)))
                       .child(std::move(close)))
            .child(std::move(tabs));
    // Added to the panel before the scrolling body and not inside it, so the search field stays in
    // place while the content scrolls.
    if (search_row)
        panel = std::move(panel).child(std::move(*search_row));
    return std::move(panel).child(std::move(body));
}

}  // namespace zephrin::debug_panel
