#pragma once

// The account each harness's agent last reported (its sign-in kind and label, and the plan when
// it names one), one record per harness for the whole application. Chats write it from their
// agents' account events; views that show plan-dependent details observe the global.

#include <map>
#include <optional>
#include <string>

#include "agent/records/account_status.h"
#include "agent/records/harness.h"

namespace gui {
class App;
}

namespace zephrin::accounts {

struct Accounts {
    std::map<agent::Harness, agent::AccountStatus> records;

    // The plan of the harness's account, as the agent wrote it.
    std::optional<std::string> plan(agent::Harness harness) const;
};

// Stores `status` as the harness's record. Observers of the global run only when the record
// changed, so repeated reports of the same account cost nothing.
void apply_account_status(gui::App& app, agent::Harness harness,
                          const agent::AccountStatus& status);

// The harness's plan; none without a record or without the global.
std::optional<std::string> account_plan(const gui::App& app, agent::Harness harness);

}  // namespace zephrin::accounts
