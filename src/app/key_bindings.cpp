/*
 * Fills the application's global keymap with one table of keystrokes, then installs the listeners
 * that act on application-level actions. A keystroke only names an action here: pane, tab and
 * browser actions get no listener in this code, while the settings toggles get one that flips a
 * boolean in the configuration. Most toggles go through one small template that needs just the
 * action type and a function picking the field. Transparent background has a listener of its own,
 * because the theme and the open windows must follow the new value at once. The keymap and the
 * listener set are both globals of the application, created on first use if absent.
 */
#include "app/key_bindings.h"

#include "common/actions.h"
#include "common/alert_actions.h"
#include "common/view_actions.h"
#include "components/input/actions.h"
#include "components/theme/colors.h"
#include "components/theme/theme.h"
#include "document/document_actions.h"
#include "gui/app/app.h"
#include "gui/input/key_dispatch.h"
#include "gui/input/keymap.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::app {
namespace {

using settings::Config;

// Ties action type A to one boolean of the configuration. The listener ignores the action's
// contents and passes the selector to `toggle_setting`, so a new on/off setting needs only an
// action type and a field. It does nothing after the flip, so a setting whose change must be
// pushed elsewhere needs its own listener, as transparent background has.
template <typename A>
void toggle_on(gui::App& app, settings::Settings::FlagSelector flag) {
    // The listener runs long after this call returns, so it keeps the application's address and
    // its own copy of the selector.
    gui::App* a = &app;
    app.default_global<gui::GlobalActionListeners>().add<A>(
        [a, flag](const A&, gui::ActionPropagation&) { settings::toggle_setting(*a, flag); });
}

}  // namespace

// Rows may share a keystroke when their contexts tell them apart. "cmd-w" appears twice: with
// "!BrowserTabs" it closes the pane, with "BrowserTabs" the browser tab, so the two never compete.
// Changing one of those contexts means changing the other to match.
void register_global_key_bindings(gui::App& app) {
    // Document and image actions join this table with their panes. Terminal copy and paste are
    // the terminal view's own rows.
    app.default_global<gui::Keymap>().add_bindings({
        gui::KeyBinding("cmd-w", ClosePane{}, "!BrowserTabs"),
        gui::KeyBinding("ctrl-w", ClosePane{}),
        gui::KeyBinding("cmd-shift-w", CloseTab{}),
        gui::KeyBinding("ctrl-shift-w", CloseTab{}),
        gui::KeyBinding("cmd-shift-t", ReopenClosed{}),
        gui::KeyBinding("ctrl-shift-t", ReopenClosed{}),
        gui::KeyBinding("cmd-q", CloseWindow{}),
        gui::KeyBinding("cmd-n", NewTab{}),
        gui::KeyBinding("cmd-shift-n", NewWorkspace{}),
        gui::KeyBinding("cmd-d", SplitPane{Side::Right}),
        gui::KeyBinding("cmd-shift-d", SplitPane{Side::Down}),
        gui::KeyBinding("cmd-alt-left", MovePane{Side::Left}),
        gui::KeyBinding("cmd-alt-right", MovePane{Side::Right}),
        gui::KeyBinding("cmd-alt-up", MovePane{Side::Up}),
        gui::KeyBinding("cmd-alt-down", MovePane{Side::Down}),
        gui::KeyBinding("cmd-l", ::web_browser::FocusAddress{}, "WebBrowser"),
        gui::KeyBinding("cmd-r", ::web_browser::Reload{}, "WebBrowser"),
        gui::KeyBinding("cmd-k", OpenPalette{}),
        gui::KeyBinding("cmd-h", OpenHistory{}),
        gui::KeyBinding("cmd-,", OpenSettings{}),
        gui::KeyBinding("cmd-p", SearchFiles{}),
        gui::KeyBinding("cmd-shift-f", SearchProject{}),
        gui::KeyBinding("cmd-shift-o", OpenWorkspace{}),
        gui::KeyBinding("cmd-b", ToggleSidebar{}, "Workspace"),
        gui::KeyBinding("cmd-r", ToggleVerticalTabs{}, "Workspace"),
        gui::KeyBinding("cmd--", ::zoom::ZoomOut{}),
        gui::KeyBinding("cmd-=", ::zoom::ZoomIn{}),
        gui::KeyBinding("cmd-+", ::zoom::ZoomIn{}),
        gui::KeyBinding("cmd-0", ::zoom::ResetZoom{}),
        gui::KeyBinding("cmd-f", input::Search{}, "WebBrowser"),
        gui::KeyBinding("cmd-t", ::browser_tabs::NewBrowserTab{}, "BrowserTabs"),
        gui::KeyBinding("cmd-w", ::browser_tabs::CloseBrowserTab{}, "BrowserTabs"),
        gui::KeyBinding("cmd-shift-]", ::browser_tabs::NextBrowserTab{}, "BrowserTabs"),
        gui::KeyBinding("cmd-shift-[", ::browser_tabs::PreviousBrowserTab{}, "BrowserTabs"),
        // The developer tools panel's own switch.
        gui::KeyBinding("cmd-alt-i", ToggleDebugPanel{}),
        gui::KeyBinding("cmd-s", ::zephrin::document::Save{}, "Document"),
        gui::KeyBinding("cmd-shift-a", ::command_palette::ToggleSearchScope{}, "CommandPalette"),
        // The image annotation editor's tools, and its text field's escape.
        gui::KeyBinding("p", ::image_preview::PenTool{}, "ImagePreview"),
        gui::KeyBinding("r", ::image_preview::RectangleTool{}, "ImagePreview"),
        gui::KeyBinding("e", ::image_preview::EraserTool{}, "ImagePreview"),
        gui::KeyBinding("t", ::image_preview::TextTool{}, "ImagePreview"),
        gui::KeyBinding("escape", input::Escape{}, "ImagePreview"),
        gui::KeyBinding("escape", input::Escape{}, "ImageText"),
        gui::KeyBinding("cmd-z", input::Undo{}, "ImagePreview"),
        gui::KeyBinding("cmd-shift-z", input::Redo{}, "ImagePreview"),
    });

    // The explicit `bool&` return type matters in these selectors: without it the lambda would
    // return a copy of the field, and there would be nothing to flip in the configuration itself.
    toggle_on<ToggleWordWrap>(app, [](Config& c) -> bool& { return c.editor_word_wrap; });
    toggle_on<ToggleFileOpenMode>(
        app, [](Config& c) -> bool& { return c.open_files_with_double_click; });
    toggle_on<ToggleDotfiles>(app, [](Config& c) -> bool& { return c.show_dotfiles; });
    toggle_on<ToggleAgentCompletionSound>(
        app, [](Config& c) -> bool& { return c.play_sound_when_agent_finishes; });
    toggle_on<::alerts::ToggleEnabled>(app, [](Config& c) -> bool& { return c.alerts_enabled; });
    toggle_on<::alerts::ToggleMenu>(app, [](Config& c) -> bool& { return c.show_alerts_menu; });
    // This flag is stored in the negative: true stands for hidden limits, so code that reads it
    // has to invert it to learn whether to show them.
    toggle_on<ToggleModelUsageLimits>(app,
                                      [](Config& c) -> bool& { return c.hide_model_usage_limits; });
    toggle_on<ToggleAutoExpandCurrentToolOutputs>(
        app, [](Config& c) -> bool& { return c.auto_expand_current_tool_outputs; });
    toggle_on<ToggleSmoothStreaming>(app, [](Config& c) -> bool& { return c.smooth_streaming; });
    toggle_on<ToggleMessageActionsSpace>(
        app, [](Config& c) -> bool& { return c.reserve_message_actions_space; });
    toggle_on<TogglePaneDividers>(app, [](Config& c) -> bool& { return c.pane_dividers; });
    toggle_on<ToggleWorkspaceTabColors>(
        app, [](Config& c) -> bool& { return c.color_tabs_by_workspace; });
    // The table above only maps keys to the zoom actions; their handlers are registered by the
    // zoom module, not through `toggle_on`.
    zoom::register_zoom_handlers(app);
    // Pane frames read the setting when they draw.
    toggle_on<TogglePaneBorders>(app, [](Config& c) -> bool& { return c.pane_borders; });
    gui::App* a = &app;
    app.default_global<gui::GlobalActionListeners>().add<ToggleTransparentBackground>(
        [a](const ToggleTransparentBackground&, gui::ActionPropagation&) {
            // The flip comes first because the next step reads the setting back: from false, the
            // configuration turns true and the theme is then told true. Reading before the flip
            // would leave the theme one step behind.
            settings::toggle_setting(*a,
                                     [](Config& c) -> bool& { return c.transparent_background; });
            components::theme::set_transparent_background_active(
                settings::current_config(*a).transparent_background);
            // Applied once the theme knows the new transparency state, and before the windows
            // refresh, so that their next frames draw with the updated palette. Every open window
            // is refreshed, since the setting belongs to the application and not to one window.
            components::theme::Theme::apply_palette(*a);
            for (gui::Window* window : gui::windows(*a))
                window->refresh();
        });
    // Of the settings flipped here, this is the only one with a keystroke in the table above.
    toggle_on<ToggleDebugPanel>(app, [](Config& c) -> bool& { return c.debug_panel; });
}

}  // namespace zephrin::app
