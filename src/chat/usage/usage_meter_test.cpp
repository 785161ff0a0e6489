/*
 * Drives a UsageMeter in a test app context, with its account reads, saves, reset requests and key
 * maker replaced by lambdas over one shared Fakes record. A test sets the fakes' next answer, acts
 * on the meter through the fixture's update, and then compares the meter's entries with what the
 * fakes recorded. That update also runs the queued work to rest, so the checks after it see
 * finished reads and resets. The meter reads nothing until its periodic refresh has been started,
 * so the tests that need a snapshot start it first. The last test draws the meter in a window and
 * looks for its texts in the element tree.
 */
#include "chat/usage/usage_meter.h"

#include <gtest/gtest.h>

#include <mutex>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"

namespace zephrin::chat::usage {
namespace {

using agent::Harness;
using namespace std::chrono_literals;

// Stand-ins for the account reads, the limits file and Codex's app server.
struct Fakes {
    // Guards the record while the read, save and request fakes run. The tests touch the fields
    // without it, between updates, when the work has come to rest.
    std::mutex mutex;
    int reads = 0;
    std::vector<std::pair<Harness, Usage>> saved;
    std::vector<agent::Json> requests;
    // A successful empty snapshot by default, so a test that sets nothing still gets a good first
    // read.
    Result<Usage> next_read = Usage{};
    std::string outcome = "reset";
    int keys = 0;
};

struct UsageMeterTest : ::testing::Test {
    gui::TestAppContext cx;
    // Each fake holds its own copy of this pointer, so the record lives as long as the meter keeps
    // any of them.
    std::shared_ptr<Fakes> fakes = std::make_shared<Fakes>();
    std::optional<gui::Entity<UsageMeter>> meter;
    std::optional<gui::TestWindow> window;

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        UsageMeterDeps deps;
        deps.read = [f = fakes](Harness) -> Result<Usage> {
            std::lock_guard lock(f->mutex);
            ++f->reads;
            return f->next_read;
        };
        deps.save = [f = fakes](Harness h, const Usage& u) -> Result<void> {
            std::lock_guard lock(f->mutex);
            f->saved.emplace_back(h, u);
            return ok();
        };
        deps.codex_request = [f = fakes](std::string_view, const agent::Json& params) -> Result<agent::Json> {
            std::lock_guard lock(f->mutex);
            f->requests.push_back(params);
            return agent::Json{{"outcome", f->outcome}};
        };
        // Counts up before use, so the first key is "key-1" and a skipped or extra attempt shows
        // in the next number.
        deps.new_key = [f = fakes] { return "key-" + std::to_string(++f->keys); };
        meter = cx.new_entity<UsageMeter>([&](gui::Context<UsageMeter>& c) { return UsageMeter(deps, c); });
    }
    // Calls made inside one f come before the queued work is drained, which is how the tests get a
    // second request in while the first still runs.
    template <typename F>
    void update(F f) {
        cx.update(*meter, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) { f(m, mcx); });
        cx.run_until_parked();
    }
    const UsageMeter& read() { return cx.read(*meter); }
};

// Before the periodic task starts nothing is read; then one read per harness at a time, and only
// Codex and Claude are read.
TEST_F(UsageMeterTest, RefreshRules) {
    update([](UsageMeter& m, auto& c) { m.refresh(Harness::Codex, c); });
    EXPECT_EQ(fakes->reads, 0);
    UsageLimit limit{{agent::LimitWindowKind::Session, 0}, std::nullopt, 20, std::nullopt};
    fakes->next_read = Usage{std::nullopt, {limit}, 1, {}};
    // The start begins one read each for Codex and Claude; the Codex call finds a read under way
    // and Pi is not read, so the count is 2 and not 4.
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

// A failed read keeps the last snapshot and records the error.
TEST_F(UsageMeterTest, FailedReadKeepsSnapshot) {
    update([](UsageMeter& m, auto& c) { m.start_periodic_refresh(c); });
    // Changed only after the first update has stored a good snapshot; set earlier, there would be
    // nothing to keep.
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
    // The start has already read, so the count is taken here and the later + 1 belongs to the
    // reset alone.
    const int reads = fakes->reads;
    fakes->outcome = "noCredit";
    // Both calls share one update so that they overlap. The refused one takes no key either, which
    // is why the next attempt sends "key-2" and not "key-3".
    update([](UsageMeter& m, auto& c) {
        m.start_reset(std::string("c1"), c);
        m.start_reset(std::nullopt, c);  // while one runs: nothing
    });
    ASSERT_EQ(fakes->requests.size(), 1u);
    EXPECT_EQ(fakes->requests[0], (agent::Json{{"idempotencyKey", "key-1"}, {"creditId", "c1"}}));
    EXPECT_EQ(read().find(Harness::Codex)->reset_message, "No resets available");
    EXPECT_EQ(fakes->reads, reads + 1);

    // An outcome the meter does not know ends in the general failure message.
    fakes->outcome = "bogus";
    update([](UsageMeter& m, auto& c) { m.start_reset(std::nullopt, c); });
    ASSERT_EQ(fakes->requests.size(), 2u);
    EXPECT_EQ(fakes->requests[1], (agent::Json{{"idempotencyKey", "key-2"}, {"creditId", nullptr}}));
    EXPECT_EQ(read().find(Harness::Codex)->reset_message, "Reset failed");
}

// The sidebar meter: "Usage" and "Loading" before the first read, then the share left per limit;
// no meter at all without rows.
TEST_F(UsageMeterTest, SidebarRows) {
    window = gui::TestWindow::open(
        cx,
        [this](gui::Window& w, gui::App& app) -> gui::AnyElement {
            auto rows = meter->update(app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) { return m.render_meter(w, mcx); });
            auto root = gui::div().w(gui::px(240)).p(gui::px(8)).flex_col();
            if (rows) root = std::move(root).child(std::move(*rows));
            return root;
        },
        {320, 200});
    window->run_until_parked();
    EXPECT_FALSE(window->element_bounds("div#usage-limit#0"));
    // 92 is the share used, so the row shows 100 - 92 = 8, "8% left"; a window of 300 minutes is
    // labelled "Session".
    UsageLimit limit{{agent::LimitWindowKind::Minutes, 300}, std::nullopt, 92, unix_now() + 3600};
    fakes->next_read = Usage{std::nullopt, {limit}, 0, {}};
    update([](UsageMeter& m, auto& c) {
        m.start_periodic_refresh(c);
    });
    window->run_until_parked();
    const std::string tree = window->element_tree();
    EXPECT_NE(tree.find("text \"8% left\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("text \"Session\""), std::string::npos);
}

}  // namespace
}  // namespace zephrin::chat::usage
