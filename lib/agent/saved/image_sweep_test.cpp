/*
 * Runs the sweep on a temporary state folder with real stores and checks which files are left. One
 * test gives each file its own reason to stay or go; the other makes the session and then a stored
 * record unreadable and expects an old, unnamed file to survive both. Ages are set through file
 * times measured from one fixed instant, which is also passed to the sweep.
 */
#include "agent/saved/image_sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "agent/agent_stores.h"
#include "agent/journal/chat_input_store.h"
#include "agent/records/image_attachment.h"
#include "agent/saved/conversation_store.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

std::string hex_name(char digit) {
    return std::string(64, digit);
}

// The order of the fields matters: the folder must exist before the variable that points to it,
// and both before the stores. Destruction runs the other way, so the stores go first.
struct SweepFixture {
    TempDir state;
    ScopedEnv env{"ZEPHRIN_STATE_DIR", state.path().string()};
    AgentStores stores;
    std::filesystem::path images = state.path() / "images";
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();

    void file(const std::string& name, std::chrono::hours age) {
        std::filesystem::create_directories(images);
        auto path = images / name;
        // A file that is already there keeps its content and only gets a new age.
        if (!std::filesystem::exists(path))
            std::ofstream(path) << "x";
        age_of(path, age);
    }
    void age_of(const std::filesystem::path& path, std::chrono::hours age) {
        auto when = std::chrono::system_clock::to_time_t(now - age);
        struct timespec times[2] = {{when, 0}, {when, 0}};
        // A failed assertion here leaves only this helper; the calling test runs on.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    void sql(bool conversation, const std::string& statement) {
        auto work = [&](sqlite::Database& db) -> Result<void> { return db.exec(statement); };
        auto done = conversation ? with_conversation_store(stores, work)
                                 : with_chat_input_store(stores, work);
        ASSERT_TRUE(done.ok()) << statement;
    }
    bool has(const std::string& name) const { return std::filesystem::exists(images / name); }
};

TEST(ImageSweep, RemovesOnlyOldFilesThatNothingNames) {
    SweepFixture f;
    const auto old_age = std::chrono::hours(48);
    auto now_s = std::to_string(std::chrono::system_clock::to_time_t(f.now));
    f.sql(false, "INSERT INTO chat_queues VALUES('q','s','{\"file\":\"" + hex_name('a') + "\"}'," +
                     now_s + ")");
    f.sql(false, "INSERT INTO chat_drafts VALUES('Codex','/p','s','{\"file\":\"" + hex_name('b') +
                     "\"}',0," + now_s + ")");
    // The transcript is deliberately not JSON: the name must be found by its digits alone.
    f.sql(true, "INSERT INTO chat_transcripts VALUES('Codex','/p','s','not json at all " +
                    hex_name('c') + "')");
    std::string session = "{\"tabs\":[\"" + hex_name('d') + "\",\"" + hex_name('e') + "\",\"" +
                          std::string(64, 'F') + "\"]}";
    for (char c : {'a', 'b', 'c', 'd', 'f'})
        f.file(hex_name(c), old_age);
    f.file(hex_name('e') + ".partial", old_age);
    // No record names this one, unlike the leftover of `e` above, so it has to go.
    f.file(hex_name('9') + ".partial", old_age);
    f.file(std::string(64, 'f') + "0", old_age);  // 65 digits: names nothing
    f.file("stray.tmp", old_age);
    f.file(hex_name('7'), std::chrono::hours(1));  // young
    std::filesystem::create_directories(f.images / "folder");
    // Aged last, because creating an entry inside a folder would renew its time. The folder is old
    // and unnamed, so only the refusal of `unlinkat` to remove a folder keeps it.
    f.age_of(f.images / "folder", old_age);
    // An image this process stored and still holds in memory, though no record names it yet.
    auto live = store_image_bytes(f.stores, "live image bytes");
    ASSERT_TRUE(live.ok());
    f.age_of(f.images / *live, old_age);

    sweep_image_store(f.stores, session, f.now);
    for (char c : {'a', 'b', 'c', 'd', '7'})
        EXPECT_TRUE(f.has(hex_name(c))) << c;
    EXPECT_TRUE(f.has(hex_name('e') + ".partial"));
    EXPECT_TRUE(f.has("folder"));
    EXPECT_TRUE(f.has(*live));
    // Named only in upper case, longer than a name, or not at all.
    EXPECT_FALSE(f.has(hex_name('f')));
    EXPECT_FALSE(f.has(std::string(64, 'f') + "0"));
    EXPECT_FALSE(f.has(hex_name('9') + ".partial"));
    EXPECT_FALSE(f.has("stray.tmp"));
}

TEST(ImageSweep, RemovesNothingWithoutCompleteKnowledge) {
    SweepFixture f;
    f.file(hex_name('f'), std::chrono::hours(48));
    sweep_image_store(f.stores, std::nullopt, f.now);
    EXPECT_TRUE(f.has(hex_name('f')));
    // The queue column holds a blob instead of text, so the scan fails although the session is
    // readable this time.
    f.sql(false, "INSERT INTO chat_queues VALUES('q','s',X'3432',0)");
    sweep_image_store(f.stores, std::string("{}"), f.now);
    EXPECT_TRUE(f.has(hex_name('f')));
}

}  // namespace
}  // namespace zephrin::agent
