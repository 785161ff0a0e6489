/*
 * Counts the strong handles of each focus id in a table that the registry and its handles share.
 * Creating or copying a handle raises the count, moving passes it on, and releasing the last one
 * erases the entry, which is what ends the id. Weak handles keep neither the table nor a count.
 * Tab settings sit in the entry, so copies of a handle share them.
 */
#include "gui/input/focus_handle.h"

#include <unordered_map>

#include "base/panic.h"

namespace gui {
namespace detail {

struct FocusRegistryState {
    struct Entry {
        int refs{0};
        bool tab_stop{false};
        int tab_index{0};
    };
    // Only counts up, so a released id is not handed out again; 0 is left to a default FocusId.
    uint64_t next_id{1};
    std::unordered_map<FocusId, Entry> entries;

    Entry& entry(FocusId id) {
        auto it = entries.find(id);
        if (it == entries.end())
            zephrin::panic("focus handle used after its id was released");
        return it->second;
    }
};

}  // namespace detail

FocusRegistry::FocusRegistry() : state_(std::make_shared<detail::FocusRegistryState>()) {}
FocusRegistry::~FocusRegistry() = default;

FocusHandle FocusRegistry::create() {
    FocusId id{state_->next_id++};
    // Starts at zero references; the handle built next needs the entry to exist and raises it to
    // one.
    state_->entries.emplace(id, detail::FocusRegistryState::Entry{});
    return FocusHandle(id, state_);
}

WeakFocusHandle FocusRegistry::weak(FocusId id) const {
    return WeakFocusHandle(id, state_);
}

bool FocusRegistry::alive(FocusId id) const {
    return state_->entries.count(id) != 0;
}

FocusHandle::FocusHandle(FocusId id, std::shared_ptr<detail::FocusRegistryState> state)
    : id_(id), state_(std::move(state)) {
    state_->entry(id_).refs++;
}

FocusHandle::FocusHandle(const FocusHandle& other) : id_(other.id_), state_(other.state_) {
    if (state_)
        state_->entry(id_).refs++;
}

// The count stays as it is: the null state left in `other` makes its release() do nothing.
FocusHandle::FocusHandle(FocusHandle&& other) noexcept
    : id_(other.id_), state_(std::move(other.state_)) {}

FocusHandle& FocusHandle::operator=(const FocusHandle& other) {
    if (this != &other) {
        FocusHandle copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FocusHandle& FocusHandle::operator=(FocusHandle&& other) noexcept {
    if (this != &other) {
        release();
        id_ = other.id_;
        state_ = std::move(other.state_);
    }
    return *this;
}

FocusHandle::~FocusHandle() {
    release();
}

void FocusHandle::release() {
    if (!state_)
        return;
    auto it = state_->entries.find(id_);
    if (it != state_->entries.end() && --it->second.refs == 0)
        state_->entries.erase(it);
    state_.reset();
}

WeakFocusHandle FocusHandle::downgrade() const {
    return WeakFocusHandle(id_, state_);
}

FocusHandle& FocusHandle::tab_stop(bool is_stop) {
    ZCHECK(state_ != nullptr, "use of a moved-from focus handle");
    state_->entry(id_).tab_stop = is_stop;
    return *this;
}

FocusHandle& FocusHandle::tab_index(int index) {
    ZCHECK(state_ != nullptr, "use of a moved-from focus handle");
    state_->entry(id_).tab_index = index;
    return *this;
}

bool FocusHandle::is_tab_stop() const {
    return state_ && state_->entry(id_).tab_stop;
}

int FocusHandle::get_tab_index() const {
    return state_ ? state_->entry(id_).tab_index : 0;
}

std::optional<FocusHandle> WeakFocusHandle::upgrade() const {
    auto state = state_.lock();
    // Other handles can keep the table alive after this id is gone, so the id is checked too; the
    // constructor would panic on a missing entry.
    if (!state || state->entries.count(id_) == 0)
        return std::nullopt;
    return FocusHandle(id_, std::move(state));
}

}  // namespace gui
