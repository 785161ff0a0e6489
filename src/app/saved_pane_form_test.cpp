/*
 * Checks what a pane kept only as plain data shows, and what a new pane is given, without opening
 * a window. Each test registers the kind records in its own app before it asks for anything,
 * though new_pane_state, saved_title and saved_icon take no app themselves. The title and icon
 * tests walk tables that pair a record with its expected result.
 */
#include <gtest/gtest.h>

#include "app/test_support/pane_kinds.h"
#include "gui/test/test_app_context.h"
#include "pane_group/pane_actions.h"
#include "pane_group/pane_kind.h"
#include "persist/harness.h"

// The saved form of each kind, as its record lends it: how a pane kept as its saved record is
// titled and drawn, and the record a new pane starts from.
namespace zephrin::app::testing {
namespace {

using namespace app_state;
using namespace pane_group;

// Whether `state` holds exactly `expected` (the record variant has no equality of its own, since
// chat records have none).
template <typename T>
bool holds_exactly(const PaneItemState& state, const T& expected) {
    // get_if gives null when the variant holds another kind, so a wrong kind compares as false
    // instead of throwing.
    const T* held = std::get_if<T>(&state);
    return held && *held == expected;
}

// Each kind lends a title and an icon; the kinds that new panes are made of lend their fresh
// record too, and no other kind does.
TEST(SavedPaneForm, EveryKindLendsItsFormAndOnlyTheNewPaneKindsAFreshRecord) {
    gui::TestAppContext cx;
    register_pane_kind_records(cx.app());
    // The kinds are listed by hand, so a kind added to the enum is covered only once it is added
    // here.
    for (PaneKind kind :
         {PaneKind::Terminal, PaneKind::Document, PaneKind::GitDiff, PaneKind::Archived,
          PaneKind::Files, PaneKind::Web, PaneKind::Simulator, PaneKind::Chat, PaneKind::Search}) {
        const PaneSavedForm& saved = pane_kind_record(cx.app(), kind).saved;
        const auto number = static_cast<int>(kind);
        EXPECT_TRUE(saved.title && saved.icon) << "kind " << number;
        // Fails both ways round: for a convertible kind without a fresh record, and for a fresh
        // record on a kind that convertible_kind turns down.
        EXPECT_EQ(saved.fresh != nullptr, convertible_kind(kind).has_value()) << "kind " << number;
    }
}

TEST(NewPaneState, EachNewPaneKindStartsFromItsFreshRecord) {
    gui::TestAppContext cx;
    register_pane_kind_records(cx.app());
    // Of the records compared whole, only the terminal's carries the number passed in, so that
    // call alone uses 15 and expects it back.
    EXPECT_TRUE(holds_exactly(new_pane_state(NewPaneKind::File, "/w", 13),
                              DocumentState{"/w", std::nullopt, std::nullopt}));
    EXPECT_TRUE(holds_exactly(new_pane_state(NewPaneKind::Terminal, "/w", 15),
                              TerminalState{"/w", 15, std::nullopt}));
    EXPECT_TRUE(holds_exactly(new_pane_state(NewPaneKind::Browser, "/w", 13),
                              BrowserState{{SavedTab{std::nullopt, ""}}, 0}));
    // std::get throws when the state is not a chat, which fails the test before a field is read.
    auto chat = std::get<ChatState>(new_pane_state(NewPaneKind::Chat, "/w", 13));
    EXPECT_EQ(chat.directory, "/w");
    EXPECT_FALSE(chat.model);
    EXPECT_EQ(chat.harness, persist::default_harness());
}

TEST(SavedTitle, EachKindKeptAsItsRecordIsTitledByTheRule) {
    gui::TestAppContext cx;
    register_pane_kind_records(cx.app());
    ChatState untitled = ChatState::create("/w");
    SimulatorDevice phone;
    phone.name = "Phone 15";
    struct Case {
        PaneItemState state;
        std::string title;
    };
    // Paths are cut to their last part, so /w/proj and /w/proj/ both give proj, while / stays
    // whole; an archive member keeps its inner path. The browser's index picks the tab, so 1 gives
    // Bee. The byte \xff is not valid UTF-8 and comes out as the replacement character, EF BF BD.
    std::vector<Case> cases = {
        {TerminalState{"/w/proj", 13, std::nullopt}, "Terminal"},
        {DocumentState{"/w", Path("/w/src/main.cpp"), std::nullopt}, "main.cpp"},
        {DocumentState{"/w", std::nullopt, std::nullopt}, "Untitled"},
        {DiffRequest{"/w", "/any/where/notes.txt", true}, "notes.txt · Staged"},
        {DiffRequest{"/w", "notes.txt", false}, "notes.txt · Changes"},
        {Member{"/w/a.zip", "docs/readme.md"}, "docs/readme.md"},
        {FilesState{"/"}, "Files · /"},
        {FilesState{"/w/proj"}, "Files · proj"},
        {FilesState{"/w/proj/"}, "Files · proj"},
        {BrowserState{{SavedTab{std::nullopt, ""}}, 0}, "Browser"},
        {BrowserState{{SavedTab{"https://a", "A"}, SavedTab{"https://b", "Bee"}}, 1}, "Bee"},
        {phone, "Phone 15"},
        {untitled, "New Chat"},
        {SearchState{"/w", "needle"}, "Search"},
        {FilesState{Path("/w/bad\xff")}, "Files · bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saved_title(c.state), c.title) << c.title;
}

TEST(SavedIcon, EachKindKeptAsItsRecordHasTheIconOfTheRule) {
    gui::TestAppContext cx;
    register_pane_kind_records(cx.app());
    ChatState chat = ChatState::create("/w");
    // Set by hand, so the expected icon does not depend on the harness that create picks.
    chat.harness = Harness::Pi;
    struct Case {
        PaneItemState state;
        PaneIcon icon;
    };
    // Here an archive member gives its file name alone, b.png for docs/b.png, unlike its title,
    // which keeps the folder.
    std::vector<Case> cases = {
        {TerminalState{"/w", 13, std::nullopt}, pane_icon::Asset{icons::kTerminal}},
        {DocumentState{"/w", Path("/w/a.rs"), std::nullopt}, pane_icon::File{"a.rs"}},
        {DocumentState{"/w", std::nullopt, std::nullopt}, pane_icon::File{"Untitled"}},
        {DiffRequest{"/w", "a", false}, pane_icon::Asset{icons::kGitBranch}},
        {Member{"/w/a.zip", "docs/b.png"}, pane_icon::File{"b.png"}},
        {FilesState{"/w"}, pane_icon::Asset{icons::kFiles}},
        {BrowserState{}, pane_icon::Asset{icons::kWeb}},
        {SimulatorDevice{}, pane_icon::Asset{icons::kSimulator}},
        {chat, pane_icon::Harness{Harness::Pi}},
        {SearchState{}, pane_icon::Asset{icons::kSearch}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(saved_icon(cases[i].state), cases[i].icon) << "case " << i;
}

}  // namespace
}  // namespace zephrin::app::testing
