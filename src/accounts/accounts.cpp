/*
 * Reads and writes the single application-wide set of account records. A write compares the report
 * with the stored record and goes through the global's update only on a difference, while a read
 * turns a missing global, record or account into an empty result.
 */
#include "accounts/accounts.h"

#include "gui/app/app.h"

namespace zephrin::accounts {

std::optional<std::string> Accounts::plan(agent::Harness harness) const {
    auto it = records.find(harness);
    if (it == records.end() || !it->second.account)
        return std::nullopt;
    return it->second.account->plan;
}

void apply_account_status(gui::App& app, agent::Harness harness,
                          const agent::AccountStatus& status) {
    const auto* current = app.try_global<Accounts>();
    // The first report installs a global that already holds its record, so observers never see an
    // empty set in between.
    if (!current) {
        Accounts accounts;
        accounts.records[harness] = status;
        app.set_global(std::move(accounts));
        return;
    }
    auto it = current->records.find(harness);
    if (it != current->records.end() && it->second == status)
        return;
    app.update_global<Accounts>(
        [&](Accounts& accounts, gui::App&) { accounts.records[harness] = status; });
}

std::optional<std::string> account_plan(const gui::App& app, agent::Harness harness) {
    const auto* accounts = app.try_global<Accounts>();
    return accounts ? accounts->plan(harness) : std::nullopt;
}

}  // namespace zephrin::accounts
