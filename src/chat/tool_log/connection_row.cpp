/*
 * Builds the connection row in one of two forms: a working title while the chat connects or
 * installs, and plain muted text once the agent has not answered.
 */
#include "chat/tool_log/connection_row.h"

#include <string>

#include "chat/tool_log/working_title.h"
#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/text.h"

namespace zephrin::chat::tool_log {

std::optional<gui::AnyElement> render_connection_check(std::optional<ConnectionCheck> check,
                                                       std::size_t check_row, std::size_t row,
                                                       bool showing_error,
                                                       std::string_view harness) {
    // Callers can ask for each row in turn: with the check at row 4, rows 0 to 3 get nothing. An
    // error hides the check even at its own row.
    if (!check || row != check_row || showing_error)
        return std::nullopt;
    auto box = gui::div().pt(gui::rems(0.375f)).pb(gui::rems(0.3125f));
    if (*check != ConnectionCheck::NoResponse) {
        // The harness name is used for Installing alone, which is why the parameter may stay empty
        // for the other states.
        std::string title = *check == ConnectionCheck::Waiting
                                ? std::string("Connecting\u2026")
                                : "Installing " + std::string(harness) + "\u2026";
        return gui::AnyElement(std::move(box).child(working_title(
            std::move(title), gui::ElementId("chat-connection-check", static_cast<int64_t>(row)),
            gui::rgb(role::accent))));
    }
    return gui::AnyElement(std::move(box).child(gui::div()
                                                    .text_color(gui::rgb(role::muted_text))
                                                    .child(gui::text("No response from agent"))));
}

}  // namespace zephrin::chat::tool_log
