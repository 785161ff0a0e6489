#include "base/user_notice.h"

#include <mutex>
#include <set>

#include "base/log.h"

namespace zephrin::user_notice {
namespace {

constexpr size_t kMostTexts = 64;

struct Outlet {
    std::mutex mutex;
    std::vector<std::string> waiting;
    std::set<std::string> seen;
    std::function<void()> waker;
    uint64_t waker_id{0};
};

Outlet& outlet() {
    static Outlet* o = new Outlet();  // never destroyed: threads may post during exit
    return *o;
}

}  // namespace

std::string data_retained(std::string_view text) {
    std::string out(text);
    if (!text.ends_with(kDataRetained))
        out += "; " + std::string(kDataRetained);
    return out;
}

bool post(std::string text) {
    auto& o = outlet();
    std::lock_guard lock(o.mutex);
    // A run that found this many different faults has told the user enough; the log has the rest.
    if (o.seen.size() >= kMostTexts || !o.seen.insert(text).second)
        return false;
    log::warn("zephrin::user_notice", "{}", text);
    o.waiting.push_back(std::move(text));
    // Called with the lock held, so clearing the waker waits for a call under way.
    if (o.waker)
        o.waker();
    return true;
}

std::vector<std::string> take() {
    auto& o = outlet();
    std::lock_guard lock(o.mutex);
    return std::exchange(o.waiting, {});
}

Waking wake_with(std::function<void()> waker) {
    auto& o = outlet();
    std::lock_guard lock(o.mutex);
    o.waker = std::move(waker);
    return Waking(++o.waker_id);
}

Waking& Waking::operator=(Waking&& other) noexcept {
    if (this != &other) {
        stop();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Waking::stop() {
    if (!id_)
        return;
    auto& o = outlet();
    std::lock_guard lock(o.mutex);
    if (o.waker_id == id_)
        o.waker = nullptr;
    id_ = 0;
}

namespace testing {
void reset() {
    auto& o = outlet();
    std::lock_guard lock(o.mutex);
    o.waiting.clear();
    o.seen.clear();
}
}  // namespace testing

}  // namespace zephrin::user_notice
