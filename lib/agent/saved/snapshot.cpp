/*
 * Converts a saved conversation between the in-memory Snapshot and its JSON form, and picks the
 * warning to show when one is reopened. Writing goes from Snapshot::to_json down through one
 * converter per record type. Reading starts at snapshot_from_value and mirrors that path with the
 * *_from_value functions, which name the keys they expect. Failures travel upward as Result values
 * through ZTRY, so the first bad field ends the whole conversion. The AgentStores argument is
 * passed along because the images of user entries are written and read through it. A key or
 * variant name changed on one side must be changed on the other too.
 */
#include "agent/saved/snapshot.h"

#include "agent/records/chat_state.h"
#include "agent/records/strict_json.h"

namespace zephrin::agent {
namespace {

// The position of a name is the numeric value of its enumerator, so these tables must keep the
// same order as the enums in the header. "Running" at index 2 is RunPhase::Running; swapping two
// names would make stored files read back with the wrong state.
constexpr std::array<std::string_view, 4> kPhases{"Idle", "Dispatching", "Running", "Stopping"};
constexpr std::array<std::string_view, 3> kDeliveries{"Pending", "Dispatched", "Accepted"};
constexpr std::array<std::string_view, 4> kOutcomes{"Completed", "Stopped", "Failed", "Uncertain"};

// Searches the table for the stored name and casts the index found to E, so "Accepted" in
// kDeliveries gives 2, DeliveryState::Accepted. A null pointer means the field is missing, while a
// JSON null is a value of the wrong type; callers with an optional field must test for it first.
template <typename E, size_t N>
Result<E> read_enum(std::string_view field, const Json* value,
                    const std::array<std::string_view, N>& names) {
    if (!value)
        return missing_field(field);
    if (!value->is_string())
        return invalid_type(field, *value, "a variant name");
    const auto& name = value->get_ref<const std::string&>();
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == name)
            return static_cast<E>(i);
    }
    // Reached when no name matched. The quoted list puts the separator before the entries after
    // the first, giving for example `Pending`, `Dispatched`, `Accepted`.
    std::string list;
    for (auto n : names)
        list += (list.empty() ? "`" : ", `") + std::string(n) + "`";
    return Error("unknown variant `" + name + "`, expected one of " + list);
}

// Inverse of read_enum. The value is used directly as an index, so it must be an enumerator that
// has an entry in the table.
template <typename E, size_t N>
std::string enum_name(E value, const std::array<std::string_view, N>& names) {
    return std::string(names[static_cast<size_t>(value)]);
}

// Requires the key to be present and to hold an array, then converts the elements in order with
// read_one. An empty array gives an empty vector; one bad element fails the list, so no partial
// result gets out.
template <typename T, typename F>
Result<std::vector<T>> read_list(const Fields& f, std::string_view key, F&& read_one) {
    auto list = ZTRY(f.require(key));
    if (!list.value().is_array())
        return invalid_type(key, list.value(), "a sequence");
    std::vector<T> out;
    for (size_t i = 0; i < list.value().size(); ++i)
        out.push_back(ZTRY(read_one(list.element(i))));
    return out;
}

Json run_key_to_json(const RunKey& key) {
    Json out = Json::object();
    out["generation"] = key.generation;
    out["prompt"] = key.prompt;
    return out;
}

Result<RunKey> run_key_from_value(const RecordView& record) {
    auto f = ZTRY(Fields::read(record, "RunKey", {"generation", "prompt"}));
    return RunKey{ZTRY(f.u64("generation")), ZTRY(f.u64("prompt"))};
}

// An owner without a value is a normal state and gives an empty optional inside a successful
// Result. An owner that is there but malformed is still an error.
Result<std::optional<RunKey>> optional_run_key(const Fields& f, std::string_view key) {
    if (!f.has_value(key))
        return std::optional<RunKey>();
    return std::optional<RunKey>(ZTRY(run_key_from_value(f.view(key))));
}

Result<Background> background_from_value(const RecordView& record) {
    auto f = ZTRY(Fields::read(record, "Background", {"id", "tool", "description", "output"}));
    Background b;
    b.id = ZTRY(f.string("id"));
    b.tool = ZTRY(f.optional_string("tool"));
    b.description = ZTRY(f.string("description"));
    if (auto out = ZTRY(f.optional_string("output")))
        b.output = std::filesystem::path(*out);
    return b;
}

Result<Json> message_to_json(const Message& m) {
    Json out = Json::object();
    out["id"] = m.id;
    out["agent"] = m.agent;
    // An absent optional is written as an explicit null, so the key stays in the record.
    out["native"] = m.native ? Json(*m.native) : Json(nullptr);
    out["accepted"] = m.accepted;
    out["owner"] = m.owner ? run_key_to_json(*m.owner) : Json(nullptr);
    return out;
}

Result<Message> message_from_value(const RecordView& record) {
    auto f = ZTRY(Fields::read(record, "Message", {"id", "agent", "native", "accepted", "owner"}));
    Message m;
    m.id = ZTRY(f.string("id"));
    m.agent = ZTRY(f.boolean("agent"));
    m.native = ZTRY(f.optional_string("native"));
    m.accepted = ZTRY(f.boolean("accepted"));
    m.owner = ZTRY(optional_run_key(f, "owner"));
    return m;
}

// Wraps the entry's fields in an object whose single key names the variant, for example
// {"Text":{"id":"a","text":"hi"}}. item_from_value uses that key to choose the type to build.
Result<Json> item_to_json(AgentStores& stores, const JournalItem& item) {
    Json out = Json::object();
    return std::visit(
        [&](const auto& v) -> Result<Json> {
            using T = std::decay_t<decltype(v)>;
            Json body = Json::object();
            // The branch is chosen at compile time for each alternative of JournalItem. The final
            // else stands for Notice, so a new alternative that has an id would compile and be
            // stored as a Notice unless it gets its own branch.
            if constexpr (std::is_same_v<T, journal_item::User>) {
                body["id"] = v.id;
                body["text"] = v.text;
                // Besides building JSON, this call stores the images, which is why the function
                // needs the stores and can fail.
                body["images"] = ZTRY(serialize_image_list(stores, v.images));
                out["User"] = std::move(body);
            } else if constexpr (std::is_same_v<T, journal_item::Text>) {
                body["id"] = v.id;
                body["text"] = v.text;
                out["Text"] = std::move(body);
            } else if constexpr (std::is_same_v<T, journal_item::Tool>) {
                body["id"] = v.id;
                body["name"] = v.name;
                body["target"] = v.target;
                body["title_only"] = v.title_only;
                body["output"] = v.output;
                body["done"] = v.done;
                body["failed"] = v.failed;
                body["lines"] =
                    v.lines ? Json::array({(*v.lines)[0], (*v.lines)[1]}) : Json(nullptr);
                body["kind"] = v.kind ? Json(std::string(tool_kind_name(*v.kind))) : Json(nullptr);
                out["Tool"] = std::move(body);
            } else {
                body["id"] = v.id;
                body["notice"] = "Compacted";
                out["Notice"] = std::move(body);
            }
            return out;
        },
        item);
}

Result<JournalItem> item_from_value(AgentStores& stores, const RecordView& record) {
    const Json& v = record.value();
    // The size check has to come before begin().key(): an empty object has no first key, and with
    // two keys the choice of variant would be ambiguous.
    if (!v.is_object() || v.size() != 1)
        return invalid_type("JournalItem", v, "an object with one variant key");
    const std::string& variant = v.begin().key();
    RecordView body = record.child(variant);
    if (variant == "User") {
        auto f = ZTRY(Fields::read(body, "User", {"id", "text", "images"}));
        journal_item::User u;
        u.id = ZTRY(f.string("id"));
        u.text = ZTRY(f.string("text"));
        u.images = ZTRY(read_image_list(stores, ZTRY(f.require("images"))));
        return JournalItem(std::move(u));
    }
    if (variant == "Text") {
        auto f = ZTRY(Fields::read(body, "Text", {"id", "text"}));
        return JournalItem(journal_item::Text{ZTRY(f.string("id")), ZTRY(f.string("text"))});
    }
    if (variant == "Tool") {
        auto f = ZTRY(Fields::read(
            body, "Tool",
            {"id", "name", "target", "title_only", "output", "done", "failed", "lines", "kind"}));
        journal_item::Tool t;
        t.id = ZTRY(f.string("id"));
        t.name = ZTRY(f.string("name"));
        t.target = ZTRY(f.string("target"));
        // The one Tool flag that may be absent; the member's default of false then stays.
        if (f.present("title_only"))
            t.title_only = ZTRY(f.boolean("title_only"));
        t.output = ZTRY(f.string("output"));
        t.done = ZTRY(f.boolean("done"));
        t.failed = ZTRY(f.boolean("failed"));
        // A range is two numbers, such as [3, 9], or no value at all; an array of any other length
        // is rejected.
        if (f.has_value("lines")) {
            const Json& lines = *f.get("lines");
            if (!lines.is_array() || lines.size() != 2)
                return invalid_type("lines", lines, "a pair of integers");
            // The UINT32_MAX limit keeps the values within what the narrowing casts can hold.
            t.lines = std::array<uint32_t, 2>{
                static_cast<uint32_t>(ZTRY(read_unsigned("lines", lines[0], UINT32_MAX))),
                static_cast<uint32_t>(ZTRY(read_unsigned("lines", lines[1], UINT32_MAX)))};
        }
        if (f.has_value("kind"))
            t.kind = ZTRY(tool_kind_from_json(*f.get("kind")));
        return JournalItem(std::move(t));
    }
    if (variant == "Notice") {
        auto f = ZTRY(Fields::read(body, "Notice", {"id", "notice"}));
        // The notice name is checked against the single accepted value and then dropped, since the
        // struct has no member for it. item_to_json writes the same constant back.
        journal_item::Notice n{ZTRY(f.string("id"))};
        (void)ZTRY(read_enum<int>("notice", f.get("notice"),
                                  std::array<std::string_view, 1>{"Compacted"}));
        return JournalItem(std::move(n));
    }
    return Error("unknown variant `" + variant +
                 "`, expected one of `User`, `Text`, `Tool`, `Notice`");
}

Result<Identity> identity_from_value(const RecordView& record) {
    auto f = ZTRY(Fields::read(record, "Identity", {"messages", "prompts", "aliases", "controls"}));
    Identity id;
    id.messages = ZTRY(read_list<Message>(f, "messages", message_from_value));
    auto prompts = ZTRY(f.require("prompts"));
    if (!prompts.value().is_object())
        return invalid_type("prompts", prompts.value(), "a map");
    // The blocks must form an array, but their contents are taken over unexamined. An empty array
    // still creates an entry for its key.
    for (const auto& [key, blocks] : prompts.value().items()) {
        if (!blocks.is_array())
            return invalid_type("prompts", blocks, "a sequence");
        id.prompts[key].assign(blocks.begin(), blocks.end());
    }
    auto aliases = ZTRY(f.require("aliases"));
    if (!aliases.value().is_object())
        return invalid_type("aliases", aliases.value(), "a map");
    for (const auto& [key, target] : aliases.value().items()) {
        if (!target.is_string())
            return invalid_type("aliases", target, "a string");
        id.aliases[key] = target.get<std::string>();
    }
    // The key may be absent because identity_maps_json leaves it out when the set is empty.
    // Repeated names collapse into one on insertion.
    if (f.present("controls")) {
        const Json& controls = *f.get("controls");
        if (!controls.is_array())
            return invalid_type("controls", controls, "a sequence");
        for (const auto& c : controls) {
            if (!c.is_string())
                return invalid_type("controls", c, "a string");
            id.controls.insert(c.get<std::string>());
        }
    }
    return id;
}

}  // namespace

// Relies on every alternative having an id member. The reference points into the item, so it is
// valid no longer than the item itself.
const std::string& journal_item_id(const JournalItem& item) {
    return std::visit([](const auto& v) -> const std::string& { return v.id; }, item);
}

Json run_status_to_json(const RunStatus& run) {
    Json out = Json::object();
    out["generation"] = run.generation;
    out["prompt"] = run.prompt ? Json(*run.prompt) : Json(nullptr);
    out["phase"] = enum_name(run.phase, kPhases);
    out["delivery"] = enum_name(run.delivery, kDeliveries);
    out["outcome"] = run.outcome ? Json(enum_name(*run.outcome, kOutcomes)) : Json(nullptr);
    return out;
}

Result<RunStatus> run_status_from_value(const RecordView& record) {
    auto f = ZTRY(Fields::read(record, "RunStatus",
                               {"generation", "prompt", "phase", "delivery", "outcome"}));
    RunStatus r;
    r.generation = ZTRY(f.u64("generation"));
    r.prompt = ZTRY(f.optional_u64("prompt"));
    r.phase = ZTRY(read_enum<RunPhase>("phase", f.get("phase"), kPhases));
    r.delivery = ZTRY(read_enum<DeliveryState>("delivery", f.get("delivery"), kDeliveries));
    // The guard is needed because read_enum treats a missing or null value as an error, while a
    // run without an outcome is legitimate.
    if (f.has_value("outcome"))
        r.outcome = ZTRY(read_enum<PromptOutcome>("outcome", f.get("outcome"), kOutcomes));
    return r;
}

// Can fail because the output path has to be converted to UTF-8 and because the owner of the
// result must learn of it.
Result<Json> owned_work_to_json(const OwnedWork& work) {
    Json out = Json::object();
    out["id"] = work.id;
    out["generation"] = work.generation;
    out["owner"] = work.owner ? run_key_to_json(*work.owner) : Json(nullptr);
    Json activity = Json::object();
    // A Background is stored under the key "Task", not under its type name; owned_work_from_value
    // expects the same spelling.
    if (auto* b = std::get_if<Background>(&work.activity)) {
        Json t = Json::object();
        t["id"] = b->id;
        t["tool"] = b->tool ? Json(*b->tool) : Json(nullptr);
        t["description"] = b->description;
        t["output"] = b->output ? Json(ZTRY(path_to_utf8(*b->output))) : Json(nullptr);
        activity["Task"] = std::move(t);
    } else {
        activity["Child"] = std::get<Child>(work.activity).to_json();
    }
    out["activity"] = std::move(activity);
    return out;
}

Result<OwnedWork> owned_work_from_value(const RecordView& record) {
    auto f = ZTRY(Fields::read(record, "OwnedWork", {"id", "generation", "owner", "activity"}));
    OwnedWork w;
    w.id = ZTRY(f.string("id"));
    w.generation = ZTRY(f.u64("generation"));
    w.owner = ZTRY(optional_run_key(f, "owner"));
    auto activity = ZTRY(f.require("activity"));
    const Json& a = activity.value();
    // Same single-key rule as for journal items, checked before the key is read.
    if (!a.is_object() || a.size() != 1)
        return invalid_type("activity", a, "an object with one variant key");
    const std::string& variant = a.begin().key();
    if (variant == "Task") {
        w.activity = ZTRY(background_from_value(activity.child(variant)));
    } else if (variant == "Child") {
        w.activity = ZTRY(Child::deserialize(activity.child(variant)));
    } else {
        return Error("unknown variant `" + variant + "`, expected one of `Task`, `Child`");
    }
    return w;
}

Result<std::string> journal_item_text(AgentStores& stores, const JournalItem& item) {
    return dump_compact(ZTRY(item_to_json(stores, item)));
}

Result<std::string> message_text(const Message& message) {
    return dump_compact(ZTRY(message_to_json(message)));
}

// Kept apart from the messages and prompts so that this part can be produced alone; to_json
// appends the result after "prompts".
Json identity_maps_json(const Identity& identity) {
    Json id = Json::object();
    Json aliases = Json::object();
    for (const auto& [key, target] : identity.aliases)
        aliases[key] = target;
    id["aliases"] = std::move(aliases);
    if (!identity.controls.empty())
        id["controls"] = Json(identity.controls);
    return id;
}

// Builds the members in stored order: version, items, identity, then what run_and_work_json
// returns. If a later item fails, images of earlier items have already been handed to the stores.
Result<Json> Snapshot::to_json(AgentStores& stores) const {
    Json out = Json::object();
    out["version"] = version;
    Json list = Json::array();
    for (const auto& item : items)
        list.push_back(ZTRY(item_to_json(stores, item)));
    out["items"] = std::move(list);
    Json id = Json::object();
    Json messages = Json::array();
    for (const auto& m : identity.messages)
        messages.push_back(ZTRY(message_to_json(m)));
    id["messages"] = std::move(messages);
    Json prompts = Json::object();
    for (const auto& [key, blocks] : identity.prompts)
        prompts[key] = Json(blocks);
    id["prompts"] = std::move(prompts);
    // The object needs a name of its own because items() refers to it during the loop; the values
    // can then be moved out.
    Json maps = identity_maps_json(identity);
    for (auto& [key, value] : maps.items())
        id[key] = std::move(value);
    out["identity"] = std::move(id);
    Json rest = ZTRY(run_and_work_json());
    for (auto& [key, value] : rest.items())
        out[key] = std::move(value);
    return out;
}

Result<Json> Snapshot::run_and_work_json() const {
    Json out = Json::object();
    out["run"] = run ? run_status_to_json(*run) : Json(nullptr);
    // Pairs of key and pointer let both lists share one loop without copying the vectors.
    for (const auto& [key, works] :
         {std::pair<const char*, const std::vector<OwnedWork>*>{"work", &work},
          {"unconfirmed_work", &unconfirmed_work}}) {
        Json w = Json::array();
        for (const auto& entry : *works)
            w.push_back(ZTRY(owned_work_to_json(entry)));
        out[key] = std::move(w);
    }
    Json runs = Json::array();
    for (const auto& r : unresolved_runs)
        runs.push_back(run_status_to_json(r));
    out["unresolved_runs"] = std::move(runs);
    // Unknown keys go in last and by assignment, so an entry in extra named "run" would replace
    // the real one. snapshot_from_value prevents this by putting only unrecognised keys there.
    for (const auto& [key, value] : extra->items())
        out[key] = value;
    return out;
}

Result<std::string> Snapshot::serialize(AgentStores& stores) const {
    return dump_compact(ZTRY(to_json(stores)));
}

// Reads the version number but does not judge it; the caller must have done that. Required keys
// are checked first, then the parts are converted, and the unknown keys are collected last.
Result<Snapshot> snapshot_from_value(AgentStores& stores, const Json& value) {
    RecordView root(value);
    // Must list the same names as the Fields::read call below. A known key left out here would
    // also land in extra, and its old value would overwrite the current one on the next save.
    static const std::set<std::string> known = {
        "version", "items", "identity", "run", "work", "unconfirmed_work", "unresolved_runs"};
    auto f = ZTRY(Fields::read(
        root, "Snapshot",
        {"version", "items", "identity", "run", "work", "unconfirmed_work", "unresolved_runs"}));
    // "run" is left out on purpose, as a conversation may have none. Testing presence up front
    // reports a missing key before any item or image is read.
    for (auto key :
         {"version", "items", "identity", "work", "unconfirmed_work", "unresolved_runs"}) {
        if (!f.present(key))
            return missing_field(key);
    }
    Snapshot s;
    s.version = ZTRY(f.u32("version"));
    s.items = ZTRY(read_list<JournalItem>(
        f, "items", [&](const RecordView& item) { return item_from_value(stores, item); }));
    s.identity = ZTRY(identity_from_value(f.view("identity")));
    if (f.has_value("run"))
        s.run = ZTRY(run_status_from_value(f.view("run")));
    s.work = ZTRY(read_list<OwnedWork>(f, "work", owned_work_from_value));
    s.unconfirmed_work = ZTRY(read_list<OwnedWork>(f, "unconfirmed_work", owned_work_from_value));
    s.unresolved_runs = ZTRY(read_list<RunStatus>(f, "unresolved_runs", run_status_from_value));
    for (const auto& [key, v] : value.items()) {
        if (!known.count(key))
            s.extra[key] = v;
    }
    return s;
}

// The checks run from most to least specific and the first match wins. A run that is Idle with
// outcome Completed, with the three lists empty, gives no notice; the same run with outcome
// Uncertain gives the interrupted text.
std::optional<std::string> reopen_notice(const Snapshot& snapshot) {
    static const char* interrupted =
        "The previous run was interrupted. Check native history before retrying; input has not "
        "been replayed.";
    // Entries in either list count as unconfirmed here, whatever they contain.
    if (!snapshot.work.empty() || !snapshot.unconfirmed_work.empty())
        return "Background work from an earlier runtime is unconfirmed. Inspect its native session "
               "before restarting "
               "any commands.";
    if (snapshot.run) {
        // Must come before the unresolved() test, which is also true for Stopping and would give
        // the more general text.
        if (snapshot.run->phase == RunPhase::Stopping)
            return "The previous stop was not confirmed. Check native history before retrying.";
        if (snapshot.run->unresolved())
            return interrupted;
    }
    // Being in this list is enough; the phase and outcome of its entries are not looked at.
    if (!snapshot.unresolved_runs.empty())
        return interrupted;
    return std::nullopt;
}

}  // namespace zephrin::agent
