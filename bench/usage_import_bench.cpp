// Importing the harnesses' session files into the usage store: 1,000 Claude session files of
// 1 MB each imported into an empty store (cold), then one line appended to one file and the pass
// run again (incremental). Each run also reports the bytes the process read (`rchar` of
// /proc/self/io), which for the incremental pass should be the new line, the marks that show the
// file only grew, and the store's own pages, not the megabyte of the file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/usage_history/usage_reader.h"
#include "agent/usage_history/usage_store.h"

using namespace zephrin::agent::usage_history;

namespace {

constexpr int kFiles = 1000;
constexpr size_t kFileBytes = 1 << 20;

int64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// A reply line as Claude writes it: the text of the reply beside the usage of its request.
std::string reply_line(int file, int line) {
    const std::string day = "2026-12-" + std::to_string(10 + line % 8);
    std::string text(900, 'x');
    return R"({"type":"assistant","timestamp":")" + day + R"(T10:00:00Z","message":{"id":"msg_)" +
           std::to_string(file) + "_" + std::to_string(line) +
           R"(","model":"claude-opus","content":[{"type":"text","text":")" + text +
           R"("}],"usage":{"input_tokens":12,"cache_read_input_tokens":3000,"output_tokens":)" +
           std::to_string(100 + line % 50) + "}}}\n";
}

std::string user_line() {
    return R"({"type":"user","message":{"role":"user","content":")" + std::string(600, 'y') +
           "\"}}\n";
}

struct Fixture {
    std::filesystem::path dir;
    std::filesystem::path root;
    Fixture() {
        dir = std::filesystem::temp_directory_path() /
              ("usage-import-bench-" + std::to_string(::getpid()));
        root = dir / "projects";
        for (int f = 0; f < kFiles; ++f) {
            auto folder = root / ("project-" + std::to_string(f % 40));
            std::filesystem::create_directories(folder);
            std::ofstream out(folder / ("session-" + std::to_string(f) + ".jsonl"),
                              std::ios::binary);
            size_t written = 0;
            for (int line = 0; written < kFileBytes; ++line) {
                std::string text = line % 3 == 0 ? user_line() : reply_line(f, line);
                written += text.size();
                out << text;
            }
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
    std::vector<SessionRoot> roots() const { return {{root, UsageHarness::Claude}}; }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void import_all(const std::filesystem::path& store, const std::vector<SessionRoot>& roots) {
    std::atomic<bool> cancelled{false};
    auto db = open_usage_store(store);
    if (!db || !import_roots(*db, roots, retention_cutoff(), cancelled))
        std::abort();
}

// Times one pass per iteration after `prepare`, untimed, and counts the bytes each pass read.
template <typename F>
void timed_passes(benchmark::State& state, const Fixture& f, F prepare, const char* counter,
                  double unit) {
    const auto store = f.dir / "usage.sqlite3";
    int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(store);
        const int64_t before = bytes_read();
        state.ResumeTiming();
        import_all(store, f.roots());
        read += bytes_read() - before;
    }
    state.counters[counter] =
        benchmark::Counter(static_cast<double>(read) / unit, benchmark::Counter::kAvgIterations);
}

void BM_ColdImport(benchmark::State& state) {
    timed_passes(
        state, fixture(),
        [](const std::filesystem::path& store) { std::filesystem::remove(store); }, "MB_read", 1e6);
}
BENCHMARK(BM_ColdImport)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AppendedLine(benchmark::State& state) {
    Fixture& f = fixture();
    import_all(f.dir / "usage.sqlite3", f.roots());
    const auto grown = f.root / "project-7" / "session-7.jsonl";
    int line = 1'000'000;
    timed_passes(
        state, f,
        [&](const std::filesystem::path&) {
            std::ofstream out(grown, std::ios::binary | std::ios::app);
            out << reply_line(7, line++);
        },
        "KB_read", 1e3);
}
BENCHMARK(BM_AppendedLine)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
