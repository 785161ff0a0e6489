// Every way the window lets go of a browser pane's page closes the page's view in the web view
// helper, so no closed page runs on; only its address stays for reopening. The helper here is a
// fake that counts the views the application made and has not closed.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/test_support/app_window_fixture.h"
#include "app_state/test_support/sample_session.h"
#include "web_browser/bridge/helper_link.h"
#include "web_browser/web_browser.h"
#include "webview_helper/line_protocol.h"

namespace zephrin::app {
namespace {

using namespace testing;
namespace web = web_browser;
namespace wp = webview_protocol;

constexpr const char* kFirst = "https://first.test/";
constexpr const char* kSecond = "https://second.test/";

// The views the helper holds: made by "new", gone with "close". Shared with the link, which the
// application may keep until it goes.
struct HelperViews {
    std::set<std::string> live;
    std::vector<std::string> loads;
    int made{0};

    struct Link final : web::HelperLink {
        std::shared_ptr<HelperViews> views;
        explicit Link(std::shared_ptr<HelperViews> v) : views(std::move(v)) {}
        bool send(std::string_view line) override {
            auto words = wp::split(line);
            if (words.size() >= 2 && words[0] == "new") {
                views->live.emplace(words[1]);
                views->made++;
            } else if (words.size() >= 2 && words[0] == "close") {
                views->live.erase(std::string(words[1]));
            } else if (words.size() >= 3 && words[0] == "load") {
                if (auto url = wp::decode(words[2]))
                    views->loads.push_back(*url);
            }
            return true;
        }
    };
};

struct WebPageCloseTest;

struct Close {
    const char* name;
    // Closes the page's holder: browser pane 1 of the tab `tab`, shown in `w`.
    std::function<void(WebPageCloseTest&, uint32_t tab, gui::TestWindow& w)> close;
    // Views the helper still holds afterwards (the other page of the browser, where it stays).
    size_t views_left{0};
};

void PrintTo(const Close& c, std::ostream* os) {
    *os << c.name;
}

struct WebPageCloseTest : SettingsWindowTest, ::testing::WithParamInterface<Close> {
    std::shared_ptr<HelperViews> helper = std::make_shared<HelperViews>();

    void SetUp() override {
        SettingsWindowTest::SetUp();
        web::register_web_browser_pane(cx.app());
        web::set_helper_starter(cx.app(), [views = helper](gui::App&, web::LineSink, web::EndSink) {
            return std::make_unique<HelperViews::Link>(views);
        });
    }
    // A tab whose one pane is a browser of two pages, and a file-browser tab after it.
    gui::TestWindow open_browser() {
        app_state::SessionState s = app_state::testing::minimal_session();
        s.tabs.insert(s.tabs.begin(),
                      app_state::testing::tab_in(
                          1, app_state::BrowserState{{app_state::SavedTab{kFirst, "First"},
                                                      app_state::SavedTab{kSecond, "Second"}},
                                                     0}));
        s.active = 0;
        return open(std::move(s));
    }
    // The browser of pane 1 of `tab`, when the pane shows one.
    std::optional<gui::Entity<web::WebBrowser>> browser(uint32_t tab) {
        const pane_group::PaneItem* item = wb().tab(tab)->pane_group->item(1);
        auto* pane = item && item->live() ? item->live()->view_as<web::WebBrowserPane>() : nullptr;
        if (!pane)
            return std::nullopt;
        return pane->browser();
    }
    template <typename F>
    void with_browser(uint32_t tab, gui::TestWindow& w, F f) {
        auto b = browser(tab);
        ASSERT_TRUE(b) << "the pane shows a browser";
        cx.update(*b, [&](web::WebBrowser& br, gui::Context<web::WebBrowser>& c) {
            f(br, w.window(), c);
        });
        w.run_until_parked();
    }
    template <typename F>
    void with_window(gui::TestWindow& w, F f) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            f(a);
            c.notify();
        });
        w.run_until_parked();
    }
};

TEST_P(WebPageCloseTest, ClosingWhatHoldsAPageClosesItsViewInTheHelper) {
    auto w = open_browser();
    w.run_until_parked();
    const uint32_t tab = wb().tabs[0].id;
    ASSERT_EQ(wb().active_tab, tab);
    // Both pages are live: the second one is visited too.
    with_browser(tab, w,
                 [](web::WebBrowser& b, gui::Window& window, gui::Context<web::WebBrowser>& c) {
                     b.select_tab(1, window, c);
                 });
    ASSERT_EQ(helper->live.size(), 2u);
    ASSERT_EQ(helper->loads, (std::vector<std::string>{kFirst, kSecond}));

    GetParam().close(*this, tab, w);
    w.run_until_parked();
    EXPECT_EQ(helper->live.size(), GetParam().views_left) << "the closed pages' views are gone";
    EXPECT_EQ(helper->made, 2) << "no page got a second view";
}

using Kind = workbench::CloseKind;

const Close kCloses[] = {
    {"ItsBrowserTab",
     [](WebPageCloseTest& t, uint32_t tab, gui::TestWindow& w) {
         t.with_browser(
             tab, w, [](web::WebBrowser& b, gui::Window& window, gui::Context<web::WebBrowser>& c) {
                 b.close_tab(1, window, c);
             });
     },
     1},
    {"TheLastBrowserTabsClose",
     [](WebPageCloseTest& t, uint32_t tab, gui::TestWindow& w) {
         for (int i = 0; i < 2; ++i)
             t.with_browser(tab, w,
                            [](web::WebBrowser& b, gui::Window& window,
                               gui::Context<web::WebBrowser>& c) { b.close_active(window, c); });
         ASSERT_FALSE(t.wb().tab(tab)) << "the pane, and with it the tab, closed";
     }},
    {"ThePaneFromItsBar",
     [](WebPageCloseTest& t, uint32_t tab, gui::TestWindow& w) {
         t.with_window(w, [&](AppWindow& a) {
             a.workbench().tab(tab)->pane_group->split(layout::PaneSide::Right,
                                                       app_state::FilesState{"/tmp/app"});
         });
         t.with_window(w, [&](AppWindow& a) {
             a.parts().saves.request_close({Kind::Pane, workbench::kClosePane, tab, 1});
         });
         ASSERT_TRUE(t.wb().tab(tab));
         ASSERT_FALSE(t.wb().tab(tab)->pane_group->item(1));
     }},
    {"TheTab",
     [](WebPageCloseTest& t, uint32_t tab, gui::TestWindow& w) {
         t.with_window(w, [&](AppWindow& a) {
             a.parts().saves.request_close({Kind::Tab, workbench::kClosePane, tab, 0});
         });
         ASSERT_FALSE(t.wb().tab(tab));
     }},
    {"TheTabInTheBar",
     [](WebPageCloseTest& t, uint32_t tab, gui::TestWindow& w) {
         t.with_window(w, [&](AppWindow& a) { a.parts().saves.close_tab_command(tab); });
         ASSERT_TRUE(t.wb().tab(tab)->bar_closed);
     }},
    {"TheWorkspace",
     [](WebPageCloseTest& t, uint32_t tab, gui::TestWindow& w) {
         t.with_window(w, [&](AppWindow& a) {
             a.parts().saves.request_close({Kind::Workspace, workbench::kClosePane, 1, 0});
         });
         t.with_window(w, [&](AppWindow& a) { a.parts().saves.confirm_close(); });
         ASSERT_FALSE(t.wb().tab(tab));
     }},
    {"AConversionToAnotherKind",
     [](WebPageCloseTest& t, uint32_t tab, gui::TestWindow& w) {
         t.with_window(w, [&](AppWindow& a) {
             a.parts().saves.request_close({Kind::Pane, settings::NewPaneKind::File, tab, 1});
         });
         ASSERT_EQ(t.wb().tab(tab)->pane_group->item(1)->kind(), app_state::PaneKind::Document);
     }},
    {"ItsTabGoingDormant",
     [](WebPageCloseTest& t, uint32_t tab, gui::TestWindow& w) {
         t.with_window(w, [&](AppWindow& a) {
             a.activate_tab(a.workbench().tabs[1].id);
             a.workbench().move_tab(tab, workbench::destination::Inactive{});
         });
         ASSERT_TRUE(t.wb().tab(tab)->stale);
     }},
    {"ItsPaneAfterAPopOut",
     [](WebPageCloseTest& t, uint32_t tab, gui::TestWindow& w) {
         // A browser pane stays in its tile: no page moves, none is made twice.
         t.with_window(w, [&](AppWindow& a) { a.parts().panes.pop_out(tab, 1); });
         EXPECT_TRUE(t.wb().tab(tab)->pane_group->popped_out.empty());
         EXPECT_EQ(t.helper->live.size(), 2u);
         t.with_window(w, [&](AppWindow& a) {
             a.parts().saves.request_close({Kind::Tab, workbench::kClosePane, tab, 0});
         });
     }},
};

INSTANTIATE_TEST_SUITE_P(Closes, WebPageCloseTest, ::testing::ValuesIn(kCloses),
                         [](const ::testing::TestParamInfo<Close>& info) {
                             return std::string(info.param.name);
                         });

// A tab closed in the bar keeps only its pages' addresses: brought back, its browser loads the
// shown page's address again in a new view.
TEST_F(WebPageCloseTest, ATabBroughtBackToTheBarLoadsItsPageAgain) {
    auto w = open_browser();
    w.run_until_parked();
    const uint32_t tab = wb().tabs[0].id;
    with_browser(tab, w,
                 [](web::WebBrowser& b, gui::Window& window, gui::Context<web::WebBrowser>& c) {
                     b.select_tab(1, window, c);
                 });
    with_window(w, [&](AppWindow& a) { a.parts().saves.close_tab_command(tab); });
    ASSERT_TRUE(helper->live.empty());
    helper->loads.clear();
    with_window(w, [&](AppWindow& a) { a.parts().reopen.reopen_closed(); });
    EXPECT_EQ(wb().active_tab, tab);
    EXPECT_EQ(helper->live.size(), 1u) << "only the shown page is made";
    EXPECT_EQ(helper->loads, std::vector<std::string>{kSecond});
}

}  // namespace
}  // namespace zephrin::app
