/*
 * Enters the application's actions in the global action registry, through one of two helpers.
 * Plain types go through a list that registers each by itself, while types that carry data get a
 * hand-filled registration with documentation and a builder that refuses JSON. A new action must
 * be added to the list that fits its type.
 */
#include "common/actions.h"

#include <mutex>
#include <string>
#include <utility>

#include "common/alert_actions.h"
#include "common/view_actions.h"
#include "gui/input/action_registry.h"

namespace zephrin::common {
namespace {

// Types with data have no default value, so they are entered with a builder that refuses JSON.
template <typename A>
void register_with_data(std::string documentation) {
    gui::ActionRegistration r;
    r.name = std::string(A::kName);
    r.type = gui::action_type<A>();
    r.build = gui::refuse_json_builder<A>();
    r.documentation = std::move(documentation);
    gui::ActionRegistry::global().add(std::move(r));
}

// The fold over the comma operator makes one register_action call per listed type, from left to
// right.
template <typename... A>
void register_plain() {
    (gui::register_action<A>(), ...);
}

}  // namespace

void register_actions() {
    // Being static, the flag outlives the call, so later calls do nothing and a concurrent one
    // waits until the first has finished. No type is entered twice through here.
    static std::once_flag once;
    std::call_once(once, [] {
        register_plain<NewTab, CloseTab, ClosePane, RenameTab>();
        register_with_data<SplitPane>(
            "Splits the active pane toward a side; the new pane offers a choice "
            "of content.");
        register_with_data<MovePane>("Moves focus to the neighboring pane on a side.");
        register_plain<AutoLayout, MoveTabBar, CloseWindow, OpenHistory, OpenPalette,
                       DismissPalette, SearchFiles, SearchProject, NewWorkspace, OpenWorkspace,
                       OpenSettings, ReopenClosed, ChangeDirectory, OpenFileBrowser>();
        register_with_data<OpenInBrowser>(
            "Opens an address, such as a local file's or a dev server's, in a new browser tab.");
        register_plain<SwapSidebars, ToggleSidebar, ToggleVerticalTabs, TogglePreviewTabs,
                       ResetAllZoom, CheckForUpdates, SkipTour, ReplayOnboarding, ToggleDotfiles,
                       ToggleWordWrap, ToggleFileOpenMode, TogglePaneBorders, TogglePaneDividers,
                       ToggleIndependentZoom, ToggleTransparentBackground, ToggleWorkspaceTabColors,
                       ToggleAgentCompletionSound, ToggleModelUsageLimits,
                       ToggleAutoExpandCurrentToolOutputs, ToggleSmoothStreaming,
                       ToggleMessageActionsSpace, ToggleDebugPanel, ManageFileAccess>();
        // The leading `::` starts the lookup at the global namespace, so a `zoom` nested inside
        // zephrin can't be picked by mistake.
        register_plain<::zoom::ZoomIn, ::zoom::ZoomOut, ::zoom::ResetZoom>();
        register_plain<::command_palette::ToggleSearchScope, ::image_preview::PenTool,
                       ::image_preview::RectangleTool, ::image_preview::EraserTool,
                       ::image_preview::TextTool>();
        register_plain<::web_browser::FocusAddress, ::web_browser::Reload,
                       ::browser_tabs::NewBrowserTab, ::browser_tabs::CloseBrowserTab,
                       ::browser_tabs::NextBrowserTab, ::browser_tabs::PreviousBrowserTab>();
        // The alerts' actions, dispatched by the command table and the alerts menu.
        register_plain<::alerts::ClearAll, ::alerts::ToggleMenu, ::alerts::ToggleEnabled,
                       ::alerts::AddMock, ::alerts::SimulateError>();
    });
}

}  // namespace zephrin::common
