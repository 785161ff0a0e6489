#include "gui/input/keymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/input/test_support/app_keymap.h"

namespace gui {
namespace {

using testing::Enter;
using testing::MovePane;
using testing::Named;
using testing::Side;
using testing::SplitPane;

std::vector<KeyContext> stack_of(const std::string& text) {
    std::vector<KeyContext> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos)
            end = text.size();
        auto context = KeyContext::parse(text.substr(start, end - start));
        if (context.ok() && !context->empty())
            out.push_back(*context);
        start = end + 1;
    }
    return out;
}

// What a typed keystroke does: the dispatched action's name (with data where it has any),
// "typed" when it reaches the focused view as typed input.
std::string outcome(const Keymap& keymap, const Keystroke& typed, const std::string& stack) {
    KeymapMatch m = keymap.match(typed, stack_of(stack));
    if (m.bindings.empty())
        return "typed";
    const Action& a = m.bindings.front()->action();
    std::string name(a.name());
    if (auto* s = a.as<SplitPane>())
        name += "/" + std::to_string(static_cast<int>(s->side));
    if (auto* s = a.as<MovePane>())
        name += "/" + std::to_string(static_cast<int>(s->side));
    if (auto* e = a.as<Enter>())
        name += e->secondary ? "/secondary" : "/plain";
    return name;
}

class AppKeymap : public ::testing::Test {
protected:
    void SetUp() override { testing::fill_app_keymap(keymap_); }
    Keymap keymap_;
};

// The precedence rule: deepest match first, later-added among equals, and a no-op binding cuts
// off itself and everything after it. Keys are typed as on a Linux keyboard.
TEST_F(AppKeymap, PrecedenceCases) {
    struct Case {
        const char* typed;
        const char* stack;
        const char* expected;
    };
    const char* kBrowserPage = "Root|Workspace|Pane|WebBrowser";
    const Case cases[] = {
        // "cmd-r" reloads in a web page and toggles vertical tabs elsewhere in the window.
        {"ctrl-r", kBrowserPage, "web_browser::Reload"},
        {"ctrl-r", "Root|Workspace|Document", "zephrin::ToggleVerticalTabs"},
        {"ctrl-r", "Root|Workspace", "zephrin::ToggleVerticalTabs"},
        {"ctrl-r", "Root", "typed"},
        // "tab" and "shift-tab" reach a terminal or the palette as typed keys; elsewhere (outside
        // text inputs) they move focus.
        {"tab", "Root|Workspace|Terminal", "typed"},
        {"shift-tab", "Root|Workspace|Terminal", "typed"},
        {"tab", "Root|Workspace|CommandPalette", "typed"},
        {"tab", "Root|Workspace", "root::Tab"},
        {"shift-tab", "Root|Workspace|List", "root::TabPrev"},
        {"tab", "Root|Workspace|Document|Input", "input::IndentInline"},
        // "cmd-w" closes the browser tab in the tab list and the pane everywhere else.
        {"ctrl-w", "Root|Workspace|BrowserTabs", "browser_tabs::CloseBrowserTab"},
        {"ctrl-w", "Root|Workspace|BrowserTabs|TabItem", "browser_tabs::CloseBrowserTab"},
        {"ctrl-w", kBrowserPage, "zephrin::ClosePane"},
        {"ctrl-w", "Root|Workspace|Document", "zephrin::ClosePane"},
        // "ctrl-w" closes the pane everywhere, the tab list included (moved to Ctrl+Alt+W).
        {"ctrl-alt-w", "Root|Workspace|BrowserTabs", "zephrin::ClosePane"},
        {"ctrl-alt-w", "Root|Workspace|Document", "zephrin::ClosePane"},
        // Both "cmd-=" and "cmd-+" zoom in.
        {"ctrl-=", "Root|Workspace", "zoom::ZoomIn"},
        {"ctrl-+", "Root|Workspace|Document|Input", "zoom::ZoomIn"},
        {"ctrl--", "Root|Workspace|Terminal", "zoom::ZoomOut"},
        // "shift-enter" in the composer or a message editor sends Enter with its flag set;
        // plain enter is the input's own.
        {"shift-enter", "Root|Workspace|Chat|ChatComposer|Input", "input::Enter/secondary"},
        {"shift-enter", "Root|Workspace|Chat|MessageEditor|Input", "input::Enter/secondary"},
        {"shift-enter", "Root|Workspace|Document|Input", "typed"},
        {"enter", "Root|Workspace|Chat|ChatComposer|Input", "input::Enter/plain"},
        // "tab" in a busy composer: the input's own binding lies as deep and is added later.
        {"tab", "Root|Workspace|Chat|ChatComposer busy|Input", "input::IndentInline"},
        {"alt-enter", "Root|Workspace|Chat|ChatComposer busy|Input", "chat::QueueMessage"},
        {"alt-enter", "Root|Workspace|Chat|ChatComposer|Input", "typed"},
        // Steering moved to Ctrl+Alt+Enter; Ctrl+Enter is the input's secondary Enter.
        {"ctrl-alt-enter", "Root|Workspace|Chat|ChatComposer|Input", "chat::SteerMessage"},
        {"ctrl-enter", "Root|Workspace|Chat|ChatComposer|Input", "input::Enter/secondary"},
        // Data carried by the action.
        {"ctrl-d", "Root|Workspace", "zephrin::SplitPane/1"},
        {"ctrl-shift-d", "Root|Workspace", "zephrin::SplitPane/3"},
        {"ctrl-alt-up", "Root|Workspace|Document|Input", "zephrin::MovePane/2"},
        {"ctrl-q", "Root|Workspace|Chat|ChatComposer|Input", "zephrin::CloseWindow"},
        // A deeper context wins over a shallower one for the same keystroke.
        {"escape", "Root|Workspace|Chat|List", "ui::Cancel"},
        {"escape", "Root|Workspace|Chat", "input::Escape"},
        {"ctrl-a", "Root|Workspace|Chat|ChatComposer|Input", "input::SelectAll"},
        {"ctrl-a", "Root|Workspace|Chat", "input::SelectAll"},
        {"ctrl-f", kBrowserPage, "input::Search"},
        {"ctrl-f", "Root|Workspace|Document", "typed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(keymap_, parse_keystroke(c.typed), c.stack), c.expected)
            << c.typed << " on " << c.stack;
    }
}

// The Linux modifier policy: every rule, on the application's bindings.
TEST_F(AppKeymap, LinuxModifierPolicy) {
    struct Case {
        const char* typed;
        const char* stack;
        const char* expected;
    };
    const Case cases[] = {
        // "cmd" is Ctrl.
        {"ctrl-k", "Root|Workspace", "zephrin::OpenPalette"},
        {"ctrl-shift-w", "Root|Workspace", "zephrin::CloseTab"},
        // A "ctrl" binding colliding with a "cmd" one of another action moves to Ctrl+Alt.
        {"ctrl-a", "Root|Workspace|Document|Input", "input::SelectAll"},
        {"ctrl-alt-a", "Root|Workspace|Document|Input", "input::MoveHome"},
        {"ctrl-shift-a", "Root|Workspace|CommandPalette|Input",
         "command_palette::ToggleSearchScope"},
        {"ctrl-alt-shift-a", "Root|Workspace|Document|Input", "input::SelectToStartOfLine"},
        {"ctrl-alt-shift-a", "Root|Workspace|CommandPalette|Input", "input::SelectToStartOfLine"},
        // ... but not when the action is the same or nothing collides.
        {"ctrl-shift-t", "Root|Workspace", "zephrin::ReopenClosed"},
        {"ctrl-e", "Root|Workspace|Document|Input", "input::MoveEnd"},
        {"ctrl-shift-e", "Root|Workspace|Document|Input", "input::SelectToEndOfLine"},
        {"ctrl-shift-m", "Root|Workspace|Chat", "chat::OpenModelSelector"},
        {"ctrl-space", "Root|Workspace|Document|Input", "input::ShowCharacterPalette"},
        // A text field's editing rows take the keys of every Linux text field: Ctrl by word,
        // Home/End for the line, Ctrl+Home/End for the text.
        {"ctrl-left", "Root|Workspace|Chat|ChatComposer|Input", "input::MoveToPreviousWord"},
        {"ctrl-right", "Root|Workspace|Document|Input", "input::MoveToNextWord"},
        {"ctrl-shift-left", "Root|Workspace|Document|Input", "input::SelectToPreviousWordStart"},
        {"ctrl-backspace", "Root|Workspace|Document|Input", "input::DeleteToPreviousWordStart"},
        {"ctrl-delete", "Root|Workspace|Document|Input", "input::DeleteToNextWordEnd"},
        {"ctrl-shift-backspace", "Root|Workspace|Document|Input", "input::DeleteToBeginningOfLine"},
        {"home", "Root|Workspace|Document|Input", "input::MoveHome"},
        {"shift-end", "Root|Workspace|Document|Input", "input::SelectToEndOfLine"},
        {"ctrl-home", "Root|Workspace|Document|Input", "input::MoveToStart"},
        {"ctrl-end", "Root|Workspace|Document|Input", "input::MoveToEnd"},
        {"ctrl-shift-home", "Root|Workspace|Document|Input", "input::SelectToStart"},
        // The keys the literal mapping gave them do nothing of the kind any more.
        {"alt-left", "Root|Workspace|Document|Input", "typed"},
        {"ctrl-up", "Root|Workspace|Document|Input", "typed"},
        {"alt-backspace", "Root|Workspace|Document|Input", "typed"},
        // Outside a text field the same written keys keep their meaning.
        {"alt-up", "Root|Workspace|Chat", "chat::RaiseReasoning"},
        // Inside a terminal the shell owns plain Ctrl+letter ...
        {"ctrl-c", "Root|Workspace|Terminal", "typed"},
        {"ctrl-v", "Root|Workspace|Terminal", "typed"},
        {"ctrl-r", "Root|Workspace|Terminal", "typed"},
        {"ctrl-w", "Root|Workspace|Terminal", "typed"},
        {"ctrl-shift-c", "Root|Workspace|Terminal", "terminal::Copy"},
        {"ctrl-shift-v", "Root|Workspace|Terminal", "terminal::Paste"},
        {"ctrl-shift-r", "Root|Workspace|Terminal", "zephrin::ToggleVerticalTabs"},
        {"ctrl-shift-b", "Root|Workspace|Terminal", "zephrin::ToggleSidebar"},
        // ... except the window-wide keys, written without a context, which hold there too ...
        {"ctrl-k", "Root|Workspace|Terminal", "zephrin::OpenPalette"},
        {"ctrl-p", "Root|Workspace|Terminal", "zephrin::SearchFiles"},
        {"ctrl-q", "Root|Workspace|Terminal", "zephrin::CloseWindow"},
        {"ctrl-n", "Root|Workspace|Terminal", "zephrin::NewTab"},
        {"ctrl-h", "Root|Workspace|Terminal", "zephrin::OpenHistory"},
        {"ctrl-shift-k", "Root|Workspace|Terminal", "typed"},
        {"ctrl-shift-p", "Root|Workspace|Terminal", "typed"},
        {"ctrl-shift-q", "Root|Workspace|Terminal", "typed"},
        // ... but for the shell's interrupt, end of input and suspend.
        {"ctrl-d", "Root|Workspace|Terminal", "typed"},
        // Where Ctrl+Shift+letter is already bound there, the existing binding keeps it.
        {"ctrl-shift-w", "Root|Workspace|Terminal", "zephrin::CloseTab"},
        {"ctrl-shift-n", "Root|Workspace|Terminal", "zephrin::NewWorkspace"},
        {"ctrl-shift-d", "Root|Workspace|Terminal", "zephrin::SplitPane/3"},
        {"ctrl-alt-w", "Root|Workspace|Terminal", "zephrin::ClosePane"},
        // Keys other than letters stay as they are inside a terminal.
        {"ctrl-=", "Root|Workspace|Terminal", "zoom::ZoomIn"},
        {"ctrl-alt-up", "Root|Workspace|Terminal", "zephrin::MovePane/2"},
        // Outside the terminal the plain keys keep working and the shifted ones mean nothing new.
        {"ctrl-c", "Root|Workspace|Document|Input", "input::Copy"},
        {"ctrl-shift-c", "Root|Workspace|Document|Input", "typed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(keymap_, parse_keystroke(c.typed), c.stack), c.expected)
            << c.typed << " on " << c.stack;
    }
}

// The policy reports what it moved, for people.
TEST_F(AppKeymap, ReportsMovedBindings) {
    std::vector<std::string> moved;
    for (const MovedBinding& m : keymap_.moved_bindings()) {
        moved.push_back(m.written + " " + m.action + " -> " + (m.keys.empty() ? "-" : m.keys) +
                        (m.where.empty() ? "" : " " + m.where));
    }
    auto has = [&](const std::string& line) {
        return std::find(moved.begin(), moved.end(), line) != moved.end();
    };
    EXPECT_TRUE(has("ctrl-w zephrin::ClosePane -> Ctrl+Alt+W")) << ::testing::PrintToString(moved);
    EXPECT_TRUE(has("ctrl-enter chat::SteerMessage -> Ctrl+Alt+Enter"));
    EXPECT_TRUE(has("ctrl-a input::MoveHome -> Ctrl+Alt+A"));
    EXPECT_TRUE(has("ctrl-shift-a input::SelectToStartOfLine -> Ctrl+Alt+Shift+A"));
    EXPECT_TRUE(has("cmd-c terminal::Copy -> Ctrl+Shift+C inside Terminal"));
    EXPECT_TRUE(has("cmd-w zephrin::ClosePane -> - inside Terminal"));
    EXPECT_FALSE(has("ctrl-shift-w zephrin::CloseTab -> Ctrl+Alt+Shift+W"));
    // Nothing else collides with "ctrl-e", so it keeps Ctrl+E outside a terminal.
    EXPECT_FALSE(has("ctrl-e input::MoveEnd -> Ctrl+Alt+E"));
    // The text-editing rows.
    EXPECT_TRUE(has("alt-left input::MoveToPreviousWord -> Ctrl+Left"));
    EXPECT_TRUE(has("cmd-left input::MoveHome -> Home"));
    EXPECT_TRUE(has("cmd-up input::MoveToStart -> Ctrl+Home"));
    EXPECT_TRUE(has("cmd-backspace input::DeleteToBeginningOfLine -> Ctrl+Shift+Backspace"));
    EXPECT_FALSE(has("alt-up chat::RaiseReasoning -> Ctrl+Up"));
}

// The collision rule on its own, in every variant.
TEST(LinuxModifierPolicy, CollisionRule) {
    using A = Named<"test::A">;
    using B = Named<"test::B">;
    struct Case {
        const char* ctrl_binding;
        const char* ctrl_context;
        const char* cmd_binding;
        const char* cmd_context;
        bool same_action;
        const char* ctrl_binding_keys;  // where the "ctrl" binding ends up
    };
    const Case cases[] = {
        {"ctrl-x", "", "cmd-x", "Ctx", false, "Ctrl+Alt+X"},
        {"ctrl-x", "Ctx", "cmd-x", "", false, "Ctrl+Alt+X"},
        {"ctrl-x", "", "cmd-x", "", true, "Ctrl+X"},
        {"ctrl-x", "Foo", "cmd-x", "!Foo", false, "Ctrl+X"},
        {"ctrl-x", "Foo", "cmd-x", "Bar", false, "Ctrl+Alt+X"},
        {"ctrl-x", "", "cmd-y", "", false, "Ctrl+X"},
        {"ctrl-shift-x", "", "cmd-shift-x", "", false, "Ctrl+Alt+Shift+X"},
        {"ctrl-enter", "", "secondary-enter", "", false, "Ctrl+Alt+Enter"},
        {"ctrl-x", "", "ctrl-x", "", false, "Ctrl+X"},
        // Already on Ctrl+Alt: nowhere to move; precedence decides.
        {"ctrl-alt-x", "", "cmd-alt-x", "", false, "Ctrl+Alt+X"},
    };
    for (const auto& c : cases) {
        Keymap keymap;
        keymap.add_bindings({{c.ctrl_binding, A{}, c.ctrl_context}});
        // The "cmd" binding arrives in a later batch: the move still happens.
        if (c.same_action) {
            keymap.add_bindings({{c.cmd_binding, A{}, c.cmd_context}});
        } else {
            keymap.add_bindings({{c.cmd_binding, B{}, c.cmd_context}});
        }
        auto bindings = keymap.bindings_for_action(A{});
        ASSERT_FALSE(bindings.empty()) << c.ctrl_binding;
        EXPECT_EQ(format_keystroke(bindings.front()->keystroke()), c.ctrl_binding_keys)
            << c.ctrl_binding << " (" << c.ctrl_context << ") vs " << c.cmd_binding << " ("
            << c.cmd_context << ")";
    }
}

// Bindings of an action in added order, without those a later no-op binding disables.
TEST(KeymapQueries, BindingsForAction) {
    using ZoomIn = Named<"zoom::ZoomIn">;
    Keymap keymap;
    keymap.add_bindings({
        {"cmd-=", ZoomIn{}},
        {"cmd-+", ZoomIn{}},
        {"alt-z", ZoomIn{}, "Editor"},
        {"alt-y", ZoomIn{}, "Editor"},
        {"cmd-d", SplitPane(Side::Right)},
        {"cmd-shift-d", SplitPane(Side::Down)},
    });
    auto keys = [&](const Action& a) {
        std::vector<std::string> out;
        for (const KeyBinding* b : keymap.bindings_for_action(a))
            out.push_back(b->written());
        return out;
    };
    EXPECT_EQ(keys(ZoomIn{}), (std::vector<std::string>{"cmd-=", "cmd-+", "alt-z", "alt-y"}));
    EXPECT_EQ(keys(SplitPane(Side::Right)), (std::vector<std::string>{"cmd-d"}));
    EXPECT_EQ(keys(SplitPane(Side::Down)), (std::vector<std::string>{"cmd-shift-d"}));
    EXPECT_TRUE(keys(SplitPane(Side::Left)).empty());

    keymap.add_bindings({
        {"cmd-+", NoAction{}},            // no context: disables "cmd-+"
        {"alt-z", NoAction{}, "Editor"},  // equal context: disables "alt-z"
        {"alt-y", NoAction{}, "Other"},   // another context: "alt-y" stays
        {"cmd-d", NoAction{}, "Editor"},  // the binding has no context: stays
    });
    EXPECT_EQ(keys(ZoomIn{}), (std::vector<std::string>{"cmd-=", "alt-y"}));
    EXPECT_EQ(keys(SplitPane(Side::Right)), (std::vector<std::string>{"cmd-d"}));
}

// The binding the keymap would match first for an action in a given context stack.
TEST_F(AppKeymap, HighestPrecedenceBinding) {
    struct Case {
        const Action& action;
        const char* stack;
        const char* label;  // "" = none
    };
    Named<"zephrin::ClosePane"> close_pane;
    Named<"zoom::ZoomIn"> zoom_in;
    Named<"root::Tab"> root_tab;
    Named<"terminal::Copy"> copy;
    Named<"browser_tabs::CloseBrowserTab"> close_tab;
    Named<"web_browser::Reload"> reload;
    const Case cases[] = {
        // Without a context "ctrl-w" is as deep as "!BrowserTabs" and added later.
        {close_pane, "Root|Workspace", "Ctrl+Alt+W"},
        {close_pane, "Root|Workspace|BrowserTabs", "Ctrl+Alt+W"},
        {close_pane, "Root|Workspace|Terminal", "Ctrl+Alt+W"},
        {zoom_in, "Root|Workspace", "Ctrl++"},
        {root_tab, "Root|Workspace", "Tab"},
        {root_tab, "Root|Workspace|Terminal", ""},
        {copy, "Root|Workspace|Terminal", "Ctrl+Shift+C"},
        {copy, "Root|Workspace", ""},
        {close_tab, "Root|Workspace", ""},
        {close_tab, "Root|Workspace|BrowserTabs", "Ctrl+W"},
        {reload, "Root|Workspace|WebBrowser", "Ctrl+R"},
    };
    for (const auto& c : cases) {
        const KeyBinding* b = keymap_.highest_precedence_binding(c.action, stack_of(c.stack));
        EXPECT_EQ(b ? binding_label(*b).text() : std::string(), c.label)
            << c.action.name() << " on " << c.stack;
    }
}

TEST(KeymapDeathTest, UnparsableBindingPanics) {
    EXPECT_DEATH(KeyBinding("cmd-nope", Named<"test::A">{}), "invalid keystroke");
    EXPECT_DEATH(KeyBinding("cmd-a", Named<"test::A">{}, "A &&"), "invalid context expression");
}

}  // namespace
}  // namespace gui
