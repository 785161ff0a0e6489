#pragma once

// Config: the user's settings as one plain record, the keys of config.json in file order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "persist/harness.h"

namespace zephrin::settings {

using persist::Harness;

enum class WorkingEffect : uint8_t { Grid, Comet };
enum class AgentFinishedIndicator : uint8_t { Dot, Outline };
enum class NewPaneKind : uint8_t { File, Terminal, Browser, Chat };
enum class FileIconTheme : uint8_t { Material, Vscode, Default };
enum class BrowserUserAgent : uint8_t { Webkit, Safari, Chrome };

// The terms version the user accepted, and when (local time, RFC 3339).
struct Acceptance {
    std::string version;
    std::string accepted_at;
    friend bool operator==(const Acceptance&, const Acceptance&) = default;
};

// The harness, model and reasoning level used to write commit messages.
struct CommitMessageDefaults {
    Harness harness{Harness::Claude};
    std::optional<std::string> model;
    std::optional<std::string> reasoning;
    friend bool operator==(const CommitMessageDefaults&, const CommitMessageDefaults&) = default;
};

struct Config {
    bool show_dotfiles{false};
    bool file_tree_show_dotfiles{true};
    bool search_all_workspaces{false};
    bool file_tree_visible{false};
    float file_tree_width{240.0f};
    bool enable_preview_tabs{true};
    bool editor_word_wrap{false};
    bool diff_collapse_unchanged{true};
    uint32_t diff_context_lines{10};
    bool diff_sync_scrolling{true};
    bool open_files_with_double_click{false};
    bool pane_borders{false};
    bool pane_dividers{false};
    std::optional<WorkingEffect> working_effect{WorkingEffect::Grid};
    AgentFinishedIndicator agent_finished_indicator{AgentFinishedIndicator::Dot};
    bool play_sound_when_agent_finishes{false};
    bool alerts_enabled{true};
    bool show_alerts_menu{true};
    bool hide_model_usage_limits{false};
    bool auto_expand_current_tool_outputs{false};
    bool smooth_streaming{false};
    bool reserve_message_actions_space{false};
    NewPaneKind new_pane{NewPaneKind::Chat};
    bool vertical_tabs{false};
    bool color_tabs_by_workspace{true};
    bool tab_bar_on_bottom{false};
    float tab_sidebar_width{220.0f};
    bool file_tree_on_left{false};
    float font_size{16.0f};
    bool independent_zoom{false};
    float terminal_font_size{13.0f};
    float file_tree_font_size{16.0f};
    FileIconTheme file_icons{FileIconTheme::Material};
    bool transparent_background{false};
    bool debug_panel{false};
    bool onboarding_complete{false};
    std::optional<Acceptance> terms_acceptance;
    bool simulator_device_frame{true};
    BrowserUserAgent browser_user_agent{BrowserUserAgent::Chrome};
    CommitMessageDefaults commit_message;

    // The defaults, with the commit-message harness asked of `default_harness` now.
    static Config make_default();

    // Reads the text of config.json (see config.cpp for the accepted forms).
    static Result<Config> deserialize(std::string_view text);
    // The pretty-printed file text, 40 keys in order, with a final line break.
    std::string serialize() const;
};

// True when all 40 values are equal (floats by numeric equality).
bool settings_equal(const Config& a, const Config& b);

// Checks the two widths (0..10000) and the three font sizes (8..40); both ends allowed.
Result<void> validate(const Config& config);

// Validates, then replaces the file at `path` through a fresh ".tmp" sibling (mode 0600), synced
// before the rename. The old file is untouched on any failure.
Result<void> write_settings_file(const std::filesystem::path& path, const Config& config);

}  // namespace zephrin::settings
