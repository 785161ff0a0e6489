/*
 * Turns a chat's prompt queue into stored JSON and back, and applies the user's edits to the list
 * in memory. Writing goes from queue to entry to prompt and status, then merges in keys from the
 * previously stored text before dumping. Reading goes down the same levels through `Fields`, and
 * the first error ends it. Edits, takes and status changes find their entry by prompt id through
 * one linear search.
 */
#include "agent/records/queue.h"

#include <map>

#include "agent/records/strict_json.h"
#include "base/bounded_json.h"

namespace zephrin::agent {
namespace {

// Gives the first match, or nothing when the id is absent. The index holds only until the list
// next changes, so callers use it at once.
std::optional<size_t> index_of(const std::vector<PendingPrompt>& list, uint64_t id) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].prompt.id == id)
            return i;
    }
    return std::nullopt;
}

// Puts the entry directly before or after the target. Returns false and leaves the list alone when
// either id is unknown or the entry already stands there. Moving 1 after 3 in [1,2,3] gives i=0,
// t=2 and d=3; d then drops to 2, and the result is [2,3,1].
bool move_entry(std::vector<PendingPrompt>& list, uint64_t id, uint64_t target, bool after) {
    auto i = index_of(list, id);
    auto t = index_of(list, target);
    if (!i || !t)
        return false;
    size_t d = after ? *t + 1 : *t;
    // `d` counts places in the list before the erase, and removing an earlier entry shifts it one
    // to the left. The decrement cannot wrap, because `d` is greater than `*i` here.
    if (*i < d)
        --d;
    if (d == *i)
        return false;
    PendingPrompt moved = std::move(list[*i]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(d), std::move(moved));
    return true;
}

// A shallow merge: a key found on both sides keeps the value in `to`, even when both values are
// objects. Carried keys land after the existing ones, because the object keeps insertion order.
void append_missing(const Json& from, Json& to) {
    if (!from.is_object() || !to.is_object())
        return;
    for (const auto& [key, value] : from.items()) {
        if (!to.contains(key))
            to[key] = value;
    }
}

// Works on raw JSON, so entries of an unexpected shape give no id instead of an error. A prompt
// stored as an array has no id here either.
std::optional<uint64_t> entry_id(const Json& entry) {
    if (!entry.is_object())
        return std::nullopt;
    auto it = entry.find("prompt");
    if (it == entry.end() || !it->is_object())
        return std::nullopt;
    auto id = it->find("id");
    if (id == it->end())
        return std::nullopt;
    if (id->is_number_unsigned())
        return id->get<uint64_t>();
    // The parser marks non-negative integers as unsigned, but a value built from a signed integer
    // keeps the signed type.
    if (id->is_number_integer() && id->get<int64_t>() >= 0)
        return static_cast<uint64_t>(id->get<int64_t>());
    return std::nullopt;
}

}  // namespace

// The order of these assignments is the order in the stored text. Empty optionals are written as
// null, so each key is present.
Result<Json> Prompt::to_json(AgentStores& stores) const {
    Json out = Json::object();
    out["id"] = id;
    out["text"] = text;
    out["images"] = ZTRY(serialize_image_list(stores, images));
    out["model"] = model;
    out["reasoning"] = optional_text(reasoning);
    out["permissions"] =
        permissions ? Json(std::string(permission_mode_name(*permissions))) : Json(nullptr);
    out["service_tier"] = optional_text(service_tier);
    return out;
}

Result<Prompt> Prompt::deserialize(AgentStores& stores, const RecordView& record) {
    // The order of the names is part of the format, since a record stored as an array is read by
    // position: [1,"",[],"m",null,"Plan",null] puts "Plan" into permissions.
    auto f = ZTRY(Fields::read(
        record, "Prompt",
        {"id", "text", "images", "model", "reasoning", "permissions", "service_tier"}, true));
    Prompt p;
    p.id = ZTRY(f.u64("id"));
    p.text = ZTRY(f.string("text"));
    p.images = ZTRY(read_image_list(stores, ZTRY(f.require("images"))));
    p.model = ZTRY(f.string("model"));
    p.reasoning = ZTRY(f.optional_string("reasoning"));
    if (f.has_value("permissions"))
        p.permissions = ZTRY(permission_mode_from_json(*f.get("permissions")));
    p.service_tier = ZTRY(f.optional_string("service_tier"));
    return p;
}

Json PromptStatus::to_json() const {
    switch (kind) {
        case Kind::Queued:
            return "Queued";
        case Kind::Sending:
            return "Sending";
        case Kind::Failed: {
            Json out = Json::object();
            out["Failed"] = error;
            return out;
        }
    }
    // Each enumerator returns inside the switch, so this covers only a `kind` holding some other
    // value.
    return nullptr;
}

// Accepts a bare name or an object with one key, so "Sending" and {"Sending":null} read the same.
// "Failed" must carry its reason, as in {"Failed":"no"}, and the bare name is an error.
Result<PromptStatus> PromptStatus::deserialize(const Json& value) {
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        if (name == "Queued")
            return queued();
        if (name == "Sending")
            return sending();
        if (name == "Failed")
            return Error("invalid type for `status`: unit variant, expected newtype variant");
        return unknown_variant(name, {"Queued", "Sending", "Failed"});
    }
    if (value.is_object() && value.size() == 1) {
        // The object's own iterator: items() hands out a temporary that would die before use.
        auto entry = value.begin();
        const std::string& name = entry.key();
        const Json& inner = entry.value();
        if (name == "Queued" || name == "Sending") {
            if (!inner.is_null())
                return invalid_type("status", inner, "unit variant");
            return name == "Queued" ? queued() : sending();
        }
        if (name == "Failed") {
            if (!inner.is_string())
                return invalid_type("Failed", inner, "a string");
            return failed(inner.get<std::string>());
        }
        return unknown_variant(name, {"Queued", "Sending", "Failed"});
    }
    return invalid_type("status", value, "a prompt status");
}

Result<Json> PendingPrompt::to_json(AgentStores& stores) const {
    Json out = Json::object();
    out["prompt"] = ZTRY(prompt.to_json(stores));
    out["status"] = status.to_json();
    return out;
}

Result<PendingPrompt> PendingPrompt::deserialize(AgentStores& stores, const RecordView& record) {
    auto f = ZTRY(Fields::read(record, "PendingPrompt", {"prompt", "status"}, true));
    PendingPrompt p;
    p.prompt = ZTRY(Prompt::deserialize(stores, ZTRY(f.require("prompt"))));
    if (!f.present("status"))
        return missing_field("status");
    // `get` returns a null pointer for an absent field, so this dereference relies on the check
    // before it.
    p.status = ZTRY(PromptStatus::deserialize(*f.get("status")));
    return p;
}

bool Queue::push_unique(std::vector<PendingPrompt>& list, Prompt prompt, PromptStatus status) {
    if (index_of(list, prompt.id))
        return false;
    list.push_back(PendingPrompt{std::move(prompt), std::move(status)});
    return true;
}

// Each kind of edit has its own branch, chosen at compile time. A kind added to the variant
// without a branch would still compile, but would do nothing and report no change.
QueueEditResult Queue::apply_edit(std::vector<PendingPrompt>& list, const QueueEdit& edit) {
    QueueEditResult result;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, queue_edit::Clear>) {
                result.changed = !list.empty();
                list.clear();
            } else if constexpr (std::is_same_v<E, queue_edit::Take>) {
                result.taken = take_pending_prompt(list, e.id);
                result.changed = result.taken.has_value();
            } else if constexpr (std::is_same_v<E, queue_edit::Remove>) {
                result.changed = take_pending_prompt(list, e.id).has_value();
            } else if constexpr (std::is_same_v<E, queue_edit::Move>) {
                result.changed = move_entry(list, e.id, e.target, e.after);
            } else if constexpr (std::is_same_v<E, queue_edit::ApplySelection>) {
                for (auto& entry : list) {
                    // Entries being sent keep their selection. The others take all three values,
                    // empty ones included, so a reasoning of "high" is cleared by an edit that has
                    // none.
                    if (entry.status.is_sending())
                        continue;
                    entry.prompt.model = e.model;
                    entry.prompt.reasoning = e.reasoning;
                    entry.prompt.service_tier = e.service_tier;
                }
                // Reported even when the list is empty or the values were already the same, unlike
                // the other edits.
                result.changed = true;
            }
        },
        edit);
    return result;
}

std::vector<PendingPrompt> clone_pending_prompts(const std::vector<PendingPrompt>& list) {
    return list;
}

std::optional<Prompt> take_pending_prompt(std::vector<PendingPrompt>& list, uint64_t id) {
    auto i = index_of(list, id);
    if (!i)
        return std::nullopt;
    // The prompt has to be moved out before the erase destroys its entry. The entry's status is
    // dropped.
    Prompt p = std::move(list[*i].prompt);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
    return p;
}

// An id that is not in the list is ignored.
void set_prompt_status(std::vector<PendingPrompt>& list, uint64_t id, PromptStatus status) {
    if (auto i = index_of(list, id))
        list[*i].status = std::move(status);
}

// Old entries whose id is gone from the new list are dropped together with their extra keys.
void carry_queue_extras(const Json& old_value, Json& new_value) {
    if (!old_value.is_object() || !new_value.is_object())
        return;
    // The root merge comes before the lookups, because adding keys to an insertion-ordered object
    // can move its members and invalidate iterators.
    append_missing(old_value, new_value);
    auto old_prompts = old_value.find("prompts");
    auto new_prompts = new_value.find("prompts");
    if (old_prompts == old_value.end() || !old_prompts->is_array())
        return;
    if (new_prompts == new_value.end() || !new_prompts->is_array())
        return;
    // Points into `old_value`, which stays unchanged throughout. When two old entries share an id,
    // the later one replaces the earlier.
    std::map<uint64_t, const Json*> by_id;
    for (const auto& entry : *old_prompts) {
        if (auto id = entry_id(entry))
            by_id[*id] = &entry;
    }
    for (auto& entry : *new_prompts) {
        auto id = entry_id(entry);
        if (!id)
            continue;
        auto it = by_id.find(*id);
        if (it == by_id.end())
            continue;
        const Json& old_entry = *it->second;
        append_missing(old_entry, entry);
        // The prompt is looked up again after the entry merge, which may have moved the entry's
        // members.
        if (entry.contains("prompt") && old_entry.contains("prompt"))
            append_missing(old_entry["prompt"], entry["prompt"]);
    }
}

Result<std::string> Queue::to_json(AgentStores& stores,
                                   const std::optional<std::string>& previous) const {
    Json root = Json::object();
    Json list = Json::array();
    // Image bytes are stored while the list is built, so a failure on `previous` comes after that
    // has happened.
    for (const auto& entry : prompts)
        list.push_back(ZTRY(entry.to_json(stores)));
    root["prompts"] = std::move(list);
    root["paused"] = paused;
    if (previous) {
        Json old_value;
        try {
            old_value = parse_saved_json<Json>(*previous);
        } catch (const std::exception& ex) {
            return Error(ex.what());
        }
        carry_queue_extras(old_value, root);
    }
    return dump_compact(root);
}

Result<Queue> Queue::from_json(AgentStores& stores, std::string_view text) {
    auto parsed = ZTRY(parse_json_strict(text));
    // The root view starts at the empty pointer, the same prefix the parser used when noting
    // repeated keys. With another prefix, `Fields::read` would miss the duplicates.
    return deserialize(stores, RecordView(parsed.value, "", parsed.repeated));
}

Result<Queue> Queue::deserialize(AgentStores& stores, const RecordView& record) {
    auto f = ZTRY(Fields::read(record, "Queue", {"prompts", "paused"}, true));
    auto list = ZTRY(f.require("prompts"));
    if (!list.value().is_array())
        return invalid_type("prompts", list.value(), "a sequence");
    Queue q;
    // One bad entry fails the whole queue; nothing is skipped.
    for (size_t i = 0; i < list.value().size(); ++i)
        q.prompts.push_back(ZTRY(PendingPrompt::deserialize(stores, list.element(i))));
    q.paused = ZTRY(f.boolean("paused"));
    return q;
}

}  // namespace zephrin::agent
