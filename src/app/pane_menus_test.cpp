/*
 * Builds pane groups from saved pane contents, asks for the header menu of one pane and compares
 * its labels with a fixed list. The pane kind records are registered on the test app before a menu
 * is requested, as the entries depend on the kind.
 */
#include "pane_group/pane_menus.h"

#include <gtest/gtest.h>

#include "app/test_support/pane_kinds.h"
#include "components/menu/popup_menu.h"
#include "gui/test/test_app_context.h"
#include "pane_group/pane_group.h"
#include "pane_group/test_support/menu_labels.h"

// The pane menus as each kind's record fills them.
namespace zephrin::app::testing {
namespace {

using pane_group::testing::menu_labels;

using namespace app_state;
using namespace pane_group;
using layout::PaneSide;

// `contents` must not be empty, since the first element is read unchecked to create the group. The
// others are split off to the right in order, so two entries give a two-pane group.
PaneGroup menu_group_of(std::vector<PaneItemState> contents) {
    PaneGroup g = PaneGroup::new_single("/w", contents.front());
    for (size_t i = 1; i < contents.size(); ++i)
        g.split(PaneSide::Right, contents[i]);
    return g;
}

TerminalState menu_terminal() {
    return TerminalState{"/w", 13, std::nullopt};
}

TEST(PaneMenus, TheHeaderMenuOffersWhatThePaneKindAllows) {
    gui::TestAppContext cx;
    register_pane_kind_records(cx.app());
    struct Case {
        std::vector<PaneItemState> contents;
        bool pinned;
        std::vector<std::string> expected;
    };
    // Comparing rows shows what drives each entry: the second pane adds "Move to New Tab",
    // `pinned` turns "Pin Tab" into "Unpin Tab", and the diff has no entries of its own, so its
    // menu has no leading separator.
    std::vector<Case> cases = {
        {{menu_terminal()},
         false,
         {"Copy all text", "-", "Pop Out", "Pin Tab", "Move to Inactive", "Convert to >", "-",
          "Close pane", "Close tab"}},
        {{menu_terminal(), menu_terminal()},
         true,
         {"Copy all text", "-", "Pop Out", "Unpin Tab", "Move to New Tab", "Move to Inactive",
          "Convert to >", "-", "Close pane", "Close tab"}},
        {{BrowserState{}},
         false,
         {"Reload", "Duplicate Page", "Pin Tab", "Move to Inactive", "Convert to >", "-",
          "Close pane", "Close tab"}},
        {{DiffRequest{"/w", "a", true}},
         false,
         {"Pin Tab", "Move to Inactive", "Convert to >", "-", "Close pane", "Close tab"}},
        {{ChatState::create("/w")},
         false,
         {"Copy Conversation", "-", "Pop Out", "Pin Tab", "Move to Inactive", "Convert to >", "-",
          "Close pane", "Close tab"}},
    };
    for (const auto& c : cases) {
        PaneGroup g = menu_group_of(c.contents);
        auto menu = pane_header_menu(g, 1, c.pinned, {}, cx.app());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu_labels(cx.app(), *menu), c.expected);
    }
    PaneGroup g = menu_group_of({menu_terminal()});
    // A one-pane group has no pane 5, so no menu comes back.
    EXPECT_FALSE(pane_header_menu(g, 5, false, {}, cx.app()));
}

TEST(PaneMenus, CopyConversationWaitsForASession) {
    gui::TestAppContext cx;
    register_pane_kind_records(cx.app());
    PaneGroup g = menu_group_of({ChatState::create("/w")});
    auto menu = pane_header_menu(g, 1, false, {}, cx.app());
    // `std::get` throws if the first entry is not an item, so this also checks that the copy entry
    // leads the menu.
    const auto& first = std::get<components::menu::Item>(cx.app().read(*menu).items().front());
    EXPECT_TRUE(first.disabled);
}

}  // namespace
}  // namespace zephrin::app::testing
