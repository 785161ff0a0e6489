/*
 * Decides whether a chat state differs from the one last saved and numbers the changed ones.
 * next_snapshot first aligns the revisions, then asks chat_states_equal, which compares fields and
 * hands JSON extras to json_value_equal and recoveries to recovery_equals. The caller keeps
 * `saved` between calls, as it is both the reference and the place of the new result.
 */
#include "chat/model/snapshot.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace zephrin::chat {

bool json_value_equal(const nlohmann::json& a, const nlohmann::json& b) {
    // Numbers come before the type comparison because the library stores signed and unsigned
    // integers as different types, though both can hold 5.
    if (a.is_number() && b.is_number()) {
        if (a.is_number_float() && b.is_number_float())
            return a.get<double>() == b.get<double>();
        // An integer never equals a floating-point value here, so 1 and 1.0 differ.
        if (a.is_number_float() || b.is_number_float())
            return false;
        if (a.is_number_unsigned() && b.is_number_unsigned())
            return a.get<uint64_t>() == b.get<uint64_t>();
        if (a.is_number_unsigned() || b.is_number_unsigned()) {
            const auto& u = a.is_number_unsigned() ? a : b;
            const auto& s = a.is_number_unsigned() ? b : a;
            // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
            return s.get<int64_t>() >= 0 &&
                   static_cast<uint64_t>(s.get<int64_t>()) == u.get<uint64_t>();
        }
        return a.get<int64_t>() == b.get<int64_t>();
    }
    if (a.type() != b.type())
        return false;
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!json_value_equal(a[i], b[i]))
                return false;
        }
        return true;
    }
    if (a.is_object()) {
        // With equal sizes and unique keys, looking up the keys of one object in the other is
        // enough.
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !json_value_equal(it.value(), *other))
                return false;
        }
        return true;
    }
    return a == b;
}

bool children_equal(const std::vector<agent::Child>& a, const std::vector<agent::Child>& b) {
    return a == b;
}

bool recovery_equals(const agent::Recovery& a, const agent::Recovery& b) {
    return a.revision == b.revision &&
           json_value_equal(nlohmann::json(*a.extra), nlohmann::json(*b.extra)) && a.id == b.id &&
           a.draft == b.draft && a.edit == b.edit && children_equal(a.children, b.children);
}

bool chat_states_equal(const agent::ChatState& a, const agent::ChatState& b) {
    if (!json_value_equal(nlohmann::json(*a.extra), nlohmann::json(*b.extra)) ||
        a.machine != b.machine || a.harness != b.harness)
        return false;
    // Component-wise comparison: "/p/" and "/p" name the same folder.
    if (a.directory.lexically_normal() / "" != b.directory.lexically_normal() / "")
        return false;
    if (a.session != b.session || a.model != b.model || a.reasoning != b.reasoning ||
        a.service_tier != b.service_tier || a.title != b.title) {
        return false;
    }
    if (a.recovery.has_value() != b.recovery.has_value())
        return false;
    return !a.recovery || recovery_equals(*a.recovery, *b.recovery);
}

agent::ChatState next_snapshot(agent::ChatState current, agent::ChatState& saved) {
    const uint64_t revision = saved.recovery ? saved.recovery->revision : 0;
    // recovery_equals compares revisions too, so the saved number is copied in first; otherwise a
    // differing revision alone would count as a change.
    if (current.recovery)
        current.recovery->revision = revision;
    if (chat_states_equal(current, saved))
        return saved;
    // A changed state saved at revision 4 gets 5, and a first recovery gets 1. At the highest
    // value the number stays, as adding one would wrap to 0. A state without a recovery carries no
    // revision.
    if (current.recovery && revision < std::numeric_limits<uint64_t>::max())
        current.recovery->revision = revision + 1;
    // Updating the reference makes a repeated call with the same state return it with the same
    // revision.
    saved = current;
    return current;
}

}  // namespace zephrin::chat
