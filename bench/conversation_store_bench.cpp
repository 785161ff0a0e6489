// Saving and loading a conversation snapshot of 10,000 transcript items with 50 images; and the
// bytes that streaming one 400 KB reply writes to the store's log, saved every 500 ms of the
// stream in 200 steps of 2 KB, beside its peer: the same saves each writing the whole snapshot
// row again. Rounds alternate, ours then the peer's; reported are the medians and their ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "agent/saved/conversation_store.h"
#include "base/sqlite.h"
#include "left_out.h"

namespace {

using namespace zephrin::agent;
namespace sqlite = zephrin::sqlite;
using zephrin::Result;

// The saved chat that the snapshot benchmarks share. source() hands out pointers to items and
// live, so a source is valid only as long as the Fixture.
struct Fixture {
    AgentStores stores;
    std::filesystem::path dir;
    ChatState chat;
    std::vector<JournalItem> items;
    Identity live;

    Fixture() {
        // The process id keeps two runs at the same time apart; the removal below clears what an
        // earlier process with the same id may have left.
        dir = std::filesystem::temp_directory_path() /
              ("zephrin-bench-conversation-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        ::setenv("ZEPHRIN_STATE_DIR", dir.c_str(), 1);
        chat = ChatState::create("/bench/project");
        chat.session = "bench-session";
        // The fixed seed gives the same image bytes on every run, so figures can be compared
        // between runs.
        std::mt19937 rng(7);
        int images = 0;
        for (int i = 0; i < 10'000; ++i) {
            std::string id = "item-" + std::to_string(i);
            // By i % 4, remainder 0 is a user message, 1 a reply, and both 2 and 3 a tool call:
            // 2,500, 2,500 and 5,000 items.
            if (i % 4 == 0) {
                journal_item::User user{"submitted-" + std::to_string(i),
                                        "Please look at this part of the code " + id,
                                        {}};
                // Items 0, 200, up to 9,800 get an image, which is exactly 50, about 10 MB in all.
                // The limit of 50 takes effect only if the item count is raised.
                if (images < 50 && i % 200 == 0) {
                    // About 200 KB of incompressible bytes per image.
                    std::string bytes(200 * 1024, '\0');
                    for (auto& c : bytes)
                        c = static_cast<char>(rng());
                    user.images.push_back(
                        ImageAttachment::from_bytes("image/png", std::move(bytes)));
                    ++images;
                }
                // Each user message has a live record with the same id. The record is built first,
                // because the next statement moves user away.
                live.messages.push_back(
                    Message{user.id, false, std::nullopt, true, RunKey{1, uint64_t(i)}});
                items.emplace_back(std::move(user));
            } else if (i % 4 == 1) {
                items.emplace_back(journal_item::Text{id, std::string(400, 'r') + id});
            } else {
                items.emplace_back(journal_item::Tool{
                    id, "read_file", "src/file_" + id + ".cpp", false, std::string(300, 'o'), true,
                    false, std::array<uint32_t, 2>{12, 3}, ToolKind::Read});
            }
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }

    TranscriptSource source(uint64_t generation) {
        TranscriptSource s;
        s.items = &items;
        s.live = &live;
        s.run = RunStatus{generation, 1, RunPhase::Idle, DeliveryState::Accepted,
                          PromptOutcome::Completed};
        return s;
    }
};

// Built on first use and kept until the program exits, so the items and images are made once for
// both benchmarks; its destructor then removes the directory.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SaveSnapshot(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // Nothing in the fixture changes between iterations, so each save after the first is given
        // the same items and the same generation.
        auto r = save_transcript(f.stores, f.chat, f.source(1));
        if (!r.ok())
            state.SkipWithError(r.error().to_string().c_str());
    }
}
BENCHMARK(BM_SaveSnapshot)->Unit(benchmark::kMillisecond);

void BM_LoadSnapshot(benchmark::State& state) {
    auto& f = fixture();
    // Saves first, so that loading also works when this benchmark is run alone.
    if (!save_transcript(f.stores, f.chat, f.source(1)).ok())
        state.SkipWithError("save failed");
    for (auto _ : state) {
        auto r = load_transcript(f.stores, f.chat);
        // A load that succeeds but finds no transcript counts as a failure too.
        if (!r.ok() || !*r)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LoadSnapshot)->Unit(benchmark::kMillisecond);

// Pages the connection wrote out so far, in bytes.
int64_t bytes_written(sqlite::Database& db) {
    // The counter belongs to this connection and is not reset by the call (last argument 0), so
    // callers take the difference of two readings. In WAL mode it counts pages written to the log;
    // 10 pages of 4,096 bytes give 40,960. If the page size cannot be read, the result is -1.
    int pages = 0, highest = 0;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    auto st = db.prepare("PRAGMA page_size");
    if (!st.ok() || !st->step().ok())
        return -1;
    return int64_t{pages} * st->column_int64(0);
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 1, 2, 3, 4 gives 2.5. The vector must not be empty, or the index wraps below zero.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_StreamA400KBReply(benchmark::State& state) {
    // 200 steps of 2,048 bytes make a reply of 409,600 bytes.
    constexpr int kSteps = 200;
    constexpr size_t kStep = 2048;
    auto dir = std::filesystem::temp_directory_path() /
               ("zephrin-bench-stream-" + std::to_string(::getpid()));
    std::vector<double> ours, peer;
    for (auto _ : state) {
        // The repetition is here and not in the benchmark's iterations, which are fixed at one.
        // With three rounds the median is the value of one real round.
        for (int round = 0; round < 3; ++round) {
            // Ours: the store's own saves.
            std::filesystem::remove_all(dir);
            ::setenv("ZEPHRIN_STATE_DIR", (dir / "ours").c_str(), 1);
            AgentStores stores;
            ChatState chat = ChatState::create("/bench/project");
            chat.session = "stream";
            std::vector<JournalItem> items;
            for (int i = 0; i < 20; ++i)
                items.emplace_back(
                    journal_item::Text{"t" + std::to_string(i), std::string(500, 'q')});
            // The reply must stay the last item: both halves of the round reach it through
            // items.back().
            items.emplace_back(journal_item::Text{"reply", ""});
            Identity live;
            TranscriptSource source{
                &items,
                &live,
                nullptr,
                RunStatus{1, 1, RunPhase::Running, DeliveryState::Accepted, std::nullopt},
                {}};
            (void)save_transcript(stores, chat, source);
            // Read after the first save, so creating the store and writing the 20 older items are
            // not counted.
            int64_t start = 0, end = 0;
            (void)with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
                // The count is kept per connection, so it must be read from the one the store
                // itself saves through.
                start = bytes_written(db);
                return {};
            });
            for (int i = 0; i < kSteps; ++i) {
                // The source points at items, so the longer text is seen by the next save without
                // building the source again.
                std::get<journal_item::Text>(items.back()).text += std::string(kStep, 'r');
                if (auto r = save_transcript(stores, chat, source); !r.ok())
                    state.SkipWithError(r.error().to_string().c_str());
            }
            (void)with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
                end = bytes_written(db);
                return {};
            });
            ours.push_back(static_cast<double>(end - start));

            // The peer: each save writes the whole snapshot row again.
            std::filesystem::create_directories(dir / "peer");
            auto db = sqlite::Database::open(dir / "peer" / "conversations.sqlite3");
            (void)db->exec(
                "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                "CREATE TABLE chat_transcripts(harness TEXT NOT NULL,directory TEXT NOT NULL,"
                "session TEXT NOT NULL,state TEXT NOT NULL,PRIMARY "
                "KEY(harness,directory,session));");
            // Empties the reply so that the peer starts from the same 20 items and empty text. The
            // snapshot is built once from that, and the loop then grows the snapshot's own text.
            std::get<journal_item::Text>(items.back()).text.clear();
            Snapshot snapshot = build_snapshot(source);
            // Read after the table is created, so the schema is left out of the peer's count.
            start = bytes_written(*db);
            for (int i = 0; i < kSteps; ++i) {
                std::get<journal_item::Text>(snapshot.items.back()).text += std::string(kStep, 'r');
                // Each pass serializes the whole reply so far: 2,048 × (1 + 2 + … + 200) =
                // 41,164,800 bytes of reply text over the 200 saves.
                auto text = snapshot.serialize(stores);
                // The key is the same on each pass, so the first run inserts the row and later
                // ones overwrite its state.
                auto st = db->prepare(
                    "INSERT INTO chat_transcripts(harness,directory,session,state) "
                    "VALUES('Claude Code','/bench/project','stream',?1) "
                    "ON CONFLICT(harness,directory,session) DO UPDATE SET state=excluded.state");
                st->bind(1, *text);
                (void)st->run();
            }
            peer.push_back(static_cast<double>(bytes_written(*db) - start));
        }
    }
    std::filesystem::remove_all(dir);
    state.counters["ours_log_MB"] = median(ours) / 1e6;
    state.counters["peer_log_MB"] = median(peer) / 1e6;
    // Below 1 means the store wrote fewer bytes than the peer.
    state.counters["ratio"] = median(ours) / median(peer);
}
BENCHMARK(BM_StreamA400KBReply)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

ZEPHRIN_BENCHMARK_MAIN_LEFT_OUT(
    "the store's part only: what a reopened chat shows after the load (its transcript rows built, "
    "laid out and drawn, its images decoded, the frame put on screen) is not timed, and no load "
    "reads a cold disk (the store's file was just written and stays in memory)");
