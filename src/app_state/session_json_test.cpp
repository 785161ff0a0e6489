/*
 * Checks the session's JSON in both directions: exact text on writing, and the forms that reading
 * takes or refuses. Four helpers join the steps: `write` and `write_item` give text, `read` runs
 * parse, web pane upgrade and strict read on a whole session, and `read_item` reads one pane item
 * alone. Each of these makes its own agent stores, so nothing but the text passes from writing to
 * reading. The session tables start from a written minimal session, change its tree, and then look
 * at the state or at a part of the error message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app_state/session_state.h"
#include "app_state/test_support/sample_session.h"
#include "base/bounded_json.h"

namespace zephrin::app_state {
namespace {

using Json = nlohmann::ordered_json;
using testing::minimal_session;
using testing::single_pane_group;
using testing::tab_in;

std::string write(const SessionState& s) {
    agent::AgentStores stores;
    std::string out;
    auto r = s.write_json(stores, out);
    EXPECT_TRUE(r.ok()) << r.error().to_string();
    return out;
}

// Takes the steps in the order the strict reader needs: an old web pane would be refused without
// the upgrade in between. A parse error comes back the same way as a read error, so callers can
// check either one by its message.
Result<SessionState> read(std::string_view text) {
    auto tree = parse_session_text(text);
    if (!tree.ok())
        return std::move(tree).error();
    upgrade_old_web_panes(*tree);
    agent::AgentStores stores;
    return SessionState::read_json(stores, *tree);
}

std::string write_item(const PaneItemState& item) {
    agent::AgentStores stores;
    std::string out;
    auto r = write_pane_item(stores, item, out);
    EXPECT_TRUE(r.ok()) << r.error().to_string();
    return out;
}

// Json::parse throws on malformed text, so the text given must be valid JSON; only errors in the
// records come back as a Result. No web pane upgrade runs here, which is why the plain string form
// of Web is refused in the item tests and accepted in the session tests.
Result<PaneItemState> read_item(std::string_view text) {
    agent::AgentStores stores;
    return read_pane_item(stores, Json::parse(text));
}

// What was read back equals what was written, field by field: a field written from the wrong
// source reads back the same wrong value every time, which comparing texts alone cannot see.
bool same_item(const PaneItemState& a, const PaneItemState& b) {
    // Makes std::get<T>(b) further down sure to find the same alternative; without it a different
    // kind would throw instead of giving false.
    if (a.index() != b.index())
        return false;
    // A chat is compared by the fields listed here, and its recovery record by presence and id
    // alone. Other parts of a chat show a difference only in the comparison of written bytes.
    if (const auto* chat = std::get_if<ChatState>(&a)) {
        const auto& other = std::get<ChatState>(b);
        return chat->harness == other.harness && chat->directory == other.directory &&
               chat->session == other.session && chat->model == other.model &&
               chat->title == other.title &&
               chat->recovery.has_value() == other.recovery.has_value() &&
               (!chat->recovery || chat->recovery->id == other.recovery->id);
    }
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // std::visit compiles this for each alternative, chats too; the constexpr branch
            // leaves the comparison out for them. It does not run, because chats have returned
            // above.
            if constexpr (std::is_same_v<T, ChatState>)
                return false;
            else
                return x == std::get<T>(b);
        },
        a);
}

// Compares member by member with EXPECT, so one run can name several fields that differ. A field
// added to TabState needs a line here, or the round trip would not notice that it was never
// written.
void expect_same_tab(const TabState& a, const TabState& b) {
    EXPECT_EQ(a.workspace, b.workspace);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.pinned, b.pinned);
    EXPECT_EQ(a.bar_closed, b.bar_closed);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.idle_deadline, b.idle_deadline);
    EXPECT_EQ(a.stale, b.stale);
    EXPECT_EQ(a.pane_group.directory, b.pane_group.directory);
    EXPECT_EQ(a.pane_group.layout, b.pane_group.layout);
    EXPECT_EQ(a.pane_group.unseen, b.pane_group.unseen);
    // ASSERT leaves the function when the counts differ, since the loop uses the index of `a` on
    // both vectors.
    ASSERT_EQ(a.pane_group.panes.size(), b.pane_group.panes.size());
    for (size_t i = 0; i < a.pane_group.panes.size(); ++i) {
        EXPECT_EQ(a.pane_group.panes[i].first, b.pane_group.panes[i].first);
        EXPECT_TRUE(same_item(a.pane_group.panes[i].second, b.pane_group.panes[i].second))
            << "pane " << i << " of kind " << a.pane_group.panes[i].second.index()
            << " reads back otherwise: " << write_item(b.pane_group.panes[i].second);
    }
}

void expect_same_session(const SessionState& a, const SessionState& b) {
    EXPECT_EQ(a.workspaces, b.workspaces);
    EXPECT_EQ(a.active_workspace, b.active_workspace);
    EXPECT_EQ(a.window, b.window);
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.sent, b.sent);
    EXPECT_EQ(a.chat_homes, b.chat_homes);
    ASSERT_EQ(a.tabs.size(), b.tabs.size());
    for (size_t i = 0; i < a.tabs.size(); ++i) {
        SCOPED_TRACE("tab " + std::to_string(i));
        expect_same_tab(a.tabs[i], b.tabs[i]);
    }
    ASSERT_EQ(a.closed_chats.size(), b.closed_chats.size());
    for (size_t i = 0; i < a.closed_chats.size(); ++i) {
        SCOPED_TRACE("closed chat " + std::to_string(i));
        EXPECT_EQ(a.closed_chats[i].title, b.closed_chats[i].title);
        expect_same_tab(a.closed_chats[i].tab, b.closed_chats[i].tab);
    }
}

// Fixes the text of a tab byte for byte: key order, the two forms of time, the nested split and
// the pairs of id and item. A change of the expected text is a change of the stored format, which
// documents already saved would not share.
TEST(SessionJson, WritesATabExactly) {
    TabState t;
    t.workspace = 1;
    t.title = ManualTitle{"Notes"};
    t.pinned = true;
    t.left = {1765800000, 250000000};
    t.idle_deadline = {90061, 0};
    t.pane_group.directory = "/tmp/app";
    t.pane_group.layout.root = LayoutNode{
        SplitNode{2, Axis::Vertical, 0.5f, LayoutNode{PaneNode{1}}, LayoutNode{PaneNode{2}}}};
    t.pane_group.layout.active = 2;
    t.pane_group.layout.next_id = 3;
    t.pane_group.panes.emplace_back(1, FilesState{"/tmp/app"});
    t.pane_group.panes.emplace_back(2, FilesState{"/tmp/app/src"});
    // Must not be empty, or the key would be left out and its place at the end would go untested.
    t.pane_group.unseen = {1};
    SessionState s;
    s.tabs.push_back(t);
    std::string text = write(s);
    const std::string expected =
        R"({"workspace":1,"title":{"Manual":"Notes"},"pinned":true,"bar_closed":false,"left":{"secs_since_epoch":1765800000,"nanos_since_epoch":250000000},"idle_deadline":{"secs":90061,"nanos":0},"stale":false,"pane_group":{"directory":"/tmp/app","layout":{"root":{"Split":{"id":2,"axis":"Vertical","ratio":0.5,"first":{"Pane":1},"second":{"Pane":2}}},"active":2,"next_id":3},"panes":[[1,{"Files":"/tmp/app"}],[2,{"Files":"/tmp/app/src"}]],"unseen":[1]}})";
    // Searched for as a part, because the text around it holds the root keys, which the next test
    // covers.
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// A default session still writes each root key. Whole floats keep their .0, an unset `active` is
// null and empty lists are []. The default window of 1100 by 740 is fixed here too, so changing it
// means changing this text.
TEST(SessionJson, EmptySessionHasAllRootKeys) {
    EXPECT_EQ(
        write(SessionState{}),
        R"({"workspaces":[],"active_workspace":0,"window":{"x":0.0,"y":0.0,"width":1100.0,"height":740.0,"maximized":false,"fullscreen":false},"tabs":[],"active":null,"closed_chats":[],"sent":[],"chat_homes":[]})");
}

// Every kind of pane reads back as it was written, and writes again the same bytes.
TEST(SessionJson, EveryKindReadsBackAsWrittenAndToTheSameBytes) {
    SessionState s = minimal_session();
    s.workspaces[0].file_tree_directory = "/tmp/app/src";
    s.workspaces[0].icon = 16;
    s.workspaces[0].color = 0x7DB7F5;
    s.window = {-10.5f, 20, 1280, 800.25f, true, false};
    // One item for each alternative of PaneItemState; a new kind has to be added by hand. The
    // values aim at what text can lose: a negative archive number, quotes, a tab, a line break,
    // letters beyond ASCII, and a browser tab without an address. `booted` stays false, since it
    // is not saved.
    std::vector<PaneItemState> items = {
        TerminalState{"/tmp", 13.0f, -1},
        DocumentState{"/tmp/app", std::nullopt, std::nullopt},
        DiffRequest{"/tmp/app", "docs/notes.txt", true},
        Member{"/tmp/a.zip", "dir/file \"q\".txt"},
        FilesState{"/tmp/ünïcode"},
        BrowserState{
            {SavedTab{std::nullopt, "blank"}, SavedTab{"https://example.org/\u00e9", "Ex\tample"}},
            1},
        SimulatorDevice{"UDID-1", "Phone", "iOS 18", Path("/Library/Type"), false},
        testing::make_chat(Harness::Claude, "/tmp/app", "sess-1"),
        SearchState{"/tmp/app", "needle\n"},
    };
    for (auto& item : items)
        s.tabs.push_back(tab_in(1, item));
    s.tabs.back().title = AgentTitle{1, "agent"};
    // With Claude above and Orvik below, three different harness names take part. This tab also
    // has no workspace, which must come back empty and not as 0.
    s.closed_chats.push_back(
        {"Closed", tab_in(std::nullopt, testing::make_chat(Harness::Pi, "/tmp", "x"))});
    s.sent.push_back({2, 1, "sent text"});
    s.chat_homes.push_back({Harness::Orvik, "sess", std::nullopt});
    std::string first = write(s);
    auto back = read(first);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    expect_same_session(s, *back);
    // Equal bytes also cover what the comparison by hand leaves out, such as the rest of a chat.
    // Writing the first state once more shows that a second write gives the same bytes again.
    EXPECT_EQ(write(*back), first);
    EXPECT_EQ(write(s), first);
}

// Reading old and loose forms: each case edits a written minimal session's tree.
TEST(SessionJson, ReadsOldFormsWithDefaults) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::function<bool(const SessionState&)> check;
    };
    Case cases[] = {
        {"tab without bar_closed and stale",
         [](Json& j) { j["tabs"][0].erase("bar_closed"), j["tabs"][0].erase("stale"); },
         [](const SessionState& s) { return !s.tabs[0].bar_closed && !s.tabs[0].stale; }},
        {"tab without left takes now", [](Json& j) { j["tabs"][0].erase("left"); },
         [](const SessionState& s) { return s.tabs[0].left.secs >= WallTime::now().secs - 60; }},
        {"tab without idle_deadline takes seven hours of awake time",
         [](Json& j) { j["tabs"][0].erase("idle_deadline"); },
         [](const SessionState& s) {
             // The default is 25200 seconds after the read. The clock may move on before this
             // line, so 100 seconds of slack are allowed.
             return s.tabs[0].idle_deadline.secs >= awake_clock_now().secs + 25'100;
         }},
        {"axis as a one-key object",
         [](Json& j) {
             // The axis may be a name or an object with that name as key and a null inside. The
             // ratio is the integer 1, which must read as a float too.
             j["tabs"][0]["pane_group"]["layout"]["root"] = Json::parse(
                 R"({"Split":{"id":2,"axis":{"Vertical":null},"ratio":1,"first":{"Pane":1},"second":{"Pane":2}}})");
         },
         [](const SessionState& s) {
             return std::get<SplitNode>(s.tabs[0].pane_group.layout.root->node).axis ==
                    Axis::Vertical;
         }},
        {"window x as an integer", [](Json& j) { j["window"]["x"] = 170; },
         [](const SessionState& s) { return s.window.x == 170.0f; }},
        {"nanoseconds carried into seconds",
         [](Json& j) {
             j["tabs"][0]["left"] =
                 Json::parse(R"({"secs_since_epoch":10,"nanos_since_epoch":1500000000})");
         },
         [](const SessionState& s) {
             return s.tabs[0].left == WallTime{11, 500000000};
         }},
        {"window as an array",
         [](Json& j) { j["window"] = Json::parse("[0, 0, 1100, 740, false, false]"); },
         [](const SessionState& s) {
             return s.window == WindowState{0, 0, 1100, 740, false, false};
         }},
        {"unknown keys skipped",
         [](Json& j) {
             j["later"] = 1, j["tabs"][0]["pane_group"]["x"] = {1, 2};
         },
         [](const SessionState& s) { return s.tabs.size() == 1; }},
        {"missing unseen and root",
         [](Json& j) {
             auto& g = j["tabs"][0]["pane_group"];
             g.erase("unseen");
             g["layout"].erase("root");
             g["panes"] = Json::array();
             j["tabs"][0]["pane_group"] = g;
         },
         [](const SessionState& s) {
             return !s.tabs[0].pane_group.layout.root && s.tabs[0].pane_group.unseen.empty();
         }},
        {"lists missing at the root",
         [](Json& j) { j.erase("closed_chats"), j.erase("sent"), j.erase("chat_homes"); },
         [](const SessionState& s) { return s.closed_chats.empty() && s.sent.empty(); }},
        {"old web address upgraded",
         [](Json& j) {
             // Element 1 of a pair is the item. This old form passes only because `read` runs the
             // upgrade first; read_item refuses the same text.
             j["tabs"][0]["pane_group"]["panes"][0][1] =
                 Json::parse(R"({"Web":"file:///tmp/index.html"})");
         },
         [](const SessionState& s) {
             const auto& b = std::get<BrowserState>(s.tabs[0].pane_group.panes[0].second);
             return b.tabs.size() == 1 && b.tabs[0].url == "file:///tmp/index.html" &&
                    b.tabs[0].title.empty() && b.active == 0;
         }},
        {"old web null upgraded",
         [](Json& j) {
             j["tabs"][0]["pane_group"]["panes"][0][1] = Json::parse(R"({"Web":null})");
         },
         [](const SessionState& s) {
             // The upgrade still makes one tab for a null, and that tab has no address.
             return !std::get<BrowserState>(s.tabs[0].pane_group.panes[0].second).tabs[0].url;
         }},
    };
    // Written once and parsed anew for each case, so no edit carries over into the next.
    std::string base = write(minimal_session());
    for (auto& c : cases) {
        Json tree = Json::parse(base);
        c.edit(tree);
        auto s = read(tree.dump());
        // Stops at a case that cannot be read, as there is no state to check; a wrong value in the
        // next line lets the other cases go on.
        ASSERT_TRUE(s.ok()) << c.name << ": " << s.error().to_string();
        EXPECT_TRUE(c.check(*s)) << c.name;
    }
}

TEST(SessionJson, RefusesBrokenForms) {
    // `fragment` is a part of the message, enough to show that the read failed for the expected
    // reason and not on some other error.
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* fragment;
    };
    Case cases[] = {
        {"tab without pinned", [](Json& j) { j["tabs"][0].erase("pinned"); },
         "missing field `pinned`"},
        {"axis in other case",
         [](Json& j) {
             // Variant names are matched with their case: vertical is not Vertical.
             j["tabs"][0]["pane_group"]["layout"]["root"] = Json::parse(
                 R"({"Split":{"id":2,"axis":"vertical","ratio":1,"first":{"Pane":1},"second":{"Pane":2}}})");
         },
         "unknown variant `vertical`"},
        {"node as bare string",
         [](Json& j) { j["tabs"][0]["pane_group"]["layout"]["root"] = "Pane"; }, "invalid type"},
        {"pane holding an object",
         [](Json& j) {
             j["tabs"][0]["pane_group"]["layout"]["root"] = Json::parse(R"({"Pane":{"id":1}})");
         },
         "u32"},
        {"node with two keys",
         [](Json& j) {
             j["tabs"][0]["pane_group"]["layout"]["root"] = Json::parse(R"({"Pane":1,"Split":{}})");
         },
         "single key"},
        {"id written as 3.0", [](Json& j) { j["active_workspace"] = 3.0; }, "u32"},
        {"id written as -1", [](Json& j) { j["active_workspace"] = -1; }, "u32"},
        {"window x null", [](Json& j) { j["window"]["x"] = nullptr; }, "invalid type"},
        {"short window array",
         [](Json& j) { j["window"] = Json::parse("[0, 0, 1100, 740, false]"); },
         "struct WindowState with 6 elements"},
        {"tab array missing values", [](Json& j) { j["tabs"][0] = Json::parse("[1, null, true]"); },
         "struct TabState with 8 elements"},
        {"not a record", [](Json& j) { j["window"] = 5; }, "invalid type"},
    };
    std::string base = write(minimal_session());
    for (auto& c : cases) {
        Json tree = Json::parse(base);
        c.edit(tree);
        auto s = read(tree.dump());
        ASSERT_FALSE(s.ok()) << c.name;
        EXPECT_NE(s.error().to_string().find(c.fragment), std::string::npos)
            << c.name << ": " << s.error().to_string();
    }
}

// The session file is the application's own record: it reads as deep as saved records may nest
// (deeper than a file from outside may), and one level more is refused like a malformed file.
TEST(SessionJson, NestsAsDeepAsSavedRecordsMay) {
    const std::string base = write(minimal_session());
    // Cuts the closing brace off the session and adds an unknown key with depth - 1 nested arrays.
    // For depth 3 that is "later":[[]] inside the object, so three levels. As the record reader
    // skips unknown keys, only the parser's limit decides the result.
    auto with_later = [&](std::size_t depth) {
        // The session's own object is one level.
        return base.substr(0, base.size() - 1) + R"(,"later":)" + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(read(with_later(kSavedJsonDepthLimit)).ok());
    auto refused = read(with_later(kSavedJsonDepthLimit + 1));
    ASSERT_FALSE(refused.ok());
    // The message spells out 512, so a change of kSavedJsonDepthLimit has to be made here too.
    EXPECT_EQ(refused.error().to_string(), "parse error: nesting deeper than 512 levels");
}

TEST(SessionJson, DuplicateKeyInStoredTextKeepsTheLastValue) {
    std::string text = write(minimal_session());
    // 20 is the length of "active_workspace":1 with its quotes, so the whole member is replaced by
    // two. The minimal session must write 1 here: if the text were not found, replace would throw
    // for a position past the end.
    text.replace(text.find("\"active_workspace\":1"), 20,
                 "\"active_workspace\":7,\"active_workspace\":1");
    auto s = read(text);
    ASSERT_TRUE(s.ok()) << s.error().to_string();
    EXPECT_EQ(s->active_workspace, 1u);
}

TEST(SessionJson, WriteFailsOnNonUtf8PathsAndTimesBeforeTheEpoch) {
    agent::AgentStores stores;
    SessionState s = minimal_session();
    // The byte 0xFF occurs in no valid UTF-8 text, so the writer has to refuse this directory.
    s.workspaces[0].directory = Path(std::string("/tmp/\xff"));
    std::string out;
    auto r = s.write_json(stores, out);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "path contains invalid UTF-8 characters");

    // Starts from a good session again, because workspaces are written before tabs and the bad
    // path would be reported first.
    s = minimal_session();
    s.tabs[0].left.secs = -1;
    // write_json appends, and the failed call above has left part of a document in `out`.
    out.clear();
    r = s.write_json(stores, out);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "SystemTime must be later than UNIX_EPOCH");
}

TEST(PaneItemJson, WritesEachKind) {
    // Shows which empty members are left out and which become null: a terminal without an archive
    // and a document without a draft have no such key, while `path` and `device_type` are written
    // as null. The simulator device is booted here, and no key for that appears.
    EXPECT_EQ(write_item(TerminalState{"/tmp", 13.0f, std::nullopt}),
              R"({"Terminal":{"directory":"/tmp","font_size":13.0}})");
    EXPECT_EQ(write_item(DocumentState{"/r", std::nullopt, std::nullopt}),
              R"({"Document":{"root":"/r","path":null}})");
    EXPECT_EQ(write_item(SimulatorDevice{"u", "n", "r", std::nullopt, true}),
              R"({"Simulator":{"udid":"u","name":"n","runtime":"r","device_type":null}})");
    EXPECT_EQ(write_item(FilesState{"/Users/me/project"}), R"({"Files":"/Users/me/project"})");
}

TEST(PaneItemJson, ReadsAndRefuses) {
    struct Case {
        const char* text;
        const char* fragment;  // null: reads
        // Called only for items that read. Refused cases pass nullptr, and calling an empty
        // std::function would throw.
        std::function<bool(const PaneItemState&)> check;
    } cases[] = {
        {R"({"Terminal":{"directory":"/tmp","font_size":13,"archive":null}})", nullptr,
         [](const PaneItemState& i) { return !std::get<TerminalState>(i).archive; }},
        {R"({"Terminal":{"directory":"/tmp","font_size":13,"archive":-1}})", nullptr,
         [](const PaneItemState& i) { return std::get<TerminalState>(i).archive == -1; }},
        {R"({"Terminal":{"directory":"/tmp","font_size":13,"archive":1.5}})", "i64", nullptr},
        // A terminal zoomed away from the default size comes back at its own size.
        {R"({"Terminal":{"directory":"/tmp/app","font_size":16.5}})", nullptr,
         [](const PaneItemState& i) {
             const auto& t = std::get<TerminalState>(i);
             return t.directory == Path("/tmp/app") && t.font_size == 16.5f;
         }},
        {R"({"Document":["/Users/me/project",null]})", nullptr,
         [](const PaneItemState& i) { return !std::get<DocumentState>(i).path; }},
        {R"({"Document":["/Users/me/project"]})", "struct DocumentState with 2 elements", nullptr},
        {R"({"GitDiff":{"root":"/r","path":"p"}})", "missing field `staged`", nullptr},
        {R"({"GitDiff":{"root":"/r","path":"p","staged":1}})", "invalid type", nullptr},
        {R"({"Simulator":{"udid":"u","name":"n","runtime":"r"}})", nullptr,
         [](const PaneItemState& i) { return !std::get<SimulatorDevice>(i).device_type; }},
        {R"({"Terminal":{"directory":"/tmp","font_size":13},"Files":"/"})", "single key", nullptr},
        {R"({"Files":5})", "invalid type", nullptr},
        {R"("Terminal")", "invalid type", nullptr},
        {R"({"terminal":{}})", "unknown variant `terminal`, expected one of `Terminal`, `Document`",
         nullptr},
        {R"({"Web":{"tabs":[{"url":"x"}],"active":0}})", "missing field `title`", nullptr},
        {R"({"Web":{"tabs":[{"title":"t"}],"active":3}})", nullptr,
         [](const PaneItemState& i) { return std::get<BrowserState>(i).active == 3; }},
        {R"({"Web":"file:///tmp/index.html"})", "invalid type", nullptr},
        // Tabs that are not a list are refused, not read as a browser without tabs.
        {R"({"Web":{"tabs":null,"active":0}})", "invalid type: null, expected a sequence", nullptr},
        {R"({"Web":{"tabs":{},"active":0}})", "invalid type: map, expected a sequence", nullptr},
        {R"({"Chat":{"directory":"/tmp"}})", "missing field `harness`", nullptr},
        {R"({"Chat":{"harness":"codex","directory":"/tmp"}})", "unknown variant `codex`", nullptr},
        {R"({"Chat":{"harness":"Codex","directory":"/tmp","x":[1]}})", nullptr,
         [](const PaneItemState& i) { return std::get<ChatState>(i).harness == Harness::Codex; }},
        {R"({"Chat":["Codex","/tmp"]})", "expected struct State", nullptr},
        // The chat's nested records in their array form, names as one-key objects.
        {R"({"Chat":{"harness":{"Claude":null},"directory":"/tmp","recovery":{"id":"r",)"
         R"("revision":1,"draft":["typed",[]],"children":[["c","p","L","Running","out",)"
         R"([["s","Edit","a.txt",true,false],["t",{"Read":null},"b",false,true]],2,[3,1]],)"
         R"(["d","p","M",{"Failed":null},""]]}}})",
         nullptr,
         [](const PaneItemState& i) {
             // The first child gives all eight values of the array form. The second stops after
             // five, and the ones left out become empty steps and a call count of 0. The cases
             // below mark the borders: four values are too few and nine too many.
             const auto& chat = std::get<ChatState>(i);
             const auto& kids = chat.recovery->children;
             return chat.harness == Harness::Claude && chat.recovery->draft.text == "typed" &&
                    kids.size() == 2 &&
                    kids[0].steps ==
                        std::vector<agent::ChildStep>{
                            {"s", agent::ToolKind::Edit, "a.txt", true, false},
                            {"t", agent::ToolKind::Read, "b", false, true}} &&
                    kids[0].calls == 2 && kids[0].lines == std::array<uint32_t, 2>{3, 1} &&
                    kids[1].status == agent::ChildStatus::Failed && kids[1].steps.empty() &&
                    kids[1].calls == 0;
         }},
        {R"({"Chat":{"harness":"Codex","directory":"/tmp","recovery":{"id":"r","revision":1,)"
         R"("draft":{"text":"","images":[]},"children":[["c","p","L","Running"]]}}})",
         "invalid length 4, expected struct Child with 8 elements", nullptr},
        {R"({"Chat":{"harness":"Codex","directory":"/tmp","recovery":{"id":"r","revision":1,)"
         R"("draft":{"text":"","images":[]},"children":[["c","p","L","Running","",[],0,[0,0],1]]}}})",
         "invalid length 9, expected struct Child with 8 elements", nullptr},
        {R"({"Chat":{"harness":"Codex","directory":"/tmp","recovery":{"id":"r","revision":1,)"
         R"("draft":{"text":"","images":[]},"children":[["c","p","L","Running","",[["s","Edit","a",true]]]]}}})",
         "invalid length 4, expected struct ChildStep with 5 elements", nullptr},
        {R"({"Chat":{"harness":"Codex","directory":"/tmp","recovery":{"id":"r","revision":1,)"
         R"("draft":["typed"],"children":[]}}})",
         "invalid length 1, expected struct Draft with 2 elements", nullptr},
        {R"({"Chat":{"harness":{"Codex":1},"directory":"/tmp"}})", "invalid type", nullptr},
    };
    for (const auto& c : cases) {
        auto r = read_item(c.text);
        if (!c.fragment) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().to_string();
            EXPECT_TRUE(c.check(*r)) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_NE(r.error().to_string().find(c.fragment), std::string::npos)
                << c.text << ": " << r.error().to_string();
        }
    }
}

TEST(PaneItemJson, ChatKeepsUnknownKeysInOrder) {
    // The unknown keys stand before and after the known ones. On writing they come first, zeta
    // before alpha as stored, followed by the known keys in their fixed order, with null for those
    // that were missing.
    auto r =
        read_item(R"({"Chat":{"zeta":{"a":1},"harness":"Pi","directory":"/tmp","alpha":true}})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(
        write_item(*r),
        R"({"Chat":{"zeta":{"a":1},"alpha":true,"harness":"Pi","directory":"/tmp","session":null,"model":null,)"
        R"("reasoning":null,"service_tier":null,"title":null,"recovery":null}})");
}

}  // namespace
}  // namespace zephrin::app_state
