/*
 * Decides from its arguments alone and changes nothing, leaving the caller to act on the result.
 * Command words must match exactly here, unlike in the fuzzy list, so "/mod" is not a command to
 * run.
 */
#include "chat/composer/slash_run.h"

#include "base/utf8.h"
#include "chat/transcript/text_trim.h"

namespace zephrin::chat::composer {

namespace {

constexpr size_t kMaxSessionIdBytes = 8192;

// The command word and the rest of a text after its slash; the word ends at the first white space.
std::pair<std::string_view, std::string_view> split_command(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        // The rest keeps its leading white space, which the caller trims: "resume  abc" splits
        // into "resume" and "  abc".
        if (utf8::is_space(utf8::decode(text, i)))
            return {text.substr(0, at), text.substr(at)};
    }
    return {text, {}};
}

}  // namespace

std::optional<TypedCommand> typed_slash_command(std::string_view text, agent::Harness harness) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.size() < 2 || trimmed.front() != '/')
        return std::nullopt;
    auto [word, rest] = split_command(trimmed.substr(1));
    const std::string_view argument = trim_white_space(rest);
    using S = SlashCommand;
    for (S command : {S::Model, S::New, S::Usage, S::Session, S::Fast, S::Resume}) {
        if (word != slash_command_name(command))
            continue;
        if (command == S::Resume)
            return TypedCommand{command, std::string(argument)};
        // Extra words make the text a prompt: "/new chat" gives the argument "chat" and returns
        // none.
        if (!argument.empty() || (command == S::Fast && harness == agent::Harness::Pi))
            return std::nullopt;
        return TypedCommand{command, {}};
    }
    return std::nullopt;
}

// An empty argument passes, so run_slash_command tests for that case first.
bool resumable_session_id(std::string_view argument) {
    if (argument.size() >= kMaxSessionIdBytes)
        return false;
    for (size_t i = 0; i < argument.size();) {
        if (utf8::is_space(utf8::decode(argument, i)))
            return false;
    }
    return true;
}

FastDecision fast_decision(agent::Harness harness, const std::optional<std::string>& effective_tier,
                           const Model* current, bool idle) {
    const bool orvik = harness == agent::Harness::Orvik;
    // Orvik is on only at "fast"; for the others any tier except "default" counts. An unset tier
    // is off for both.
    const bool on =
        orvik ? effective_tier == "fast" : effective_tier && *effective_tier != "default";
    // Comes before any look at the model, so Fast can be turned off with no model or while busy.
    if (on)
        return {FastDecision::Kind::TurnOff, "default", {}};
    if (current) {
        // The first fitting tier in the model's order wins, whatever `idle` says.
        for (const ServiceTier& tier : current->service_tiers) {
            if (orvik ? tier.id == "fast" : tier.id != "default")
                return {FastDecision::Kind::TurnOn, tier.id, {}};
        }
    }
    std::string_view message = kFastUnsupported;
    // Unknown capabilities or a chat that is not idle take precedence over both unsupported
    // messages.
    if ((current && !current->capabilities_known) || !idle)
        message = kFastLoading;
    else if (orvik)
        message = kFastOrvikUnsupported;
    return {FastDecision::Kind::Refuse, {}, std::string(message)};
}

}  // namespace zephrin::chat::composer
