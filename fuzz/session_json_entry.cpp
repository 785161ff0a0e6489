/*
 * Checks that a session which loads and validates can also be saved and loaded again. Input
 * refused before or during the save ends the run quietly; once a save succeeded, a failed reload
 * aborts.
 */
#include <cstdlib>
#include <string>
#include <string_view>

#include "app_state/session_state.h"
#include "fuzz_entries.h"

namespace zephrin::fuzz {

void run_session_json(const std::uint8_t* data, std::size_t size) {
    using app_state::SessionState;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = app_state::parse_session_text(text);
    if (!tree)
        return;
    app_state::upgrade_old_web_panes(*tree);
    agent::AgentStores stores;
    auto session = SessionState::read_json(stores, *tree);
    if (!session)
        return;
    session->leave_out_refused_tabs();
    if (!session->validate())
        return;
    // A session accepted at launch is saved again; the saved text must load back as valid.
    std::string written;
    if (!session->write_json(stores, written))
        return;
    // This second load runs neither upgrade_old_web_panes nor leave_out_refused_tabs, so the
    // written text must validate without their help.
    auto tree2 = app_state::parse_session_text(written);
    if (!tree2)
        std::abort();
    auto again = SessionState::read_json(stores, *tree2);
    if (!again || !again->validate())
        std::abort();
}

}  // namespace zephrin::fuzz
