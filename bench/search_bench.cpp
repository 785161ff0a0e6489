// Path search and project text search over a generated tree (bench/search-compare/run.sh makes
// it and names it in ZEPHRIN_SEARCH_TREE; the script runs fd | fzf and ripgrep beside this in the
// same run). Reported: the time to the first page and to done of a path search, with a fresh
// index and with the shared index already filled, and the time to the first result and to done
// of a whole project search.
//
// `search_bench --rank QUERY` is instead a filter as `fzf --filter` is: it reads paths from
// standard input and writes those whose file name the query matches, best first, in the order
// the file search ranks them, so the script can time both as whole processes.
//
// `search_bench --text QUERY` is a whole project search of the current folder as one process, as
// `rg -F -S -n` is: it writes each match line as "path:line:text" and ends when the search does,
// so bench/search-compare/text.sh can time the two in alternated rounds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "file_search/fuzzy.h"
#include "file_search/index.h"
#include "file_search/live_search.h"
#include "file_search/ranking.h"
#include "gui/executor/headless_dispatcher.h"
#include "project_search/engine.h"

namespace {

namespace fs = std::filesystem;
namespace index = zephrin::file_search::index;
using Clock = std::chrono::steady_clock;

fs::path tree() {
    const char* root = std::getenv("ZEPHRIN_SEARCH_TREE");
    return root ? fs::path(root) : fs::path();
}
std::string query_of(const char* name, const char* fallback) {
    const char* q = std::getenv(name);
    return q ? q : fallback;
}

struct PathRun {
    double first_page = 0;
    double done = 0;
    std::vector<std::pair<fs::path, bool>> top;
};

// One path search: open it, wait for a complete page. `index` may be reused (warm).
PathRun path_search(const std::shared_ptr<index::IndexShared>& shared, const std::string& query) {
    std::mutex mutex;
    std::condition_variable changed;
    PathRun run;
    bool complete = false;
    const auto start = Clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto on_page = [&](index::LiveSearch::Page page) {
        std::lock_guard lock(mutex);
        if (run.first_page == 0)
            run.first_page = seconds();
        if (auto* r = std::get_if<index::QueryResult>(&page)) {
            run.top = r->paths;
            if (r->status != zephrin::file_search::IndexStatus::Incomplete) {
                complete = true;
                run.done = seconds();
            }
        } else {
            complete = true;
        }
        changed.notify_all();
    };
    index::SearchRequest request;
    request.roots = {tree()};
    request.query = query;
    auto live = index::LiveSearch::start(shared, request, on_page);
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(120), [&] { return complete; });
    return run;
}

}  // namespace

static void BM_PathSearchFreshIndex(benchmark::State& state) {
    if (tree().empty()) {
        state.SkipWithError("ZEPHRIN_SEARCH_TREE is not set");
        return;
    }
    const std::string query = query_of("ZEPHRIN_SEARCH_PATH_QUERY", "mod");
    gui::HeadlessDispatcher dispatcher(4);
    std::thread loop([&] { dispatcher.run(); });
    // A 1 ms heartbeat on the main loop: how late it runs is how long the main thread stalled
    // while the index filled.
    std::atomic<bool> beating{true};
    std::atomic<std::int64_t> worst_ns{0};
    std::function<void(Clock::time_point)> beat = [&](Clock::time_point due) {
        const auto late =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - due).count();
        if (late > worst_ns.load())
            worst_ns.store(late);
        if (beating.load())
            dispatcher.post_after(
                std::chrono::milliseconds(1),
                [&, next = Clock::now() + std::chrono::milliseconds(1)] { beat(next); });
    };
    dispatcher.post([&] { beat(Clock::now()); });
    double first = 0;
    for (auto _ : state) {
        auto index = index::SearchIndex::create(dispatcher);
        PathRun run = path_search(index.shared(), query);
        first = run.first_page;
        state.SetIterationTime(run.done);
    }
    beating.store(false);
    state.counters["first_page_s"] = first;
    state.counters["main_stall_ms"] = static_cast<double>(worst_ns.load()) / 1e6;
    dispatcher.quit();
    loop.join();
}
BENCHMARK(BM_PathSearchFreshIndex)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

static void BM_PathSearchSharedIndex(benchmark::State& state) {
    if (tree().empty()) {
        state.SkipWithError("ZEPHRIN_SEARCH_TREE is not set");
        return;
    }
    const std::string query = query_of("ZEPHRIN_SEARCH_PATH_QUERY", "mod");
    gui::HeadlessDispatcher dispatcher(4);
    std::thread loop([&] { dispatcher.run(); });
    auto index = index::SearchIndex::create(dispatcher);
    (void)path_search(index.shared(), query);  // fills the index, as an earlier search would
    double first = 0;
    PathRun last;
    for (auto _ : state) {
        last = path_search(index.shared(), query);
        first = last.first_page;
        state.SetIterationTime(last.done);
    }
    for (auto& [path, folder] : last.top)
        std::cerr << "top: " << path.lexically_relative(tree()).string() << "\n";
    state.counters["first_page_s"] = first;
    dispatcher.quit();
    loop.join();
}
BENCHMARK(BM_PathSearchSharedIndex)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

static void BM_ProjectSearch(benchmark::State& state) {
    if (tree().empty()) {
        state.SkipWithError("ZEPHRIN_SEARCH_TREE is not set");
        return;
    }
    auto compiled =
        zephrin::project_search::Matcher::compile(query_of("ZEPHRIN_SEARCH_TEXT_QUERY", "needle"));
    const auto& matcher = std::get<zephrin::project_search::Matcher>(compiled);
    std::size_t files = 0;
    std::size_t lines = 0;
    double first = 0;
    for (auto _ : state) {
        files = lines = 0;
        first = 0;
        const auto start = Clock::now();
        zephrin::project_search::collect_matches(
            tree(), matcher, false, {},
            [&](std::vector<zephrin::project_search::FileMatches> batch) {
                if (first == 0 && !batch.empty())
                    first = std::chrono::duration<double>(Clock::now() - start).count();
                for (auto& f : batch) {
                    ++files;
                    lines += f.match_lines();
                }
            });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["lines"] = static_cast<double>(lines);
    // When the first result reached the view.
    state.counters["first_batch_s"] = first;
}
BENCHMARK(BM_ProjectSearch)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

namespace {

// The paths on standard input that `query` matches by file name, best first.
int rank_stdin(std::string_view query) {
    std::string input;
    {
        char buffer[1 << 16];
        ssize_t n = 0;
        while ((n = ::read(0, buffer, sizeof buffer)) > 0)
            input.append(buffer, static_cast<std::size_t>(n));
    }
    struct Match {
        std::string_view path;
        std::string_view name;
        std::uint32_t depth = 0;
        std::uint16_t score = 0;
    };
    const zephrin::file_search::FuzzyAtom atom = zephrin::file_search::query_atom(query);
    std::vector<Match> matches;
    std::string_view rest = input;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty())
            continue;
        const std::size_t slash = line.rfind('/');
        const std::string_view name =
            slash == std::string_view::npos ? line : line.substr(slash + 1);
        const auto score = zephrin::file_search::fuzzy_atom_score(atom, name);
        if (!score.matched)
            continue;
        matches.push_back({line, name,
                           static_cast<std::uint32_t>(std::count(line.begin(), line.end(), '/')),
                           score.score});
    }
    // The file search's order: higher score, shallower, then by name and path.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.depth != b.depth)
            return a.depth < b.depth;
        if (a.name != b.name)
            return a.name < b.name;
        return a.path < b.path;
    });
    std::string out;
    for (const Match& m : matches) {
        out.append(m.path);
        out.push_back('\n');
    }
    std::size_t written = 0;
    while (written < out.size()) {
        const ssize_t n = ::write(1, out.data() + written, out.size() - written);
        if (n <= 0)
            return 1;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

namespace {

// The project search of the current folder, its match lines on standard output.
int search_text(std::string_view query) {
    auto compiled = zephrin::project_search::Matcher::compile(query);
    if (auto* error = std::get_if<std::string>(&compiled)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 2;
    }
    const auto& matcher = std::get<zephrin::project_search::Matcher>(compiled);
    std::string out;
    zephrin::project_search::collect_matches(
        fs::current_path(), matcher, false, {},
        [&](std::vector<zephrin::project_search::FileMatches> batch) {
            for (const auto& file : batch)
                for (const auto& line : file.lines)
                    if (line.is_match()) {
                        out += file.path.native();
                        out += ':';
                        out += std::to_string(line.line + 1);
                        out += ':';
                        out += line.text;
                        out += '\n';
                    }
        });
    std::fwrite(out.data(), 1, out.size(), stdout);
    return out.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--rank")
        return rank_stdin(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--text")
        return search_text(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
