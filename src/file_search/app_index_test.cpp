#include "file_search/app_index.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "gui/test/test_app_context.h"

namespace zephrin::file_search::index {
namespace {

namespace fs = std::filesystem;

// The shared watcher's notices as a root index records them: content written is only that, and
// a watch that ended (its folder deleted) means the index can trust none of its detail.
TEST(AppWatchers, AnEndedWatchTellsTheIndexItLostEvents) {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir("app-watchers");
    const fs::path folder = dir.path() / "watched";
    fs::create_directories(folder);
    zephrin::testing::write_file(folder / "f.txt", "one");

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FsEvent> seen;
    WatcherFactory factory = app_watchers(cx.app());
    ASSERT_TRUE(factory);
    auto watcher = factory([&](const FsEvent& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e);
        changed.notify_all();
    });
    ASSERT_TRUE(watcher->add(folder));
    // The first notice that names `path`, awaited for as long as a loaded machine may need.
    auto first_naming = [&](const fs::path& path) -> std::optional<FsEvent> {
        std::unique_lock lock(mutex);
        std::optional<FsEvent> found;
        changed.wait_for(lock, zephrin::testing::kRealThreadDeadline, [&] {
            for (const FsEvent& e : seen)
                if (!e.paths.empty() && e.paths.front() == path) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    };

    zephrin::testing::append_file(folder / "f.txt", " two");
    const auto written = first_naming(folder / "f.txt");
    ASSERT_TRUE(written) << "no notice of the write came";
    EXPECT_EQ(written->kind, FsEvent::Kind::DataModified);
    EXPECT_FALSE(written->lost_events);

    fs::remove_all(folder);
    // The folder's own notice is its watch ending; its entry's deletion may come before it.
    const auto ended = first_naming(folder);
    ASSERT_TRUE(ended) << "no notice of the folder's end came";
    EXPECT_TRUE(ended->lost_events);
}

}  // namespace
}  // namespace zephrin::file_search::index
