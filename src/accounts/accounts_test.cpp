/*
 * Drives the account records through a test application: reports go in through
 * `apply_account_status`, a counter shows how often observers ran, and `account_plan` reads the
 * result back. The steps build on one another, since each expected count includes the
 * notifications before it.
 */
#include "accounts/accounts.h"

#include <gtest/gtest.h>

#include "gui/test/test_app_context.h"

namespace zephrin::accounts {
namespace {

agent::AccountStatus status(std::optional<std::string> plan) {
    agent::AccountStatus s;
    s.kind = "chatgpt";
    s.label = "someone@example.com";
    // Without a plan `account` stays empty, but the kind and label are still set.
    if (plan)
        s.account = agent::AccountInfo{std::move(plan)};
    return s;
}

// One record per harness; the same report twice notifies once, a changed one again.
TEST(Accounts, RecordsPerHarnessAndNotifiesOnChange) {
    gui::TestAppContext cx;
    int notified = 0;
    // Subscribed before the global exists, so its installation by the first report is counted too.
    auto sub = cx.app().observe_global<Accounts>([&](gui::App&) { ++notified; });
    EXPECT_EQ(account_plan(cx.app(), agent::Harness::Codex), std::nullopt);

    apply_account_status(cx.app(), agent::Harness::Codex, status("free"));
    EXPECT_EQ(notified, 1);
    apply_account_status(cx.app(), agent::Harness::Codex, status("free"));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(account_plan(cx.app(), agent::Harness::Codex), "free");
    EXPECT_EQ(account_plan(cx.app(), agent::Harness::Claude), std::nullopt);

    // Losing the plan is a change as well: the whole record is replaced, so the old "free" does
    // not linger.
    apply_account_status(cx.app(), agent::Harness::Codex, status(std::nullopt));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(account_plan(cx.app(), agent::Harness::Codex), std::nullopt);
}

}  // namespace
}  // namespace zephrin::accounts
