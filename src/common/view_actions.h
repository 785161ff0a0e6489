#pragma once

// Actions of views whose keys the launch binds in the views' own key contexts ("CommandPalette",
// "ImagePreview"): the bindings exist from the start, and each view listens for its actions.

#include <string_view>

#include "gui/input/action.h"

namespace command_palette {

// Switches the palette's file search between the active workspace's folder and the folders of
// every workspace (the `search_all_workspaces` setting). The file search listens for it; the
// palette's other modes let it pass.
struct ToggleSearchScope final : gui::ActionOf<ToggleSearchScope> {
    static constexpr std::string_view kName = "command_palette::ToggleSearchScope";
};

}  // namespace command_palette

namespace image_preview {

// The drawing tools of the image annotation editor.
#define ZEPHRIN_IMAGE_TOOL(Name)                                           \
    struct Name final : gui::ActionOf<Name> {                              \
        static constexpr std::string_view kName = "image_preview::" #Name; \
    }
ZEPHRIN_IMAGE_TOOL(PenTool);
ZEPHRIN_IMAGE_TOOL(RectangleTool);
ZEPHRIN_IMAGE_TOOL(EraserTool);
ZEPHRIN_IMAGE_TOOL(TextTool);
#undef ZEPHRIN_IMAGE_TOOL

}  // namespace image_preview

namespace web_browser {

// Actions of a browser pane's page view (key context "WebBrowser").
#define ZEPHRIN_WEB_ACTION(Name)                                         \
    struct Name final : gui::ActionOf<Name> {                            \
        static constexpr std::string_view kName = "web_browser::" #Name; \
    }
ZEPHRIN_WEB_ACTION(FocusAddress);
ZEPHRIN_WEB_ACTION(Reload);
#undef ZEPHRIN_WEB_ACTION

}  // namespace web_browser

namespace browser_tabs {

// Actions of a browser pane's tab list (key context "BrowserTabs").
#define ZEPHRIN_BROWSER_TABS_ACTION(Name)                                 \
    struct Name final : gui::ActionOf<Name> {                             \
        static constexpr std::string_view kName = "browser_tabs::" #Name; \
    }
ZEPHRIN_BROWSER_TABS_ACTION(NewBrowserTab);
ZEPHRIN_BROWSER_TABS_ACTION(CloseBrowserTab);
ZEPHRIN_BROWSER_TABS_ACTION(NextBrowserTab);
ZEPHRIN_BROWSER_TABS_ACTION(PreviousBrowserTab);
#undef ZEPHRIN_BROWSER_TABS_ACTION

}  // namespace browser_tabs
