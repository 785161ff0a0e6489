#include "pane_group/pane_kind.h"

#include <gtest/gtest.h>

#include "components/menu/popup_menu.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_group_view.h"
#include "pane_group/pane_menus.h"
#include "pane_group/test_support/menu_labels.h"

namespace zephrin::pane_group {
namespace {

using pane_group::testing::menu_labels;

using namespace app_state;

// A kind the pane code has never heard of, as far as it can tell: everything it shows of the
// kind comes from the record below, registered for the Search kind's slot.
struct ProbeView {
    gui::AnyElement render(gui::Window&, gui::Context<ProbeView>&) {
        return gui::div().id("probe-view").size_full();
    }
};

class ProbePane final : public PaneContent {
public:
    explicit ProbePane(gui::Entity<ProbeView> view) : view_(std::move(view)) {}
    PaneItemState saved_state() override { return SearchState{"/w", "probe"}; }
    std::string title() const override { return "Probe title"; }
    PaneIcon icon() const override { return pane_icon::Asset{icons::kSearch}; }
    void focus(gui::Window&) override {}
    gui::AnyElement render(gui::Window&) override { return gui::view(view_); }

private:
    gui::Entity<ProbeView> view_;
};

PaneKindRecord probe_record() {
    return {
        .name = "Probe",
        .facts = {.convert_icon = "icons/probe.svg", .content_inset = 8, .pops_out = true},
        .header =
            [](const PaneItem& item) {
                return PaneHeader{.title = item.title() + " in the header", .badge = "Probing"};
            },
        .header_menu =
            [](components::menu::PopupMenu& menu, const PaneMenuSite& site) {
                menu.push(pane_menu_action("Probe the pane", "icons/probe.svg", site,
                                           PaneAction::Reload));
                menu.separator();
            },
        .popout_menu =
            [](components::menu::PopupMenu& menu, const PaneMenuSite&) {
                menu.push(pane_menu_step("Probe the pop-out", "icons/probe.svg", [] {}));
            },
    };
}

ContentMaker probe_maker() {
    return [](const PaneItemState&, gui::Window&, gui::App& app) -> std::shared_ptr<PaneContent> {
        return std::make_shared<ProbePane>(app.new_entity<ProbeView>(ProbeView{}));
    };
}

struct PaneKindTest : ::testing::Test {
    gui::TestAppContext cx;
    std::shared_ptr<PaneGroup> group =
        std::make_shared<PaneGroup>(PaneGroup::new_single("/w", SearchState{"/w", "probe"}));

    void SetUp() override { gui::install_test_platform(cx.app()); }

    gui::TestWindow open() {
        // The pointer rests on the pane, so its controls show.
        group->hovered_pane = 1;
        return gui::TestWindow::open(cx, [group = group](gui::Window& window, gui::App& app) {
            group->attach_contents(window, app);
            return render_pane_group(*group, {0, 0, 800, 600}, 1, std::nullopt, {}, window);
        });
    }
};

// A kind registered in one call with its record and its view is framed, headed and menued from
// the record, around the view.
TEST_F(PaneKindTest, AKindRegisteredWithItsRecordIsFramedHeadedAndMenuedFromIt) {
    register_pane_kind(cx.app(), PaneKind::Search, probe_record(), {nullptr, probe_maker()});
    gui::TestWindow w = open();
    ASSERT_TRUE(group->item(1)->live());
    const std::string tree = w.element_tree();
    EXPECT_TRUE(w.element_bounds("div#convert#1").has_value()) << tree;
    auto pane = w.element_bounds("div#pane#1");
    auto view = w.element_bounds("div#probe-view");
    ASSERT_TRUE(pane && view) << tree;
    EXPECT_EQ(view->origin.x - pane->origin.x, 8) << "the record's inset";
    EXPECT_TRUE(w.element_bounds("div#pane-header#1").has_value()) << tree;
    EXPECT_NE(tree.find("Probe title in the header"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Probing"), std::string::npos) << tree;

    auto menu = pane_header_menu(*group, 1, false, {}, cx.app());
    ASSERT_TRUE(menu);
    EXPECT_EQ(
        menu_labels(cx.app(), *menu),
        (std::vector<std::string>{"Probe the pane", "-", "Pop Out", "Pin Tab", "Move to Inactive",
                                  "Convert to >", "-", "Close pane", "Close tab"}));
    EXPECT_EQ(menu_labels(cx.app(), pane_popout_menu(*group->item(1), {}, cx.app())),
              (std::vector<std::string>{"Probe the pop-out", "Return to Tile"}));
}

// A record without a view still frames, heads, names and menus the placeholder.
TEST_F(PaneKindTest, APlaceholderOfARecordedKindIsFramedNamedAndMenuedAsTheViewWouldBe) {
    register_pane_kind(cx.app(), PaneKind::Search, probe_record());
    gui::TestWindow w = open();
    EXPECT_FALSE(group->item(1)->live());
    const std::string tree = w.element_tree();
    EXPECT_TRUE(w.element_bounds("div#convert#1").has_value()) << tree;
    EXPECT_NE(tree.find("text \"Probe\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("Probing"), std::string::npos) << tree;
    auto menu = pane_header_menu(*group, 1, false, {}, cx.app());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu_labels(cx.app(), *menu).front(), "Probe the pane");
}

// A kind that registered no record gets the neutral one: a plain frame, no header, and only the
// entries every pane has.
TEST_F(PaneKindTest, AKindWithoutARecordHasAPlainFrameAndOnlyTheCommonEntries) {
    gui::TestWindow w = open();
    const std::string tree = w.element_tree();
    EXPECT_FALSE(w.element_bounds("div#convert#1").has_value()) << tree;
    EXPECT_FALSE(w.element_bounds("div#pane-header#1").has_value()) << tree;
    auto menu = pane_header_menu(*group, 1, false, {}, cx.app());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu_labels(cx.app(), *menu),
              (std::vector<std::string>{"Pin Tab", "Move to Inactive", "Convert to >", "-",
                                        "Close pane", "Close tab"}));
    EXPECT_EQ(menu_labels(cx.app(), pane_popout_menu(*group->item(1), {}, cx.app())),
              (std::vector<std::string>{"Return to Tile"}));
    EXPECT_FALSE(pane_kind_record(cx.app(), PaneKind::Search).facts.pops_out);
}

// The made-up kind's saved form: a kept pane shows its query, drawn with the probe's own icon.
std::string probe_saved_title(const PaneItemState& state) {
    return "Probing for " + std::get<SearchState>(state).query;
}

PaneIcon probe_saved_icon(const PaneItemState&) {
    return pane_icon::Asset{"icons/probe.svg"};
}

PaneKindRecord probe_record_with_saved_form() {
    PaneKindRecord record = probe_record();
    record.saved = {.title = probe_saved_title, .icon = probe_saved_icon};
    return record;
}

// A kept pane is titled and drawn by its kind's registration, wherever it is asked (a tab row
// holds only the pane), and the record's saved form is the one registered.
TEST_F(PaneKindTest, AKeptPaneIsTitledAndDrawnByItsKindsRegistration) {
    register_pane_kind(cx.app(), PaneKind::Search, probe_record_with_saved_form());
    const PaneItem& kept = *group->item(1);
    EXPECT_FALSE(kept.live());
    EXPECT_EQ(kept.title(), "Probing for probe");
    EXPECT_EQ(kept.icon(), PaneIcon(pane_icon::Asset{"icons/probe.svg"}));
    EXPECT_EQ(saved_title(SearchState{"/w", "needle"}), "Probing for needle");
    EXPECT_EQ(pane_kind_record(cx.app(), PaneKind::Search).saved.title, &probe_saved_title);
}

// A kind that no living app registered has the neutral saved form: no title, the plain file
// icon, an empty record of the kind for a new pane. An app's registration holds while it lives,
// the newest over older ones, and goes with it.
TEST(SavedForm, AKindsSavedFormHoldsWhileTheAppThatRegisteredItLives) {
    const PaneItemState kept = SearchState{"/w", "needle"};
    auto neutral = [&] {
        return saved_title(kept).empty() && saved_icon(kept) == PaneIcon(pane_icon::File{});
    };
    EXPECT_TRUE(neutral());
    {
        gui::TestAppContext first;
        register_pane_kind(first.app(), PaneKind::Search, probe_record_with_saved_form());
        EXPECT_EQ(saved_title(kept), "Probing for needle");
        {
            gui::TestAppContext second;
            register_pane_kind(
                second.app(), PaneKind::Search,
                {.saved = {.title = [](const PaneItemState&) { return std::string("Second"); }}});
            EXPECT_EQ(saved_title(kept), "Second");
            EXPECT_EQ(saved_icon(kept), PaneIcon(pane_icon::File{})) << "it lent no icon";
            register_pane_kind(second.app(), PaneKind::Search, {});
            EXPECT_TRUE(neutral()) << "a record registered again replaces its saved form";
        }
        EXPECT_EQ(saved_title(kept), "Probing for needle") << "the first app's holds again";
        EXPECT_EQ(saved_icon(kept), PaneIcon(pane_icon::Asset{"icons/probe.svg"}));
    }
    EXPECT_TRUE(neutral());
    EXPECT_TRUE(std::get<TerminalState>(new_pane_state(NewPaneKind::Terminal, "/w", 13)) ==
                TerminalState{});

    // Code without an app lends one itself; a moved loan stays lent until its last holder goes.
    std::optional<SavedFormLoan> moved;
    {
        SavedFormLoan loan(PaneKind::Search, {.title = probe_saved_title});
        EXPECT_EQ(saved_title(kept), "Probing for needle");
        moved.emplace(std::move(loan));
    }
    EXPECT_EQ(saved_title(kept), "Probing for needle");
    moved.reset();
    EXPECT_TRUE(neutral());
}

// A new pane of each new-pane kind starts from the fresh record its kind's registration makes,
// in the group's folder.
TEST(SavedForm, ANewPaneStartsFromTheFreshRecordItsKindRegistered) {
    gui::TestAppContext cx;
    auto fresh_record = [](PaneItemState (*fresh)(const Path&, float)) {
        return PaneKindRecord{.saved = {.fresh = fresh}};
    };
    register_pane_kind(cx.app(), PaneKind::Document, fresh_record([](const Path& d, float) {
                           return PaneItemState(DocumentState{d, Path("probe.md"), std::nullopt});
                       }));
    register_pane_kind(cx.app(), PaneKind::Terminal, fresh_record([](const Path& d, float font) {
                           return PaneItemState(TerminalState{d / "probe", font * 2, std::nullopt});
                       }));
    register_pane_kind(cx.app(), PaneKind::Web, fresh_record([](const Path&, float) {
                           return PaneItemState(BrowserState{{SavedTab{"https://probe", "P"}}, 0});
                       }));
    register_pane_kind(cx.app(), PaneKind::Chat, fresh_record([](const Path& d, float) {
                           ChatState chat = ChatState::create(d);
                           chat.title = "Probe chat";
                           return PaneItemState(std::move(chat));
                       }));

    EXPECT_TRUE(std::get<DocumentState>(new_pane_state(NewPaneKind::File, "/p", 10)) ==
                (DocumentState{"/p", Path("probe.md"), std::nullopt}));
    EXPECT_TRUE(std::get<TerminalState>(new_pane_state(NewPaneKind::Terminal, "/p", 10)) ==
                (TerminalState{"/p/probe", 20, std::nullopt}));
    EXPECT_TRUE(std::get<BrowserState>(new_pane_state(NewPaneKind::Browser, "/p", 10)) ==
                (BrowserState{{SavedTab{"https://probe", "P"}}, 0}));
    auto chat = std::get<ChatState>(new_pane_state(NewPaneKind::Chat, "/p", 10));
    EXPECT_EQ(chat.directory, "/p");
    EXPECT_EQ(chat.title, "Probe chat");

    // The group's own new panes come from there too.
    PaneGroup group = PaneGroup::new_with_content("/g", NewPaneKind::Terminal, 7);
    group.split(layout::PaneSide::Right, NewPaneKind::File, 13);
    ASSERT_TRUE(group.convert_pane(1, NewPaneKind::Browser, 13));
    EXPECT_TRUE(std::get<BrowserState>(group.item(1)->saved_state()) ==
                (BrowserState{{SavedTab{"https://probe", "P"}}, 0}));
    EXPECT_TRUE(std::get<DocumentState>(group.item(2)->saved_state()) ==
                (DocumentState{"/g", Path("probe.md"), std::nullopt}));
    EXPECT_TRUE(
        std::get<TerminalState>(
            PaneGroup::new_with_content("/g", NewPaneKind::Terminal, 7).item(1)->saved_state()) ==
        (TerminalState{"/g/probe", 14, std::nullopt}));
}

// A pane counts as the new-pane kind whose fresh record is of its kind.
TEST(ConvertibleKind, APaneCountsAsTheNewPaneKindWhoseFreshRecordIsOfItsKind) {
    for (NewPaneKind fresh :
         {NewPaneKind::Chat, NewPaneKind::Terminal, NewPaneKind::Browser, NewPaneKind::File}) {
        EXPECT_EQ(new_pane_kind(fresh), pane_kind(new_pane_state(fresh, "/w", 13)));
        EXPECT_EQ(convertible_kind(new_pane_kind(fresh)), fresh);
    }
    for (PaneKind other : {PaneKind::GitDiff, PaneKind::Archived, PaneKind::Files,
                           PaneKind::Simulator, PaneKind::Search})
        EXPECT_EQ(convertible_kind(other), std::nullopt);
}

}  // namespace
}  // namespace zephrin::pane_group
