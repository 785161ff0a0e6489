#pragma once

// A chat view against the scripted protocol agent: the agent layer over a temporary state folder,
// a window showing the chat, and the helpers that type, wait for the agent and read the
// transcript.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "agent_glue/agent_global.h"
#include "agent_glue/ui_thread_poster.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "chat/model/conversation.h"
#include "chat/test_support/controller_peer.h"
#include "chat/view/chat_view.h"
#include "chat/view/connection_host.h"
#include "components/input/actions.h"
#include "components/test_support/widget_test.h"
#include "components/text/text_view.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "test_support/test_agent.h"

namespace zephrin::chat::testing {

using namespace std::chrono_literals;

inline std::string entry_text(const TranscriptEntry& entry) {
    if (const auto* user = std::get_if<transcript_entry::User>(&entry))
        return "user: " + user->text;
    if (const auto* text = std::get_if<transcript_entry::Text>(&entry))
        return "agent: " + text->source.text();
    if (std::holds_alternative<transcript_entry::Tools>(entry))
        return "tools";
    return "notice";
}

struct ChatViewTest : ::testing::Test {
    // In memory: the conversation store syncs every commit, and a busy disk's flushes would eat
    // into the real time the waits below allow the agent.
    zephrin::testing::TempDir dir{"chat-view", zephrin::testing::memory_backed_folder()};
    zephrin::testing::ScopedEnv state_dir{"ZEPHRIN_STATE_DIR", (dir / "state").string()};
    std::filesystem::path work = dir / "project";
    std::shared_ptr<agent::testing::TestAgentLauncher> launcher =
        std::make_shared<agent::testing::TestAgentLauncher>("", (dir / "journal.jsonl").string());
    std::unique_ptr<agent::testing::TestContext> agent;
    gui::TestAppContext cx;
    std::shared_ptr<agent_glue::UiThreadPoster> poster;
    std::optional<gui::Entity<ChatView>> view;
    std::optional<gui::TestWindow> window;
    std::vector<gui::Subscription> subs;
    std::vector<std::string> titles;
    std::vector<std::string> opened;

    template <typename F>
    decltype(auto) update(F f) {
        return cx.update(*view,
                         [&](ChatView& v, gui::Context<ChatView>& vcx) { return f(v, vcx); });
    }

    void SetUp() override {
        std::filesystem::create_directories(work);
        components::testing::install_widget_environment(cx.app());
        input::input_key_bindings(cx.app());
        register_chat_pane_actions(cx.app());
        start_agent_layer();
    }

    // The agent layer over the state folder, its model list a single model, and the poster that
    // brings its events to the test's main loop.
    void start_agent_layer() {
        agent = std::make_unique<agent::testing::TestContext>(launcher);
        agent->context->set_model_discovery(
            [](agent::Harness, const std::filesystem::path&) -> Result<nlohmann::json> {
                return nlohmann::json::array(
                    {{{"id", "opus"}, {"name", "Opus"}, {"capabilities_known", true}}});
            });
        poster = std::make_shared<agent_glue::UiThreadPoster>(cx.app().dispatcher());
        cx.app().set_global(agent_glue::AgentGlobal{agent->context.get(), poster});
    }

    // The one model offers two speed tiers, "default" and "fast".
    void offer_speed_tiers() {
        agent->context->set_model_discovery(
            [](agent::Harness, const std::filesystem::path&) -> Result<nlohmann::json> {
                return nlohmann::json::array({{{"id", "opus"},
                                               {"name", "Opus"},
                                               {"service_tiers", {"default", "fast"}},
                                               {"capabilities_known", true}}});
            });
    }

    // A new agent layer over the same state folder, as after a restart of the program.
    void restart_agent_layer() {
        poster->close();
        agent.reset();
        start_agent_layer();
    }

    // In the app's order: the windows, and the chats in them, go before the agent layer does. A
    // chat's loads (a resume list still on its way) wait on the layer's runtime, and one dropped
    // after the runtime has gone would wake a task of a runtime that no longer exists.
    void TearDown() override {
        std::optional<gui::WeakEntity<ChatView>> chat_left;
        if (view) {
            update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
            chat_left = view->downgrade();
        }
        subs.clear();
        for (gui::Window* w : gui::windows(cx.app()))
            w->remove();
        window.reset();
        release_host();
        view.reset();
        cx.run_until_parked();
        EXPECT_FALSE(chat_left && chat_left->upgrade()) << "the chat outlived its window";
        poster->close();
        agent.reset();
    }
    // Drops what else holds the chat (a window model around its pane) while the agent layer lives.
    virtual void release_host() {}

    void open(agent::ChatState state) {
        window = gui::TestWindow::open(
            cx,
            [this, state](gui::Window& w, gui::App& app) -> gui::AnyElement {
                if (!view) {
                    view = ChatView::create(state, w, app);
                    subs.push_back(app.subscribe<chat_view_event::TitleChanged>(
                        *view, [this](const auto&, const chat_view_event::TitleChanged& e,
                                      gui::App&) { titles.push_back(e.title); }));
                    subs.push_back(app.subscribe<chat_view_event::OpenPath>(
                        *view, [this](const auto&, const chat_view_event::OpenPath& e, gui::App&) {
                            opened.push_back(e.path);
                        }));
                }
                return gui::div().size_full().child(gui::view(*view));
            },
            {900, 700});
        window->run_until_parked();
        ASSERT_TRUE(wait_until([&] { return !chat().loading(); }));
        update([&](ChatView& v, gui::Context<ChatView>&) {
            v.focus_input(window->window(), cx.app());
        });
    }

    // Opens a chat (a new one by default) and waits until its agent is connected; false when it
    // never was.
    [[nodiscard]] bool open_connected(std::optional<agent::ChatState> state = std::nullopt) {
        open(state ? std::move(*state) : new_state());
        return !HasFatalFailure() && wait_until([&] { return ready(); });
    }

    agent::ChatState new_state() {
        agent::ChatState state = agent::ChatState::create(work);
        state.harness = agent::Harness::Claude;
        return state;
    }

    const ChatView& chat() { return cx.read(*view); }

    // Shows `prompts` in the transcript as being sent, which is what the outbox then holds: every
    // event the agent sends shows the transcript what the outbox holds, so rows put there any
    // other way would go at the next one. One arrives meanwhile (the chat's title, as an agent
    // still starting may send it), so a test never depends on when the agent falls silent.
    void show_sending(const std::vector<agent::Prompt>& prompts) {
        update([&](ChatView& v, gui::Context<ChatView>& vcx) {
            agent::Outbox& outbox = ControllerPeer{v.controller()}.outbox();
            outbox.pending.clear();
            for (const agent::Prompt& p : prompts)
                outbox.pending.push_back({p, agent::PromptStatus::sending()});
            v.controller().conversation().refresh(v.controller().outbox());
            v.sync_transcript(vcx);
            ConnectionHost::apply(v, agent::chat_event::Title{"meanwhile"}, window->window(), vcx);
        });
    }

    // The agent is a real process: pumps the main loop (and the event task's batch timers) until
    // `done` holds, moving the clock `step` at a time (tests that time what follows move it
    // little), for at most `bound` of real time.
    template <typename F>
    bool wait_until(F done, std::chrono::milliseconds step = 50ms,
                    std::chrono::milliseconds bound = zephrin::testing::kRealThreadDeadline) {
        bool first = true;
        const bool held = zephrin::testing::wait_until(
            done,
            [&] {
                if (!first) {
                    window->run_until_parked();
                    cx.advance_clock(step);
                }
                first = false;
            },
            bound);
        if (held)
            window->run_until_parked();
        return held;
    }
    // A text that changed after it was first shown is parsed for display a moment later (a reply
    // whose first words were shown alone gets its last ones in the frame that ends its turn):
    // lets that moment pass, so the pane shows the whole text.
    void settle_shown_text() {
        window->run_until_parked();
        cx.advance_clock(components::text::kParseInterval);
        window->run_until_parked();
    }
    // The lines of the last frame's element tree that show the element named `name` and what it
    // holds.
    std::string element_subtree(const std::string& name) {
        std::istringstream lines(window->element_tree());
        std::string line, out;
        size_t depth = std::string::npos;
        while (std::getline(lines, line)) {
            const size_t indent = line.find_first_not_of(' ');
            if (depth == std::string::npos) {
                if (indent == std::string::npos ||
                    line.compare(indent, name.size() + 1, name + " ") != 0)
                    continue;
                depth = indent;
            } else if (indent <= depth) {
                break;
            }
            out += line + "\n";
        }
        return out;
    }
    // Waits until the element `name` shows `text` as one run of laid-out text. A text that changed
    // is parsed for display a moment later, and until then its markdown shows as written.
    [[nodiscard]] ::testing::AssertionResult wait_until_shown(const std::string& name,
                                                              const std::string& text) {
        const std::string run = "inline text \"" + text + "\"";
        std::string seen;
        if (wait_until([&] {
                seen = element_subtree(name);
                return seen.find(run) != std::string::npos;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " never showed \"" << text << "\":\n"
                                             << seen;
    }
    bool ready() { return chat().controller().phase().is(ChatPhase::Kind::Ready); }
    bool disconnected() { return chat().controller().phase().is(ChatPhase::Kind::Disconnected); }
    bool idle() { return !chat().controller().busy(); }
    std::vector<std::string> transcript() {
        std::vector<std::string> out;
        for (const auto& entry : chat().controller().conversation().entries())
            out.push_back(entry_text(entry));
        return out;
    }
    // An agent entry ends with `text`: that reply has arrived whole, whichever entry holds it.
    bool reply_shown(std::string_view text) {
        for (const std::string& entry : transcript())
            if (entry.rfind("agent: ", 0) == 0 && entry.size() >= text.size() &&
                entry.compare(entry.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }
    void type(std::string_view text) {
        window->simulate_input(text);
        window->run_until_parked();
    }
    void key(std::string_view k) {
        window->simulate_keystroke(k);
        window->run_until_parked();
    }
    // The parameters of what the agent noted under `method`, in order.
    std::vector<nlohmann::json> journaled(std::string_view method) {
        std::vector<nlohmann::json> out;
        for (auto& line : agent::testing::read_journal(dir / "journal.jsonl"))
            if (line["method"] == method)
                out.push_back(line["params"]);
        return out;
    }
    // Opens a new chat and sends `text`; returns once the echo has ended the turn and the message
    // can be edited.
    void exchange(std::string_view text) {
        ASSERT_TRUE(open_connected());
        type(text);
        key("enter");
        ASSERT_TRUE(wait_until([&] {
            return transcript().size() == 2 && idle() && !chat().controller().edit_block_reason(0);
        }));
        // The reply's chunks reach the pane before the turn's end does.
        ASSERT_EQ(transcript()[1], "agent: echo: " + std::string(text));
        settle_shown_text();
    }
    // Waits until the message "second", sent after `first`, has gone out and its reply has come
    // (and `also` holds), then checks that each reply stands after its own message.
    void expect_second_reply_after(
        const std::string& first, const std::function<bool()>& also = [] { return true; }) {
        ASSERT_TRUE(wait_until([&] {
            return prompts_received().size() == 2 && reply_shown("echo: second") && idle() &&
                   also();
        }));
        EXPECT_EQ(prompts_received()[1]["params"]["prompt"][0]["text"], "second");
        EXPECT_EQ(transcript(), (std::vector<std::string>{"user: " + first, "agent: echo: " + first,
                                                          "user: second", "agent: echo: second"}));
    }
    std::vector<nlohmann::json> prompts_received() {
        std::vector<nlohmann::json> out;
        for (auto& line : agent::testing::read_journal(dir / "journal.jsonl"))
            if (line["method"] == "session/prompt")
                out.push_back(line);
        return out;
    }
};

}  // namespace zephrin::chat::testing
