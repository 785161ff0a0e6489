// The memory a large markdown file holds in the rich view, per byte of its text, for generated
// files of 7.7 MB, 2.4 MB and 0.1 MB (headings, paragraphs with inline markup, long lists, code
// blocks, tables and quotes). Each case runs in a child process of its own.
//
//   build/bench/markdown_memory_bench
//
// BM_RichView: the file opened in a document's window with its preview shown, drawn, and the
// whole-text rebuild after it settled. Per byte of text: `resident_per_byte`, the growth of the
// resident set (what the system sees the application hold); `heap_per_byte`, of the heap in use;
// `peak_per_byte`, the resident peak on the way over the resident set before. Its peer
// BM_PlainText opens the same text as a plain text file (the document's editor alone); BM_RichView
// reports `heap_over_plain`, what the preview adds beside it.
// BM_RichViewScrolled: BM_RichView, then the view scrolled through to the end, a frame drawn at
// every step: what stays of the rows drawn on the way.
// BM_RichViewTogether: the three files open at once, one window each, per byte of the three
// texts, beside the same three opened as plain text (`plain_resident_per_byte`).
// BM_Model: the preview's model alone (its copy of the text and its rows): the heap it keeps and
// the peak of its build.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/env.h"
#include "components/text/format/markdown.h"
#include "document/document.h"
#include "document/test_support/document_ui.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "markdown_preview/install.h"
#include "markdown_preview/preview.h"
#include "markdown_preview/test_support/string_editor.h"

namespace {

using namespace zephrin;
namespace fs = std::filesystem;

// What the process holds: the heap in use (every arena's blocks and the mapped ones), its
// resident set and the resident set's peak since the last `reset_peak`, in bytes.
struct Memory {
    double heap{0};
    double resident{0};
    double peak{0};
};

double status_bytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::stod(line.substr(n + 1)) * 1024.0;
    return 0;
}

Memory memory() {
    struct mallinfo2 info = mallinfo2();
    return {static_cast<double>(info.uordblks + info.hblkhd), status_bytes("VmRSS"),
            status_bytes("VmHWM")};
}

// Makes the resident peak start again from the resident set now.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A plain generator (the same text every run).
struct Random {
    uint64_t state{0x9e3779b97f4a7c15ull};
    size_t below(size_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<size_t>(state % n);
    }
};

const char* const kWords[] = {"the",      "preview", "shows",  "rows",      "of",     "a",
                              "document", "with",    "markup", "hidden",    "around", "caret",
                              "editing",  "list",    "table",  "heading",   "code",   "block",
                              "quote",    "link",    "image",  "paragraph", "line",   "wraps",
                              "width",    "text",    "agent",  "session",   "file",   "change"};

std::string words(Random& r, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        std::string w = kWords[r.below(std::size(kWords))];
        switch (r.below(24)) {
            case 0:
                w = "**" + w + "**";
                break;
            case 1:
                w = "*" + w + "*";
                break;
            case 2:
                w = "`" + w + "()`";
                break;
            case 3:
                w = "[" + w + "](https://example.com/" + w + ")";
                break;
            case 4:
                w = "~~" + w + "~~";
                break;
            default:
                break;
        }
        out += w;
    }
    return out;
}

// A paragraph of a few source lines, each some 80 characters.
void paragraph(Random& r, std::string& out) {
    const size_t lines = 2 + r.below(5);
    for (size_t l = 0; l < lines; ++l)
        out += words(r, 10 + r.below(4)) + "\n";
    out += "\n";
}

std::string markdown_of_size(size_t bytes) {
    Random r;
    std::string out;
    for (size_t section = 0; out.size() < bytes; ++section) {
        out += "## Section " + std::to_string(section) + ": " + words(r, 4) + "\n\n";
        paragraph(r, out);
        paragraph(r, out);
        switch (section % 4) {
            case 0: {
                const size_t items = 10 + r.below(40);
                for (size_t i = 0; i < items; ++i) {
                    const size_t depth = r.below(4) == 0 ? 1 : 0;
                    out += std::string(2 * depth, ' ') + (r.below(5) == 0 ? "- [ ] " : "- ") +
                           words(r, 5 + r.below(8)) + "\n";
                }
                out += "\n";
                break;
            }
            case 1: {
                const size_t items = 10 + r.below(40);
                for (size_t i = 0; i < items; ++i)
                    out += std::to_string(i + 1) + ". " + words(r, 5 + r.below(8)) + "\n";
                out += "\n";
                break;
            }
            case 2: {
                static const char* const kLanguages[] = {"python", "cpp", "rust", "js", ""};
                out += std::string("```") + kLanguages[r.below(std::size(kLanguages))] + "\n";
                const size_t lines = 5 + r.below(20);
                for (size_t l = 0; l < lines; ++l)
                    out += "    value_" + std::to_string(l) + " = compute(" + std::to_string(l) +
                           ", \"" + kWords[r.below(std::size(kWords))] + "\")  # note\n";
                out += "```\n\n";
                break;
            }
            default: {
                out += "| name | kind | size | note |\n|---|:---:|---:|---|\n";
                const size_t rows = 4 + r.below(12);
                for (size_t i = 0; i < rows; ++i)
                    out += "| " + std::string(kWords[r.below(std::size(kWords))]) + " | " +
                           words(r, 2) + " | " + std::to_string(r.below(100000)) + " | " +
                           words(r, 3) + " |\n";
                out += "\n> " + words(r, 12) + "\n> " + words(r, 10) + "\n\n";
                break;
            }
        }
    }
    out.resize(bytes);
    out += "\n";
    return out;
}

size_t size_of(int64_t case_index) {
    static const size_t sizes[] = {7'700'000, 2'400'000, 100'000};
    return sizes[case_index];
}

const std::string& text_of(int64_t case_index) {
    static std::map<int64_t, std::string> texts;
    auto it = texts.find(case_index);
    if (it == texts.end())
        it = texts.emplace(case_index, markdown_of_size(size_of(case_index))).first;
    return it->second;
}

// Memory's growth from before the files are opened, each holding its text and named as given
// (one document's window apiece), to after their windows have drawn and settled: heap in use,
// resident set, and the resident peak over the resident set before.
constexpr float kScrollStep = 6000;

struct OpenFile {
    const std::string* text;
    std::string name;
};
Memory open_growth(const std::vector<OpenFile>& files, int scroll_steps = 0) {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"markdown-memory"};
    document::testing::install_document_editing(cx.app());
    markdown_preview::install(cx.app());
    for (const OpenFile& f : files)
        document::testing::write_file(dir.path() / f.name, *f.text);
    reset_peak();
    const Memory before = memory();
    Memory after;
    {
        std::vector<gui::Entity<document::Document>> docs;
        std::vector<gui::TestWindow> windows;
        for (const OpenFile& f : files) {
            const fs::path file = dir.path() / f.name;
            auto doc = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
                return document::new_pane_item_entity(file, dir.path(), c);
            });
            auto w = gui::TestWindow::open(cx, gui::root_view(doc), {1200, 900});
            w.window().set_record_element_tree(false);
            cx.read(doc).focus(w.window(), cx.app());
            w.run_until_parked();
            docs.push_back(std::move(doc));
            windows.push_back(std::move(w));
        }
        // The whole-text rebuild that follows the first build, and a frame after it.
        cx.advance_clock(std::chrono::seconds(5));
        for (gui::TestWindow& w : windows) {
            w.run_until_parked();
            w.window().refresh();
            w.draw();
        }
        // The reader runs through the whole text: a wheel turn of many screens a frame, to the
        // end and past it.
        for (int step = 0; step < scroll_steps; ++step)
            for (gui::TestWindow& w : windows) {
                w.simulate_scroll({600, 450}, {0, -kScrollStep});
                w.draw();
            }
        after = memory();
        for (const auto& doc : docs)
            benchmark::DoNotOptimize(cx.read(doc).preview_shown());
    }
    return {after.heap - before.heap, after.resident - before.resident,
            after.peak - before.resident};
}

Memory open_growth(const std::string& text, const std::string& name, int scroll_steps = 0) {
    return open_growth({{&text, name}}, scroll_steps);
}

// `measure` run in a child process of its own, so that its resident figures start from a heap
// no earlier case has grown.
template <typename F>
Memory in_fresh_process(F measure) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const Memory m = measure();
        const ssize_t wrote = write(fds[1], &m, sizeof m);
        _exit(wrote == static_cast<ssize_t>(sizeof m) ? 0 : 1);
    }
    close(fds[1]);
    Memory m;
    const ssize_t got = child > 0 ? read(fds[0], &m, sizeof m) : 0;
    close(fds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return got == static_cast<ssize_t>(sizeof m) ? m : Memory{};
}

void report(benchmark::State& state, const Memory& growth, double size) {
    state.counters["text_bytes"] = size;
    state.counters["heap_per_byte"] = growth.heap / size;
    state.counters["resident_per_byte"] = growth.resident / size;
    state.counters["peak_per_byte"] = growth.peak / size;
}

void BM_RichView(benchmark::State& state) {
    const std::string& text = text_of(state.range(0));
    Memory growth;
    for (auto _ : state)
        growth = in_fresh_process([&] { return open_growth(text, "notes.md"); });
    const Memory plain = in_fresh_process([&] { return open_growth(text, "notes.txt"); });
    const double size = static_cast<double>(text.size());
    report(state, growth, size);
    state.counters["heap_over_plain"] = (growth.heap - plain.heap) / size;
}
BENCHMARK(BM_RichView)
    ->ArgName("file")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_PlainText(benchmark::State& state) {
    const std::string& text = text_of(state.range(0));
    Memory growth;
    for (auto _ : state)
        growth = in_fresh_process([&] { return open_growth(text, "notes.txt"); });
    report(state, growth, static_cast<double>(text.size()));
}
// The three files open at once, each in a window of its own, per byte of the three texts.
void BM_RichViewTogether(benchmark::State& state) {
    std::vector<OpenFile> rich, plain;
    double size = 0;
    for (int64_t i = 0; i < 3; ++i) {
        rich.push_back({&text_of(i), "notes" + std::to_string(i) + ".md"});
        plain.push_back({&text_of(i), "notes" + std::to_string(i) + ".txt"});
        size += static_cast<double>(text_of(i).size());
    }
    Memory growth;
    for (auto _ : state)
        growth = in_fresh_process([&] { return open_growth(rich); });
    const Memory peer = in_fresh_process([&] { return open_growth(plain); });
    report(state, growth, size);
    state.counters["heap_over_plain"] = (growth.heap - peer.heap) / size;
    state.counters["plain_resident_per_byte"] = peer.resident / size;
}
BENCHMARK(BM_RichViewTogether)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RichViewScrolled(benchmark::State& state) {
    const std::string& text = text_of(state.range(0));
    const int steps = static_cast<int>(text.size() / 6000);
    Memory growth;
    for (auto _ : state)
        growth = in_fresh_process([&] { return open_growth(text, "notes.md", steps); });
    report(state, growth, static_cast<double>(text.size()));
}
BENCHMARK(BM_RichViewScrolled)
    ->ArgName("file")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_PlainText)
    ->ArgName("file")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Model(benchmark::State& state) {
    const std::string& text = text_of(state.range(0));
    Memory growth;
    for (auto _ : state)
        growth = in_fresh_process([&] {
            markdown_preview::StringEditor editor(text);
            reset_peak();
            const Memory before = memory();
            markdown_preview::MarkdownPreview preview(editor, nullptr, {});
            preview.sync_from_document();
            const Memory after = memory();
            benchmark::DoNotOptimize(preview.row_count());
            return Memory{after.heap - before.heap, after.resident - before.resident,
                          after.peak - before.resident};
        });
    // Without a window nothing gives the build's free pages back: only the heap in use and the
    // peak say something here.
    const double size = static_cast<double>(text.size());
    state.counters["text_bytes"] = size;
    state.counters["heap_per_byte"] = growth.heap / size;
    state.counters["peak_per_byte"] = growth.peak / size;
}
BENCHMARK(BM_Model)
    ->ArgName("file")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
