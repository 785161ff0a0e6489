#include "components/list/delegates.h"

#include <gtest/gtest.h>

#include "components/list/search_list.h"
#include "components/list/test_support/list_harness.h"

namespace zephrin::components::list {
namespace {

using Events = std::vector<ListEvent>;

bool shows(const gui::TestWindow& w, std::string_view text) {
    return w.element_tree().find("text \"" + std::string(text) + "\"") != std::string::npos;
}
bool has_element(const gui::TestWindow& w, std::string_view id) {
    return w.element_tree().find("div#" + std::string(id)) != std::string::npos;
}

// A row of text for the stand-in owners.
template <typename L>
gui::AnyElement text_row(L& list, const IndexPath& p, const std::string* text,
                         gui::Context<L>& cx) {
    ListItem item = list.decorate(ListItem(p).h(gui::px(24)), p);
    if (text)
        item = std::move(item).child(gui::AnyElement(*text));
    return L::wrap_row(cx.weak_entity(), p, std::move(item), ClickConfirms::Yes);
}

// ---- Matches: the simulator picker and the palette's workspace switcher

struct Device {
    std::string name, runtime;
    bool booted{false};
};

struct SimulatorPickerStandIn {
    using Item = Device;
    using L = ListState<search_list::Matches<SimulatorPickerStandIn>>;
    static inline std::optional<std::string> status = std::string("No simulators found");
    static std::string search_text(const Device& d) {
        return search_list::simulator_search_text(d.name, d.runtime, d.booted);
    }
    static gui::AnyElement render_item(L& l, IndexPath p, gui::Window&, gui::Context<L>& cx) {
        const Device* d = l.delegate.item_at(p);
        return text_row(l, p, d ? &d->name : nullptr, cx);
    }
    static gui::AnyElement render_search_header(QueryInput* input, gui::Window&, gui::App&) {
        return search_list::simulator_search_header(input);
    }
    static gui::AnyElement render_empty(const search_list::Matches<SimulatorPickerStandIn>&,
                                        gui::Window&, gui::App&) {
        return search_list::simulator_matches_empty(status);
    }
};

using SimulatorMatches = search_list::Matches<SimulatorPickerStandIn>;

SimulatorMatches devices() {
    return SimulatorMatches({{"iPhone 15", "iOS 17.2", true},
                             {"iPad Air", "iOS 17.2", false},
                             {"Rebooted Phone", "iOS 16.4", false},
                             {"iPhone SE", "iOS 16.4", true}},
                            {});
}

// The word filter keeps, in item order, every item whose search text holds each word; a booted
// device's text ends in ", Booted".
TEST(SearchListDelegate, WordFilterOverSimulators) {
    struct Case {
        const char* query;
        std::vector<size_t> matches;
    };
    const Case cases[] = {
        {"", {0, 1, 2, 3}},      {"BOOTED", {0, 2, 3}}, {"iphone 16", {3}},
        {"  17.2   ipad ", {1}}, {"android", {}},
    };
    for (const Case& c : cases) {
        testing::ListHarness<SimulatorMatches> h(devices());
        h.type_query(c.query);
        EXPECT_EQ(h.state().delegate.matches, c.matches) << c.query;
    }
}

// The picker's search header and, with no matching device, its status text; Escape stays in
// the list.
TEST(SearchListDelegate, SimulatorHeaderEmptyAndCancel) {
    testing::ListHarness<SimulatorMatches> h(devices());
    EXPECT_TRUE(has_element(*h.window, "simulator-search"));
    h.type_query("android");
    h.window->run_until_parked();
    EXPECT_TRUE(shows(*h.window, "No simulators found"));
    int outer = 0;
    h.cx.app().default_global<gui::GlobalActionListeners>().add<ui::Cancel>(
        [&](const ui::Cancel&, gui::ActionPropagation&) { ++outer; });
    h.press("escape");
    EXPECT_EQ(outer, 0);
}

struct PaletteStandIn {
    struct Workspace {
        std::string label;
    };
    using Item = Workspace;
    using L = ListState<search_list::Matches<PaletteStandIn>>;
    static std::string search_text(const Workspace& w) { return w.label; }
    static gui::AnyElement render_item(L& l, IndexPath p, gui::Window&, gui::Context<L>& cx) {
        const Workspace* w = l.delegate.item_at(p);
        return text_row(l, p, w ? &w->label : nullptr, cx);
    }
    static gui::AnyElement render_search_header(QueryInput* input, gui::Window&, gui::App&) {
        return search_list::workspace_search_header(input);
    }
    static gui::AnyElement render_empty(const search_list::Matches<PaletteStandIn>& m, gui::Window&,
                                        gui::App& app) {
        (void)m;  // the stand-in palette lives as long as the test
        return search_list::workspace_matches_empty(true, app);
    }
};

// The workspace switcher filters by label and says so when nothing matches.
TEST(SearchListDelegate, WorkspaceSwitcher) {
    using M = search_list::Matches<PaletteStandIn>;
    testing::ListHarness<M> h(M({{"Zephrin"}, {"Website"}, {"Notes"}}, {}));
    EXPECT_TRUE(has_element(*h.window, "workspace-search"));
    h.type_query("web");
    EXPECT_EQ(h.state().delegate.matches, std::vector<size_t>{1});
    EXPECT_EQ(h.state().selected, (IndexPath{0, 0, 0}));
    h.type_query("nothing");
    h.window->run_until_parked();
    EXPECT_TRUE(shows(*h.window, "No matching workspaces"));
}

// The switcher's rows for a query: the positions of the workspaces whose label holds every word.
std::vector<size_t> switcher_matches(std::vector<std::string> labels, const std::string& query) {
    using M = search_list::Matches<PaletteStandIn>;
    std::vector<PaletteStandIn::Workspace> items;
    for (std::string& label : labels)
        items.push_back({std::move(label)});
    testing::ListHarness<M> h(M(std::move(items), {}));
    h.type_query(query);
    return h.state().delegate.matches;
}

using Positions = std::vector<size_t>;

// A blank query (spaces, tabs, no-break spaces) keeps every workspace; no workspaces keep none.
TEST(SearchListDelegate, ABlankQueryKeepsEveryWorkspace) {
    EXPECT_EQ(switcher_matches({"a", "b", "c"}, ""), (Positions{0, 1, 2}));
    EXPECT_EQ(switcher_matches({"a", "b", "c"}, " \t\u00A0 "), (Positions{0, 1, 2}));
    EXPECT_EQ(switcher_matches({}, "x"), Positions{});
    EXPECT_EQ(switcher_matches({}, ""), Positions{});
}

// Words are tested separately, in any order, case-insensitively; a repeated word needs one
// occurrence; positions stay ascending.
TEST(SearchListDelegate, WorkspaceWords) {
    struct Case {
        std::string query;
        std::vector<std::string> labels;
        Positions want;
    };
    const Case cases[] = {
        {"space work", {"Workspace", "Other"}, {0}},
        {"work  space", {"Workspace"}, {0}},
        {"WORK", {"workspace", "Workspace", "play"}, {0, 1}},
        {"api api", {"my api"}, {0}},
        {"work\u00A0space", {"Workspace", "work"}, {0}},
        {"work\u3000space", {"Workspace", "space"}, {0}},
        {"b a", {"ab", "b", "ba", "a"}, {0, 2}},
        {"x-y", {"x-y z", "x y"}, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(switcher_matches(c.labels, c.query), c.want) << c.query;
}

// Lower-casing is the full mapping, not folding, and takes no language rules.
TEST(SearchListDelegate, WorkspaceNamesInOtherScripts) {
    EXPECT_EQ(switcher_matches({"Straße"}, "strasse"), Positions{});
    EXPECT_EQ(switcher_matches({"Straße"}, "STRAßE"), Positions{0});
    EXPECT_EQ(switcher_matches({"Café"}, "cafe"), Positions{});
    EXPECT_EQ(switcher_matches({"İzmir"}, "izmir"), Positions{});
    EXPECT_EQ(switcher_matches({"İzmir"}, "i"), Positions{0});
}

// ---- Sectioned results

struct PathSearchStandIn {
    using L = ListState<section_list::SectionList<PathSearchStandIn>>;
    static inline bool ready = false;
    static inline bool folders = false;
    static gui::AnyElement render_row(L& l, IndexPath p, gui::Window&, gui::Context<L>& cx) {
        static const std::string name = "path";
        return text_row(l, p, l.delegate.section_len(p.section) > p.row ? &name : nullptr, cx);
    }
    static gui::AnyElement section_header(const std::vector<section_list::Section>& sections,
                                          size_t s, gui::Window&, gui::App&) {
        return section_title_header(s < sections.size() ? &sections[s].title : nullptr);
    }
    static gui::AnyElement render_empty(const gui::WeakEntity<PathSearchStandIn>&, gui::Window&,
                                        gui::App&) {
        return path_search_empty(ready, false, folders);
    }
};

// Sections show their titled headers; an untitled section has none; Escape goes on to the
// enclosing elements.
TEST(SectionListDelegate, HeadersAndCancel) {
    using S = section_list::SectionList<PathSearchStandIn>;
    testing::ListHarness<S> h(S{{{"Recent", 0, 2}, {"", 2, 5}}, {}}, Searchable::No);
    EXPECT_EQ(h.state().layout.row_count, 5u);
    EXPECT_GT(h.state().layout.header_heights[0], 0);
    EXPECT_EQ(h.state().layout.header_heights[1], 0);
    EXPECT_TRUE(shows(*h.window, "Recent"));
    int outer = 0;
    h.cx.app().default_global<gui::GlobalActionListeners>().add<ui::Cancel>(
        [&](const ui::Cancel&, gui::ActionPropagation&) { ++outer; });
    h.press("escape");
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(h.take_events(), Events{ListEvent::cancel()});
}

// A path search shows no empty text until its results are ready, then one by its mode.
TEST(SectionListDelegate, PathSearchEmptyText) {
    using S = section_list::SectionList<PathSearchStandIn>;
    struct Case {
        bool ready, folders;
        const char* text;
    };
    const Case cases[] = {
        {false, false, nullptr},
        {true, false, "No matching files"},
        {true, true, "No matching folders"},
    };
    for (const Case& c : cases) {
        PathSearchStandIn::ready = c.ready;
        PathSearchStandIn::folders = c.folders;
        testing::ListHarness<S> h(S{}, Searchable::No);
        EXPECT_EQ(shows(*h.window, "No matching files"),
                  c.text && std::string(c.text) == "No matching files");
        EXPECT_EQ(shows(*h.window, "No matching folders"),
                  c.text && std::string(c.text) == "No matching folders");
    }
}

// The palette's command list says "No matches" unless the palette shows a text of its own.
TEST(SectionListDelegate, PaletteEmptyText) {
    EXPECT_TRUE(palette_empty(false));
    EXPECT_FALSE(palette_empty(true));
}

// ---- Git

struct GitPanelStandIn {
    using CL = ListState<git_panel::Changes<GitPanelStandIn>>;
    using BL = ListState<git_panel::Branches<GitPanelStandIn>>;
    static gui::AnyElement render_group_header(const git_panel::Changes<GitPanelStandIn>& c,
                                               size_t s, gui::Window&, gui::App&) {
        if (s >= c.groups.size())
            return {};
        return gui::div().h(gui::px(20)).child(gui::AnyElement(s == 0 ? "Staged" : "Changes"));
    }
    static gui::AnyElement render_item(CL& l, IndexPath p, gui::Window&, gui::Context<CL>& cx) {
        static const std::string file = "file.txt";
        return text_row(l, p, l.delegate.section_len(p.section) > p.row ? &file : nullptr, cx);
    }
    static gui::AnyElement render_item(BL& l, IndexPath p, gui::Window&, gui::Context<BL>& cx) {
        static const std::string branch = "main";
        return text_row(l, p, l.delegate.section_len(p.section) > p.row ? &branch : nullptr, cx);
    }
    // Two sections: "Local" (rows matching) and "Remote" (none for a non-empty query).
    static void update_matches(git_panel::Branches<GitPanelStandIn>& b, const std::string& query) {
        b.sections = {{std::string("Local"), query.empty() ? 3u : 0u},
                      {std::string("Remote"), query == "origin" ? 2u : 0u}};
    }
};

// The change list: its groups as sections, "No changes" when empty, Escape goes on.
TEST(GitDelegates, Changes) {
    using C = git_panel::Changes<GitPanelStandIn>;
    {
        testing::ListHarness<C> h(C{{2, 1}, {}}, Searchable::No);
        EXPECT_TRUE(shows(*h.window, "Staged"));
        EXPECT_EQ(h.state().layout.row_count, 3u);
        int outer = 0;
        h.cx.app().default_global<gui::GlobalActionListeners>().add<ui::Cancel>(
            [&](const ui::Cancel&, gui::ActionPropagation&) { ++outer; });
        h.press("escape");
        EXPECT_EQ(outer, 1);
    }
    testing::ListHarness<C> h(C{{}, {}}, Searchable::No);
    EXPECT_TRUE(shows(*h.window, "No changes"));
}

// The branch list: the owner rebuilds the sections per query and the selection goes to the
// first section that has rows; "No branches" when none has.
TEST(GitDelegates, Branches) {
    using B = git_panel::Branches<GitPanelStandIn>;
    testing::ListHarness<B> h(B{{{std::string("Local"), 3}, {std::string("Remote"), 2}}, {}});
    EXPECT_TRUE(has_element(*h.window, "branch-search"));
    EXPECT_TRUE(shows(*h.window, "Local"));
    h.type_query("origin");
    EXPECT_EQ(h.state().selected, (IndexPath{1, 0, 0}));
    h.type_query("zzz");
    h.window->run_until_parked();
    EXPECT_EQ(h.state().selected, std::nullopt);
    EXPECT_TRUE(shows(*h.window, "No branches"));
}

// ---- Chat pickers

struct ChoicePickerStandIn {
    using Choice = std::string;
    using L = ListState<chat::picker::Choices<ChoicePickerStandIn>>;
    static void update_matches(chat::picker::Choices<ChoicePickerStandIn>& c,
                               const std::string& q) {
        c.query = q;
        c.sections = {{std::string("Models"), {}}};
        for (size_t i = 0; i < c.choices.size(); ++i) {
            if (lowercase(c.choices[i]).find(lowercase(q)) != std::string::npos)
                c.sections[0].matches.push_back(i);
        }
    }
    static gui::AnyElement render_model_row(L& l, IndexPath p, gui::Window&, gui::Context<L>& cx) {
        return text_row(l, p, l.delegate.choice_at(p), cx);
    }
};

// The choice picker's empty content: its message (with Refresh when asked) when it has no
// choices, "Nothing to choose" without a message, "No matches" when choices match nothing.
TEST(ChatDelegates, ChoicesEmptyContent) {
    using C = chat::picker::Choices<ChoicePickerStandIn>;
    struct Case {
        const char* why;
        std::vector<std::string> choices;
        std::optional<chat::picker::EmptyMessage> message;
        const char* query;
        const char* text;
        bool refresh;
    };
    const Case cases[] = {
        {"message with refresh",
         {},
         chat::picker::EmptyMessage{"Couldn’t load models", true, false},
         nullptr,
         "Couldn’t load models",
         true},
        {"message without refresh",
         {},
         chat::picker::EmptyMessage{"Sign in first", false, false},
         nullptr,
         "Sign in first",
         false},
        {"no message", {}, std::nullopt, nullptr, "Nothing to choose", false},
        {"choices, none matching",
         {"gpt", "claude"},
         chat::picker::EmptyMessage{"x", true, false},
         "zzz",
         "No matches",
         false},
    };
    for (const Case& c : cases) {
        C delegate;
        delegate.choices = c.choices;
        delegate.empty_message = c.message;
        ChoicePickerStandIn::update_matches(delegate, "");
        testing::ListHarness<C> h(std::move(delegate));
        if (c.query)
            h.type_query(c.query);
        h.window->run_until_parked();
        EXPECT_TRUE(shows(*h.window, c.text)) << c.why;
        EXPECT_EQ(has_element(*h.window, "picker-refresh"), c.refresh) << c.why;
    }
}

// Refresh asks the list's subscribers for new choices; it is not a list event.
TEST(ChatDelegates, RefreshIsRequested) {
    using C = chat::picker::Choices<ChoicePickerStandIn>;
    C delegate;
    delegate.empty_message = chat::picker::EmptyMessage{"Couldn’t load models", true, false};
    testing::ListHarness<C> h(std::move(delegate), Searchable::No);
    int refreshes = 0;
    auto sub = h.cx.app().subscribe<chat::picker::RefreshRequested>(
        h.list(),
        [&](const auto&, const chat::picker::RefreshRequested&, gui::App&) { ++refreshes; });
    auto bounds = h.window->element_bounds("div#picker-refresh");
    ASSERT_TRUE(bounds);
    h.window->simulate_click(bounds->origin + gui::Point<>{2, 2});
    h.window->run_until_parked();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(h.take_events(), Events{});
}

struct ThreadPickerStandIn {
    using Record = std::string;
    static std::string main_text(const std::string& r) { return r; }
    static gui::AnyElement render_thread_row(const std::string* r, size_t) {
        return r ? gui::AnyElement(*r)
                 : gui::AnyElement(gui::div().id("placeholder").h(gui::px(10)));
    }
};

// The history picker keeps threads whose text holds the whole query as one piece, and its empty
// text follows its mode and whether the query is empty.
TEST(ChatDelegates, ThreadsFilterAndEmptyTexts) {
    using T = chat::resume::Threads<ThreadPickerStandIn>;
    T threads;
    threads.threads = {"Fix the bar of foo", "foo bar baz", "Other"};
    threads.filtered = threads.threads;
    testing::ListHarness<T> h(std::move(threads));
    h.type_query("  FOO BAR ");
    EXPECT_EQ(h.state().delegate.query, "foo bar");
    EXPECT_EQ(h.state().delegate.filtered, std::vector<std::string>{"foo bar baz"});

    struct Case {
        chat::resume::ThreadsMode mode;
        const char* query;
        const char* text;
    };
    using M = chat::resume::ThreadsMode;
    const Case cases[] = {
        {M::SavedChats, "", "No saved chats"},
        {M::SavedChats, "x", "No matching chats"},
        {M::SentMessages, "", "No sent messages"},
        {M::SentMessages, "x", "No matching messages"},
    };
    for (const Case& c : cases) {
        T empty;
        empty.mode = c.mode;
        testing::ListHarness<T> e(std::move(empty));
        e.type_query(c.query);
        e.window->run_until_parked();
        EXPECT_TRUE(shows(*e.window, c.text)) << c.text;
    }
}

// While loading, the empty content is placeholder rows: 8 for saved chats, 24 for messages.
TEST(ChatDelegates, ThreadsPlaceholders) {
    using T = chat::resume::Threads<ThreadPickerStandIn>;
    for (auto [mode, rows] : {std::pair{chat::resume::ThreadsMode::SavedChats, 8},
                              std::pair{chat::resume::ThreadsMode::SentMessages, 24}}) {
        T t;
        t.mode = mode;
        t.loading = t.placeholders = true;
        testing::ListHarness<T> h(std::move(t), Searchable::No, {300, 400});
        std::string tree = h.window->element_tree();
        int count = 0;
        for (size_t at = tree.find("div#placeholder"); at != std::string::npos;
             at = tree.find("div#placeholder", at + 1))
            ++count;
        EXPECT_EQ(count, rows);
    }
    // Before a load turns slow its column stays empty: no rows and no empty text.
    T quick;
    quick.loading = true;
    testing::ListHarness<T> h(std::move(quick), Searchable::No, {300, 400});
    std::string tree = h.window->element_tree();
    EXPECT_EQ(tree.find("div#placeholder"), std::string::npos);
    EXPECT_FALSE(shows(*h.window, "No saved chats"));
}

// Closing the history picker reports Cancel and keeps the selection.
TEST(ChatDelegates, CloseHistoryCancelsWithoutClearing) {
    using T = chat::resume::Threads<ThreadPickerStandIn>;
    T t;
    t.threads = t.filtered = {"one", "two"};
    testing::ListHarness<T> h(std::move(t));
    h.press("down");
    h.take_events();
    auto bounds = h.window->element_bounds("div#close-history");
    ASSERT_TRUE(bounds);
    h.window->simulate_click(bounds->origin + gui::Point<>{2, 2});
    h.window->run_until_parked();
    EXPECT_EQ(h.take_events(), Events{ListEvent::cancel()});
    EXPECT_EQ(h.state().selected, (IndexPath{0, 0, 0}));
}

}  // namespace
}  // namespace zephrin::components::list
