/*
 * Drives the browser and its pages against a fake helper that records each line it is sent, while
 * the tests play the helper's side by feeding state lines back. Each test builds a browser from a
 * saved state, lets pending work finish, and then compares the recorded lines and the visible
 * state. Taking the recorded lines also empties the record, so a check sees just what was sent
 * since the last one. Tests that use keys or clicks must first show the browser in the test
 * window. A few tests at the end of the groups need no window and check the label, line-protocol
 * and page-state functions alone.
 */
#include "web_browser/web_browser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "assets/test_support/ui_environment.h"
#include "base/testing/env.h"
#include "common/view_actions.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/menu/popup_menu.h"
#include "components/popup/popup_host.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"
#include "web_browser/bridge/helper_link.h"
#include "web_browser/navigation/address_rules.h"
#include "web_browser/texts.h"
#include "webview_helper/line_protocol.h"
#include "zoom/zoom.h"

namespace zephrin::web_browser {
namespace {

namespace wp = webview_protocol;

// A helper program that only records what it is told; the test answers in its name.
struct FakeHelper {
    std::vector<std::string> received;
    // Both sinks are handed over by the starter and replaced at every start, so say() and crash()
    // work only after a browser has caused a helper to be started.
    LineSink lines;
    EndSink ended;
    int started{0};
    // While set, sending fails as it would to a dead process. The starter clears it, which is what
    // lets a test go on after a crash.
    bool gone{false};

    struct Link final : HelperLink {
        // Borrowed: the fake belongs to the fixture, while the application owns the link. The fake
        // must therefore outlive the app.
        FakeHelper* helper;
        explicit Link(FakeHelper* h) : helper(h) {}
        bool send(std::string_view line) override {
            if (helper->gone)
                return false;
            helper->received.emplace_back(line);
            return true;
        }
    };

    // Hands the line straight to the application's sink. The tests run the window until parked
    // afterwards, before they look at the page.
    void say(const std::string& line) { lines(line); }
    // The helper died: every view of it ends.
    void crash() {
        gone = true;
        ended();
    }
    // Leaves an empty record behind, so the next comparison does not see old lines again.
    std::vector<std::string> take() { return std::exchange(received, {}); }
};

// The JSON is encoded into a single word because a line is split at its spaces. For view 1 the
// result is "state 1 " followed by that word.
std::string state_line(uint64_t view, const std::string& json) {
    return "state " + std::to_string(view) + " " + wp::encode(json);
}

// The window's content: a browser once a test shows one.
struct Host {
    std::optional<gui::Entity<WebBrowser>> shown;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
        if (shown)
            return gui::div().size_full().child(gui::view(*shown));
        return gui::div();
    }
};

struct WebBrowserTest : ::testing::Test {
    // Before the app: views still open when the app goes tell the helper they close.
    FakeHelper helper;
    // Declared before the host and the window, so those two, which hold entities of this app, are
    // destroyed first.
    gui::TestAppContext cx;
    std::optional<gui::Entity<Host>> host;
    std::optional<gui::TestWindow> window;

    void SetUp() override {
        zephrin::testing::install_ui_environment(cx.app());
        input::input_key_bindings(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(),
                                   settings::Settings(settings::Config{}, tx, rx, std::nullopt));
        // Has to be installed before the first browser is made, because creating one already asks
        // for a helper. The start count lets a test tell a reused helper from a new one.
        set_helper_starter(cx.app(), [this](gui::App&, LineSink lines, EndSink ended) {
            helper.started++;
            helper.gone = false;
            helper.lines = std::move(lines);
            helper.ended = std::move(ended);
            return std::make_unique<FakeHelper::Link>(&helper);
        });
        host = cx.new_entity<Host>(Host{});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(*host), {800, 600}));
    }

    // The browser drawn in the window, so keys and clicks reach it.
    void show(const gui::Entity<WebBrowser>& b) {
        cx.update(*host, [&](Host& h, gui::Context<Host>& c) {
            h.shown = b;
            c.notify();
        });
        window->run_until_parked();
    }

    // Parks before returning, so the lines caused by creation are already recorded when the test
    // reads them.
    gui::Entity<WebBrowser> browser(BrowserState state) {
        auto b = cx.new_entity<WebBrowser>([&](gui::Context<WebBrowser>& c) {
            return WebBrowser::create(std::move(state), window->window(), c);
        });
        window->run_until_parked();
        return b;
    }
    // Dereferences without a check; creating a browser and selecting a tab both make sure that the
    // active tab has a page.
    const WebPage& page(const gui::Entity<WebBrowser>& b) {
        return *cx.read(b).active_page(cx.app());
    }
    // Runs a change inside the entity's update and then lets its effects settle. Checks on a state
    // that lasts only until then must use cx.update directly.
    template <typename F>
    void with_browser(const gui::Entity<WebBrowser>& b, F f) {
        cx.update(b, [&](WebBrowser& br, gui::Context<WebBrowser>& c) { f(br, c); });
        window->run_until_parked();
    }
};

// Only the active tab gets a page, and only its address is loaded; others wait for their turn.
TEST_F(WebBrowserTest, ARestoredBrowserMakesOnePageAndLoadsOnlyItsAddress) {
    // The second tab is active, yet its view is number 1: views are numbered as they are made, not
    // by tab id or position.
    auto b = browser({{SavedTab{"https://a.test/", "A"}, SavedTab{"https://b.test/", "B"},
                       SavedTab{"https://c.test/", "C"}},
                      1});
    auto first = helper.take();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], "new 1");
    // Searched for rather than compared by position, so the test fixes only that "new" comes
    // first.
    EXPECT_NE(std::find(first.begin(), first.end(), "agent 1 " + wp::encode(*user_agent_text(2))),
              first.end())
        << "the user agent of the setting";
    EXPECT_NE(std::find(first.begin(), first.end(), "load 1 https://b.test/ -"), first.end());
    int pages = 0;
    for (const auto& tab : cx.read(b).tabs())
        pages += tab.page.has_value();
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(page(b).restored_load()) << "a restored load does not make the pane busy";
    // Restored tabs have their position as id, so 0 is the first tab. Its first visit makes the
    // second view.
    with_browser(b, [&](WebBrowser& br, auto& c) { br.select_tab(0, window->window(), c); });
    auto sent = helper.take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "new 2");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "load 2 https://a.test/ -"), sent.end());
}

// A page's load makes its browser busy until the view reports it done; the first load of a
// restored address never does, even while the view reports it loading.
TEST_F(WebBrowserTest, LoadsMakeTheBrowserBusyButNotARestoredOne) {
    auto b = browser({{SavedTab{"https://a.test/", "A"}}, 0});
    helper.take();
    // Only the loading value differs between reports, so a change in the busy state comes from it
    // alone.
    auto report = [&](bool loading) {
        const std::string json = std::string(R"({"url":"https://a.test/","title":"A","loading":)") +
                                 (loading ? "true" : "false") +
                                 R"(,"back":false,"forward":false,"error":"","find_query":"",)"
                                 R"("find_found":false})";
        helper.say(state_line(1, json));
        window->run_until_parked();
    };
    report(true);
    EXPECT_TRUE(page(b).restored_load());
    EXPECT_FALSE(cx.read(b).busy(cx.app())) << "the restored address loads quietly";
    // The finished report ends the restored load, so later loads on the same page count as busy.
    report(false);
    EXPECT_FALSE(page(b).restored_load());
    auto entity = *cx.read(b).active_page_entity();
    // Updated directly and not followed by parking at once, so the next check sees the page busy
    // before the view has reported anything.
    cx.update(entity, [](WebPage& p, gui::Context<WebPage>& c) { p.load("b.test", c); });
    EXPECT_TRUE(cx.read(b).busy(cx.app())) << "a typed address waits to load";
    window->run_until_parked();
    report(true);
    EXPECT_TRUE(cx.read(b).busy(cx.app()));
    report(false);
    EXPECT_FALSE(cx.read(b).busy(cx.app()));
}

// The view's reports become the page's state; broken reports are ignored.
TEST_F(WebBrowserTest, ThePageFollowsTheViewsStateAndIgnoresBadReports) {
    // The saved address has no scheme, while the view reports the full one; the page's state is
    // taken from the report.
    auto b = browser({{SavedTab{"example.com", ""}}, 0});
    helper.take();
    const std::string good =
        R"({"url":"https://example.com/","title":"Example","loading":false,"back":true,)"
        R"("forward":false,"error":"","find_query":"","find_found":false})";
    helper.say(state_line(1, good));
    window->run_until_parked();
    EXPECT_EQ(page(b).state().title, "Example");
    EXPECT_TRUE(page(b).state().back);
    EXPECT_FALSE(page(b).restored_load()) << "the first load finished";
    EXPECT_EQ(cx.read(b).title(cx.app()), "Example");
    // The four cases are a value of the wrong type, text that is not JSON, an object with keys
    // missing, and a complete object whose "loading" is a string.
    for (const std::string& bad :
         {std::string(R"({"url":1})"), std::string("{not json"), std::string(R"({"url":"x"})"),
          std::string(R"({"url":"","title":"T","loading":"no","back":false,"forward":false,)"
                      R"("error":"","find_query":"","find_found":false})")}) {
        helper.say(state_line(1, bad));
        // "%zz" cannot be decoded, so this line fails before any JSON is read. The next one is
        // well formed but names a view that no page has.
        helper.say("state 1 %zz");
        helper.say("state 99 " + wp::encode(good));
        window->run_until_parked();
        EXPECT_EQ(page(b).state().title, "Example") << bad;
    }
}

TEST_F(WebBrowserTest, AnAddressRuleErrorShowsOnThePageAndTryAgainLoadsItAgain) {
    // An address that breaks the rules is refused before a view is made, so not even a "new" line
    // is sent.
    auto b = browser({{SavedTab{"ftp://x", ""}}, 0});
    EXPECT_EQ(page(b).error_text(), std::optional<std::string>(texts::kOnlyWeb));
    EXPECT_TRUE(helper.take().empty()) << "nothing reaches the view";
    auto entity = *cx.read(b).active_page_entity();
    // A good address on the same page clears the error and is shown completed with its scheme.
    cx.update(entity, [](WebPage& p, gui::Context<WebPage>& c) { p.load("example.com", c); });
    window->run_until_parked();
    EXPECT_FALSE(page(b).error_text());
    EXPECT_EQ(page(b).address_text(cx.app()), "https://example.com/");
}

// The helper dying leaves the application running: the page says so and reloads in a new one.
TEST_F(WebBrowserTest, AHelperCrashOffersAReloadThatStartsANewHelper) {
    auto b = browser({{SavedTab{"https://example.com/", ""}}, 0});
    helper.say(state_line(1, R"({"url":"https://example.com/","title":"E","loading":false,)"
                             R"("back":false,"forward":false,"error":"","find_query":"",)"
                             R"("find_found":false})"));
    window->run_until_parked();
    // Empties the record before the crash, so that "new 1" further down can only come from the
    // second helper.
    helper.take();
    helper.crash();
    window->run_until_parked();
    EXPECT_EQ(page(b).error_text(), std::optional<std::string>(texts::kStopped));
    // The address survives the crash in the page, and the reload needs it because the new helper
    // knows nothing of the old views.
    EXPECT_EQ(page(b).requested_address(), std::optional<std::string>("https://example.com/"));
    auto entity = *cx.read(b).active_page_entity();
    cx.update(entity, [](WebPage& p, gui::Context<WebPage>& c) { p.reload(c); });
    window->run_until_parked();
    // The first start came with the browser and the second with the reload; the crash alone is
    // followed by an error text and not by a silent restart of the page.
    EXPECT_EQ(helper.started, 2);
    auto sent = helper.take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "new 1") << "a new helper numbers its views afresh";
    EXPECT_NE(std::find(sent.begin(), sent.end(), "load 1 https://example.com/ -"), sent.end());
}

TEST_F(WebBrowserTest, ClosingTabsKeepsTheRightTabActiveAndTheLastOneAsksToClose) {
    auto b = browser(
        {{SavedTab{std::nullopt, "A"}, SavedTab{std::nullopt, "B"}, SavedTab{std::nullopt, "C"}},
         1});
    auto ids = [&] {
        std::vector<uint64_t> out;
        for (const auto& t : cx.read(b).tabs())
            out.push_back(t.id);
        return out;
    };
    // The active tab B closes at position 1. Its id is gone, so the index becomes min(1, 2 - 1) =
    // 1, which is now C.
    with_browser(b, [&](WebBrowser& br, auto& c) { br.close_tab(1, window->window(), c); });
    EXPECT_EQ(ids(), (std::vector<uint64_t>{0, 2}));
    EXPECT_EQ(cx.read(b).active(), 1u) << "C moved into B's place";
    // Here a tab in front of the active one closes: C is found again by its id and the index drops
    // from 1 to 0.
    with_browser(b, [&](WebBrowser& br, auto& c) { br.close_tab(0, window->window(), c); });
    EXPECT_EQ(cx.read(b).active(), 0u) << "C stays active";
    int close_requests = 0;
    // The subscription is kept in a variable for the rest of the test so that the requests go on
    // being counted.
    auto sub =
        cx.app().subscribe<PaneRequest>(b, [&](const gui::Entity<WebBrowser>&, const PaneRequest& r,
                                               gui::App&) { close_requests += r.kind == 0; });
    with_browser(b, [&](WebBrowser& br, auto& c) { br.close_active(window->window(), c); });
    EXPECT_EQ(close_requests, 1);
    EXPECT_EQ(ids(), (std::vector<uint64_t>{2})) << "the last tab stays";
    // Next and previous wrap; unknown ids are ignored.
    with_browser(b, [&](WebBrowser& br, auto& c) {
        // The two new tabs get ids 3 and 4, as the ids 0 to 2 were used at the start. The second
        // is active at position 2 of three, so the next step gives (2 + 1) % 3 = 0.
        br.add_tab(window->window(), c);
        br.add_tab(window->window(), c);
        br.select_next(window->window(), c);
    });
    EXPECT_EQ(cx.read(b).active(), 0u);
    with_browser(b, [&](WebBrowser& br, auto& c) {
        // From position 0 the step back gives (0 + 3 - 1) % 3 = 2, and the two calls with the
        // unknown id 77 leave it there.
        br.select_previous(window->window(), c);
        br.select_tab(77, window->window(), c);
        br.close_tab(77, window->window(), c);
    });
    EXPECT_EQ(cx.read(b).active(), 2u);
}

// Saved state: visited tabs with their page's address and title, others as restored; an address
// over the session's limit is never saved (it made every later session save fail).
TEST_F(WebBrowserTest, TheSavedStateKeepsUnvisitedTabsAndNeverAnOverlongAddress) {
    auto b = browser({{SavedTab{"https://a.test/", ""}, SavedTab{std::nullopt, "Kept"}}, 0});
    helper.say(state_line(1, R"({"url":"https://a.test/","title":"","loading":false,)"
                             R"("back":false,"forward":false,"error":"","find_query":"",)"
                             R"("find_found":false})"));
    window->run_until_parked();
    // The visited page has an empty title and is saved as "Browser"; the unvisited tab keeps its
    // own title and its missing address.
    EXPECT_EQ(cx.read(b).saved_state(cx.app()),
              (BrowserState{
                  {SavedTab{"https://a.test/", "Browser"}, SavedTab{std::nullopt, "Kept"}}, 0}));
    auto entity = *cx.read(b).active_page_entity();
    // 15 characters and 9000 more make 9015, which is over the limit, while the view's last report
    // still holds the short address.
    const std::string huge = "https://a.test/" + std::string(9000, 'x');
    cx.update(entity, [&](WebPage& p, gui::Context<WebPage>& c) { p.load(huge, c); });
    window->run_until_parked();
    auto saved = cx.read(b).saved_state(cx.app());
    EXPECT_EQ(saved.tabs[0].url, std::optional<std::string>("https://a.test/"))
        << "the last reported URL stands in";
    // Without a reported URL there is nothing to stand in, so no address is saved. The next line
    // checks that 8192 characters still fit.
    EXPECT_EQ(savable_address(huge, ""), std::nullopt);
    EXPECT_EQ(savable_address(std::string(8192, 'a'), ""), std::string(8192, 'a'));
}

// The address field completes a local path the way a shell does: the first press lists the
// folder once and shows a match, further presses cycle (Shift+Tab back), typing drops the
// completion so the next press lists again, a kept tail follows the match, dot names stay hidden
// with the setting off, and a web address is not the field's to complete.
TEST_F(WebBrowserTest, TheAddressFieldCompletesALocalPathAndCyclesItsMatches) {
    zephrin::testing::TempDir dir("address");
    // Made canonical so that comparisons do not depend on a symbolic link in the temporary
    // folder's path.
    const std::string root = std::filesystem::canonical(dir.path()).string();
    for (const char* file : {"main.txt", "mod.txt"})
        std::ofstream(dir / file) << "x";
    std::filesystem::create_directories(dir / "media");
    std::filesystem::create_directories(dir / ".git");
    auto b = browser({{SavedTab{"https://a.test/", "A"}}, 0});
    auto entity = *cx.read(b).active_page_entity();
    const auto field = page(b).address_bar();
    // The cursor is set explicitly after the text because completion depends on where it stands:
    // what comes before it is matched, and a tail after it may be kept.
    auto set = [&](const std::string& text, size_t cursor) {
        cx.update(field, [&](components::InputState& i, gui::Context<components::InputState>& ic) {
            i.set_value(text, ic);
            i.move_to(cursor, components::ScrollDirection::Any, ic);
        });
        window->run_until_parked();
    };
    // The result tells whether the press was used for completion. When it is false, Tab keeps its
    // usual work of moving the focus.
    auto press = [&](bool backwards) {
        bool handled = false;
        cx.update(entity, [&](WebPage& p, gui::Context<WebPage>& c) {
            handled = p.complete_address(backwards, c);
        });
        window->run_until_parked();
        return handled;
    };
    auto text = [&] { return cx.read(field).text_string(); };
    auto cursor = [&] { return cx.read(field).head(); };

    const std::string typed = root + "/m";
    set(typed, typed.size());
    ASSERT_TRUE(press(false));
    const std::string first = text();
    // Any of the three names may come first, as the test does not fix the order in which matches
    // are offered. A folder is completed with its closing slash.
    EXPECT_TRUE(first == root + "/main.txt" || first == root + "/media/" ||
                first == root + "/mod.txt")
        << first;
    EXPECT_EQ(cursor(), first.size());
    // Three matches: each press shows the next, and the fourth is the first again.
    std::set<std::string> seen{first};
    // The presses go on from the completed text without listing for it: a new listing for
    // "main.txt", say, could not lead on to the other two names.
    ASSERT_TRUE(press(false));
    seen.insert(text());
    ASSERT_TRUE(press(false));
    seen.insert(text());
    EXPECT_EQ(seen,
              (std::set<std::string>{root + "/main.txt", root + "/media/", root + "/mod.txt"}));
    const std::string third = text();
    ASSERT_TRUE(press(false));
    EXPECT_EQ(text(), first) << "cycling wraps round";
    // One step back from the first match leads to the last one, so the cycle wraps in both
    // directions.
    ASSERT_TRUE(press(true));
    EXPECT_EQ(text(), third) << "Shift+Tab goes back";

    // Typing drops the completion: the next press lists the folder for the new text.
    set(root + "/mo", root.size() + 3);
    // "mo" fits only mod.txt. Had the old completion been kept, this press would have offered
    // another of the three names.
    ASSERT_TRUE(press(false));
    EXPECT_EQ(text(), root + "/mod.txt");

    // The tail after the cursor's next "/" follows the match; only folders go before it.
    const std::string with_tail = root + "/ma/lib.txt";
    set(with_tail, root.size() + 2);
    // The cursor stands after "/m", so "m" is what gets matched and the "a" behind it is dropped.
    // Of the three names beginning with "m" only media is a folder, and "/lib.txt" is kept behind
    // it, with the cursor just before that slash.
    ASSERT_TRUE(press(false));
    EXPECT_EQ(text(), root + "/media/lib.txt");
    EXPECT_EQ(cursor(), (root + "/media").size());

    // Dot names are not offered with the setting off.
    set(root + "/", root.size() + 1);
    // Three names are visible, so four presses go through the whole cycle and back to its start; a
    // hidden name would have turned up.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(press(false));
        EXPECT_EQ(text().find(".git"), std::string::npos) << text();
    }

    // A web address keeps Tab for the focus and is left as it is.
    set("https://exa", 11);
    // The cursor is at the end, position 11. The press is reported as not handled and the text is
    // left untouched.
    EXPECT_FALSE(press(false));
    EXPECT_EQ(text(), "https://exa");
}

// Builds a full report with all eight keys, as a report lacking one is ignored. The texts are
// inserted without escaping, so they must not hold quotes or backslashes.
std::string page_json(const std::string& url, bool loading, const std::string& find_query = "",
                      bool find_found = false) {
    return R"({"url":")" + url + R"(","title":"T","loading":)" + (loading ? "true" : "false") +
           R"(,"back":false,"forward":false,"error":"","find_query":")" + find_query +
           R"(","find_found":)" + (find_found ? "true" : "false") + "}";
}

// Typing searches forwards; Enter and Shift+Enter in the field, and the bar's arrows, move to the
// next or previous match exactly once and leave the keys in the field. The bar shows no count:
// the view tells only whether the text is on the page.
TEST_F(WebBrowserTest, FindInPageMovesOnceAPressAndKeepsTheKeysInTheField) {
    auto b = browser({{SavedTab{"https://a.test/", "A"}}, 0});
    // Needed here because the test types and clicks, and both reach only what the window draws.
    show(b);
    helper.say(state_line(1, page_json("https://a.test/", false)));
    window->run_until_parked();
    auto entity = *cx.read(b).active_page_entity();
    cx.update(entity,
              [&](WebPage& p, gui::Context<WebPage>& c) { p.open_find(window->window(), c); });
    window->run_until_parked();
    auto input = page(b).find_input();
    ASSERT_TRUE(input);
    auto field_focused = [&] {
        return window->window().is_focused(cx.read(*input).focus_handle());
    };
    ASSERT_TRUE(field_focused());
    // Drops the lines from loading and opening the field, so the next comparison holds the search
    // alone.
    helper.take();
    window->simulate_input("ab");
    window->run_until_parked();
    // After "find" come the view, the direction (0 forwards, 1 backwards) and the text. Both
    // letters typed together lead to one search for the whole text.
    EXPECT_EQ(helper.take(), (std::vector<std::string>{"find 1 0 ab"}));
    helper.say(state_line(1, page_json("https://a.test/", false, "ab", true)));
    window->run_until_parked();
    // A count of 1 only says that the text was found, which is why the tree is then searched for a
    // stray "1".
    EXPECT_EQ(page(b).find_match_count(cx.app()), 1u);
    const std::string tree = window->element_tree();
    EXPECT_EQ(tree.find("text \"1\""), std::string::npos) << "no count for two matches";
    EXPECT_EQ(tree.find("No results"), std::string::npos);

    struct Press {
        const char* keys;
        const char* sent;
    };
    for (const Press& press : {Press{"enter", "find 1 0 ab"}, Press{"shift-enter", "find 1 1 ab"},
                               Press{"enter", "find 1 0 ab"}}) {
        window->simulate_keystroke(press.keys);
        window->run_until_parked();
        // Comparing the whole record, and not searching in it, is what proves that a press moves
        // exactly once.
        EXPECT_EQ(helper.take(), (std::vector<std::string>{press.sent})) << press.keys;
        EXPECT_TRUE(field_focused()) << press.keys;
    }
    for (const Press& press :
         {Press{"find-next", "find 1 0 ab"}, Press{"find-previous", "find 1 1 ab"}}) {
        // The arrows are found by element id and clicked at their centre, so this also checks that
        // they are drawn and can be reached.
        auto at = window->element_bounds(std::string("div#") + press.keys);
        ASSERT_TRUE(at) << press.keys << "\n" << tree;
        window->simulate_click(at->center());
        window->run_until_parked();
        EXPECT_EQ(helper.take(), (std::vector<std::string>{press.sent})) << press.keys;
        EXPECT_TRUE(field_focused()) << "the field has the keys again after " << press.keys;
    }
    // Another character: no match is shown until the view answers for the new text.
    window->simulate_input("c");
    window->run_until_parked();
    // The last answer was for "ab", so it must not count for "abc". The search for the new text
    // has been sent but not answered.
    EXPECT_EQ(page(b).find_match_count(cx.app()), 0u);
    EXPECT_EQ(helper.take(), (std::vector<std::string>{"find 1 0 abc"}));
    // Escape closes the field, clears the highlight and gives the page the keys.
    window->simulate_keystroke("escape");
    window->run_until_parked();
    EXPECT_FALSE(page(b).find_open());
    // Closing the field sends a last search that clears the highlight and then hands the view the
    // keys, in this order.
    EXPECT_EQ(helper.take(), (std::vector<std::string>{"find 1 0 %", "active 1 1"}));
}

// The field opens only over a shown page; a second search selects the field's whole text.
TEST_F(WebBrowserTest, FindOpensOnlyOverAPageAndASecondSearchSelectsItsText) {
    auto b = browser({{SavedTab{}}, 0});
    show(b);
    auto entity = *cx.read(b).active_page_entity();
    // open_find is called in three states of one page: with nothing loaded, with a refused
    // address, and with an address that was accepted.
    auto open = [&] {
        cx.update(entity,
                  [&](WebPage& p, gui::Context<WebPage>& c) { p.open_find(window->window(), c); });
        window->run_until_parked();
    };
    open();
    EXPECT_FALSE(page(b).find_open()) << "the start page";
    cx.update(entity, [](WebPage& p, gui::Context<WebPage>& c) { p.load("ftp://x", c); });
    window->run_until_parked();
    open();
    EXPECT_FALSE(page(b).find_open()) << "the error screen";
    cx.update(entity, [](WebPage& p, gui::Context<WebPage>& c) { p.load("a.test", c); });
    window->run_until_parked();
    open();
    // Accepting an address is enough for the field to open; the view has not reported anything by
    // this point.
    ASSERT_TRUE(page(b).find_open());
    window->simulate_input("word");
    window->run_until_parked();
    open();
    const auto& field = cx.read(*page(b).find_input());
    // "word" has four letters, so the range from 0 to 4 is the whole text and the next key typed
    // would replace it.
    EXPECT_EQ(field.selected_range().start, 0u);
    EXPECT_EQ(field.selected_range().end, 4u);
}

// The page menu holds what the toolbar has no room for, then the pane actions (unless the pane
// frame draws them over the toolbar), then the user agents; it opens 9 px below the button's
// corner at the default zoom, twice that at a base size of 32.
TEST_F(WebBrowserTest, ThePageMenuOffersWhatTheToolbarHasNoRoomFor) {
    using components::menu::PopupMenu;
    using components::menu::PopupMenuItem;
    auto b = browser({{SavedTab{"https://a.test/", "A"}}, 0});
    show(b);
    auto entity = *cx.read(b).active_page_entity();
    // Flattens a menu into texts so that whole menus can be compared: "(off)" marks a disabled
    // entry, "(on)" a checked one, ">" a submenu and "-" a separator.
    auto labels = [&](const gui::Entity<PopupMenu>& menu) {
        std::vector<std::string> out;
        for (const PopupMenuItem& item : cx.read(menu).items()) {
            if (const auto* i = std::get_if<components::menu::Item>(&item))
                out.push_back(i->label + (i->disabled ? " (off)" : "") +
                              (i->checked ? " (on)" : ""));
            else if (const auto* sub = std::get_if<components::menu::Submenu>(&item))
                out.push_back(sub->label + " >");
            else if (std::holds_alternative<components::menu::Separator>(item))
                out.push_back("-");
        }
        return out;
    };
    // Sets the layout values on the page directly, so each case does not depend on a pane width.
    // Nothing may resize the pane in between, or the browser would push its own values.
    auto open_menu = [&](uint32_t buttons, bool inline_controls) {
        cx.update(entity, [&](WebPage& p, gui::Context<WebPage>& c) {
            p.set_layout_values(0, buttons, inline_controls, true);
            c.notify();
        });
        window->run_until_parked();
        cx.update(entity, [&](WebPage& p, gui::Context<WebPage>& c) {
            p.open_page_menu(window->window(), c);
        });
        window->run_until_parked();
        const auto& host = cx.read(*page(b).popup_host());
        EXPECT_TRUE(host.is_open());
        return std::pair(*host.content().downcast<PopupMenu>(), host.anchor().position);
    };
    auto submenu = [&](const gui::Entity<PopupMenu>& menu, const std::string& label) {
        for (const PopupMenuItem& item : cx.read(menu).items())
            if (const auto* sub = std::get_if<components::menu::Submenu>(&item);
                sub && sub->label == label)
                return sub->submenu;
        // Records the failure and returns the outer menu, so the test goes on without an empty
        // handle.
        ADD_FAILURE() << "no " << label;
        return menu;
    };

    // Loading: the last navigation entry is Stop.
    helper.say(state_line(1, page_json("https://a.test/", true)));
    window->run_until_parked();
    auto [inline_menu, inline_at] = open_menu(0, true);
    EXPECT_EQ(labels(inline_menu), (std::vector<std::string>{"Convert to >", "User agent >"}))
        << "the pane's controls are over the toolbar: no navigation, no Close pane";
    auto [narrow, narrow_at] = open_menu(0, false);
    const auto rows = labels(narrow);
    // Four rows at the front and two at the end are fixed, so more than six leaves at least one
    // pane action between them. It also keeps the iterator sums below within the vector.
    ASSERT_GT(rows.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4),
              (std::vector<std::string>{"Back (off)", "Forward (off)", "Stop", "-"}));
    EXPECT_EQ(std::vector<std::string>(rows.end() - 2, rows.end()),
              (std::vector<std::string>{"-", "User agent >"}));
    // Between them, the pane's actions.
    const std::vector<std::string> pane_actions(rows.begin() + 4, rows.end() - 2);
    EXPECT_NE(std::find(pane_actions.begin(), pane_actions.end(), "Convert to >"),
              pane_actions.end());
    helper.say(state_line(1, page_json("https://a.test/", false)));
    window->run_until_parked();
    // With one button, Back has its place in the toolbar and the menu begins with Forward. With
    // three, no navigation entry is left for the menu.
    auto [one, one_at] = open_menu(1, false);
    ASSERT_GE(labels(one).size(), 2u);
    EXPECT_EQ(labels(one)[0], "Forward (off)");
    EXPECT_EQ(labels(one)[1], "Reload") << "not loading";
    auto [wide, wide_at] = open_menu(3, false);
    EXPECT_NE(labels(wide).front(), "-") << "the pane actions come first, with no separator";
    EXPECT_EQ(labels(wide).front(), pane_actions.front());
    EXPECT_EQ(labels(submenu(wide, "User agent")),
              (std::vector<std::string>{"WebKit", "Safari", "Chrome (on)"}));

    // The anchor: the button's bottom-right corner, 9 px lower, scaled with the zoom.
    auto button = window->element_bounds("div#web-settings");
    ASSERT_TRUE(button);
    EXPECT_FLOAT_EQ(wide_at.x, button->origin.x + button->size.width);
    EXPECT_FLOAT_EQ(wide_at.y, button->origin.y + button->size.height + 9);
    // Twice the base size of 16 doubles the offset: 9 * 32 / 16 = 18. The default zoom is put back
    // right after, so the later steps do not run scaled.
    cx.app().set_global(zoom::Zoom{0, 32, false});
    auto [zoomed, zoomed_at] = open_menu(3, false);
    EXPECT_FLOAT_EQ(zoomed_at.y, button->origin.y + button->size.height + 18);
    cx.app().set_global(zoom::Zoom{});

    // Choosing the user agent in force writes nothing; another one reaches the page's view.
    auto choose = [&](const std::string& label) {
        auto agents = submenu(wide, "User agent");
        const auto& items = cx.read(agents).items();
        for (size_t i = 0; i < items.size(); ++i)
            if (const auto* item = std::get_if<components::menu::Item>(&items[i]);
                item && item->label == label) {
                gui::ClickEvent click;
                (*item->handler)(click, window->window(), cx.app());
            }
        window->run_until_parked();
    };
    helper.take();
    choose("Chrome");
    EXPECT_TRUE(helper.take().empty()) << "the agent in force: nothing is sent";
    choose("WebKit");
    // WebKit is sent as "-", the word for no text, so this choice passes no agent string of its
    // own.
    EXPECT_EQ(helper.take(), (std::vector<std::string>{"agent 1 -"}));
    EXPECT_EQ(settings::config_or_defaults(cx.app()).browser_user_agent,
              settings::BrowserUserAgent::Webkit);
}

// On the start page the menu's Reload is disabled.
TEST_F(WebBrowserTest, TheStartPagesMenuCannotReload) {
    auto b = browser({{SavedTab{}}, 0});
    show(b);
    auto entity = *cx.read(b).active_page_entity();
    cx.update(entity, [&](WebPage& p, gui::Context<WebPage>& c) {
        // With no room for buttons the menu starts with Back, Forward and Reload, which puts
        // Reload at position 2. The values are set before the menu opens because its entries
        // depend on them.
        p.set_layout_values(0, 0, false, true);
        p.open_page_menu(window->window(), c);
    });
    window->run_until_parked();
    auto menu = *cx.read(*page(b).popup_host()).content().downcast<components::menu::PopupMenu>();
    const auto& items = cx.read(menu).items();
    ASSERT_GE(items.size(), 3u);
    // std::get throws if the entry is a separator or a submenu, so a changed order of the menu
    // fails the test here.
    const auto& reload = std::get<components::menu::Item>(items[2]);
    EXPECT_EQ(reload.label, "Reload");
    EXPECT_TRUE(reload.disabled);
}

TEST(WebBrowserLabels, TitlesFallBackToTheAddressThenNewTab) {
    EXPECT_EQ(tab_label("Docs", "https://x/"), "Docs");
    EXPECT_EQ(tab_label("Browser", "https://x/"), "https://x/");
    EXPECT_EQ(tab_label("", "file:///tmp/"), "file:///tmp/");
    // An address that is present but empty is still an address, so the label is empty; only a
    // missing one gives "New Tab".
    EXPECT_EQ(tab_label("", ""), "");
    EXPECT_EQ(tab_label("", std::nullopt), "New Tab");
}

// The layout values follow the pane's width in rem, as the page's toolbar needs them.
TEST_F(WebBrowserTest, TheToolbarFitsTheButtonsAndControlsTheWidthAllows) {
    auto b = browser({{SavedTab{}}, 0});
    struct Case {
        float width;
        uint8_t flag;
        uint32_t buttons;
        bool controls_inline;
    };
    // The room is the width less 168: 252 for 420, then 132, 82 and 52. Three buttons need 120 and
    // one needs 60. Inline controls need 240 with flag 0 and 270 with flag 1, which is why the two
    // cases of 420 differ.
    for (const Case& c : {Case{420, 0, 3, true}, Case{420, 1, 3, false}, Case{300, 0, 3, false},
                          Case{250, 0, 1, false}, Case{220, 0, 0, false}}) {
        cx.update(b, [&](WebBrowser& br, gui::Context<WebBrowser>& bc) {
            br.set_pane_size(c.width, 600, c.flag, bc.app());
        });
        EXPECT_EQ(page(b).toolbar_buttons(), c.buttons) << c.width;
        EXPECT_EQ(page(b).pane_controls_inline(), c.controls_inline) << c.width;
    }
    cx.update(b, [&](WebBrowser& br, gui::Context<WebBrowser>& bc) {
        // A height of 386 less 29 for the strip and 38 more leaves 319, one short of the 320 a
        // tall start page needs. The second call, one pixel higher, reaches it exactly.
        br.set_pane_size(400, 357 + 29, 0, bc.app());
    });
    EXPECT_FALSE(page(b).tall_start_page());
    cx.update(b, [&](WebBrowser& br, gui::Context<WebBrowser>& bc) {
        br.set_pane_size(400, 358 + 29, 0, bc.app());
    });
    EXPECT_TRUE(page(b).tall_start_page());
}

TEST(LineProtocol, TextsSurviveTheirWordsAndBrokenWordsAreRefused) {
    // The texts cover what could break a line: nothing at all, a space and a newline, the escape
    // sign itself, control and non-ASCII bytes, and the lone "-" with its special meaning.
    for (std::string text : {std::string(), std::string("a b\nc%d"), std::string("\x01\x7f\xff"),
                             std::string("%"), std::string("plain"), std::string("-")}) {
        std::string word = wp::encode(text);
        EXPECT_EQ(word.find_first_of(" \n"), std::string::npos);
        EXPECT_NE(word, "-") << "a lone \"-\" stands for no text";
        EXPECT_EQ(wp::decode(word), text);
    }
    // One escape is cut short and the other has no hex digits. Both give no value, so a damaged
    // word is not mistaken for an empty text.
    EXPECT_EQ(wp::decode("%4"), std::nullopt);
    EXPECT_EQ(wp::decode("%zz"), std::nullopt);
    // Two spaces in a row make no empty word between them, so an empty text needs a written form
    // of its own.
    EXPECT_EQ(wp::split("load 1  x -"), (std::vector<std::string_view>{"load", "1", "x", "-"}));
    EXPECT_EQ(wp::parse_number("12a"), std::nullopt);
}

// Unknown keys such as "extra" are passed over, while a missing key or a value that is not an
// object refuses the whole report. The last case has balanced brackets and all eight keys, so its
// depth of 100,000 is the only ground for refusing it.
TEST(PageState, ReadsTheEightKeysAndNothingLess) {
    auto s = parse_page_state(
        R"({"url":"u","title":"t","loading":true,"back":false,"forward":true,"error":"e",)"
        R"("find_query":"q","find_found":true,"extra":1})");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, (PageState{"u", "t", true, false, true, "e", "q", true}));
    EXPECT_FALSE(parse_page_state(R"({"url":"u"})"));
    EXPECT_FALSE(parse_page_state("[]"));
    // A state nested far deeper than any page's is passed over like a malformed one.
    EXPECT_FALSE(parse_page_state(
        R"({"url":"u","title":"t","loading":true,"back":false,"forward":true,"error":"e",)"
        R"("find_query":"q","find_found":true,"extra":)" +
        std::string(100'000, '[') + std::string(100'000, ']') + "}"));
}

}  // namespace
}  // namespace zephrin::web_browser
