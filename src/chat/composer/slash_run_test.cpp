/*
 * Checks three separate steps behind the composer's slash commands: telling a command from prompt
 * text, judging whether a /resume argument can be a session id, and deciding what /fast does to
 * the service tier. The functions are called directly with plain values, so no app or agent has to
 * run. The parsing and /fast tests walk tables whose rows hold the input and the expected result,
 * and a failing row prints its text or name. A parsed /resume argument may still be refused by the
 * id check, which is why the two are tested apart.
 */
#include "chat/composer/slash_run.h"

#include <gtest/gtest.h>

namespace zephrin::chat::composer {
namespace {

using agent::Harness;
using S = SlashCommand;

// Which submitted texts run a command and which go to the agent as prompt text.
TEST(SlashRun, TypedCommands) {
    // An empty `want` means the text goes to the agent as a prompt. White space around the command
    // and its argument is dropped, while white space inside the argument stays: "/resume  abc-123
    // " gives "abc-123" and "/resume\tabc def" gives "abc def".
    struct Case {
        std::string text;
        Harness harness;
        std::optional<TypedCommand> want;
    } cases[] = {
        {"/model", Harness::Codex, TypedCommand{S::Model, ""}},
        {"  /usage \n", Harness::Claude, TypedCommand{S::Usage, ""}},
        {"/new", Harness::Pi, TypedCommand{S::New, ""}},
        {"/session", Harness::Orvik, TypedCommand{S::Session, ""}},
        {"/fast", Harness::Codex, TypedCommand{S::Fast, ""}},
        // Pi has no speed tiers: "/fast" is its prompt text.
        {"/fast", Harness::Pi, std::nullopt},
        {"/resume", Harness::Codex, TypedCommand{S::Resume, ""}},
        {"/resume  abc-123 ", Harness::Codex, TypedCommand{S::Resume, "abc-123"}},
        {"/resume\tabc def", Harness::Claude, TypedCommand{S::Resume, "abc def"}},
        // With an argument these are prompts.
        {"/model gpt-5", Harness::Codex, std::nullopt},
        {"/usage now", Harness::Codex, std::nullopt},
        {"/fast please", Harness::Codex, std::nullopt},
        // The agent's own commands and unknown words are prompts, typed with or without argument.
        {"/goal", Harness::Codex, std::nullopt},
        {"/goal pause", Harness::Codex, std::nullopt},
        {"/compact", Harness::Claude, std::nullopt},
        {"/models", Harness::Codex, std::nullopt},
        {"/", Harness::Codex, std::nullopt},
        {"model", Harness::Codex, std::nullopt},
        {"", Harness::Codex, std::nullopt},
        // A no-break space ends the command word too.
        {"/model\u00a0x", Harness::Codex, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typed_slash_command(c.text, c.harness), c.want) << c.text;
}

TEST(SlashRun, ResumeArgument) {
    EXPECT_TRUE(resumable_session_id("019a-ff"));
    // The length limit is exclusive: 8191 bytes is the longest id accepted and 8192 is refused.
    EXPECT_TRUE(resumable_session_id(std::string(8191, 'a')));
    EXPECT_FALSE(resumable_session_id(std::string(8192, 'a')));
    // Several of these spaces lie outside ASCII, so a check for blanks and tabs alone would let
    // them through.
    for (const char* spaced :
         {"a b", "a\tb", "a\u0085b", "a\u00a0b", "a\u2007b", "a\u2028b", "a\u3000b", "a\u205fb"})
        EXPECT_FALSE(resumable_session_id(spaced)) << spaced;
    // Zero-width characters are not white space.
    EXPECT_TRUE(resumable_session_id("a\u200bb"));
}

// Builds a model with the given tiers. `known` set to false stands for a model whose capabilities
// have not been reported yet, which /fast must tell apart from one that has no fast tier.
Model model(std::vector<std::string> tiers, bool known = true) {
    Model m;
    m.id = "m";
    m.name = "M";
    m.capabilities_known = known;
    // Each string fills both fields of its tier, so the expected tier in a row is the string
    // passed in here.
    for (auto& t : tiers)
        m.service_tiers.push_back({t, t});
    return m;
}

TEST(SlashRun, Fast) {
    using K = FastDecision::Kind;
    const Model codex = model({"default", "priority"});
    // The two Orvik models differ in the second tier. Orvik's fast tier is found by the name
    // "fast", so "flex" does not count, while for Codex the tier beside "default" is the one
    // turned on.
    const Model orvik_without = model({"default", "flex"});
    const Model orvik_with = model({"default", "fast"});
    const Model unknown = model({}, false);
    const Model plain = model({"default"});
    struct Case {
        const char* name;
        Harness harness;
        std::optional<std::string> tier;
        // Points at one of the local models above, or is null when the chat has no current model.
        const Model* current;
        bool idle;
        // Holds the kind, the tier to switch to and the refusal text. A refusal leaves the tier
        // empty, and a switch leaves the text empty.
        FastDecision want;
    } cases[] = {
        {"codex off turns on the other tier",
         Harness::Codex,
         "default",
         &codex,
         true,
         {K::TurnOn, "priority", ""}},
        {"codex on turns off",
         Harness::Codex,
         "priority",
         &codex,
         true,
         {K::TurnOff, "default", ""}},
        {"orvik fast turns off",
         Harness::Orvik,
         "fast",
         &orvik_with,
         true,
         {K::TurnOff, "default", ""}},
        {"orvik other tier is not fast",
         Harness::Orvik,
         "flex",
         &orvik_with,
         true,
         {K::TurnOn, "fast", ""}},
        {"orvik without fast, idle",
         Harness::Orvik,
         "default",
         &orvik_without,
         true,
         {K::Refuse, "", std::string(kFastOrvikUnsupported)}},
        {"orvik without fast, busy",
         Harness::Orvik,
         "default",
         &orvik_without,
         false,
         {K::Refuse, "", std::string(kFastLoading)}},
        {"capabilities unknown",
         Harness::Codex,
         "default",
         &unknown,
         true,
         {K::Refuse, "", std::string(kFastLoading)}},
        {"no tier but default",
         Harness::Claude,
         "default",
         &plain,
         true,
         {K::Refuse, "", std::string(kFastUnsupported)}},
        {"no current model",
         Harness::Codex,
         "default",
         nullptr,
         true,
         {K::Refuse, "", std::string(kFastUnsupported)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fast_decision(c.harness, c.tier, c.current, c.idle), c.want) << c.name;
}

}  // namespace
}  // namespace zephrin::chat::composer
