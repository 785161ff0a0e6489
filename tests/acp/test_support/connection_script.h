#pragma once

// Driving a chat connection the way the protocol tests do: send a prompt, read its events until
// something is seen, and look through what was read.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "agent/acp/chat_connection.h"
#include "agent/runtime/clock.h"
#include "agent/runtime/runtime.h"
#include "test_agent.h"

namespace zephrin::agent::testing {

// Reads events until `done` says so (or the stream closes); gives up after 90 s: a loaded
// machine saving a 20 MB transcript a few times can take tens of seconds.
inline std::vector<ChatEvent> read_until(AgentRuntime& runtime, ChatConnection& conn,
                                         const std::function<bool(const ChatEvent&)>& done) {
    std::vector<ChatEvent> seen;
    auto events = conn.events();
    auto deadline = SteadyClock::now() + std::chrono::seconds(90);
    for (;;) {
        auto next = runtime.block_on(events->receive(deadline));
        if (!next) {
            if (SteadyClock::now() >= deadline)
                ADD_FAILURE() << "timed out waiting for an event";
            return seen;
        }
        seen.push_back(std::move(*next));
        if (done(seen.back()))
            return seen;
    }
}

template <typename E>
bool is(const ChatEvent& e) {
    return std::holds_alternative<E>(e);
}

template <typename E>
const E* find(const std::vector<ChatEvent>& events) {
    for (const auto& e : events) {
        if (auto* x = std::get_if<E>(&e))
            return x;
    }
    return nullptr;
}

inline std::string agent_text(const std::vector<ChatEvent>& events) {
    std::string out;
    for (const auto& e : events) {
        if (auto* t = std::get_if<chat_event::AgentText>(&e))
            out += t->text;
    }
    return out;
}

inline bool turn_ended(const ChatEvent& e) {
    auto* b = std::get_if<chat_event::Busy>(&e);
    return b && !b->busy;
}

// Sends prompt `id` saying `text` and reads the events up to the end of its turn; nothing when
// the connection refuses the prompt.
inline std::vector<ChatEvent> run_turn(AgentRuntime& runtime, ChatConnection& conn,
                                       std::uint64_t id, std::string text) {
    auto sent = conn.send_command(chat_command::Submit{make_prompt(id, std::move(text)), false});
    if (!sent.ok()) {
        ADD_FAILURE() << "the prompt was refused: " << sent.error().to_string();
        return {};
    }
    return read_until(runtime, conn, turn_ended);
}

}  // namespace zephrin::agent::testing
