#pragma once

// The state that the agent layer's stores keep for every chat of the process: the open store
// connections, the drafts' record of saved texts, the images known to be stored, the install
// locks. Each module keeps its own kind of state here, made on first use. An agent context owns
// one set and makes it the process's for as long as it lives, so the application's stores and a
// test's stores never mix; code that runs the stores with no context at all (store tests, tools)
// is served by a default set.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace zephrin::agent {

class ProcessStores {
public:
    ProcessStores() = default;
    ProcessStores(const ProcessStores&) = delete;
    ProcessStores& operator=(const ProcessStores&) = delete;

    // The one `T` of this set, default-constructed at the first call. The reference stays valid
    // for the set's life.
    template <typename T>
    T& get() {
        std::lock_guard lock(mutex_);
        auto& slot = slots_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

// The set in force: the one installed last and still installed, else the default set. Callers
// hold it for the length of their operation, so a context that ends meanwhile cannot free it.
std::shared_ptr<ProcessStores> process_stores();

// Makes `stores` the process's set until destroyed; the one installed before comes back then.
class InstalledStores {
public:
    explicit InstalledStores(std::shared_ptr<ProcessStores> stores);
    ~InstalledStores();
    InstalledStores(const InstalledStores&) = delete;
    InstalledStores& operator=(const InstalledStores&) = delete;

private:
    std::shared_ptr<ProcessStores> stores_;
};

}  // namespace zephrin::agent
