#pragma once

// The developer tools panel: a side panel of the main window with how fast the window presents
// frames, how long scenes take to build and how much memory this process uses, each over the last
// 30 seconds. The setting `debug_panel` shows it; its close button dispatches ToggleDebugPanel.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/list/query_input.h"
#include "components/ui/segmented.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::debug_panel {

inline constexpr float kPanelWidth = 328;

// (proportional set size, resident size) in bytes: the share of this process's memory that is
// its own, and all of it that is resident.
struct Memory {
    uint64_t footprint{0};
    uint64_t resident{0};
};
// From /proc/self/smaps_rollup, else /proc/self/statm; none when neither reads.
std::optional<Memory> read_memory();
// The parsers behind it, for their tests.
std::optional<Memory> parse_smaps_rollup(std::string_view text);
std::optional<Memory> parse_statm(std::string_view text, uint64_t page_size);

struct Sample {
    gui::TimePoint at;
    double fps{0};
    std::optional<uint64_t> memory;
};

// The Performance page's figures since the last reset.
struct Readout {
    std::optional<Memory> memory;
    std::deque<Sample> samples;
    uint64_t presented_frames{0};
    uint64_t scene_count{0};
    gui::Duration frame_window{0};
    gui::Duration scene_total{0};
    std::optional<gui::Duration> scene_slowest;
    bool continuous{false};
    gui::TimePoint span_start;

    // A new span from `now`: counters, slowest and samples cleared, memory read anew.
    void reset(gui::TimePoint now, std::optional<Memory> memory_now);
    // Adds one interval's frame statistics and a sample (fps of the interval, memory now).
    void add(gui::TimePoint now, uint64_t presented, uint64_t scenes, gui::Duration total,
             gui::Duration longest, std::optional<Memory> memory_now);

    std::optional<double> fps() const;
    std::string status(bool window_active) const;
};

// "60 fps" / "—", "3.46 ms" / "—", "412 MiB" / "—".
std::string fps_text(std::optional<double> fps);
std::string ms_text(std::optional<gui::Duration> d);
std::string mib_text(std::optional<uint64_t> bytes);

// Where the graph's points lie in a box of `width` × `height`: the newest at the right, anything
// 30 s old or older at the left, 4 px inside every edge; nothing for fewer than two samples.
struct Point {
    float x;
    float y;
};
std::vector<Point> graph_points(const std::vector<std::pair<gui::TimePoint, double>>& samples,
                                gui::TimePoint now, float width, float height, bool floor_at_zero);

// The panel's view state, held by the window while the panel shows.
struct PanelState {
    Readout readout;
    bool simulations{false};
    // The page switch's sliding highlight, kept across frames.
    ui::Segmented tabs;
    std::string query;
    // The Simulations page's search field, made the first time the page shows.
    std::shared_ptr<components::list::QueryInput> search;
    gui::Subscription search_changed;
    gui::Task<void> sampler;
};

gui::AnyElement render_panel(PanelState& state, float height, gui::Window& window, gui::App& app,
                             std::function<void(std::function<void(PanelState&)>)> update);

}  // namespace zephrin::debug_panel
