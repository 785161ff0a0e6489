#include "app/key_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/action_keys.h"
#include "common/actions.h"
#include "common/view_actions.h"
#include "components/input/actions.h"
#include "document/document_actions.h"
#include "gui/input/keymap.h"
#include "gui/input/keystroke.h"
#include "gui/test/test_app_context.h"
#include "onboarding/shortcuts.h"
#include "zoom/zoom.h"

namespace zephrin::app {
namespace {

// What a keystroke typed with the focus inside `contexts` (outermost first) dispatches through
// the global table, as the Linux modifier policy resolves it: the first candidate's action, or
// nothing.
std::unique_ptr<gui::Action> outcome(const gui::Keymap& keymap, const char* keys,
                                     const std::vector<const char*>& contexts) {
    std::vector<gui::KeyContext> stack;
    for (const char* c : contexts)
        stack.push_back(*gui::KeyContext::parse(c));
    auto match = keymap.match(gui::parse_keystroke(keys), stack);
    if (match.disabled || match.bindings.empty())
        return nullptr;
    return match.bindings.front()->action().boxed_clone();
}

// The onboarding's list of shortcuts labels each command as the shortcuts overlay does, from the
// one key table: "Close pane" reads Ctrl+W in both, though the table also holds the Ctrl+Alt+W a
// colliding "ctrl-w" moved to.
TEST(GlobalKeyBindings, TheOnboardingCardAndTheOverlayAgreeOnEveryKey) {
    gui::TestAppContext cx;
    register_global_key_bindings(cx.app());
    const auto& keymap = cx.app().global<gui::Keymap>();
    for (const auto& entry : onboarding::shortcuts::shortcut_entries()) {
        SCOPED_TRACE(entry.title);
        EXPECT_EQ(onboarding::shortcuts::shortcut_label(keymap, *entry.action),
                  common::action_keys(keymap, *entry.action));
    }
    EXPECT_EQ(onboarding::shortcuts::shortcut_label(keymap, ClosePane{}), "Ctrl+W");
}

TEST(GlobalKeyBindings, OutcomesPerKeyContext) {
    gui::TestAppContext cx;
    register_global_key_bindings(cx.app());
    const auto& keymap = cx.app().global<gui::Keymap>();
    struct Case {
        const char* keys;
        std::vector<const char*> contexts;
        std::unique_ptr<gui::Action> expected;  // none: the keystroke dispatches nothing
    };
    auto act = [](const gui::Action& a) { return a.boxed_clone(); };
    std::vector<Case> cases;
    cases.push_back({"ctrl-w", {"Root", "Workspace"}, act(ClosePane{})});
    // "cmd-w" is Ctrl+W here: in a browser pane's tab list it closes the browser tab, and the
    // pane's own "ctrl-w", colliding with it, moves to Ctrl+Alt+W.
    cases.push_back(
        {"ctrl-w", {"Root", "Workspace", "BrowserTabs"}, act(::browser_tabs::CloseBrowserTab{})});
    cases.push_back({"ctrl-alt-w", {"Root", "Workspace", "BrowserTabs"}, act(ClosePane{})});
    cases.push_back({"ctrl-shift-w", {"Root"}, act(CloseTab{})});
    cases.push_back({"ctrl-shift-t", {"Root", "Workspace", "Terminal"}, act(ReopenClosed{})});
    cases.push_back({"ctrl-q", {"Root", "Workspace"}, act(CloseWindow{})});
    cases.push_back({"ctrl-d", {"Root", "Workspace"}, act(SplitPane{Side::Right})});
    cases.push_back({"ctrl-shift-d", {"Root", "Workspace"}, act(SplitPane{Side::Down})});
    // Ctrl+D is the shell's end of input inside a terminal; splitting down stays reachable there.
    cases.push_back({"ctrl-d", {"Root", "Workspace", "Terminal"}, nullptr});
    // The other window-wide keys hold inside a terminal too.
    cases.push_back({"ctrl-p", {"Root", "Workspace", "Terminal"}, act(SearchFiles{})});
    cases.push_back({"ctrl-q", {"Root", "Workspace", "Terminal"}, act(CloseWindow{})});
    cases.push_back({"ctrl-k", {"Root", "Workspace", "Terminal"}, act(OpenPalette{})});
    cases.push_back({"ctrl-c", {"Root", "Workspace", "Terminal"}, nullptr});
    cases.push_back({"ctrl-z", {"Root", "Workspace", "Terminal"}, nullptr});
    cases.push_back(
        {"ctrl-shift-d", {"Root", "Workspace", "Terminal"}, act(SplitPane{Side::Down})});
    cases.push_back({"ctrl-alt-up", {"Root", "Workspace"}, act(MovePane{Side::Up})});
    cases.push_back({"ctrl-alt-left", {"Root", "Workspace"}, act(MovePane{Side::Left})});
    cases.push_back({"ctrl-k", {"Root", "Workspace", "Chat"}, act(OpenPalette{})});
    // Bound inside the main window only.
    cases.push_back({"ctrl-b", {"Root", "Workspace"}, act(ToggleSidebar{})});
    cases.push_back({"ctrl-b", {"Root"}, nullptr});
    cases.push_back({"ctrl-r", {"Root", "Workspace"}, act(ToggleVerticalTabs{})});
    cases.push_back({"ctrl-r", {"Root"}, nullptr});
    // Find belongs to the browser page here; other views bind their own.
    cases.push_back({"ctrl-f", {"Root", "Workspace", "WebBrowser"}, act(input::Search{})});
    cases.push_back({"ctrl-f", {"Root", "Workspace", "Document"}, nullptr});
    // A browser pane: the page's keys inside its page view, the tab keys anywhere in its tab
    // list; Ctrl+W closes the browser tab there and the pane elsewhere, Ctrl+R reloads the page.
    const std::vector<const char*> page = {"Root", "Workspace", "BrowserTabs", "WebBrowser"};
    cases.push_back({"ctrl-l", page, act(::web_browser::FocusAddress{})});
    cases.push_back({"ctrl-r", page, act(::web_browser::Reload{})});
    cases.push_back({"ctrl-t", page, act(::browser_tabs::NewBrowserTab{})});
    cases.push_back({"ctrl-w", page, act(::browser_tabs::CloseBrowserTab{})});
    cases.push_back({"ctrl-shift-]", page, act(::browser_tabs::NextBrowserTab{})});
    cases.push_back({"ctrl-shift-[", page, act(::browser_tabs::PreviousBrowserTab{})});
    cases.push_back({"ctrl-l", {"Root", "Workspace"}, nullptr});
    cases.push_back({"ctrl-=", {"Root", "Workspace", "Terminal"}, act(::zoom::ZoomIn{})});
    cases.push_back({"ctrl-+", {"Root"}, act(::zoom::ZoomIn{})});
    cases.push_back({"ctrl--", {"Root"}, act(::zoom::ZoomOut{})});
    cases.push_back({"ctrl-0", {"Root"}, act(::zoom::ResetZoom{})});
    cases.push_back({"ctrl-alt-i", {"Root"}, act(ToggleDebugPanel{})});
    // Saving belongs to the document view.
    cases.push_back(
        {"ctrl-s", {"Root", "Workspace", "Document"}, act(::zephrin::document::Save{})});
    cases.push_back({"ctrl-s", {"Root", "Workspace"}, nullptr});
    cases.push_back({"ctrl-shift-o", {"Root", "Workspace"}, act(OpenWorkspace{})});
    cases.push_back({"ctrl-x", {"Root", "Workspace"}, nullptr});
    // The palette's search scope: inside the palette only.
    cases.push_back({"ctrl-shift-a",
                     {"Root", "Workspace", "CommandPalette"},
                     act(::command_palette::ToggleSearchScope{})});
    cases.push_back({"ctrl-shift-a", {"Root", "Workspace"}, nullptr});
    // The annotation editor's tools answer plain letters inside the editor only.
    cases.push_back({"p", {"Root", "Workspace", "ImagePreview"}, act(::image_preview::PenTool{})});
    cases.push_back(
        {"r", {"Root", "Workspace", "ImagePreview"}, act(::image_preview::RectangleTool{})});
    cases.push_back(
        {"e", {"Root", "Workspace", "ImagePreview"}, act(::image_preview::EraserTool{})});
    cases.push_back({"t", {"Root", "Workspace", "ImagePreview"}, act(::image_preview::TextTool{})});
    cases.push_back({"p", {"Root", "Workspace"}, nullptr});
    cases.push_back({"escape", {"Root", "Workspace", "ImagePreview"}, act(input::Escape{})});
    cases.push_back(
        {"escape", {"Root", "Workspace", "ImagePreview", "ImageText"}, act(input::Escape{})});
    cases.push_back({"ctrl-z", {"Root", "Workspace", "ImagePreview"}, act(input::Undo{})});
    cases.push_back({"ctrl-shift-z", {"Root", "Workspace", "ImagePreview"}, act(input::Redo{})});
    for (const auto& c : cases) {
        auto got = outcome(keymap, c.keys, c.contexts);
        std::string where = std::string(c.keys) + " in " + c.contexts.back();
        if (!c.expected) {
            EXPECT_EQ(got, nullptr) << where << " gave " << (got ? got->name() : "");
            continue;
        }
        ASSERT_NE(got, nullptr) << where;
        EXPECT_TRUE(*got == *c.expected) << where << " gave " << got->name();
    }
}

}  // namespace
}  // namespace zephrin::app
