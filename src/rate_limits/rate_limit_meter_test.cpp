#include "rate_limits/rate_limit_meter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "agent/child_process.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"

namespace zephrin::rate_limits {
namespace {

using agent::Harness;
using namespace std::chrono_literals;

// Stand-ins for the account reads, the limits file and Codex's app server.
struct Fakes {
    std::mutex mutex;
    int reads = 0;
    std::vector<std::pair<Harness, Usage>> saved;
    std::vector<agent::Json> requests;
    Result<Usage> next_read = Usage{};
    std::string outcome = "reset";
    int keys = 0;
};

struct UsageMeterTest : ::testing::Test {
    gui::TestAppContext cx;
    std::shared_ptr<Fakes> fakes = std::make_shared<Fakes>();
    std::optional<gui::Entity<UsageMeter>> meter;
    std::optional<gui::TestWindow> window;

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        UsageMeterDeps deps;
        deps.read = [f = fakes](Harness, const agent::ChildCancel&) -> Result<Usage> {
            std::lock_guard lock(f->mutex);
            ++f->reads;
            return f->next_read;
        };
        deps.save = [f = fakes](Harness h, const Usage& u) -> Result<void> {
            std::lock_guard lock(f->mutex);
            f->saved.emplace_back(h, u);
            return ok();
        };
        deps.codex_request = [f = fakes](std::string_view, const agent::Json& params,
                                         const agent::ChildCancel&) -> Result<agent::Json> {
            std::lock_guard lock(f->mutex);
            f->requests.push_back(params);
            return agent::Json{{"outcome", f->outcome}};
        };
        deps.new_key = [f = fakes] { return "key-" + std::to_string(++f->keys); };
        meter = cx.new_entity<UsageMeter>(
            [&](gui::Context<UsageMeter>& c) { return UsageMeter(deps, c); });
    }
    template <typename F>
    void update(F f) {
        cx.update(*meter, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) { f(m, mcx); });
        cx.run_until_parked();
    }
    const UsageMeter& read() { return cx.read(*meter); }
    // The meter's rows at the foot of a narrow sidebar, as the window shows them.
    void open_meter_window() {
        window = gui::TestWindow::open(
            cx,
            [this](gui::Window& w, gui::App& app) -> gui::AnyElement {
                auto rows = meter->update(app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                    return m.render_meter(w, mcx);
                });
                auto root =
                    gui::div().w(gui::px(240)).h_full().p(gui::px(8)).flex_col().justify_end();
                if (rows)
                    root = std::move(root).child(std::move(*rows));
                return root;
            },
            {320, 400});
    }
};

// Before the periodic task starts nothing is read; then one read per harness at a time, and only
// Codex and Claude are read.
TEST_F(UsageMeterTest, RefreshRules) {
    update([](UsageMeter& m, auto& c) { m.refresh(Harness::Codex, c); });
    EXPECT_EQ(fakes->reads, 0);
    UsageLimit limit{{agent::LimitWindowKind::Session, 0}, std::nullopt, 20, std::nullopt};
    fakes->next_read = Usage{std::nullopt, {limit}, 1, {}};
    update([](UsageMeter& m, auto& c) {
        m.start_periodic_refresh(c);
        m.refresh(Harness::Codex, c);
        m.refresh(Harness::Pi, c);
    });
    EXPECT_EQ(fakes->reads, 2) << "Codex and Claude once each";
    ASSERT_TRUE(read().find(Harness::Codex)->usage);
    EXPECT_EQ(read().find(Harness::Codex)->usage->limits.size(), 1u);
    EXPECT_FALSE(read().find(Harness::Codex)->refreshing);
    EXPECT_EQ(fakes->saved.size(), 2u) << "each new snapshot is saved";
    EXPECT_EQ(read().find(Harness::Pi), nullptr);

    cx.advance_clock(kUsageRefreshInterval);
    EXPECT_EQ(fakes->reads, 4) << "every 300 s";
}

// Quitting ends the children of a read under way and refuses new ones: a read cut short that
// way is no failure of the account, and no read or reset starts any more.
TEST_F(UsageMeterTest, QuitCutsReadsShort) {
    auto outcomes = std::make_shared<std::vector<std::string>>();
    auto cancel_midway = std::make_shared<bool>(false);
    UsageMeterDeps deps;
    deps.read = [outcomes, cancel_midway](Harness,
                                          const agent::ChildCancel& cancel) -> Result<Usage> {
        // What the quit does, as it would come from the main thread while this read runs.
        if (*cancel_midway)
            cancel.cancel();
        agent::ChildCommand command;
        command.program = "/bin/true";
        auto ran = agent::run_to_completion(command, cancel);
        outcomes->push_back(ran.ok() ? "ran" : ran.error().to_string());
        if (!ran.ok())
            return ran.error();
        return Usage{};
    };
    auto quitting =
        cx.new_entity<UsageMeter>([&](gui::Context<UsageMeter>& c) { return UsageMeter(deps, c); });
    cx.update(quitting,
              [](UsageMeter& m, gui::Context<UsageMeter>& c) { m.start_periodic_refresh(c); });
    cx.run_until_parked();
    ASSERT_EQ(*outcomes, (std::vector<std::string>{"ran", "ran"}));

    *cancel_midway = true;
    cx.update(quitting, [](UsageMeter& m, gui::Context<UsageMeter>& c) {
        m.entry(Harness::Codex).usage.reset();
        m.refresh(Harness::Codex, c);
    });
    cx.run_until_parked();
    EXPECT_EQ(outcomes->back(), agent::kChildCancelled);
    const UsageEntry* codex = cx.read(quitting).find(Harness::Codex);
    EXPECT_FALSE(codex->refreshing);
    EXPECT_FALSE(codex->error);
    EXPECT_FALSE(codex->usage);

    // The application's quit is what cancels; afterwards nothing starts.
    auto fresh =
        cx.new_entity<UsageMeter>([&](gui::Context<UsageMeter>& c) { return UsageMeter(deps, c); });
    *cancel_midway = false;
    cx.update(fresh,
              [](UsageMeter& m, gui::Context<UsageMeter>& c) { m.start_periodic_refresh(c); });
    cx.app().quit();
    EXPECT_TRUE(cx.read(fresh).reads_cancel()->cancelled());
    const size_t before = outcomes->size();
    cx.run_until_parked();
    cx.update(fresh, [](UsageMeter& m, gui::Context<UsageMeter>& c) {
        m.refresh(Harness::Codex, c);
        m.start_reset(std::nullopt, c);
    });
    cx.run_until_parked();
    EXPECT_EQ(outcomes->size(), before);
    EXPECT_FALSE(cx.read(fresh).find(Harness::Codex)->refreshing);
    EXPECT_FALSE(cx.read(fresh).find(Harness::Codex)->resetting);

    // The saved snapshot's reader asks for the periodic refresh only after the first frame: a
    // meter whose read ends during the quit starts no task.
    auto late =
        cx.new_entity<UsageMeter>([&](gui::Context<UsageMeter>& c) { return UsageMeter(deps, c); });
    cx.update(late,
              [](UsageMeter& m, gui::Context<UsageMeter>& c) { m.start_periodic_refresh(c); });
    cx.run_until_parked();
    EXPECT_EQ(outcomes->size(), before);
}

// A failed read keeps the last snapshot and records the error.
TEST_F(UsageMeterTest, FailedReadKeepsSnapshot) {
    update([](UsageMeter& m, auto& c) { m.start_periodic_refresh(c); });
    fakes->next_read = Error("Codex returned no account rate-limit snapshot");
    update([](UsageMeter& m, auto& c) { m.refresh(Harness::Codex, c); });
    const UsageEntry* e = read().find(Harness::Codex);
    ASSERT_TRUE(e->usage) << "the first read's snapshot stays";
    EXPECT_EQ(e->error, "Codex returned no account rate-limit snapshot");
}

// A reset sends a fresh key each attempt and the credit's id (null without one); its outcome
// becomes the message and the usage is read again.
TEST_F(UsageMeterTest, ResetFlow) {
    update([](UsageMeter& m, auto& c) { m.start_periodic_refresh(c); });
    const int reads = fakes->reads;
    fakes->outcome = "noCredit";
    update([](UsageMeter& m, auto& c) {
        m.start_reset(std::string("c1"), c);
        m.start_reset(std::nullopt, c);  // while one runs: nothing
    });
    ASSERT_EQ(fakes->requests.size(), 1u);
    EXPECT_EQ(fakes->requests[0], (agent::Json{{"idempotencyKey", "key-1"}, {"creditId", "c1"}}));
    EXPECT_EQ(read().find(Harness::Codex)->reset_message, "No resets available");
    EXPECT_EQ(fakes->reads, reads + 1);

    fakes->outcome = "bogus";
    update([](UsageMeter& m, auto& c) { m.start_reset(std::nullopt, c); });
    ASSERT_EQ(fakes->requests.size(), 2u);
    EXPECT_EQ(fakes->requests[1],
              (agent::Json{{"idempotencyKey", "key-2"}, {"creditId", nullptr}}));
    EXPECT_EQ(read().find(Harness::Codex)->reset_message, "Reset failed");
}

// The sidebar meter: "Usage" and "Loading" before the first read, then the share left per limit;
// no meter at all without rows.
TEST_F(UsageMeterTest, SidebarRows) {
    window = gui::TestWindow::open(
        cx,
        [this](gui::Window& w, gui::App& app) -> gui::AnyElement {
            auto rows = meter->update(app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                return m.render_meter(w, mcx);
            });
            auto root = gui::div().w(gui::px(240)).p(gui::px(8)).flex_col();
            if (rows)
                root = std::move(root).child(std::move(*rows));
            return root;
        },
        {320, 200});
    window->run_until_parked();
    EXPECT_FALSE(window->element_bounds("div#usage-limit#0"));
    UsageLimit limit{{agent::LimitWindowKind::Minutes, 300}, std::nullopt, 92, unix_now() + 3600};
    fakes->next_read = Usage{std::nullopt, {limit}, 0, {}};
    update([](UsageMeter& m, auto& c) { m.start_periodic_refresh(c); });
    window->run_until_parked();
    const std::string tree = window->element_tree();
    EXPECT_NE(tree.find("text \"8% left\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("text \"Session\""), std::string::npos);
}

// Resting on the meter opens the usage card over it: each account's limits with bars, shares left
// and resets, the last reported usage behind a failed read, "Unavailable" without any; leaving the
// meter folds the card away.
TEST_F(UsageMeterTest, HoveringTheMeterOpensTheUsageCard) {
    open_meter_window();
    cx.update(*meter, [](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
        UsageEntry& codex = m.entry(Harness::Codex);
        codex.usage = Usage{std::nullopt,
                            {UsageLimit{{agent::LimitWindowKind::Week, 0},
                                        LimitScope{agent::LimitScopeKind::Model, "Sonnet"},
                                        30,
                                        unix_now() + 7200}},
                            0,
                            {}};
        codex.error = "no answer";
        m.entry(Harness::Claude).error = "signed out";
        mcx.notify();
    });
    window->run_until_parked();
    ASSERT_FALSE(window->element_bounds("div#usage-meter-hover")) << "closed at rest";
    auto meter_bounds = window->element_bounds("div#usage-meter");
    ASSERT_TRUE(meter_bounds);
    window->simulate_mouse_move({meter_bounds->origin.x + 20, meter_bounds->origin.y + 4});
    cx.advance_clock(400ms);
    window->draw();
    auto card = window->element_bounds("div#usage-meter-hover");
    ASSERT_TRUE(card) << window->element_tree();
    EXPECT_LE(card->origin.y + card->size.height, meter_bounds->origin.y) << "above the meter";
    const std::string tree = window->element_tree();
    for (const char* want : {"Current week (Sonnet)", "Resets in 2h 0m", "70% left",
                             "Showing last reported usage. no answer", "Unavailable", "signed out"})
        EXPECT_NE(tree.find(want), std::string::npos) << want << "\n" << tree;
    window->simulate_mouse_move({300, 10});
    cx.advance_clock(400ms);
    window->draw();
    EXPECT_FALSE(window->element_bounds("div#usage-meter-hover")) << "folded away";
}

// A row whose read failed says why in the shared tooltip card.
TEST_F(UsageMeterTest, AFailedRowExplainsItselfInATooltipCard) {
    open_meter_window();
    cx.update(*meter, [](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
        m.entry(Harness::Claude).error = "signed out";
        mcx.notify();
    });
    window->run_until_parked();
    auto row = window->element_bounds("div#usage-limit#0");
    ASSERT_TRUE(row) << window->element_tree();
    window->simulate_mouse_move(row->center());
    cx.advance_clock(gui::kTooltipDelay);
    window->run_until_parked();
    // The hover card above the meter says it too: look inside the tooltip card only.
    std::istringstream tree(window->element_tree());
    std::optional<size_t> card_depth;
    bool shown = false;
    for (std::string line; std::getline(tree, line);) {
        size_t depth = line.find_first_not_of(' ');
        if (card_depth && depth <= *card_depth)
            break;
        if (card_depth)
            shown |= line.find("text \"signed out\"") != std::string::npos;
        if (line.find("div#tooltip-card") != std::string::npos)
            card_depth = depth;
    }
    ASSERT_TRUE(card_depth) << window->element_tree();
    EXPECT_TRUE(shown) << window->element_tree();
}

// The usage panel's limit-reset block: Codex only, once the account has resets or a reset left a
// message; with credits, a heading with the status over one row per credit.
TEST_F(UsageMeterTest, PanelResetBlock) {
    Harness shown = Harness::Codex;
    window = gui::TestWindow::open(
        cx,
        [this, &shown](gui::Window& w, gui::App& app) -> gui::AnyElement {
            return gui::div()
                .w(gui::px(480))
                .p(gui::px(8))
                .flex_col()
                .child(meter->update(app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                    return m.render_panel_rows(shown, w, mcx);
                }));
        },
        {520, 400});
    const UsageLimit limit{{agent::LimitWindowKind::Minutes, 300}, std::nullopt, 20, std::nullopt};
    struct Case {
        Harness harness;
        std::uint32_t resets;
        std::vector<agent::LimitReset> credits;
        std::optional<std::string> message;
        bool resetting;
        std::vector<std::string> want;
        std::vector<std::string> absent;
    } cases[] = {
        {Harness::Codex, 0, {}, std::nullopt, false, {"5h limit"}, {"Limit resets"}},
        {Harness::Claude, 3, {}, std::nullopt, false, {"5h limit"}, {"Limit resets"}},
        {Harness::Codex,
         2,
         {},
         std::nullopt,
         false,
         {"Limit resets", "2 available", "limit-reset#0"},
         {}},
        {Harness::Codex,
         0,
         {},
         "No resets available",
         false,
         {"Limit resets", "No resets available"},
         {}},
        {Harness::Codex,
         2,
         {},
         "No limit needs resetting",
         true,
         {"Resetting\u2026"},
         {"No limit needs resetting"}},
        {Harness::Codex,
         1,
         {{"c1", std::nullopt}},
         std::nullopt,
         false,
         {"Limit resets", "1 available", "Doesn\u2019t expire", "limit-reset#1"},
         {"limit-reset#0"}},
    };
    for (const Case& c : cases) {
        shown = c.harness;  // drawn with the meter's next change
        cx.update(*meter, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
            UsageEntry& e = m.entry(c.harness);
            e.usage = Usage{std::nullopt, {limit}, c.resets, c.credits};
            e.reset_message = c.message;
            e.resetting = c.resetting;
            mcx.notify();
        });
        window->run_until_parked();
        const std::string tree = window->element_tree();
        for (const std::string& text : c.want)
            EXPECT_NE(tree.find(text), std::string::npos) << text << "\n" << tree;
        for (const std::string& text : c.absent)
            EXPECT_EQ(tree.find(text), std::string::npos) << text << "\n" << tree;
    }
}

}  // namespace
}  // namespace zephrin::rate_limits
