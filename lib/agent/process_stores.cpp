#include "agent/process_stores.h"

#include <algorithm>
#include <vector>

namespace zephrin::agent {
namespace {

// The only process-wide cells of the agent layer: the installed sets, latest last, and the set
// that serves when no context installed one.
struct Installed {
    std::mutex mutex;
    std::vector<std::shared_ptr<ProcessStores>> sets;
    std::shared_ptr<ProcessStores> fallback = std::make_shared<ProcessStores>();
};

Installed& installed() {
    static Installed* cells = new Installed();  // never freed: threads may outlive static destruction
    return *cells;
}

}  // namespace

std::shared_ptr<ProcessStores> process_stores() {
    Installed& cells = installed();
    std::lock_guard lock(cells.mutex);
    return cells.sets.empty() ? cells.fallback : cells.sets.back();
}

InstalledStores::InstalledStores(std::shared_ptr<ProcessStores> stores) : stores_(std::move(stores)) {
    Installed& cells = installed();
    std::lock_guard lock(cells.mutex);
    cells.sets.push_back(stores_);
}

InstalledStores::~InstalledStores() {
    Installed& cells = installed();
    std::lock_guard lock(cells.mutex);
    auto it = std::find(cells.sets.rbegin(), cells.sets.rend(), stores_);
    if (it != cells.sets.rend()) cells.sets.erase(std::next(it).base());
}

}  // namespace zephrin::agent
