// Frame figures for the chat pane: a transcript of 10,000 messages (user text, agent markdown with
// code blocks, tool calls) scrolled one step per frame, opening such a chat to its first frame, and
// an agent streaming 1,000 chunks a second: one event batch (33 chunks, the smooth-streaming
// interval) applied and drawn per iteration, with the bytes the transcript holds per chunk.

#include <benchmark/benchmark.h>

#include <string>

#include "agent/acp/agent_context.h"
#include "agent_glue/agent_global.h"
#include "agent_glue/ui_thread_poster.h"
#include "assets/assets.h"
#include "chat/model/conversation.h"
#include "chat/view/chat_view.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace {

using namespace zephrin;
namespace item = agent::journal_item;

// No harness: the chat stays disconnected, so only the view's own work is measured.
class NoHarness : public agent::HarnessLauncher {
public:
    // An empty optional: this launcher has no adapter package to name for any harness.
    std::optional<std::string> adapter_package_spec(agent::Harness) const override {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> agent_search_path() const override { return {}; }
    // This and the login command below return an Error, so no command line ever comes from this
    // launcher and nothing can be started with it.
    Result<agent::LaunchCommand> harness_launch_command(agent::Harness) const override {
        return Error("no harness in benchmarks");
    }
    Result<agent::TerminalCommand> orvik_login_command(std::vector<std::string>) const override {
        return Error("no harness in benchmarks");
    }
};

// Markdown with bold text, inline code and a fenced C++ block. The number stands in both the prose
// and the code, so no two replies are equal: reply(4) contains "return 4; }".
std::string reply(size_t i) {
    return "Here is step " + std::to_string(i) +
           " of the change: the **agent** reads `main.cpp` and edits it.\n\n```cpp\nint step() { "
           "return " +
           std::to_string(i) + "; }\n```\n";
}

// One chat window with all it depends on. The constructor sets up the app, open() creates the view
// and fills it, and the benchmarks then drive the window directly. The render callback captures
// this, so a Bench must not be moved once open.
struct Bench {
    gui::TestAppContext cx;
    std::unique_ptr<agent::AgentContext> context;
    std::shared_ptr<agent_glue::UiThreadPoster> poster;
    std::optional<gui::Entity<chat::ChatView>> view;
    std::optional<gui::TestWindow> window;

    Bench() {
        agent::AgentContextOptions options;
        options.launcher = std::make_shared<NoHarness>();
        context = std::make_unique<agent::AgentContext>(std::move(options));
        poster = std::make_shared<agent_glue::UiThreadPoster>(cx.app().dispatcher());
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        components::theme::Theme::install(cx.app());
        components::theme::Theme::apply_palette(cx.app());
        // The global gets a bare pointer to the context, which Bench goes on owning, and a share
        // of the poster. It is set here so that it is in place before open() creates the ChatView.
        cx.app().set_global(agent_glue::AgentGlobal{context.get(), poster});
    }
    // The order matters: the window goes first because its callback reads view, then the view
    // handle is dropped. Work still queued after that runs while the poster is open, and only then
    // is the poster closed.
    ~Bench() {
        window.reset();
        view.reset();
        cx.run_until_parked();
        poster->close();
    }

    void open(size_t messages) {
        window = gui::TestWindow::open(cx,
                                       [this](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                           // The view needs a window to be created, so the first
                                           // render makes it and later ones reuse it. This is why
                                           // open() lets the window run until parked before it
                                           // dereferences view.
                                           if (!view)
                                               view = chat::ChatView::create(
                                                   agent::ChatState::create("/"), w, app);
                                           return gui::div().size_full().child(gui::view(*view));
                                       },
                                       {1100, 740});
        window->window().set_record_element_tree(false);
        window->run_until_parked();
        cx.update(*view, [&](chat::ChatView& v, gui::Context<chat::ChatView>& vcx) {
            chat::Conversation& c = v.controller().conversation();
            // Kinds cycle by i % 3, so 10,000 messages are 3,334 user texts, 3,333 replies and
            // 3,333 tool calls. The prefixes u, t and c keep the ids of the three kinds apart.
            for (size_t i = 0; i < messages; ++i) {
                const std::string n = std::to_string(i);
                switch (i % 3) {
                    case 0:
                        c.apply_item(item::User{"u" + n, "Please look at step " + n, {}},
                                     chat::Replaying::Yes);
                        break;
                    case 1:
                        c.apply_item(item::Text{"t" + n, reply(i)}, chat::Replaying::Yes);
                        break;
                    default:
                        c.apply_item(item::Tool{"c" + n, "Read", "src/main.cpp", false, "", true,
                                                false, std::nullopt, agent::ToolKind::Read},
                                     chat::Replaying::Yes);
                        break;
                }
            }
            // The items went straight into the conversation, so the view's transcript is brought
            // in line once, after the last one, and before the draw below.
            v.sync_transcript(vcx);
        });
        window->draw();
    }
};

void BM_ChatScrollFrame10k(benchmark::State& state) {
    Bench b;
    b.open(10000);
    gui::ListState list = b.cx.read(*b.view).transcript();
    list.scroll_to({0, 0});
    for (auto _ : state) {
        list.scroll_by(97);
        // Starts over when the top item comes within 30 of the end: in a list of 10,000 items that
        // is item 9,970. Each frame therefore still has content to scroll into.
        if (list.logical_scroll_top().item + 30 >= list.item_count())
            list.scroll_to({0, 0});
        // The scroll was made on the list state outside any entity update, so the window is asked
        // for a new frame explicitly.
        b.window->window().refresh();
        b.window->draw();
    }
}
BENCHMARK(BM_ChatScrollFrame10k)->Unit(benchmark::kMillisecond);

void BM_ChatOpenToFirstFrame10k(benchmark::State& state) {
    for (auto _ : state) {
        // Bench is built and destroyed inside the loop, so an iteration covers app set-up, filling
        // the chat, the first frame and the teardown.
        Bench b;
        b.open(10000);
        benchmark::DoNotOptimize(b.window->scene().primitives().size());
    }
}
BENCHMARK(BM_ChatOpenToFirstFrame10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChatStreamBatch(benchmark::State& state) {
    Bench b;
    // A short history of 30 messages keeps the figure about the streamed reply, not about a long
    // transcript.
    b.open(30);
    size_t chunks = 0;
    const std::string chunk = "token ";
    for (auto _ : state) {
        std::vector<agent::ChatEvent> batch;
        // At 1,000 chunks a second, 33 chunks are 33 ms of streaming. All carry the id "streamed",
        // so they extend one text entry instead of adding new ones.
        for (int i = 0; i < 33; ++i)
            batch.push_back(agent::chat_event::AgentText{"streamed", chunk});
        b.cx.update(*b.view, [&](chat::ChatView& v, gui::Context<chat::ChatView>& vcx) {
            v.apply_batch(std::move(batch), v.event_generation(), b.window->window(), vcx);
        });
        chunks += 33;
        b.window->draw();
    }
    const auto& c = b.cx.read(*b.view).conversation();
    // Relies on the streamed reply being the last entry; std::get throws if that entry is of
    // another kind.
    const auto& last = std::get<chat::transcript_entry::Text>(c.entry(c.size() - 1));
    // A chunk is 6 bytes, so one batch adds 198 and a source holding exactly the streamed text
    // gives 6.0. A higher value means that more text is kept than arrived.
    state.counters["text_bytes_per_chunk"] =
        static_cast<double>(last.source.text().size()) / static_cast<double>(chunks);
}
BENCHMARK(BM_ChatStreamBatch)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to the program's main(), so a source linked with this one must not define another.
BENCHMARK_MAIN();
