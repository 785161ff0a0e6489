#pragma once

// The outlet through which code far from any window tells the user something went wrong with
// their data: a store that cannot be read, whichever thread or layer found it. Texts wait here
// until the main window drains them into its notices; each is also logged, so a run without a
// window still keeps it. A text is taken once per run: a store read again and again says so once.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zephrin::user_notice {

inline constexpr std::string_view kDataRetained = "original data has been retained";
// `text` followed by "; original data has been retained", unless it already ends so.
std::string data_retained(std::string_view text);

// Queues `text` (any thread). Returns false when the same text was posted before in this run.
bool post(std::string text);
// Every text waiting, oldest first.
std::vector<std::string> take();
// Keeps a waker installed while it lives; the newest waker replaces any earlier one.
class Waking {
public:
    Waking() = default;
    explicit Waking(uint64_t id) : id_(id) {}
    Waking(Waking&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    Waking& operator=(Waking&& other) noexcept;
    ~Waking() { stop(); }
    // Removes the waker unless a newer one replaced it; once it returns no call is under way.
    void stop();

private:
    uint64_t id_{0};
};

// `waker` runs after each accepted post, on the posting thread (it only hands the news on).
[[nodiscard]] Waking wake_with(std::function<void()> waker);

namespace testing {
// Forgets every text, the waiting ones and the ones already taken.
void reset();
}  // namespace testing

}  // namespace zephrin::user_notice
