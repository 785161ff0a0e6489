/*
 * Exercises pane contents, and the group that holds them, through fakes inside a test app and
 * window. The fake search pane is backed by a view entity and logs how often it is made and
 * closed, while two slimmer panes record tab calls or name their own type. The fixture registers
 * title and icon answers for chat and document records but no views for them. A test that wants
 * search views made by a factory must call `register_search` before it attaches any item. The last
 * two tests need no app, as they work on plain records and paths.
 */
#include "pane_group/pane_content.h"

#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_group_view.h"
#include "pane_group/pane_kind.h"

namespace zephrin::pane_group {
namespace {

using namespace app_state;

// Whether `state` holds exactly `expected` (the record variant has no equality of its own, since
// chat records have none).
template <typename T>
bool holds(const PaneItemState& state, const T& expected) {
    // `get_if` gives null for another alternative, so a record of the wrong kind fails the check
    // instead of throwing as `std::get` would.
    const T* held = std::get_if<T>(&state);
    return held && *held == expected;
}

// A stand-in search view: the query it holds is what the pane saves.
struct FakeSearchView {
    std::string query;
    gui::FocusHandle focus;
    gui::AnyElement render(gui::Window&, gui::Context<FakeSearchView>&) {
        return gui::div().id("fake-search").track_focus(focus).size_full().child(gui::text(query));
    }
};

// Held by a shared pointer in the fixture, the factories and every fake search pane, so the counts
// can still be read after the panes are gone.
struct Log {
    int created{0};
    int restored{0};
    int closed{0};
};

// It leaves `content_type` at its default, so `view_as<FakeSearchPane>` would find none; the tests
// reach it by `static_cast` instead, which is right only because they registered this class
// themselves.
class FakeSearchPane final : public PaneContent {
public:
    FakeSearchPane(gui::App& app, gui::Entity<FakeSearchView> view, Path root,
                   std::shared_ptr<Log> log)
        : app_(&app), view_(std::move(view)), root_(std::move(root)), log_(std::move(log)) {}

    // The query is read from the view at each call while the root stays as given, so an edit made
    // in the view shows up in the next record without any signal.
    PaneItemState saved_state() override { return SearchState{root_, view_.read(*app_).query}; }
    std::string title() const override { return "Find: " + view_.read(*app_).query; }
    PaneIcon icon() const override { return pane_icon::Asset{icons::kSearch}; }
    void focus(gui::Window& window) override { window.focus(view_.read(*app_).focus); }
    gui::AnyElement render(gui::Window&) override { return gui::view(view_); }
    void close() override { ++log_->closed; }

    const gui::Entity<FakeSearchView>& view() const { return view_; }

private:
    // Not owned: the app has to outlive the pane, since saving, titling and focusing all read the
    // view through it.
    gui::App* app_;
    gui::Entity<FakeSearchView> view_;
    Path root_;
    std::shared_ptr<Log> log_;
};

struct PaneContentTest : ::testing::Test {
    // Declared first and so destroyed last, after the window that was opened in it.
    gui::TestAppContext cx;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::optional<gui::TestWindow> window;

    void SetUp() override {
        gui::install_test_platform(cx.app());
        window.emplace(gui::TestWindow::open(
            cx, [](gui::Window&, gui::App&) { return gui::AnyElement(gui::div()); }));
        // The chat's and the document's own records lie above this folder: stand-ins that title
        // and draw their kept panes as those do.
        register_pane_kind(cx.app(), PaneKind::Chat,
                           {.saved = {.title =
                                          [](const PaneItemState& s) {
                                              return std::get<ChatState>(s).title.value_or("");
                                          },
                                      .icon = [](const PaneItemState& s) -> PaneIcon {
                                          return pane_icon::Harness{std::get<ChatState>(s).harness};
                                      }}});
        register_pane_kind(cx.app(), PaneKind::Document,
                           {.saved = {.title = [](const PaneItemState& s) {
                                // A document without a path is titled "Untitled", the very text
                                // that the drawing test later looks for in the element tree.
                                const auto& path = std::get<DocumentState>(s).path;
                                return path ? path->filename().string() : std::string("Untitled");
                            }}});
    }

    // Builds both steps of the factory from one lambda. The flag decides which counter goes up and
    // whether the record's query is used: restoring a record with "needle" gives a view holding
    // "needle", while creating from the same record gives an empty query. That difference lets a
    // test tell which step ran.
    void register_search() {
        // The pointer is copied into the lambda, so the registered factory does not depend on the
        // fixture object itself.
        auto make = [log = log](bool fresh) {
            return [log, fresh](const PaneItemState& state, gui::Window& w,
                                gui::App& app) -> std::shared_ptr<PaneContent> {
                // Both branches are int lvalues, so the conditional yields the chosen counter
                // itself and the increment lands in the log, not in a copy.
                ++(fresh ? log->created : log->restored);
                const auto& s = std::get<SearchState>(state);
                auto view = app.new_entity<FakeSearchView>(
                    FakeSearchView{fresh ? std::string() : s.query, w.focus_handle()});
                return std::make_shared<FakeSearchPane>(app, view, s.root, log);
            };
        };
        register_pane_content(cx.app(), PaneKind::Search, {make(true), make(false)});
    }
    gui::Window& win() { return window->window(); }
};

TEST_F(PaneContentTest, ARegisteredKindIsRestoredFromItsRecordAndSavesWhatItsViewHolds) {
    register_search();
    // The item comes back with its view already made, with no separate `attach` call.
    PaneItem item = restore_tab_content(SearchState{"/w/proj", "needle"}, win(), cx.app());
    // An assertion and not an expectation, because the cast further down dereferences the content.
    ASSERT_TRUE(item.live());
    EXPECT_EQ(log->restored, 1);
    EXPECT_EQ(item.title(), "Find: needle");
    EXPECT_EQ(item.icon(), PaneIcon(pane_icon::Asset{icons::kSearch}));

    auto* pane = static_cast<FakeSearchPane*>(item.live().get());
    // The edit goes straight to the view, behind the item's back. The item must therefore ask the
    // live content for its record and not hand back the one it was restored from.
    cx.update(pane->view(), [](FakeSearchView& v, auto&) { v.query = "changed"; });
    EXPECT_TRUE(holds(item.saved_state(), SearchState{"/w/proj", "changed"}));
}

TEST_F(PaneContentTest, ANewPaneIsMadeByTheCreateStepAndAnyCopyIsTheSameView) {
    register_search();
    // `Origin::New` is what selects the create step; the query here is a marker that must be gone
    // once that step has run.
    PaneItem item(SearchState{"/w/proj", "kept only in the record"}, Origin::New);
    EXPECT_TRUE(item.attach(win(), cx.app()));
    EXPECT_EQ(log->created, 1);
    EXPECT_EQ(log->restored, 0);
    EXPECT_EQ(std::get<SearchState>(item.saved_state()).query, "");
    // Copying an item copies the handle, not the view, which is how a popped-out pane and its tile
    // come to show the same content.
    PaneItem second = item;
    EXPECT_EQ(second.live(), item.live());
    // The second attach reports false because the item is already live, so callers can use the
    // result to learn whether a view was made just now.
    EXPECT_FALSE(item.attach(win(), cx.app()));
}

// The fixture gave chats a title and an icon but no factory, so this item has to answer from its
// record alone. Records are compared in serialized form because chat records have no equality.
TEST_F(PaneContentTest, AKindWithoutAViewKeepsItsRecordUnchangedAndShowsThePlaceholder) {
    agent::AgentStores stores;
    ChatState chat = ChatState::create("/w/proj");
    chat.title = "Refactor";
    PaneItem item = restore_tab_content(chat, win(), cx.app());
    EXPECT_FALSE(item.live());
    EXPECT_EQ(std::get<ChatState>(item.saved_state()).serialize(stores).value(),
              chat.serialize(stores).value());
    EXPECT_EQ(item.title(), "Refactor");
    EXPECT_EQ(item.icon(), PaneIcon(pane_icon::Harness{chat.harness}));
    // Closing an item that never had a view must leave its record as it was.
    item.close();
    EXPECT_EQ(std::get<ChatState>(item.saved_state()).serialize(stores).value(),
              chat.serialize(stores).value());
}

TEST_F(PaneContentTest, TheGroupDrawsEachPaneWithItsViewOrItsPlaceholder) {
    register_search();
    // Shared because the window's render callback keeps a handle of the group and may run again
    // after the first draw.
    auto group = std::make_shared<PaneGroup>(
        PaneGroup::new_single("/w/proj", SearchState{"/w/proj", "alpha"}));
    group->split(layout::PaneSide::Right, DocumentState{"/w/proj", std::nullopt, std::nullopt});
    gui::TestWindow w = gui::TestWindow::open(cx, [group](gui::Window& window, gui::App& app) {
        // Called at the start of a draw, before rendering: a pane whose view is not made by then
        // would be drawn as a placeholder.
        group->attach_contents(window, app);
        return render_pane_group(*group, {0, 0, 800, 600}, 1, std::nullopt, {}, window);
    });
    EXPECT_TRUE(w.element_bounds("div#fake-search").has_value()) << w.element_tree();
    EXPECT_TRUE(group->item(1)->live());
    // No factory is registered for documents, so pane 2 stays without a view and draws its title
    // instead.
    EXPECT_FALSE(group->item(2)->live());
    EXPECT_NE(w.element_tree().find("text \"Untitled\""), std::string::npos) << w.element_tree();
}

TEST_F(PaneContentTest, ANewActivePaneTakesFocusOnceItsViewIsMade) {
    register_search();
    PaneGroup group = PaneGroup::new_single("/w/proj", DocumentState{"/w/proj", {}, {}});
    // The split makes the new pane the active one, and its view is made by the attach call below.
    // Both are needed for the focus to move; pane 1 gets no view at all.
    group.split(layout::PaneSide::Down, PaneItem(SearchState{"/w/proj", ""}, Origin::New));
    group.attach_contents(win(), cx.app());
    auto* pane = static_cast<FakeSearchPane*>(group.item(2)->live().get());
    EXPECT_TRUE(win().is_focused(cx.read(pane->view()).focus));
}

TEST_F(PaneContentTest, ReleasingAGroupRunsEachCloseHookOnceAndKeepsTheLastRecord) {
    register_search();
    PaneGroup group = PaneGroup::new_single("/w/proj", SearchState{"/w/proj", "beta"});
    group.attach_contents(win(), cx.app());
    // A copy of the group's item, so two handles now lead to one content. Closing the copy runs
    // the hook once and empties that handle alone; the group's handle is still live.
    PaneItem kept = *group.item(1);
    kept.close();
    EXPECT_EQ(log->closed, 1);
    EXPECT_FALSE(kept.live());
    EXPECT_TRUE(holds(kept.saved_state(), SearchState{"/w/proj", "beta"}));
    // A closed item does not get a view again, though it still holds its record.
    EXPECT_FALSE(kept.attach(win(), cx.app()));
    group.release();
    EXPECT_EQ(log->closed, 2);  // the group's own handle, closed once by its owner
}

// A view that keeps its record and counts what its tab tells it.
class RecordingPane final : public PaneContent {
public:
    // The given record is returned unchanged by `saved_state`, so it can stand for a pane of
    // whatever kind the record has.
    explicit RecordingPane(PaneItemState state) : state_(std::move(state)) {}
    PaneItemState saved_state() override { return state_; }
    std::string title() const override { return "recording"; }
    PaneIcon icon() const override { return pane_icon::Asset{icons::kTerminal}; }
    void focus(gui::Window&) override {}
    gui::AnyElement render(gui::Window&) override { return gui::AnyElement(gui::div()); }
    void tab_hidden() override { ++hidden; }
    void tab_shown() override { ++shown; }

    int hidden{0};
    int shown{0};

private:
    PaneItemState state_;
};

// A view that its own code looks up by type.
class NamedPane final : public PaneContent {
public:
    // `view_as` compares this key before it casts, so a class must name exactly itself here;
    // naming another type would make the cast wrong.
    zephrin::TypeKey content_type() const override { return zephrin::TypeKey::of<NamedPane>(); }
    PaneItemState saved_state() override { return SearchState{"/w/proj", "named"}; }
    std::string title() const override { return "named"; }
    PaneIcon icon() const override { return pane_icon::Asset{icons::kSearch}; }
    void focus(gui::Window&) override {}
    gui::AnyElement render(gui::Window&) override { return gui::AnyElement(gui::div()); }
};

// A view that names its type is found as itself, sharing the content's ownership; as another
// view it is not, and a view that does not name its type is found as none.
TEST_F(PaneContentTest, AViewIsFoundAsItsOwnTypeAndNoOther) {
    std::shared_ptr<PaneContent> named = std::make_shared<NamedPane>();
    std::shared_ptr<PaneContent> unnamed =
        std::make_shared<RecordingPane>(SearchState{"/w/proj", "q"});

    EXPECT_EQ(named->view_as<NamedPane>(), named.get());
    // `as_const` picks the const overload, which would otherwise go untested.
    EXPECT_EQ(std::as_const(*named).view_as<NamedPane>(), named.get());
    EXPECT_EQ(named->view_as<RecordingPane>(), nullptr);
    // The object really is a `RecordingPane`, yet it is not found, since its key is still that of
    // the base class.
    EXPECT_EQ(unnamed->view_as<RecordingPane>(), nullptr);
    EXPECT_EQ(unnamed->view_as<NamedPane>(), nullptr);

    std::shared_ptr<NamedPane> shared = view_of<NamedPane>(named);
    ASSERT_TRUE(shared);
    // Equal counts show that both pointers share one control block. Here each reports 2; a
    // separately owned pointer would report 1 and delete the object a second time.
    EXPECT_EQ(shared.use_count(), named.use_count());
    EXPECT_FALSE(view_of<RecordingPane>(named));
    EXPECT_FALSE(view_of<NamedPane>(nullptr));
}

TEST_F(PaneContentTest, HidingATabRestsItsTiledPanesAndShowingItTellsEveryPane) {
    SearchState search{"/w/proj", "q"};
    auto tiled = std::make_shared<RecordingPane>(search);
    auto out = std::make_shared<RecordingPane>(search);
    // Pane 1 is a document without a view, so hiding and showing also have to cope with a pane
    // that has no content to tell.
    PaneGroup group = PaneGroup::new_single("/w/proj", DocumentState{"/w/proj", {}, {}});
    group.split(layout::PaneSide::Right, PaneItem(search, tiled));
    uint32_t popped = group.split(layout::PaneSide::Right, PaneItem(search, out));
    // The pop-out record holds a copy of the pane's item, so the same content is reachable twice.
    // The counts below also prove that it is told once and not once per handle.
    group.popped_out.emplace(popped, PoppedOutPane{*group.item(popped), 7, 1, nullptr});
    group.visible = true;
    // Both point at the popped-out pane to show that hiding clears them whichever pane they name.
    group.hovered_pane = popped;
    group.menu_pane = popped;

    group.hide();
    EXPECT_FALSE(group.visible);
    EXPECT_FALSE(group.hovered_pane);
    EXPECT_FALSE(group.menu_pane);
    EXPECT_EQ(tiled->hidden, 1);
    EXPECT_EQ(out->hidden, 0) << "a popped-out pane stays live";

    group.show();
    EXPECT_TRUE(group.visible);
    EXPECT_EQ(tiled->shown, 1);
    // This pane was never told that it was hidden, so `tab_shown` can arrive without a
    // `tab_hidden` before it.
    EXPECT_EQ(out->shown, 1);
}

TEST_F(PaneContentTest, OnlyTerminalsArchivedWhileDormantAreRestored) {
    int made = 0;
    // The counter is a local caught by reference, so the factory must not run after this test's
    // body has ended.
    auto make = [&made](const PaneItemState& state, gui::Window&,
                        gui::App&) -> std::shared_ptr<PaneContent> {
        ++made;
        return std::make_shared<RecordingPane>(state);
    };
    register_pane_content(cx.app(), PaneKind::Terminal, {nullptr, make});
    // The two records differ in their last field alone: a value there marks the terminal as
    // archived, none leaves it to the ordinary attach.
    TerminalState archived{"/w/proj", 13, 41};
    TerminalState placeholder{"/w/proj", 13, std::nullopt};

    PaneGroup none = PaneGroup::new_single("/w/proj", placeholder);
    EXPECT_FALSE(none.restore_archived_terminals(win(), cx.app()));
    EXPECT_FALSE(none.item(1)->live()) << "only the archived come back here";

    PaneGroup group = PaneGroup::new_single("/w/proj", archived);
    group.split(layout::PaneSide::Right, placeholder);
    // A pane of another kind, passed over before its view is even considered. Of the three panes
    // just the first qualifies, hence one call of the factory.
    group.split(layout::PaneSide::Right, SearchState{"/w/proj", ""});
    EXPECT_TRUE(group.restore_archived_terminals(win(), cx.app()));
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(group.item(1)->live());
    EXPECT_FALSE(group.item(2)->live());
    // The archived terminal is live by now and no longer awaits a view, so a repeated call makes
    // nothing and reports false.
    EXPECT_FALSE(group.restore_archived_terminals(win(), cx.app())) << "already back";
    EXPECT_EQ(made, 1);
}

TEST(NewPaneState, ANewTerminalTakesTheFontOfTheGroupsLastActiveTerminal) {
    PaneGroup group = PaneGroup::new_single("/w", TerminalState{"/w", 17, std::nullopt});
    group.split(layout::PaneSide::Right, TerminalState{"/w", 11, std::nullopt});
    group.split(layout::PaneSide::Right, DocumentState{"/w", {}, {}});
    // The active document is skipped and the terminal focused before it answers with 11, not the
    // fallback of 13.
    EXPECT_EQ(group.terminal_font_for_pane(13), 11);
    // Focusing pane 1 again moves it behind the document's place in the order, so its font of 17
    // now comes before 11.
    group.activate_pane(1);
    group.activate_pane(3);
    EXPECT_EQ(group.terminal_font_for_pane(13), 17);
    EXPECT_EQ(PaneGroup::new_single("/w", std::nullopt).terminal_font_for_pane(13), 13);
}

TEST(IsHtmlPath, OnlyTheSixHtmlExtensionsOfAnOrdinaryNameCount) {
    struct Case {
        Path path;
        bool html;
    };
    // The extension is compared whole and without regard to case, so "a.htmlx" fails while
    // "INDEX.HTML" passes. A bare "html" has no dot and therefore no extension.
    std::vector<Case> cases = {
        {"/w/INDEX.HTML", true},
        {"page.xht", true},
        {"/w/a.shtm", true},
        {"doc.XHTML", true},
        {"a.htm", true},
        {"b.shtml", true},
        {"/w/site/page.html/", true},  // a trailing separator leaves the name as it was
        {"/w/.htm", false},            // a leading dot starts no extension
        {"..", false},
        {"/w/..", false},
        {".", false},
        {"/", false},
        {"", false},
        {"a.htmlx", false},
        {"html", false},
        {"a.", false},
        {Path("a.ht\xffml"), false},  // an extension that is not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_html_path(c.path), c.html) << c.path;
}

}  // namespace
}  // namespace zephrin::pane_group
