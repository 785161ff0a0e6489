#pragma once

// What a slash command does, decided apart from the chat view: which composer texts are commands
// the application runs itself, whether a "/resume" argument can name a session, and what "/fast"
// turns on or off. The chat view carries the decisions out (run_slash_command.cpp).

#include <optional>
#include <string>
#include <string_view>

#include "agent/records/harness.h"
#include "chat/composer/slash_command.h"
#include "chat/models/catalog.h"

namespace zephrin::chat::composer {

inline constexpr std::string_view kResumeUsage = "Use /resume <session-id>";
inline constexpr std::string_view kFastLoading =
    "Model options are still loading. Try /fast again once they are available.";
inline constexpr std::string_view kFastOrvikUnsupported =
    "ORVIK does not offer Fast mode for this model. Choose another model.";
inline constexpr std::string_view kFastUnsupported =
    "This model does not support Fast mode. Choose another model.";

// A composer text that names a command the application runs itself.
struct TypedCommand {
    SlashCommand command = SlashCommand::Model;
    // The trimmed text after the command word; only "resume" may have one.
    std::string argument;
    friend bool operator==(const TypedCommand&, const TypedCommand&) = default;
};

// The command a submitted text runs, or none when the text goes to the agent as a prompt:
// "model", "new", "usage" and "session" alone, "fast" alone except for Pi, and "resume" with or
// without an argument. The agent's own commands (goal, compact) are always prompt text.
std::optional<TypedCommand> typed_slash_command(std::string_view text, agent::Harness harness);

// A "/resume" argument can be a session id: shorter than 8192 bytes, without white space.
bool resumable_session_id(std::string_view argument);

// What "/fast" does with the chat's speed.
struct FastDecision {
    enum class Kind { TurnOff, TurnOn, Refuse };
    Kind kind = Kind::Refuse;
    // TurnOff: "default"; TurnOn: the fast tier's id.
    std::string tier;
    // Refuse: the error text shown.
    std::string message;
    friend bool operator==(const FastDecision&, const FastDecision&) = default;
};

// `effective_tier` is the controller's service tier (none for Pi); `current` the selected model
// found in the chat's list (the first one when none is selected), null when there is none;
// `idle` whether the chat is connected and not busy.
FastDecision fast_decision(agent::Harness harness, const std::optional<std::string>& effective_tier,
                           const Model* current, bool idle);

}  // namespace zephrin::chat::composer
