// Saving a large session: 100 tabs with 400 panes (every kind) and 50 document drafts of 64 KiB.
// Reports the time per save and the bytes written per save, for a save where one draft and the
// window changed, and for an unchanged snapshot (which should write nothing). Beside them, one
// document of 200 MB with unsaved edits: the bytes one typed key costs the store (under 1 MB, as
// only the part of the edited text that the key touched is written again). And documents whose
// drafts are stored inline (1, 4 and 8 MiB): the bytes one typed key costs, as pages written to
// the store's log and as all the process wrote (the log's pages folded into the database file
// included), and what a save right after it with nothing changed writes (nothing).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app_state/session_store.h"
#include "base/database_file.h"

using namespace zephrin;
using namespace zephrin::app_state;

namespace {

// Measures what a save costs by handing whole session snapshots to a SessionSaver and reading the
// process's write counter before and after. Each benchmark empties its own temporary folder, opens
// a store there, closes that store's writer and opens the same database file again for a saver of
// its own. One save before the loop puts the starting snapshot in the store; without it the first
// measured save would write everything. The saver and the drafts live across iterations, so each
// changed snapshot differs from the one saved before it by the latest edit alone, plus the window
// position in the many-tab session.
std::shared_ptr<const SessionState> big_session(uint64_t variant,
                                                const std::vector<DocumentDraft>& drafts) {
    SessionState s;
    Workspace w;
    w.id = 1;
    w.name = "Bench";
    w.directory = "/tmp/bench";
    s.workspaces.push_back(w);
    s.active_workspace = 1;
    // The window moves with the variant, so two variants in a row differ here too: 499 gives 499
    // and 500 wraps to 0.
    s.window.x = static_cast<float>(variant % 500);
    size_t draft = 0;
    for (uint32_t t = 0; t < 100; ++t) {
        TabState tab;
        tab.workspace = 1;
        // Fixed times keep the tabs equal from one variant to the next. Times read from a clock
        // would make every tab differ, and a save would then find more changed than one draft and
        // the window.
        tab.left = WallTime{1765800000, 0};
        tab.idle_deadline = AwakeTime{90061, 0};
        tab.pane_group.directory = "/tmp/bench";
        // Four panes: a split of two splits.
        tab.pane_group.layout.root = LayoutNode{
            SplitNode{1, Axis::Vertical, 0.5f,
                      LayoutNode{SplitNode{2, Axis::Horizontal, 0.5f, LayoutNode{PaneNode{1}},
                                           LayoutNode{PaneNode{2}}}},
                      LayoutNode{SplitNode{3, Axis::Horizontal, 0.5f, LayoutNode{PaneNode{3}},
                                           LayoutNode{PaneNode{4}}}}}};
        tab.pane_group.layout.active = 1;
        // One past the highest pane id in the layout, 4. The loop below must fill exactly the ids
        // that the layout names, 1 to 4.
        tab.pane_group.layout.next_id = 5;
        for (uint32_t p = 1; p <= 4; ++p) {
            PaneItemState item;
            // Even tabs give 1 to 4 and odd tabs 5, 6, 7 and 0, so two neighbouring tabs go
            // through all eight cases. For example tab 3, pane 4 gives 16 % 8 = 0, a terminal.
            switch ((t * 4 + p) % 8) {
                case 0:
                    item = TerminalState{"/tmp/bench", 13.0f, std::nullopt};
                    break;
                case 1:
                    item = DiffRequest{"/tmp/bench", "src/main.cpp", false};
                    break;
                case 2:
                    item = FilesState{"/tmp/bench/src"};
                    break;
                case 3:
                    item = BrowserState{{SavedTab{"https://example.org/docs", "Docs"}}, 0};
                    break;
                case 4: {
                    ChatState chat = ChatState::create("/tmp/bench");
                    chat.harness = Harness::Claude;
                    chat.session = "session-" + std::to_string(t);
                    item = std::move(chat);
                    break;
                }
                case 5:
                    item = SearchState{"/tmp/bench", "needle"};
                    break;
                case 6:
                    item = SimulatorDevice{"UDID-" + std::to_string(t), "Phone", "iOS 18",
                                           std::nullopt, false};
                    break;
                default:
                    item = Member{"/tmp/bench/a.zip", "dir/file.txt"};
                    break;
            }
            // A draft replaces the item chosen above in the first pane of an even tab. Tabs 0, 2,
            // ... 98 are 50 places, enough for the 50 drafts of make_drafts, and draft k always
            // lands in tab 2k; with fewer drafts the later tabs keep the item from the switch.
            if (p == 1 && t % 2 == 0 && draft < drafts.size())
                item = DocumentState{"/tmp/bench", Path("/tmp/bench/doc" + std::to_string(t)),
                                     drafts[draft++]};
            tab.pane_group.panes.emplace_back(p, std::move(item));
        }
        s.tabs.push_back(std::move(tab));
    }
    return std::make_shared<const SessionState>(std::move(s));
}

std::vector<DocumentDraft> make_drafts() {
    std::vector<DocumentDraft> drafts;
    for (int i = 0; i < 50; ++i) {
        std::string text(64 * 1024, static_cast<char>('a' + i % 26));
        // The second text is five characters longer than the first, so every draft has two sides
        // that differ.
        drafts.push_back({make_draft_text(text), make_draft_text(text + "saved")});
    }
    return drafts;
}

uint64_t folder_bytes(const std::filesystem::path& folder) {
    uint64_t total = 0;
    // Looks only at files directly in the folder; what lies in subfolders is not counted.
    for (auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file())
            total += e.file_size();
    return total;
}

// Bytes the process wrote to storage so far (Linux I/O accounting), or 0 when unavailable.
uint64_t process_write_bytes() {
    // The counters are running totals for the whole process, so callers subtract two readings.
    // Where the file can't be opened both readings are 0, and so is the difference.
    FILE* f = std::fopen("/proc/self/io", "r");
    if (!f)
        return 0;
    char key[64];
    unsigned long long value = 0, wchar = 0;
    // Each line is a name with its colon and a number. The width 63 leaves room for the terminator
    // in `key`, and the loop ends when no further pair can be read.
    while (std::fscanf(f, "%63s %llu", key, &value) == 2)
        if (std::string(key) == "wchar:")
            wchar = value;
    // wchar counts the bytes passed to write calls, whether or not they have reached the disk yet,
    // and it includes writes from every thread.
    std::fclose(f);
    return wchar;
}

void run(benchmark::State& state, bool change_each_save) {
    auto folder =
        std::filesystem::temp_directory_path() / ("zephrin-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto stores = std::make_shared<agent::AgentStores>();
    auto opened = open_session_store(stores, folder / "workspaces.sqlite3");
    if (!opened.ok()) {
        state.SkipWithError(opened.error().to_string().c_str());
        return;
    }
    opened->writer.close();
    // The saver below gets this direct connection. With a write-ahead log, a commit appends the
    // changed pages to the log, and NORMAL leaves syncing to the checkpoints, so the timed saves
    // don't wait for a disk sync at each commit.
    auto db = open_database_file(folder / "workspaces.sqlite3");
    (void)db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    SessionSaver saver(stores, std::move(*db), {});
    auto drafts = make_drafts();
    uint64_t variant = 0;
    auto first = big_session(variant, drafts);
    (void)saver.save({{{1, 0}, "run", 1}, first, false});
    // The JSON form is made once, only for its size, as a figure to hold the bytes per save
    // against.
    std::string json;
    (void)first->write_json(*stores, json);

    uint64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // In the unchanged case every save gets this same snapshot object again.
        std::shared_ptr<const SessionState> next = first;
        if (change_each_save) {
            ++variant;
            std::string text(64 * 1024, static_cast<char>('A' + variant % 26));
            // Only one draft gets a new text, in turn: variant 1 fills draft 1 with 'B'. When
            // variant 51 comes back to draft 1 the letter is 'Z', as 50 steps shift it by 24
            // places, so the text really differs from the one stored.
            drafts[variant % drafts.size()].text = make_draft_text(text);
            next = big_session(variant, drafts);
        }
        uint64_t before = process_write_bytes();
        state.ResumeTiming();
        auto r = saver.save({{{1, 0}, "run", 1}, next, false});
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        written += process_write_bytes() - before;
        // The timer must run again before the iteration ends, because the next one starts by
        // pausing it.
        state.ResumeTiming();
    }
    state.counters["json_bytes"] = static_cast<double>(json.size());
    state.counters["bytes_written_per_save"] =
        benchmark::Counter(static_cast<double>(written), benchmark::Counter::kAvgIterations);
    // Taken while the saver still has the database open, so a log file beside the database is
    // counted too.
    state.counters["store_bytes"] = static_cast<double>(folder_bytes(folder));
    std::filesystem::remove_all(folder);
}

// One document pane holding a 200 MB draft whose saved side stays as it was: each save follows one
// key typed in the middle of the edited text.
void BM_OneKeyInA200MBDraft(benchmark::State& state) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("zephrin-bench-big-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto stores = std::make_shared<agent::AgentStores>();
    auto opened = open_session_store(stores, folder / "workspaces.sqlite3");
    if (!opened.ok()) {
        state.SkipWithError(opened.error().to_string().c_str());
        return;
    }
    opened->writer.close();
    auto db = open_database_file(folder / "workspaces.sqlite3");
    (void)db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    SessionSaver saver(stores, std::move(*db), {});

    std::string line = "    let value = compute(42); // a line of a large generated file\n";
    std::string text;
    text.reserve(200u << 20);
    // Stops before the limit, so the reserved space suffices. The line has 65 bytes, which gives
    // 3,226,387 lines and 209,715,155 bytes, 45 short of 200 MiB.
    while (text.size() + line.size() <= (200u << 20))
        text += line;
    DocumentDraft draft{make_draft_text(text), make_draft_text(text)};
    text.clear();
    // clear() alone keeps the capacity; this asks for the 200 MB to be given back before the saves
    // start.
    text.shrink_to_fit();
    // Makes the edited side differ from the saved one before the first save, so the draft has
    // unsaved edits from the start.
    draft.text.insert(draft.text.len() / 2, "x");
    auto session = [&](const DocumentDraft& d) {
        SessionState s;
        Workspace w;
        w.id = 1;
        w.name = "Bench";
        w.directory = "/tmp/bench";
        s.workspaces.push_back(w);
        s.active_workspace = 1;
        TabState tab;
        tab.workspace = 1;
        tab.pane_group.directory = "/tmp/bench";
        tab.pane_group.layout.root = LayoutNode{PaneNode{1}};
        tab.pane_group.layout.active = 1;
        tab.pane_group.layout.next_id = 2;
        tab.pane_group.panes.emplace_back(
            1, DocumentState{"/tmp/bench", Path("/tmp/bench/big.txt"), d});
        s.tabs.push_back(std::move(tab));
        return std::make_shared<const SessionState>(std::move(s));
    };
    // The first save is measured apart, since it has to store the whole draft and would swamp the
    // average per key.
    const uint64_t first_before = process_write_bytes();
    (void)saver.save({{{1, 0}, "run", 1}, session(draft), false});
    const uint64_t first_written = process_write_bytes() - first_before;

    uint64_t written = 0, most = 0;
    size_t at = draft.text.len() / 3;
    for (auto _ : state) {
        state.PauseTiming();
        draft.text.insert(at, "k");
        // The next key goes right behind the last, as in typing a word: the 50 keys form one run
        // that starts a third of the way in.
        at += 1;
        auto next = session(draft);
        const uint64_t before = process_write_bytes();
        state.ResumeTiming();
        auto r = saver.save({{{1, 0}, "run", 1}, next, false});
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        const uint64_t key = process_write_bytes() - before;
        written += key;
        // The average could hide a single expensive save, so the largest one is kept and is what
        // the limit is compared with.
        most = std::max(most, key);
        state.ResumeTiming();
    }
    state.counters["first_save_bytes"] = static_cast<double>(first_written);
    state.counters["bytes_per_key"] =
        benchmark::Counter(static_cast<double>(written), benchmark::Counter::kAvgIterations);
    state.counters["most_bytes_one_key"] = static_cast<double>(most);
    state.counters["limit_bytes"] = 1 << 20;
    // Below 1 means that even the costliest key stayed under 1 MiB; 524,288 bytes would give 0.5.
    // The ratio is only reported and stops nothing.
    state.counters["ratio_to_limit"] = static_cast<double>(most) / (1 << 20);
    std::filesystem::remove_all(folder);
}
// A fixed count also keeps the library from calling the function several times to find one, which
// would build the 200 MB draft anew each time.
BENCHMARK(BM_OneKeyInA200MBDraft)->Iterations(50)->Unit(benchmark::kMillisecond);

// Pages the connection has written out so far, in bytes.
uint64_t log_bytes(sqlite::Database& db) {
    int pages = 0, highest = 0;
    // The last argument 0 leaves the counter running, so callers subtract two readings. It counts
    // pages written from the connection's cache, taken here as 4096 bytes each: 3 pages give
    // 12,288. Copying the log into the database file doesn't pass through it, which is why
    // process_write_bytes is read beside it.
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    return static_cast<uint64_t>(pages) * 4096;
}

// A document of state.range(0) MiB (both texts), one key typed in its middle before each save,
// each such save followed by one that finds nothing changed.
void BM_OneKeyInAnInlineDraft(benchmark::State& state) {
    const size_t mib = static_cast<size_t>(state.range(0));
    auto folder = std::filesystem::temp_directory_path() /
                  ("zephrin-bench-inline-" + std::to_string(::getpid()));
    // The three sizes run in one process and share this folder name, so each must start from an
    // empty folder.
    std::filesystem::remove_all(folder);
    auto stores = std::make_shared<agent::AgentStores>();
    auto opened = open_session_store(stores, folder / "workspaces.sqlite3");
    if (!opened.ok()) {
        state.SkipWithError(opened.error().to_string().c_str());
        return;
    }
    opened->writer.close();
    auto db = open_database_file(folder / "workspaces.sqlite3");
    (void)db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    SessionSaver saver(stores, std::move(*db), {});
    std::string line = "    let value = compute(42); // a line of a large generated file\n";
    std::string text;
    // Ends at least 64 bytes short of the size. For 1 MiB that is 16,130 lines or 1,048,450 bytes,
    // and the 21 characters inserted later still leave the text under 1 MiB.
    while (text.size() + line.size() <= (mib << 20) - 64)
        text += line;
    DocumentDraft draft{make_draft_text(text), make_draft_text(text)};
    draft.text.insert(draft.text.len() / 2, "x");
    auto session = [&](const DocumentDraft& d) {
        SessionState s;
        Workspace w;
        w.id = 1;
        w.name = "Bench";
        w.directory = "/tmp/bench";
        s.workspaces.push_back(w);
        s.active_workspace = 1;
        TabState tab;
        tab.workspace = 1;
        tab.pane_group.directory = "/tmp/bench";
        tab.pane_group.layout.root = LayoutNode{PaneNode{1}};
        tab.pane_group.layout.active = 1;
        tab.pane_group.layout.next_id = 2;
        tab.pane_group.panes.emplace_back(
            1, DocumentState{"/tmp/bench", Path("/tmp/bench/doc.rs"), d});
        s.tabs.push_back(std::move(tab));
        return std::make_shared<const SessionState>(std::move(s));
    };
    (void)saver.save({{{1, 0}, "run", 1}, session(draft), false});
    uint64_t log = 0, all = 0, unchanged = 0;
    size_t at = draft.text.len() / 3;
    for (auto _ : state) {
        // Nothing is paused in this loop: the reported time covers the edit, building both
        // snapshots, both saves and reading the counters.
        draft.text.insert(at++, "k");
        const uint64_t log_before = log_bytes(saver.database());
        const uint64_t all_before = process_write_bytes();
        auto r = saver.save({{{1, 0}, "run", 1}, session(draft), false});
        benchmark::DoNotOptimize(r);
        log += log_bytes(saver.database()) - log_before;
        all += process_write_bytes() - all_before;
        // The second save gets a newly built snapshot of the same draft, not the object just
        // saved, so it shows what equal content costs.
        const uint64_t again = process_write_bytes();
        (void)saver.save({{{1, 0}, "run", 1}, session(draft), false});
        unchanged += process_write_bytes() - again;
    }
    const double keys = static_cast<double>(state.iterations());
    state.counters["draft_MiB"] = static_cast<double>(mib);
    state.counters["log_MB_per_key"] = static_cast<double>(log) / keys / 1e6;
    state.counters["written_MB_per_key"] = static_cast<double>(all) / keys / 1e6;
    // The draft has two texts, hence the factor 2: at 1 MiB, 2,097,152 bytes per key would give 1,
    // as much as writing the whole draft again.
    state.counters["per_key_to_draft"] = static_cast<double>(all) / keys / (2.0 * (mib << 20));
    state.counters["unchanged_save_bytes"] = static_cast<double>(unchanged) / keys;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OneKeyInAnInlineDraft)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_SaveChangedSession(benchmark::State& state) {
    run(state, true);
}
void BM_SaveUnchangedSession(benchmark::State& state) {
    run(state, false);
}

}  // namespace

// No iteration count is set here, so the library chooses one and may call run() more than once;
// each call starts with a new folder and a new first save.
BENCHMARK(BM_SaveChangedSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUnchangedSession)->Unit(benchmark::kMillisecond);
