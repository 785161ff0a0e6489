/*
 * Turns a harness and a folder into a list of models. `ModelCatalogs::discover` lines callers up
 * per harness, then `discover_locked` answers from the cache or asks the command source for a
 * command, runs it under a deadline, parses its output and stores the result.
 * `model_catalog_command` prepares such commands, and the parsers accept a text whole or fail at
 * its first bad record. ORVIK's looser records are converted to the common `Model` before they are
 * cached. The entries and ticket counters are shared between threads and touched under each
 * cache's mutex, which is not held while a command runs.
 */
#include "agent/catalog/model_catalog.h"

#include <signal.h>

#include <algorithm>
#include <stop_token>

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/harness_status.h"
#include "agent/limits/codex_app_server.h"
#include "agent/orvik_install.h"
#include "agent/records/strict_json.h"
#include "agent/upgrades/helper_scripts.h"

namespace zephrin::agent {
namespace {

// One item that is not a string refuses the whole list, and the error names the field rather than
// the item's position. An empty array is valid and gives an empty list.
Result<std::vector<std::string>> string_list(std::string_view name, const Json& value) {
    if (!value.is_array())
        return invalid_type(name, value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& item : value) {
        if (!item.is_string())
            return invalid_type(name, item, "a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<ServiceTier> read_tier(const RecordView& view) {
    auto fields = ZTRY(Fields::read(view, "ServiceTier", {"id", "name"}));
    ServiceTier tier;
    tier.id = ZTRY(fields.string("id"));
    tier.name = ZTRY(fields.string("name"));
    return tier;
}

// `provider` and `default_reasoning` may be null or absent and then stay empty; the other members
// must be present, even when their array is empty.
Result<Model> read_model(const RecordView& view) {
    auto fields = ZTRY(Fields::read(view, "Model",
                                    {"id", "name", "provider", "capabilities_known", "reasoning",
                                     "default_reasoning", "service_tiers"}));
    Model model;
    model.id = ZTRY(fields.string("id"));
    model.name = ZTRY(fields.string("name"));
    model.provider = ZTRY(fields.optional_string("provider"));
    model.capabilities_known = ZTRY(fields.boolean("capabilities_known"));
    auto reasoning = ZTRY(fields.require("reasoning"));
    model.reasoning = ZTRY(string_list("reasoning", reasoning.value()));
    model.default_reasoning = ZTRY(fields.optional_string("default_reasoning"));
    auto tiers = ZTRY(fields.require("service_tiers"));
    if (!tiers.value().is_array())
        return invalid_type("service_tiers", tiers.value(), "a sequence");
    // Tiers are read through the view, not the bare JSON, so `read_tier` gets the same field
    // checks as the model around it.
    for (size_t i = 0; i < tiers.value().size(); ++i)
        model.service_tiers.push_back(ZTRY(read_tier(tiers.element(i))));
    return model;
}

// Only `id` is required. A member that is not given leaves its optional empty, which
// `orvik_catalog_models` tells apart from a stated false or an empty list.
Result<OrvikModel> read_orvik_model(const RecordView& view) {
    auto fields =
        ZTRY(Fields::read(view, "OrvikModel", {"id", "name", "efforts", "fast", "ultrafast"}));
    OrvikModel model;
    model.id = ZTRY(fields.string("id"));
    model.name = ZTRY(fields.optional_string("name"));
    if (fields.has_value("efforts"))
        model.efforts = ZTRY(string_list("efforts", *fields.get("efforts")));
    if (fields.has_value("fast"))
        model.fast = ZTRY(fields.boolean("fast"));
    if (fields.has_value("ultrafast"))
        model.ultrafast = ZTRY(fields.boolean("ultrafast"));
    return model;
}

// Folders compare by their components, so "a/b/", "a//b" and "a/b" are one folder.
std::vector<std::string> folder_components(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    // A trailing slash makes the path iterate as "a", "b", "", and the empty part is dropped here.
    // The root stays a part, so "/a" and "a" differ. Nothing is resolved on disk: "a/./b" and a
    // symbolic link count as other folders.
    for (const auto& part : path) {
        if (!part.empty())
            parts.push_back(part.string());
    }
    return parts;
}

// `err` is the command's raw standard error, so invalid UTF-8 is replaced before it becomes part
// of a message. "  SDK not signed in \n" from Claude becomes "Claude Code model discovery: SDK not
// signed in".
Error discovery_failed(Harness harness, std::string_view err) {
    return Error(std::string(harness_display_name(harness)) +
                 " model discovery: " + std::string(trim_whitespace(utf8_lossy(err))));
}

}  // namespace

Result<std::vector<Model>> parse_model_catalog(std::string_view bytes) {
    auto parsed = ZTRY(parse_json_strict(bytes));
    // The view takes the repeated names found by the parser, so that reading a record can refuse
    // {"id":"a","id":"b"} instead of quietly picking one.
    RecordView root(parsed.value, "", parsed.repeated);
    if (!parsed.value.is_array())
        return invalid_type("catalog", parsed.value, "a sequence");
    std::vector<Model> models;
    models.reserve(parsed.value.size());
    for (size_t i = 0; i < parsed.value.size(); ++i)
        models.push_back(ZTRY(read_model(root.element(i))));
    return models;
}

Result<OrvikCatalog> parse_orvik_catalog(std::string_view bytes) {
    auto parsed = ZTRY(parse_json_strict(bytes));
    RecordView root(parsed.value, "", parsed.repeated);
    auto fields = ZTRY(Fields::read(root, "OrvikCatalog", {"models"}));
    auto models = ZTRY(fields.require("models"));
    if (!models.value().is_array())
        return invalid_type("models", models.value(), "a sequence");
    OrvikCatalog catalog;
    for (size_t i = 0; i < models.value().size(); ++i)
        catalog.models.push_back(ZTRY(read_orvik_model(models.element(i))));
    return catalog;
}

// Keeps the order and number of the records. {"id":"f","efforts":[],"fast":true} becomes a model
// named "f" with no reasoning levels and the one tier "fast", its capabilities not known because
// `ultrafast` was not stated.
std::vector<Model> orvik_catalog_models(const OrvikCatalog& catalog) {
    std::vector<Model> models;
    models.reserve(catalog.models.size());
    for (const OrvikModel& in : catalog.models) {
        Model model;
        model.id = in.id;
        model.name = in.name.value_or(in.id);
        model.reasoning = in.efforts.value_or(std::vector<std::string>{});
        // Tests whether the three members were given, not their values: `fast` set to false still
        // counts as stated.
        model.capabilities_known = in.efforts && in.fast && in.ultrafast;
        if (in.fast.value_or(false))
            model.service_tiers.push_back({"fast", "Fast"});
        if (in.ultrafast.value_or(false))
            model.service_tiers.push_back({"ultrafast", "Ultrafast"});
        models.push_back(std::move(model));
    }
    return models;
}

Json model_to_json(const Model& model) {
    Json out = Json::object();
    out["id"] = model.id;
    out["name"] = model.name;
    // An empty optional is written as null, which `read_model` reads back as empty, so a model
    // survives the round trip unchanged.
    out["provider"] = model.provider ? Json(*model.provider) : Json(nullptr);
    out["capabilities_known"] = model.capabilities_known;
    out["reasoning"] = model.reasoning;
    out["default_reasoning"] =
        model.default_reasoning ? Json(*model.default_reasoning) : Json(nullptr);
    // Set before the loop so that a model without tiers still writes []; `read_model` refuses a
    // record that lacks the member.
    out["service_tiers"] = Json::array();
    for (const ServiceTier& tier : model.service_tiers) {
        Json t = Json::object();
        t["id"] = tier.id;
        t["name"] = tier.name;
        out["service_tiers"].push_back(std::move(t));
    }
    return out;
}

Json models_to_json(const std::vector<Model>& models) {
    Json out = Json::array();
    for (const Model& model : models)
        out.push_back(model_to_json(model));
    return out;
}

Result<CatalogCommand> model_catalog_command(AgentStores& stores, Harness harness,
                                             const std::filesystem::path& directory,
                                             const ChildCancel& cancel) {
    CatalogCommand out;
    // Set before the branches, since both successful returns need it.
    out.cwd = directory;
    if (harness == Harness::Orvik) {
        out.command.program = ZTRY(install_orvik_harness(stores, cancel));
        out.command.args = {"models", "--json"};
        return out;
    }
    if (harness == Harness::Codex) {
        Json params = Json::object();
        params["refreshToken"] = true;
        // The answer itself is not used, but a failed refresh ends the preparation before anything
        // is installed.
        ZTRY(codex_app_server_request(stores, "account/read", params, cancel));
    }
    // One search path serves the npm install, the lookup of node and the PATH of the child, so all
    // three see the same tools.
    SearchPath search_path = agent_search_path();
    auto spec = adapter_package_spec(harness);
    // A harness without an adapter package stops here, with nothing installed.
    if (!spec)
        return Error("This harness does not expose a model catalog yet");
    auto install_dir = ZTRY(npm_install_adapter(stores, *spec, search_path, cancel));
    std::string package = split_package_spec(*spec).name;
    auto manifest = adapter_package_json(install_dir, package);
    auto node = find_executable(search_path, "node");
    if (!node)
        return HarnessStatus::node_missing().to_error();
    auto script = ZTRY(install_adapter_file(helper_script_name(HelperScript::ModelCatalog),
                                            helper_script(HelperScript::ModelCatalog)));
    out.command.program = *node;
    // Node runs the first argument as the script and hands it the other three in this order:
    // display name, package manifest, folder.
    out.command.args = {script.string(), std::string(harness_display_name(harness)),
                        manifest.string(), directory.string()};
    command_set_envs(out.command, {});
    command_set_path(out.command, ZTRY(join_search_path_or_error(search_path)));
    return out;
}

// The clock is kept by reference and must outlive this object.
ModelCatalogs::ModelCatalogs(const Clock& clock, ChildCancel cancel, CommandSource source)
    : clock_(clock), cancel_(std::move(cancel)), source_(std::move(source)) {}

Result<std::vector<Model>> ModelCatalogs::discover(Harness harness,
                                                   const std::filesystem::path& directory) {
    // The context's own cancel serves as the call's. Its end then cancels the same shared state
    // twice, and the second cancel returns at once.
    return discover(harness, directory, cancel_);
}

Result<std::vector<Model>> ModelCatalogs::discover(Harness harness,
                                                   const std::filesystem::path& directory,
                                                   const ChildCancel& call) {
    // The whole context's end ends the call's child too.
    struct Cascade {
        // Copies of a `ChildCancel` share one state, so cancelling this copy cancels the caller's.
        ChildCancel call;
        void operator()() const { call.cancel(); }
    };
    // If the context has already ended, the callback runs right here and the check after the turn
    // refuses the call. Once this object is destroyed, the context no longer reaches `call`.
    std::stop_callback<Cascade> cascade(cancel_.stop_token(), Cascade{call});
    // The harness's numeric value is the index, so it must stay below the four caches.
    Cache& cache = caches_[static_cast<size_t>(harness)];
    std::unique_lock lock(cache.mutex);
    // Both counters start at 0: the first caller draws 0 and goes at once, the next draws 1 and
    // waits until the first has raised `serving` to 1. The wait does not watch `call`, so a
    // cancelled caller still holds its place until its ticket comes up.
    std::uint64_t ticket = cache.next_ticket++;
    cache.turn.wait(lock, [&] { return cache.serving == ticket; });
    // From here the turn alone keeps other discoveries out. Holding the mutex would block
    // `cached_folders` for as long as the command runs.
    lock.unlock();
    // Passes the turn on at every return, errors included; a ticket left unserved would block all
    // later callers of this harness. Waiters wait for different tickets, so all are woken and the
    // right one goes on.
    struct PassTurn {
        Cache& cache;
        ~PassTurn() {
            {
                std::lock_guard guard(cache.mutex);
                ++cache.serving;
            }
            cache.turn.notify_all();
        }
    } pass{cache};
    // A caller that stopped waiting for its turn leaves nothing behind.
    if (call.cancelled())
        return Error(std::string(kChildCancelled));
    return discover_locked(harness, cache, directory, call);
}

// Does not wait for a turn and does not look at age, so stale entries are listed too.
std::vector<std::filesystem::path> ModelCatalogs::cached_folders(Harness harness) {
    Cache& cache = caches_[static_cast<size_t>(harness)];
    std::lock_guard lock(cache.mutex);
    std::vector<std::filesystem::path> out;
    for (const Entry& entry : cache.entries)
        out.push_back(entry.directory);
    return out;
}

// Runs with the harness's turn held: the entries are touched only by the holder of the turn, but
// under the mutex, so `cached_folders` may look at any time.
Result<std::vector<Model>> ModelCatalogs::discover_locked(Harness harness, Cache& cache,
                                                          const std::filesystem::path& directory,
                                                          const ChildCancel& call) {
    auto key = folder_components(directory);
    {
        std::lock_guard guard(cache.mutex);
        for (const Entry& entry : cache.entries) {
            if (folder_components(entry.directory) != key)
                continue;
            auto age =
                std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - entry.fetched_at);
            // Fresh at 29 seconds, stale at exactly 30. A stale entry stays in place until a new
            // answer replaces it.
            if (age < kCatalogFreshFor)
                return entry.models;
        }
    }

    CatalogCommand prepared = ZTRY(source_(harness, directory));
    SpawnOptions options;
    // A command that reads its input gets end of file at once instead of waiting for input that
    // never comes.
    options.in = Stdio::Null;
    options.cwd = prepared.cwd;
    // Taken after the source has returned, so time spent installing does not count against the 45
    // seconds.
    SteadyTime deadline = clock_.now() + kDiscoveryDeadline;
    auto child = ZTRY(spawn_child(prepared.command, options, call));
    // The id is negated below to name a process group; with 0 the kill would hit this process's
    // own group.
    if (child.pid() <= 0)
        return Error("Model discovery did not start");
    pid_t group = child.pid();
    // Whatever the outcome, nothing the catalog command started may outlive the discovery.
    struct KillGroup {
        // `spawn_child` makes the child lead its own group, so its pid is the group's id. Declared
        // after `child`, this guard is destroyed first: on a timeout the group is killed before
        // the handle reaps its leader.
        pid_t group;
        ~KillGroup() { ::kill(-group, SIGKILL); }
    } kill_group{group};

    // An error means the wait itself failed; an empty value means the deadline passed.
    auto output = ZTRY(collect_output_until(child, deadline, clock_));
    if (!output)
        return Error("Model discovery timed out");
    if (!output->success())
        return discovery_failed(harness, output->err);

    std::vector<Model> models;
    if (harness == Harness::Orvik) {
        auto catalog = parse_orvik_catalog(output->out);
        if (!catalog.ok())
            return catalog.error().context("ORVIK returned an unreadable model catalog");
        models = orvik_catalog_models(*catalog);
    } else {
        models = ZTRY(parse_model_catalog(output->out));
    }
    // Refused before the cache is touched, so no cached answer is ever empty.
    if (models.empty())
        return Error("The harness returned an empty model catalog");
    // Catches a cancel that came after the command had already succeeded; its answer is not kept
    // either.
    if (call.cancelled())
        return Error(std::string(kChildCancelled));

    std::lock_guard guard(cache.mutex);
    // Removing the folder's old entry first keeps one entry per folder, and a refresh in a full
    // cache evicts nobody: 32 entries become 31, then 32 again.
    std::erase_if(cache.entries,
                  [&](const Entry& entry) { return folder_components(entry.directory) == key; });
    // New entries go to the end, so the front is the oldest; a 33rd folder pushes it out.
    if (cache.entries.size() >= kCatalogFolders)
        cache.entries.erase(cache.entries.begin());
    // Freshness counts from the arrival of the answer, not from the start of the command. The
    // folder is stored as this caller spelled it.
    cache.entries.push_back(Entry{directory, models, clock_.now()});
    return models;
}

}  // namespace zephrin::agent
