#include "pane_group/pane_kind.h"

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "gui/app/app.h"

namespace zephrin::pane_group {
namespace {

// The saved forms lent to the process, per kind, oldest first, each with its loan's token.
struct LentForm {
    const char* token{nullptr};
    PaneSavedForm form{};
};

std::map<PaneKind, std::vector<LentForm>>& lent_forms() {
    // Never destroyed: a loan may outlive the statics of this file at exit.
    static auto* lent = new std::map<PaneKind, std::vector<LentForm>>();
    return *lent;
}

// The registered records, one global per app so that every test app starts with none; the app
// lends their saved forms while it lives.
struct PaneKindRegistry {
    std::map<PaneKind, PaneKindRecord> records;
    std::map<PaneKind, SavedFormLoan> saved_forms;
};

const PaneSavedForm& saved_form(PaneKind kind) {
    static const PaneSavedForm kNeutral{};
    const auto& lent = lent_forms();
    auto it = lent.find(kind);
    return it == lent.end() ? kNeutral : it->second.back().form;
}

// The empty record of the kind at `index` of the record variant, which is the kind's number.
template <size_t... I>
PaneItemState empty_record(size_t index, std::index_sequence<I...>) {
    using Make = PaneItemState (*)();
    static constexpr std::array<Make, sizeof...(I)> kMake = {
        +[]() -> PaneItemState { return PaneItemState(std::in_place_index<I>); }...};
    return kMake.at(index)();
}

}  // namespace

SavedFormLoan::SavedFormLoan(PaneKind kind, PaneSavedForm form)
    : kind_(kind), token_(std::make_unique<char>()) {
    lent_forms()[kind].push_back({token_.get(), form});
}

SavedFormLoan::SavedFormLoan(SavedFormLoan&&) noexcept = default;

SavedFormLoan& SavedFormLoan::operator=(SavedFormLoan&& other) noexcept {
    if (this != &other) {
        withdraw();
        kind_ = other.kind_;
        token_ = std::move(other.token_);
    }
    return *this;
}

SavedFormLoan::~SavedFormLoan() {
    withdraw();
}

void SavedFormLoan::withdraw() {
    if (!token_)
        return;
    auto it = lent_forms().find(kind_);
    if (it != lent_forms().end()) {
        std::erase_if(it->second, [&](const LentForm& f) { return f.token == token_.get(); });
        if (it->second.empty())
            lent_forms().erase(it);
    }
    token_.reset();
}

void register_pane_kind(gui::App& app, PaneKind kind, PaneKindRecord record,
                        PaneContentFactory factory) {
    auto& registry = app.default_global<PaneKindRegistry>();
    registry.saved_forms.insert_or_assign(kind, SavedFormLoan(kind, record.saved));
    registry.records.insert_or_assign(kind, std::move(record));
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

std::string saved_title(const PaneItemState& state) {
    const PaneSavedForm& form = saved_form(pane_kind(state));
    return form.title ? form.title(state) : std::string();
}

PaneIcon saved_icon(const PaneItemState& state) {
    const PaneSavedForm& form = saved_form(pane_kind(state));
    return form.icon ? form.icon(state) : PaneIcon(pane_icon::File{});
}

PaneItemState new_pane_state(NewPaneKind kind, const Path& directory, float terminal_font_size) {
    const PaneKind pane = new_pane_kind(kind);
    const PaneSavedForm& form = saved_form(pane);
    if (form.fresh)
        return form.fresh(directory, terminal_font_size);
    return empty_record(static_cast<size_t>(pane),
                        std::make_index_sequence<std::variant_size_v<PaneItemState>>{});
}

}  // namespace zephrin::pane_group
