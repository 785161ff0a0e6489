/*
 * Checks the resolved rows, the splitting of key labels into caps and the layout arithmetic,
 * without drawing anything. The lookup tests fill a keymap by hand, pass it to build_sections and
 * read single rows back by section and label through two helpers. The remaining tests call the key
 * cap and layout functions directly with fixed cases.
 */
#include "keyboard_shortcuts/keyboard_shortcuts.h"

#include <gtest/gtest.h>

#include "chat/models/model_chooser.h"
#include "chat/view/chat_actions.h"
#include "common/actions.h"
#include "common/view_actions.h"
#include "components/kbd.h"
#include "gui/input/keymap.h"

namespace zephrin::keyboard_shortcuts {
namespace {

// The pointer refers into `all`, so the vector must outlive it. Null means the section was left
// out.
const ShortcutSection* section(const std::vector<ShortcutSection>& all, std::string_view title) {
    for (const auto& s : all)
        if (s.title == title)
            return &s;
    return nullptr;
}

// A missing section and a missing row both give nullopt, so an expected nullopt needs the title
// and label spelled as in the table.
std::optional<std::string> row(const std::vector<ShortcutSection>& all, std::string_view title,
                               std::string_view label) {
    if (const auto* s = section(all, title))
        for (const auto& r : s->rows)
            if (r.label == label)
                return r.keys;
    return std::nullopt;
}

TEST(KeyboardShortcuts, RowsShowTheLabelsTheKeymapResolves) {
    gui::Keymap keymap;
    // The order of the bindings is part of the test: "cmd-+" follows "cmd-=", "alt-k" follows
    // "alt-up", and the no-op on "cmd-k" must come after the palette's binding to cancel it.
    keymap.add_bindings({
        gui::KeyBinding("cmd-=", ::zoom::ZoomIn{}),
        gui::KeyBinding("cmd-+", ::zoom::ZoomIn{}),
        gui::KeyBinding("cmd-d", SplitPane{Side::Right}),
        gui::KeyBinding("alt-up", MovePane{Side::Up}),
        gui::KeyBinding("alt-k", MovePane{Side::Up}),
        gui::KeyBinding("cmd-shift-w", CloseTab{}),
        gui::KeyBinding("cmd-k", OpenPalette{}),
        gui::KeyBinding("cmd-k", gui::NoAction{}),
    });
    auto all = build_sections(keymap);
    // The later of two command bindings; without a command binding, the last one.
    EXPECT_EQ(row(all, "General", "Zoom In"), "Ctrl++");
    EXPECT_EQ(row(all, "Panes", "Focus Up"), "Alt+K");
    // Data must match: the right split is not the downward one.
    EXPECT_EQ(row(all, "Panes", "Split Right"), "Ctrl+D");
    EXPECT_EQ(row(all, "Panes", "Split Down"), std::nullopt);
    // Unbound by a later no-op binding.
    EXPECT_EQ(row(all, "General", "Command Palette"), std::nullopt);
    // Fixed rows follow the window's own keys.
    EXPECT_EQ(row(all, "Workspaces & Tabs", "Go to Tab"), "Ctrl+1\u20139");
    // No binding was added for these fixed rows; their text comes from the table alone.
    EXPECT_EQ(row(all, "Workspaces & Tabs", "Go to Workspace"), "Ctrl+Alt+1\u20139");
    EXPECT_EQ(row(all, "Chat", "Stop"), "Esc");
    // A section without a bound or fixed row is left out.
    EXPECT_EQ(section(all, "Browser"), nullptr);
}

// The browser's page and tab keys are listed under "Browser", bound in their own contexts.
TEST(KeyboardShortcuts, TheBrowserSectionListsItsPageAndTabKeys) {
    gui::Keymap keymap;
    keymap.add_bindings({
        gui::KeyBinding("cmd-l", ::web_browser::FocusAddress{}, "WebBrowser"),
        gui::KeyBinding("cmd-shift-]", ::browser_tabs::NextBrowserTab{}, "BrowserTabs"),
    });
    auto all = build_sections(keymap);
    EXPECT_EQ(row(all, "Browser", "Focus Address Bar"), "Ctrl+L");
    EXPECT_EQ(row(all, "Browser", "Next Browser Tab"), "Ctrl+Shift+]");
    // Browser is listed because two of its actions are bound, yet its unbound rows are still
    // dropped one by one.
    EXPECT_EQ(row(all, "Browser", "Reload"), std::nullopt);
}

// The chat's own keys, bound in the chat pane's context, are listed under "Chat".
TEST(KeyboardShortcuts, TheChatSectionListsItsChoosersAndReasoningKeys) {
    gui::Keymap keymap;
    keymap.add_bindings({
        gui::KeyBinding("ctrl-shift-m", ::chat::OpenModelSelector{}, "Chat"),
        gui::KeyBinding("cmd-/", ::chat::OpenFolderSelector{}, "Chat"),
        gui::KeyBinding("alt-up", ::chat::RaiseReasoning{}, "Chat"),
        gui::KeyBinding("alt-down", ::chat::LowerReasoning{}, "Chat"),
    });
    auto all = build_sections(keymap);
    // "ctrl" and "cmd" in a binding both come out as "Ctrl" in the label, as this row and the next
    // show.
    EXPECT_EQ(row(all, "Chat", "Choose Model"), "Ctrl+Shift+M");
    EXPECT_EQ(row(all, "Chat", "Choose Folder"), "Ctrl+/");
    EXPECT_EQ(row(all, "Chat", "Raise Reasoning"), "Alt+Up");
    EXPECT_EQ(row(all, "Chat", "Lower Reasoning"), "Alt+Down");
}

// Each leading modifier gets a cap of its own, in the order written; the rest stays whole.
TEST(KeyboardShortcuts, KeysSplitIntoLeadingModifiersAndTheRest) {
    using V = std::vector<std::string>;
    struct Case {
        std::string keys;
        V pieces;
    };
    // The edge cases: a lone modifier is a piece itself, a modifier sign after the key is not
    // split off, an empty text gives no pieces, and in "Ctrl++" the second plus is the key, not a
    // separator.
    for (const Case& c : {
             Case{"\u2318P", {"\u2318", "P"}},
             Case{"\u21E7\u2318\u23CE", {"\u21E7", "\u2318", "\u23CE"}},
             Case{"\u2303\u2325\u21E7\u2318K", {"\u2303", "\u2325", "\u21E7", "\u2318", "K"}},
             Case{"\u23181\u20139", {"\u2318", "1\u20139"}},
             Case{"\u2191", {"\u2191"}},
             Case{"Space", {"Space"}},
             Case{"\u2318", {"\u2318"}},
             Case{"P\u2318", {"P\u2318"}},
             Case{"", {}},
             Case{"Ctrl+Shift+P", {"Ctrl", "Shift", "P"}},
             Case{"Ctrl+Alt+1\u20139", {"Ctrl", "Alt", "1\u20139"}},
             Case{"Ctrl++", {"Ctrl", "+"}},
             Case{"Esc", {"Esc"}},
         })
        EXPECT_EQ(components::key_cap_pieces(c.keys), c.pieces) << c.keys;
}

// With a rem of 16 the margin is 48: 850 leaves 802, short of 836 but above 564, and 600 leaves
// 552, just short of 564. At 200 the single column's 292 is capped to the viewport. These values
// are exact in float, so plain equality works.
TEST(KeyboardShortcuts, ColumnRuleAndPanelWidth) {
    struct Case {
        float width;
        size_t columns;
        float panel;
    } cases[] = {{1000, 3, 836}, {850, 2, 564}, {600, 1, 292}, {200, 1, 200}};
    for (const auto& c : cases) {
        size_t n = column_count(c.width, 16);
        EXPECT_EQ(n, c.columns) << c.width;
        EXPECT_EQ(panel_width(n, 16, c.width), c.panel) << c.width;
    }
}

// The eight weights are those of the full table with every row shown, from General with 9 + 2 to
// Git with 3 + 2. Over three columns each adds up to 23. Adding or removing a table row does not
// change this test.
TEST(KeyboardShortcuts, SectionsFillColumnsInOrderByWeight) {
    using Columns = std::vector<std::vector<size_t>>;
    EXPECT_EQ(distribute({11, 12, 13, 4, 6, 9, 9, 5}, 3), (Columns{{0, 1}, {2, 3, 4}, {5, 6, 7}}));
    EXPECT_EQ(distribute({11, 12, 13, 4, 6, 9, 9, 5}, 1), (Columns{{0, 1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(distribute({5, 5}, 3), (Columns{{0, 1}}));
}

}  // namespace
}  // namespace zephrin::keyboard_shortcuts
