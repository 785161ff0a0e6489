#include <cstdlib>
#include <string>

#include "app_state/session_store.h"
#include "app_state/test_support/sample_session.h"
#include "base/sqlite.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

namespace {

// A session whose one tab is a document pane (pane 1 of tab 0), as the store saves it.
const std::string& document_session() {
    static const std::string text = [] {
        using namespace app_state;
        SessionState s = testing::minimal_session();
        s.tabs[0] = testing::tab_in(1, DocumentState{"/tmp/app", Path("/tmp/app/a.txt"), {}});
        agent::AgentStores stores;
        std::string out;
        if (!s.write_json(stores, out))
            std::abort();
        return out;
    }();
    return text;
}

}  // namespace

// The parts of a large document draft as the session store keeps them: records separated by
// 0xFF, each a key byte (bit 0 the side, the rest the part number, 0xFE a pane no tab holds)
// and the part's content. Reassembly never fails on what the parts hold, only on a read error,
// and a draft that loads has both its texts.
void run_draft_chunks(const std::uint8_t* data, std::size_t size) {
    auto db = sqlite::Database::open_memory();
    if (!db)
        std::abort();
    if (!db->exec("CREATE TABLE session (id INTEGER PRIMARY KEY CHECK (id = 1), state TEXT NOT "
                  "NULL); CREATE TABLE drafts (tab INTEGER NOT NULL, pane INTEGER NOT NULL, "
                  "text TEXT NOT NULL, saved TEXT NOT NULL, PRIMARY KEY (tab, pane)); CREATE "
                  "TABLE draft_chunks (tab INTEGER NOT NULL, pane INTEGER NOT NULL, side INTEGER "
                  "NOT NULL, part INTEGER NOT NULL, content TEXT NOT NULL, PRIMARY KEY (tab, "
                  "pane, side, part));"))
        std::abort();
    {
        auto st = db->prepare("INSERT INTO session (id, state) VALUES (1, ?1)");
        if (!st)
            std::abort();
        st->bind(1, document_session());
        if (!st->run())
            std::abort();
    }
    auto insert = db->prepare("INSERT OR REPLACE INTO draft_chunks VALUES (0, ?1, ?2, ?3, ?4)");
    if (!insert)
        std::abort();
    std::string_view text = as_text(data, size);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\xFF', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view record = text.substr(start, end - start);
        start = end + 1;
        if (record.empty())
            continue;
        const auto key = static_cast<unsigned char>(record[0]);
        insert->reset();
        insert->bind(1, key == 0xFE ? 7 : 1)
            .bind(2, static_cast<int64_t>(key & 1))
            .bind(3, static_cast<int64_t>(key >> 1))
            .bind(4, record.substr(1));
        (void)insert->run();
    }
    agent::AgentStores stores;
    auto loaded = app_state::load_session(stores, *db);
    if (!loaded || !*loaded)
        return;
    for (const auto& tab : (*loaded)->tabs)
        for (const auto& [id, item] : tab.pane_group.panes)
            if (const auto* doc = std::get_if<app_state::DocumentState>(&item); doc && doc->draft)
                if (doc->draft->text.len() > app_state::kRecoveryTextLimit ||
                    doc->draft->saved.len() > app_state::kRecoveryTextLimit)
                    std::abort();
}

}  // namespace zephrin::fuzz
