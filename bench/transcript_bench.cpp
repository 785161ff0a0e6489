// Figures for the chat transcript over a long conversation (10,000 entries by default: user
// messages, agent markdown with code blocks and tables, tool calls):
//   - opening: the transcript built over the conversation, synchronised and drawn once;
//   - scrolling: one frame after the list moved by 37 px (render, layout, paint of the rows in
//     view, parsing rows seen for the first time);
//   - streaming: one 16 ms frame of an agent sending 1,000 chunks a second, with how much text
//     arrived and how much the process grew. The test dispatcher runs the markdown parse (a
//     background task in the program) on this thread inside the frame, so the slowest processor
//     time of each step is reported too: applying the chunks, syncing the list, the clock step
//     (the parse and its install) and drawing; "ui_max_ms" and "ui_mean_ms" are the frame
//     without the clock step, the work the program's main thread does for the frame.
// Each reports its mean and its slowest iteration ("max_ms").
//
// `transcript_bench --shot=PATH` writes a PNG of a short transcript (markdown, code, a table,
// tool calls, a notice, an undelivered message) instead of running the benchmarks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

#include "agent/updates/transcript_mirror.h"
#include "chat/model/event_applier.h"
#include "chat/test_support/fake_controller.h"
#include "chat/transcript/transcript.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace {

using namespace zephrin;
using namespace zephrin::chat;
using namespace std::chrono_literals;
namespace item = agent::journal_item;

constexpr std::string_view kMarkdown =
    "Here is what changed in **the parser** and why:\n\n"
    "1. Tokens are read once.\n2. Errors keep their `span`.\n\n"
    "```cpp\nint parse(std::string_view s) {\n    return s.empty() ? 0 : int(s.size());\n}\n```\n\n"
    "| file | lines |\n|---|---|\n| parse.cpp | 120 |\n| lex.cpp | 80 |\n";

struct Host {
    gui::Entity<Transcript> transcript;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
        return gui::div()
            .flex_col()
            .size_full()
            .bg(gui::rgb(0x0A0A0A))
            .child(gui::view(transcript));
    }
};

item::Tool tool_item(std::string id, std::string target) {
    item::Tool t;
    t.id = std::move(id);
    t.name = "Run command";
    t.target = std::move(target);
    t.done = true;
    t.kind = ToolKind::Run;
    return t;
}

// A conversation of `entries` entries: user message, tool calls, agent markdown, repeating.
void fill(Conversation& conversation, size_t entries) {
    for (size_t i = 0; conversation.size() < entries; ++i) {
        std::string n = std::to_string(i);
        conversation.apply_item(
            item::User{"u" + n, "Please look at case " + n + " and fix it.", {}}, Replaying::Yes);
        conversation.apply_item(tool_item("t" + n, "cargo test case_" + n), Replaying::Yes);
        conversation.apply_item(tool_item("r" + n, "cat src/case_" + n + ".rs"), Replaying::Yes);
        conversation.apply_item(item::Text{"a" + n, std::string(kMarkdown)}, Replaying::Yes);
    }
}

TranscriptChat chat_facts() {
    TranscriptChat chat;
    chat.folder = "/home/dev/project";
    return chat;
}

size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

struct Bench {
    enum class Open { Now, Later };
    explicit Bench(size_t entries, gui::Size<> size = {900, 700}, Open when = Open::Now) {
        components::testing::install_widget_environment(cx.app());
        fill(conversation, entries);
        if (when == Open::Now)
            open(size);
    }
    void open(gui::Size<> size) {
        transcript = cx.app().new_entity<Transcript>(
            [](gui::Context<Transcript>& c) { return Transcript(c); });
        cx.update(*transcript, [&](Transcript& t, gui::Context<Transcript>& tcx) {
            t.attach(&conversation);
            t.sync(conversation, chat_facts(), tcx);
        });
        auto host = cx.app().new_entity<Host>(Host{*transcript});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(host), size));
        window->window().set_record_element_tree(false);
    }
    void sync() {
        cx.update(*transcript, [&](Transcript& t, gui::Context<Transcript>& tcx) {
            t.sync(conversation, chat_facts(), tcx);
        });
    }
    ~Bench() {
        if (transcript)
            cx.update(*transcript, [](Transcript& t, auto&) { t.attach(nullptr); });
    }

    gui::TestAppContext cx;
    Conversation conversation;
    FakeController controller;
    Catalog catalog;
    std::optional<gui::Entity<Transcript>> transcript;
    std::optional<gui::TestWindow> window;
};

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// This thread's processor time in ms: unlike the wall clock, it does not count the time other
// programs on a loaded machine held the processor.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_TranscriptOpenToFirstFrame(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Bench>(size_t(state.range(0)), gui::Size<>{900, 700},
                                         Bench::Open::Later);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        b->open({900, 700});
        worst = std::max(worst, ms_since(start));
        benchmark::DoNotOptimize(b->window->scene().primitives().size());
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["max_ms"] = worst;
}
BENCHMARK(BM_TranscriptOpenToFirstFrame)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TranscriptScrollFrame(benchmark::State& state) {
    Bench b(size_t(state.range(0)));
    double worst = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        b.cx.update(*b.transcript, [](Transcript& t, auto&) {
            t.set_follow_tail(false);
            t.list().scroll_by(-37);
            if (t.list().scroll_offset() <= 0)
                t.list().scroll_to_end();
        });
        b.window->window().refresh();
        b.window->draw();
        worst = std::max(worst, ms_since(start));
        benchmark::DoNotOptimize(b.window->scene().primitives().size());
    }
    state.counters["max_ms"] = worst;
}
BENCHMARK(BM_TranscriptScrollFrame)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// One display frame (16 ms) of an agent streaming 1,000 chunks a second: 16 chunks applied and
// synchronised as the chat's event batches do, then the frame drawn.
void BM_TranscriptStreamFrame(benchmark::State& state) {
    Bench b(size_t(state.range(0)));
    EventApplier<FakeController>(b.conversation, b.controller, b.catalog)
        .run(agent::chat_event::AgentText{"live", "Start. "});
    b.sync();
    b.window->run_until_parked();
    size_t rss_before = resident_bytes();
    size_t chunks = 0;
    size_t text_bytes = 0;
    double worst = 0;
    double phase_worst[4] = {0, 0, 0, 0};
    double ui_worst = 0, ui_total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double t0 = thread_cpu_ms();
        for (int i = 0; i < 16; ++i) {
            ++chunks;
            std::string chunk = chunks % 10 == 0 ? "with `code` " : "streamed words ";
            if (chunks % 60 == 0)
                chunk += "\n\n";
            text_bytes += chunk.size();
            EventApplier<FakeController>(b.conversation, b.controller, b.catalog)
                .run(agent::chat_event::AgentText{"live", std::move(chunk)});
        }
        double ui = 0;
        auto lap = [&](int phase) {
            double now = thread_cpu_ms();
            phase_worst[phase] = std::max(phase_worst[phase], now - t0);
            if (phase != 2)
                ui += now - t0;
            t0 = now;
        };
        lap(0);
        b.sync();
        lap(1);
        b.cx.advance_clock(16ms);
        lap(2);
        b.window->draw();
        lap(3);
        worst = std::max(worst, ms_since(start));
        ui_worst = std::max(ui_worst, ui);
        ui_total += ui;
    }
    state.counters["ui_max_ms"] = ui_worst;
    state.counters["ui_mean_ms"] = ui_total / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["apply_max"] = phase_worst[0];
    state.counters["sync_max"] = phase_worst[1];
    state.counters["clock_max"] = phase_worst[2];
    state.counters["draw_max"] = phase_worst[3];
    size_t rss_after = resident_bytes();
    state.counters["max_ms"] = worst;
    state.counters["chunks"] = double(chunks);
    state.counters["text_KiB"] = double(text_bytes) / 1024;
    state.counters["rss_growth_KiB"] = double(rss_after - std::min(rss_after, rss_before)) / 1024;
}
// 10 s of streaming.
BENCHMARK(BM_TranscriptStreamFrame)->Arg(10'000)->Unit(benchmark::kMicrosecond)->Iterations(600);

int write_shot(const std::string& path) {
    Bench b(0, {900, 760});
    Conversation& c = b.conversation;
    c.apply_item(item::User{"u1", "Summarise the parser change and show the numbers.", {}},
                 Replaying::Yes);
    c.apply_item(tool_item("t1", "cargo test parser"), Replaying::Yes);
    c.apply_item(tool_item("t2", "cat src/parse.rs"), Replaying::Yes);
    c.apply_item(
        item::Text{
            "a1",
            "## Parser\n\n" + std::string(kMarkdown) +
                "\nSee [parse.rs](src/parse.rs:12) and [the docs](https://example.com/docs)."},
        Replaying::Yes);
    c.apply_item(item::Notice{"compaction-1"}, Replaying::Yes);
    agent::Outbox outbox;
    agent::Prompt p;
    p.id = 5;
    p.text = "And the lexer?";
    outbox.pending = {{p, agent::PromptStatus::failed("Connection lost")}};
    c.refresh(outbox);
    b.sync();
    for (int i = 0; i < 4; ++i) {
        b.cx.advance_clock(50ms);
        b.window->run_until_parked();
    }
    zephrin::Result<void> saved = b.window->save_png(path, gui::rgb(0x0A0A0A));
    if (!saved.ok()) {
        std::fprintf(stderr, "Saving the shot: %s\n", saved.error().to_string().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--shot="))
            return write_shot(std::string(arg.substr(7)));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
