#pragma once

// What a terminal learns from the agent command-line tools running in it: the name of the
// agent's session, found once in the window titles the agent sets, and what the agent is doing
// (working, finished, waiting for the user), read from its spinner titles (Codex, Claude) or from
// the status line at the bottom of its screen (Pi).
//
// Everything here is a pure function of the titles, the screen and the time it is given; the
// terminal view feeds it from its session on the UI thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/core/term.h"
#include "terminal/title/process_inspection.h"

namespace zephrin::terminal_title {

using terminal_title::AgentHarness;
using Clock = std::chrono::steady_clock;

enum class AgentActivity : uint8_t { None, Idle, Finished, Working, NeedsInput };

// The first 256 characters with control, zero-width and direction marks dropped and runs of white
// space collapsed to one space (so also trimmed).
std::string sanitize_title(std::string_view text);

// The first piece of a window title that names a session rather than the product, its version,
// the folder, a path or a status word; cut to 120 characters.
std::optional<std::string> agent_session_title(const std::vector<std::string>& pieces,
                                               std::string_view directory_name,
                                               std::string_view directory_text);

// The session title in one window title of `agent`, which works in `directory`.
std::optional<std::string> session_title_of(AgentHarness agent, std::string_view title,
                                            const std::filesystem::path& directory);

// The agent status state of one session; reset whenever the foreground agent changes.
struct AgentTracker {
    std::string activity_text;
    std::optional<std::string> baseline;
    bool left_baseline{false};
    AgentActivity title_activity{AgentActivity::None};
    std::optional<Clock::time_point> screen_scan_time;
    std::optional<Clock::time_point> glyph_change_time;
    std::optional<char32_t> last_glyph;
    AgentActivity screen_activity{AgentActivity::None};

    void reset(bool agent_detected) {
        *this = AgentTracker{};
        if (agent_detected)
            title_activity = AgentActivity::Idle;
    }
};

// Applies one window title of a Codex or Claude agent to the tracker and returns the activity it
// shows.
AgentActivity title_activity(AgentTracker& tracker, AgentHarness agent, std::string_view title);

// The glyph of a Pi status line ("⠋ Working...", "──⠙"), or none when the line is no status line.
std::optional<char32_t> pi_status_glyph(const terminal_core::Line& line);

// What a Pi agent's screen shows: scanned at most every 100 ms; working while the status line's
// spinner keeps turning (a change within the last 1.5 s).
AgentActivity pi_screen_activity(AgentTracker& tracker, const terminal_core::Term& term,
                                 Clock::time_point now);

}  // namespace zephrin::terminal_title
