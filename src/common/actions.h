#pragma once

// The application's own actions: what the user asks of the window, the workspace and the settings.
// Key bindings, the command table, buttons and menus build these values; listeners elsewhere decide
// what each does. Three carry data (a side or an address); the rest are bare types.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "gui/input/action.h"

namespace zephrin {

// Where a pane is split or focus moves to. The byte values are part of the type's identity.
enum class Side : uint8_t { Left = 0, Right = 1, Up = 2, Down = 3 };

#define ZEPHRIN_PLAIN_ACTION(Name)                                   \
    struct Name final : gui::ActionOf<Name> {                        \
        static constexpr std::string_view kName = "zephrin::" #Name; \
    }

ZEPHRIN_PLAIN_ACTION(NewTab);
ZEPHRIN_PLAIN_ACTION(CloseTab);
ZEPHRIN_PLAIN_ACTION(ClosePane);
ZEPHRIN_PLAIN_ACTION(RenameTab);
ZEPHRIN_PLAIN_ACTION(AutoLayout);
ZEPHRIN_PLAIN_ACTION(MoveTabBar);
ZEPHRIN_PLAIN_ACTION(CloseWindow);
ZEPHRIN_PLAIN_ACTION(OpenHistory);
ZEPHRIN_PLAIN_ACTION(OpenPalette);
ZEPHRIN_PLAIN_ACTION(DismissPalette);
ZEPHRIN_PLAIN_ACTION(SearchFiles);
ZEPHRIN_PLAIN_ACTION(SearchProject);
ZEPHRIN_PLAIN_ACTION(NewWorkspace);
ZEPHRIN_PLAIN_ACTION(OpenWorkspace);
ZEPHRIN_PLAIN_ACTION(OpenSettings);
ZEPHRIN_PLAIN_ACTION(ReopenClosed);
ZEPHRIN_PLAIN_ACTION(ChangeDirectory);
ZEPHRIN_PLAIN_ACTION(OpenFileBrowser);
ZEPHRIN_PLAIN_ACTION(SwapSidebars);
ZEPHRIN_PLAIN_ACTION(ToggleSidebar);
ZEPHRIN_PLAIN_ACTION(ToggleVerticalTabs);
ZEPHRIN_PLAIN_ACTION(TogglePreviewTabs);
ZEPHRIN_PLAIN_ACTION(ResetAllZoom);
ZEPHRIN_PLAIN_ACTION(CheckForUpdates);
ZEPHRIN_PLAIN_ACTION(SkipTour);
ZEPHRIN_PLAIN_ACTION(ReplayOnboarding);
ZEPHRIN_PLAIN_ACTION(ToggleDotfiles);
ZEPHRIN_PLAIN_ACTION(ToggleWordWrap);
ZEPHRIN_PLAIN_ACTION(ToggleFileOpenMode);
ZEPHRIN_PLAIN_ACTION(TogglePaneBorders);
ZEPHRIN_PLAIN_ACTION(TogglePaneDividers);
ZEPHRIN_PLAIN_ACTION(ToggleIndependentZoom);
ZEPHRIN_PLAIN_ACTION(ToggleTransparentBackground);
ZEPHRIN_PLAIN_ACTION(ToggleWorkspaceTabColors);
ZEPHRIN_PLAIN_ACTION(ToggleAgentCompletionSound);
ZEPHRIN_PLAIN_ACTION(ToggleModelUsageLimits);
ZEPHRIN_PLAIN_ACTION(ToggleAutoExpandCurrentToolOutputs);
ZEPHRIN_PLAIN_ACTION(ToggleSmoothStreaming);
ZEPHRIN_PLAIN_ACTION(ToggleMessageActionsSpace);
ZEPHRIN_PLAIN_ACTION(ToggleDebugPanel);
ZEPHRIN_PLAIN_ACTION(ManageFileAccess);
#undef ZEPHRIN_PLAIN_ACTION

struct SplitPane final : gui::ActionOf<SplitPane> {
    static constexpr std::string_view kName = "zephrin::SplitPane";
    explicit SplitPane(Side s) : side(s) {}
    Side side;
    bool operator==(const SplitPane& o) const { return side == o.side; }
};

struct MovePane final : gui::ActionOf<MovePane> {
    static constexpr std::string_view kName = "zephrin::MovePane";
    explicit MovePane(Side s) : side(s) {}
    Side side;
    bool operator==(const MovePane& o) const { return side == o.side; }
};

// Opens `address` in a new browser tab. Addresses compare byte for byte: no normalisation.
struct OpenInBrowser final : gui::ActionOf<OpenInBrowser> {
    static constexpr std::string_view kName = "zephrin::OpenInBrowser";
    explicit OpenInBrowser(std::string a) : address(std::move(a)) {}
    std::string address;
    bool operator==(const OpenInBrowser& o) const { return address == o.address; }
};

}  // namespace zephrin

namespace zoom {

struct ZoomIn final : gui::ActionOf<ZoomIn> {
    static constexpr std::string_view kName = "zoom::ZoomIn";
};
struct ZoomOut final : gui::ActionOf<ZoomOut> {
    static constexpr std::string_view kName = "zoom::ZoomOut";
};
struct ResetZoom final : gui::ActionOf<ResetZoom> {
    static constexpr std::string_view kName = "zoom::ResetZoom";
};

}  // namespace zoom

namespace zephrin::common {

// Enters every action type above into the process-wide registry. Runs once; later calls do nothing.
// Call it before the application object is created.
void register_actions();

}  // namespace zephrin::common
