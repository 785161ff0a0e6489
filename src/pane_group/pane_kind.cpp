#include "pane_group/pane_kind.h"

#include <map>
#include <utility>

#include "gui/app/app.h"

namespace zephrin::pane_group {
namespace {

// The registered records, one global per app so that every test app starts with none.
struct PaneKindRegistry {
    std::map<PaneKind, PaneKindRecord> records;
};

}  // namespace

void register_pane_kind(gui::App& app, PaneKind kind, PaneKindRecord record,
                        PaneContentFactory factory) {
    app.default_global<PaneKindRegistry>().records.insert_or_assign(kind, std::move(record));
    if (factory.create || factory.restore)
        register_pane_content(app, kind, std::move(factory));
}

const PaneKindRecord& pane_kind_record(const gui::App& app, PaneKind kind) {
    static const PaneKindRecord kNeutral{};
    const auto* registry = app.try_global<PaneKindRegistry>();
    if (!registry)
        return kNeutral;
    auto it = registry->records.find(kind);
    return it == registry->records.end() ? kNeutral : it->second;
}

}  // namespace zephrin::pane_group
