// A hostile agent's message: one chunk of 50 MiB (one paragraph of words, no line break) arriving
// in a chat of 30 messages. Reported, on the chat pane in a window of the test platform:
//   - arrival: the batch holding the chunk applied and the frame after it drawn;
//   - keystroke to frame: a character typed into the composer and the next frame drawn (mean and
//     slowest of N, 50 unless given as the first argument);
//   - wheel step: the transcript moved by one wheel step (97 px) and drawn (mean and slowest of
//     N), over the message;
//   - resident memory before the chunk, after it arrived and after the keystrokes and steps.
// Prints one line per figure; no google-benchmark loop, since one arrival is the case.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "agent/acp/agent_context.h"
#include "agent_glue/agent_global.h"
#include "agent_glue/ui_thread_poster.h"
#include "assets/assets.h"
#include "chat/model/conversation.h"
#include "chat/view/chat_view.h"
#include "components/input/actions.h"
#include "components/test_support/widget_test.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace {

using namespace zephrin;
namespace item = agent::journal_item;

class NoHarness : public agent::HarnessLauncher {
public:
    std::optional<std::string> adapter_package_spec(agent::Harness) const override {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> agent_search_path() const override { return {}; }
    Result<agent::LaunchCommand> harness_launch_command(agent::Harness) const override {
        return Error("no harness in benchmarks");
    }
    Result<agent::TerminalCommand> orvik_login_command(std::vector<std::string>) const override {
        return Error("no harness in benchmarks");
    }
};

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct Figures {
    double total = 0, worst = 0;
    int count = 0;
    void add(double ms) {
        total += ms;
        worst = std::max(worst, ms);
        ++count;
    }
    void print(const char* what) const {
        std::printf("%-22s mean %9.2f ms   max %9.2f ms   (%d)\n", what, total / count, worst,
                    count);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The number of keystrokes and wheel steps; fewer when each takes seconds.
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    gui::TestAppContext cx;
    agent::AgentContextOptions options;
    options.launcher = std::make_shared<NoHarness>();
    auto context = std::make_unique<agent::AgentContext>(std::move(options));
    auto poster = std::make_shared<agent_glue::UiThreadPoster>(cx.app().dispatcher());
    components::testing::install_widget_environment(cx.app());
    input::input_key_bindings(cx.app());
    chat::register_chat_pane_actions(cx.app());
    cx.app().set_global(agent_glue::AgentGlobal{context.get(), poster});

    std::optional<gui::Entity<chat::ChatView>> view;
    auto window = gui::TestWindow::open(cx,
                                        [&](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                            if (!view)
                                                view = chat::ChatView::create(
                                                    agent::ChatState::create("/"), w, app);
                                            return gui::div().size_full().child(gui::view(*view));
                                        },
                                        {1100, 740});
    window.window().set_record_element_tree(false);
    window.run_until_parked();
    cx.update(*view, [&](chat::ChatView& v, gui::Context<chat::ChatView>& vcx) {
        chat::Conversation& c = v.controller().conversation();
        for (int i = 0; i < 30; ++i) {
            const std::string n = std::to_string(i);
            if (i % 2 == 0)
                c.apply_item(item::User{"u" + n, "Please look at step " + n, {}},
                             chat::Replaying::Yes);
            else
                c.apply_item(item::Text{"t" + n, "Step " + n + " reads `main.cpp`."},
                             chat::Replaying::Yes);
        }
        v.sync_transcript(vcx);
        v.focus_input(window.window(), cx.app());
    });
    window.draw();
    const double rss_before = resident_mb();

    std::string words;
    const std::string_view word = "lorem ipsum dolor sit amet ";
    const size_t huge = 50u * 1024 * 1024;
    words.reserve(huge + word.size());
    while (words.size() < huge)
        words += word;
    words.resize(huge);
    auto arrival_start = std::chrono::steady_clock::now();
    cx.update(*view, [&](chat::ChatView& v, gui::Context<chat::ChatView>& vcx) {
        std::vector<agent::ChatEvent> batch;
        batch.push_back(agent::chat_event::AgentText{"huge", std::move(words)});
        v.apply_batch(std::move(batch), v.event_generation(), window.window(), vcx);
    });
    window.draw();
    const double arrival = ms_since(arrival_start);
    // The text view parses a changed text a moment later; that frame is part of the arrival.
    auto parse_start = std::chrono::steady_clock::now();
    cx.advance_clock(std::chrono::milliseconds(100));
    window.run_until_parked();
    window.draw();
    const double parsed = ms_since(parse_start);
    const double rss_arrived = resident_mb();

    Figures keys, wheel;
    for (int i = 0; i < steps; ++i) {
        auto start = std::chrono::steady_clock::now();
        window.simulate_input("x");
        window.draw();
        keys.add(ms_since(start));
    }
    gui::ListState list = cx.read(*view).transcript();
    for (int i = 0; i < steps; ++i) {
        auto start = std::chrono::steady_clock::now();
        list.scroll_by(-97);
        window.window().refresh();
        window.draw();
        wheel.add(ms_since(start));
    }
    const double rss_after = resident_mb();

    std::printf("arrival (apply+frame)  %9.2f ms\n", arrival);
    std::printf("parse frame            %9.2f ms\n", parsed);
    keys.print("keystroke to frame");
    wheel.print("wheel step");
    std::printf("resident before        %9.1f MB\n", rss_before);
    std::printf("resident after chunk   %9.1f MB\n", rss_arrived);
    std::printf("resident at the end    %9.1f MB\n", rss_after);
    view.reset();
    cx.run_until_parked();
    poster->close();
    return 0;
}
