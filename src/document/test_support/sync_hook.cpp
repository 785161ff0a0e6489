#include "document/test_support/sync_hook.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace zephrin::document::testing {
namespace {

namespace fs = std::filesystem;

struct Armed {
    fs::path folder;
    std::function<void()> then;
};

std::mutex& armed_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<Armed>& armed() {
    static std::optional<Armed> step;
    return step;
}

// Read without the lock on every sync of the program, so that syncs of other tests stay cheap.
std::atomic<bool> any_armed{false};

// The armed step when `fd` is a file in its folder, disarmed; none otherwise.
std::function<void()> take_for(int fd) {
    if (!any_armed.load())
        return {};
    std::error_code ec;
    const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    std::lock_guard lock(armed_mutex());
    if (ec || !armed() || file.parent_path() != armed()->folder)
        return {};
    auto then = std::move(armed()->then);
    armed().reset();
    any_armed = false;
    return then;
}

}  // namespace

BeforeNextSync::BeforeNextSync(const fs::path& folder, std::function<void()> then) {
    std::lock_guard lock(armed_mutex());
    armed() = Armed{fs::canonical(folder), std::move(then)};
    any_armed = true;
}

BeforeNextSync::~BeforeNextSync() {
    std::lock_guard lock(armed_mutex());
    armed().reset();
    any_armed = false;
}

}  // namespace zephrin::document::testing

// Every fsync of the test program comes here; unarmed it is the system's.
extern "C" int fsync(int fd) {
    if (auto then = zephrin::document::testing::take_for(fd))
        then();
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
