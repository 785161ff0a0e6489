// The git panel's status read on a large repository (100,000 tracked files, 5,000 of them
// changed) beside `git status --porcelain=v2` alone, so the ratio shows what our reading and
// parsing add over git itself; the grouping the panel does on the main thread; and laying out a
// 20,000-line change as the diff pane's comparison finds it.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "file_comparison/compare.h"
#include "git/repository.h"
#include "git_panel/git_panel.h"

namespace {

namespace fs = std::filesystem;
using namespace zephrin;

constexpr int kTracked = 100'000;
constexpr int kChanged = 5'000;

std::string git_out(const fs::path& root, std::vector<std::string> args) {
    agent::ChildCommand c = git::git_command(root);
    c.args.insert(c.args.end(), args.begin(), args.end());
    auto out =
        git::run_git_blocking(c, std::nullopt, git::CancellationToken(), std::chrono::minutes(10));
    return out ? out->out : std::string();
}

// Made once per process: writing 100,000 files takes a while.
const fs::path& large_repository() {
    static const fs::path root = [] {
        fs::path dir = fs::temp_directory_path() / "zephrin-bench-git-status";
        if (!fs::exists(dir / ".git")) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            git_out(dir, {"init", "-q", "-b", "main"});
            for (int i = 0; i < kTracked; ++i) {
                fs::path file = dir / ("d" + std::to_string(i / 1000)) / ("f" + std::to_string(i));
                fs::create_directories(file.parent_path());
                std::ofstream(file) << "line " << i << "\n";
            }
            git_out(dir, {"add", "-A"});
            git_out(dir, {"-c", "user.name=B", "-c", "user.email=b@example.com", "commit", "-q",
                          "-m", "all"});
            for (int i = 0; i < kChanged; ++i)
                std::ofstream(dir / ("d" + std::to_string(i / 1000)) / ("f" + std::to_string(i)))
                    << "changed " << i << "\n";
        }
        return dir;
    }();
    return root;
}

void BM_GitStatusAlone(benchmark::State& state) {
    const fs::path& root = large_repository();
    for (auto _ : state) {
        auto out =
            git_out(root, {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"});
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_GitStatusAlone)->Unit(benchmark::kMillisecond);

void BM_ReadRepositoryStatus(benchmark::State& state) {
    auto repo = git::discover_repository(large_repository(), git::CancellationToken());
    if (!repo || !*repo) {
        state.SkipWithError("no repository");
        return;
    }
    for (auto _ : state) {
        auto status = git::read_repository_status(**repo);
        benchmark::DoNotOptimize(status.ok());
    }
}
BENCHMARK(BM_ReadRepositoryStatus)->Unit(benchmark::kMillisecond);

// What the panel's refresh does off the main thread once the disk changed: a fresh status read
// (the cache refused, as after a watcher event) and the grouping of its files. With the
// watcher's settling time and one frame, this is the time from a change on disk to the panel
// showing it.
void BM_PanelRefreshWork(benchmark::State& state) {
    auto repo = git::discover_repository(large_repository(), git::CancellationToken());
    if (!repo || !*repo) {
        state.SkipWithError("no repository");
        return;
    }
    for (auto _ : state) {
        auto result = git_panel::load_repository_state(large_repository(), **repo,
                                                       git::CancellationToken(), true);
        size_t groups = result.status ? git_panel::build_groups(result.status->files).size() : 0;
        benchmark::DoNotOptimize(groups);
    }
}
BENCHMARK(BM_PanelRefreshWork)->Unit(benchmark::kMillisecond);

// The only status work on the main thread: turning the snapshot into the list's groups.
void BM_BuildGroups(benchmark::State& state) {
    std::vector<git::FileStatus> files;
    for (int i = 0; i < kChanged; ++i)
        files.push_back(
            {"d/f" + std::to_string(i), std::nullopt, i % 3 ? '.' : 'M', 'M', false, false});
    for (auto _ : state) {
        auto groups = git_panel::build_groups(files);
        benchmark::DoNotOptimize(groups.size());
    }
}
BENCHMARK(BM_BuildGroups)->Unit(benchmark::kMicrosecond);

void BM_CompareTwentyThousandLines(benchmark::State& state) {
    std::string before, after;
    for (int i = 0; i < 20'000; ++i) {
        before += "line " + std::to_string(i) + "\n";
        after += (i % 7 ? "line " : "changed ") + std::to_string(i) + "\n";
    }
    const components::Rope old_text(before), new_text(after);
    for (auto _ : state) {
        auto result = file_comparison::compare_texts(old_text, new_text);
        benchmark::DoNotOptimize(result.blocks.size());
    }
}
BENCHMARK(BM_CompareTwentyThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
