// Saving and loading a conversation snapshot of 10,000 transcript items with 50 images.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "agent/saved/conversation_store.h"

namespace {

using namespace zephrin::agent;

struct Fixture {
    AgentStores stores;
    std::filesystem::path dir;
    ChatState chat;
    std::vector<JournalItem> items;
    Identity live;

    Fixture() {
        dir = std::filesystem::temp_directory_path() /
              ("zephrin-bench-conversation-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        ::setenv("ZEPHRIN_STATE_DIR", dir.c_str(), 1);
        chat = ChatState::create("/bench/project");
        chat.session = "bench-session";
        std::mt19937 rng(7);
        int images = 0;
        for (int i = 0; i < 10'000; ++i) {
            std::string id = "item-" + std::to_string(i);
            if (i % 4 == 0) {
                journal_item::User user{"submitted-" + std::to_string(i),
                                        "Please look at this part of the code " + id,
                                        {}};
                if (images < 50 && i % 200 == 0) {
                    // About 200 KB of incompressible bytes per image.
                    std::string bytes(200 * 1024, '\0');
                    for (auto& c : bytes)
                        c = static_cast<char>(rng());
                    user.images.push_back(
                        ImageAttachment::from_bytes("image/png", std::move(bytes)));
                    ++images;
                }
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

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SaveSnapshot(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto r = save_transcript(f.stores, f.chat, f.source(1));
        if (!r.ok())
            state.SkipWithError(r.error().to_string().c_str());
    }
}
BENCHMARK(BM_SaveSnapshot)->Unit(benchmark::kMillisecond);

void BM_LoadSnapshot(benchmark::State& state) {
    auto& f = fixture();
    if (!save_transcript(f.stores, f.chat, f.source(1)).ok())
        state.SkipWithError("save failed");
    for (auto _ : state) {
        auto r = load_transcript(f.stores, f.chat);
        if (!r.ok() || !*r)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LoadSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
