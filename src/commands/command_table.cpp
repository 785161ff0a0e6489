/*
 * Keeps the fixed table of commands and selects rows from it for the palette, the settings page
 * and the developer sections. The selections are indices into kCommandTable and follow its order,
 * so moving a row changes both where it appears and its index. The palette and the settings page
 * both ask offered whether a row fits the current settings; developer_rows doesn't. Entries hold
 * plain function pointers, which build an action or read a switch's state when called.
 */
#include "commands/command_table.h"

#include <algorithm>

#include "common/actions.h"
#include "common/alert_actions.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::commands {
namespace {

using settings::Config;
using K = CommandKind;
using L = ChoiceList;

// The table is constant and can't give away an action it owns, so it stores this function instead.
// Each call builds a new action that belongs to the caller.
template <typename A>
std::unique_ptr<gui::Action> make() {
    return std::make_unique<A>();
}
// The side is a template argument because the table's function pointer takes no parameters; each
// side thus gets a function of its own.
template <Side S>
std::unique_ptr<gui::Action> split() {
    return std::make_unique<SplitPane>(S);
}

// Reads one settings flag of the live global.
template <bool Config::*Flag>
bool setting(const gui::App& app) {
    // The flag is a template argument for the same reason: a plain function pointer can't carry a
    // captured member. The value is read at each call, so a switch shows the setting as it is
    // then.
    return settings::current_config(app).*Flag;
}

// Needs its own reader, because this state lives in the zoom global and not in Config.
bool independent_zoom(const gui::App& app) {
    return zoom::Zoom::global(app).independent;
}

// This and the next three conditions form opposite pairs. Two rows with the same action but
// different titles use one pair, so exactly one of them is offered at a time: with the tree on the
// right only "Move file tree to left" appears.
bool tree_on_right(const Config& c) {
    return !c.file_tree_on_left;
}
bool tree_on_left(const Config& c) {
    return c.file_tree_on_left;
}
bool bar_on_top(const Config& c) {
    return !c.tab_bar_on_bottom;
}
bool bar_on_bottom(const Config& c) {
    return c.tab_bar_on_bottom;
}

// The macOS privacy settings have no counterpart on this platform.
bool never(const Config&) {
    // Keeps a row out of the palette and the settings page, while its entry stays in the table and
    // the later indices don't shift.
    return false;
}

// L::Simulator only fills the choice_list field here and has no meaning for these rows, so readers
// must check that the kind is ChoiceList before they look at the list. The entry is built by
// position, so the arguments have to keep the order of CommandEntry's fields.
constexpr CommandEntry row(K kind, std::unique_ptr<gui::Action> (*action)(), std::string_view title,
                           std::string_view category, std::string_view icon,
                           std::string_view keywords = {},
                           bool (*switch_state)(const gui::App&) = nullptr,
                           bool (*shown_when)(const Config&) = nullptr) {
    return CommandEntry{kind, L::Simulator, action, title,        category,
                        icon, keywords,     {},     switch_state, shown_when};
}

// Rows of this kind have no action and no switch state: both pointers are null, so code that
// handles an entry must look at its kind before calling through them.
constexpr CommandEntry choice(L list, std::string_view title, std::string_view category,
                              std::string_view icon, std::string_view keywords = {},
                              bool (*shown_when)(const Config&) = nullptr) {
    return CommandEntry{K::ChoiceList, list,     nullptr, title,   category,
                        icon,          keywords, {},      nullptr, shown_when};
}

}  // namespace

// The order here is the order in the palette and, within a category, on the settings page.
// kCommandCount has to match the number of rows: too many don't compile, while too few leave blank
// entries at the end that the palette would still offer. A row with a switch state is also listed
// on the settings page, so adding one to a row makes it appear there. Two rows that share an
// action need opposite shown_when conditions if only one is to show.
const std::array<CommandEntry, kCommandCount> kCommandTable = {{
    row(K::DispatchStayOpen, make<OpenWorkspace>, "Open workspace", "Workspaces",
        "icons/folder-fill.svg"),
    row(K::Dispatch, make<::alerts::ClearAll>, "Clear all alerts", "Alerts", "icons/check-line.svg",
        "notifications dismiss reset"),
    row(K::DispatchStayOpen, make<::alerts::ToggleMenu>, "Show Alerts menu", "Alerts",
        "icons/notification-fill.svg", "enable disable hide bell inbox",
        setting<&Config::show_alerts_menu>),
    row(K::DispatchStayOpen, make<::alerts::ToggleEnabled>, "Enable alerts", "Alerts",
        "icons/notification-fill.svg", "disable notifications toast",
        setting<&Config::alerts_enabled>),
    row(K::Dispatch, make<OpenSettings>, "Open settings", "Open", "icons/settings-3-fill.svg"),
    row(K::Dispatch, make<OpenFileBrowser>, "Open file browser", "Open", "icons/sitemap-fill.svg"),
    row(K::Dispatch, make<SearchProject>, "Search in files", "Open", "icons/search-line.svg",
        "find text content grep project workspace"),
    choice(L::Simulator, "Open iOS Simulator", "Open", "icons/cellphone-fill.svg"),
    row(K::Dispatch, make<ManageFileAccess>, "Manage file access", "Privacy", "icons/lock-fill.svg",
        "file permissions folder access privacy macos system settings denied reset file "
        "permissions",
        nullptr, never),
    choice(L::FileIconTheme, "File icons", "Appearance", "icons/file-fill.svg"),
    row(K::DispatchStayOpen, make<ToggleTransparentBackground>, "Transparent background",
        "Appearance", "icons/drop-fill.svg",
        "translucent glass blur desktop wallpaper vibrancy window opacity",
        setting<&Config::transparent_background>),
    row(K::DispatchStayOpen, make<TogglePaneBorders>, "Pane borders", "Appearance",
        "icons/frame-fill.svg", {}, setting<&Config::pane_borders>),
    row(K::DispatchStayOpen, make<TogglePaneDividers>, "Pane dividers", "Appearance",
        "icons/columns-2-fill.svg", {}, setting<&Config::pane_dividers>),
    choice(L::AgentFinishedIndicator, "Agent finished indicator", "Agents", "icons/round-fill.svg",
           "completion unread dot outline tile pane notification"),
    row(K::DispatchStayOpen, make<ToggleAgentCompletionSound>, "Play sound when agent finishes",
        "Agents", "icons/volume-fill.svg", {}, setting<&Config::play_sound_when_agent_finishes>),
    row(K::DispatchStayOpen, make<ToggleModelUsageLimits>, "Hide model usage limits", "Agents",
        "icons/dashboard-3-fill.svg", {}, setting<&Config::hide_model_usage_limits>),
    row(K::DispatchStayOpen, make<ToggleAutoExpandCurrentToolOutputs>,
        "Auto expand current tool outputs", "Agents", "icons/terminal-box-fill.svg",
        "automatically open running tools output logs collapse",
        setting<&Config::auto_expand_current_tool_outputs>),
    row(K::DispatchStayOpen, make<ToggleSmoothStreaming>, "Smooth streaming (uses more CPU)",
        "Agents", "icons/eye-2-fill.svg",
        "response text animation blur fade chunk batching performance",
        setting<&Config::smooth_streaming>),
    row(K::DispatchStayOpen, make<ToggleMessageActionsSpace>, "Reserve space for message actions",
        "Agents", "icons/rows-2-fill.svg",
        "chat message controls buttons hover spacing stable compact collapse expand",
        setting<&Config::reserve_message_actions_space>),
    row(K::DispatchStayOpen, make<ToggleVerticalTabs>, "Vertical tabs", "Appearance",
        "icons/layout-left-fill.svg", {}, setting<&Config::vertical_tabs>),
    row(K::DispatchStayOpen, make<ToggleWorkspaceTabColors>, "Color tabs by workspace",
        "Appearance", "icons/palette-fill.svg",
        "toggle colored coloured tab bar tint workspace color",
        setting<&Config::color_tabs_by_workspace>),
    row(K::Dispatch, make<SwapSidebars>, "Move file tree to left", "Appearance",
        "icons/layout-left-fill.svg", "swap sidebars sidebar position", nullptr, tree_on_right),
    row(K::Dispatch, make<SwapSidebars>, "Move file tree to right", "Appearance",
        "icons/layout-right-fill.svg", "swap sidebars sidebar position", nullptr, tree_on_left),
    row(K::Dispatch, make<MoveTabBar>, "Move tab bar to bottom", "Appearance",
        "icons/rows-2-fill.svg", "swap tab bar position top bottom control row", nullptr,
        bar_on_top),
    row(K::Dispatch, make<MoveTabBar>, "Move tab bar to top", "Appearance", "icons/rows-2-fill.svg",
        "swap tab bar position top bottom control row", nullptr, bar_on_bottom),
    row(K::DispatchStayOpen, make<ToggleIndependentZoom>, "Zoom panes independently", "Appearance",
        "icons/zoom-in-fill.svg", {}, independent_zoom),
    row(K::Dispatch, make<ResetAllZoom>, "Reset to default zoom", "Appearance",
        "icons/zoom-out-fill.svg"),
    row(K::DispatchStayOpen, make<ToggleWordWrap>, "Word wrap", "Editor", "icons/code-line.svg",
        "toggle word wrap editor.wordwrap soft wrap long lines horizontal scroll",
        setting<&Config::editor_word_wrap>),
    row(K::Dispatch, make<CheckForUpdates>, "Check for updates", "Help",
        "icons/arrow-up-circle-fill.svg", "update upgrade new version release download install"),
    row(K::Dispatch, make<ReplayOnboarding>, "Replay onboarding", "Help", "icons/play-fill.svg",
        "welcome intro tour getting started"),
    row(K::Dispatch, make<NewTab>, "New tab", "Tabs", "icons/add-line.svg"),
    choice(L::NewPane, "New tab & tile type", "Tabs", "icons/layout-top-fill.svg",
           "default new tab tile split pane kind chat terminal browser file"),
    row(K::Dispatch, make<NewWorkspace>, "New workspace", "Workspaces",
        "icons/new-folder-fill.svg"),
    row(K::Dispatch, make<RenameTab>, "Rename tab", "Tabs", "icons/pencil-fill.svg"),
    row(K::Dispatch, split<Side::Left>, "Split left", "Tabs", "icons/columns-2-fill.svg"),
    row(K::Dispatch, split<Side::Right>, "Split right", "Tabs", "icons/columns-2-fill.svg"),
    row(K::Dispatch, split<Side::Up>, "Split up", "Tabs", "icons/rows-2-fill.svg"),
    row(K::Dispatch, split<Side::Down>, "Split down", "Tabs", "icons/rows-2-fill.svg"),
    row(K::Dispatch, make<AutoLayout>, "Auto layout panes", "Tabs", "icons/columns-2-fill.svg",
        "auto tile auto-tile auto-layout arrange panes evenly balance splits"),
    row(K::DispatchStayOpen, make<TogglePreviewTabs>, "Preview tabs", "Tabs",
        "icons/eye-2-fill.svg", "workbench.editor.enablepreview preview tabs",
        setting<&Config::enable_preview_tabs>),
    row(K::DispatchStayOpen, make<ToggleFileOpenMode>, "Open files with double click", "Tabs",
        "icons/file-fill.svg", "workbench.list.openmode single click double click",
        setting<&Config::open_files_with_double_click>),
    row(K::DispatchStayOpen, make<ToggleDotfiles>, "Dotfiles", "Files", "icons/file-fill.svg",
        "show hidden files dotfiles files.exclude", setting<&Config::show_dotfiles>),
}};

bool offered(size_t row, const Config& config) {
    // `at` throws std::out_of_range for an index outside the table instead of reading past it.
    const auto& entry = kCommandTable.at(row);
    // Most rows have no condition; the null check both offers them and prevents a call through a
    // null pointer.
    return !entry.shown_when || entry.shown_when(config);
}

std::vector<size_t> palette_rows(const Config& config) {
    // Row 0, "Open workspace", is put in without asking offered, which makes no difference while
    // it has no condition. The loop therefore starts at 1, or the row would be listed twice. A
    // condition given to row 0, or a conditional row moved to the front, would be ignored here.
    std::vector<size_t> rows{0};
    for (size_t i = 1; i < kCommandTable.size(); ++i)
        if (offered(i, config))
            rows.push_back(i);
    return rows;
}

// Groups appear in the order of their first listed row, and later rows join their group even when
// other categories lie between. Rows 2 and 3 open Alerts, rows 10 to 12 Appearance and rows 14 to
// 18 Agents; row 19, "Vertical tabs", then goes back into Appearance. A category with no listed
// row gets no group.
std::vector<SettingsGroup> settings_page_groups(const Config& config) {
    std::vector<SettingsGroup> groups;
    for (size_t i = 0; i < kCommandTable.size(); ++i) {
        const auto& entry = kCommandTable[i];
        // The page takes rows that show an on/off state, plus a single choice list, the one for
        // new panes. Other choice lists, such as the file icons, are left to the palette. The kind
        // is tested before the list because ordinary rows carry a filler value there.
        bool listed =
            entry.switch_state || (entry.kind == K::ChoiceList && entry.choice_list == L::NewPane);
        if (!listed || entry.category == "Developer" || !offered(i, config))
            continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const SettingsGroup& g) {
            return g.category == entry.category;
        });
        // The first row of a category creates its group with that row already inside, so no group
        // is ever empty.
        if (it == groups.end())
            groups.push_back({entry.category, {i}});
        else
            it->rows.push_back(i);
    }
    return groups;
}

// Matches the section name exactly, and doesn't consult the settings. A row without a section is
// never returned, even when `section` itself is empty; the first test sees to that, since two
// empty names would compare equal.
std::vector<size_t> developer_rows(std::string_view section) {
    std::vector<size_t> rows;
    for (size_t i = 0; i < kCommandTable.size(); ++i)
        if (!kCommandTable[i].developer_group.empty() &&
            kCommandTable[i].developer_group == section)
            rows.push_back(i);
    return rows;
}

}  // namespace zephrin::commands
