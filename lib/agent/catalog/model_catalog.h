#pragma once

// Asking a harness for its model catalog. Codex, Claude and Pi answer through the "model-catalog"
// helper run with node against their adapter package, orvik through "orvik models --json". Each
// harness keeps the answers of its last 32 folders for 30 seconds, runs one discovery at a time and
// bounds each one at 45 seconds, after which the discovery's whole process group is killed (node
// starts the Codex app server or an SDK's own process below it). Blocking: background threads only.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_stores.h"
#include "agent/child_process.h"
#include "agent/records/harness.h"
#include "agent/records/json_fwd.h"
#include "agent/runtime/clock.h"
#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::agent {

inline constexpr std::chrono::seconds kCatalogFreshFor{30};
inline constexpr std::chrono::seconds kDiscoveryDeadline{45};
inline constexpr std::size_t kCatalogFolders = 32;

struct ServiceTier {
    std::string id;
    std::string name;
    friend bool operator==(const ServiceTier&, const ServiceTier&) = default;
};

struct Model {
    std::string id;
    std::string name;
    std::optional<std::string> provider;
    // True when the catalog states the model's reasoning levels and speed tiers.
    bool capabilities_known = false;
    std::vector<std::string> reasoning;
    std::optional<std::string> default_reasoning;
    std::vector<ServiceTier> service_tiers;
    friend bool operator==(const Model&, const Model&) = default;
};

struct OrvikModel {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> efforts;
    std::optional<bool> fast;
    std::optional<bool> ultrafast;
};

struct OrvikCatalog {
    std::vector<OrvikModel> models;
};

// The whole text must be one JSON array of model records.
Result<std::vector<Model>> parse_model_catalog(std::string_view bytes);
// The whole text must be one object with a "models" array.
Result<OrvikCatalog> parse_orvik_catalog(std::string_view bytes);
std::vector<Model> orvik_catalog_models(const OrvikCatalog& catalog);

Json model_to_json(const Model& model);
Json models_to_json(const std::vector<Model>& models);

// A prepared, not yet started catalog command.
struct CatalogCommand {
    ChildCommand command;
    std::filesystem::path cwd;
};

// Installs what the harness needs (the adapter package and the helper, or the orvik executable;
// Codex also refreshes its account first) and returns the command that prints the catalog.
Result<CatalogCommand> model_catalog_command(AgentStores& stores, Harness harness,
                                             const std::filesystem::path& directory,
                                             const ChildCancel& cancel);

// The four per-harness caches and their locks, owned by the agent context for the whole run.
class ModelCatalogs {
public:
    // Tests prepare stand-in commands instead of the real ones.
    using CommandSource =
        std::function<Result<CatalogCommand>(Harness, const std::filesystem::path&)>;

    // The discoveries' children belong to `cancel`.
    ModelCatalogs(const Clock& clock, ChildCancel cancel, CommandSource source);
    ModelCatalogs(const ModelCatalogs&) = delete;
    ModelCatalogs& operator=(const ModelCatalogs&) = delete;

    // The catalog of `harness` for `directory`: the cached answer while it is fresh, otherwise a
    // new discovery. Never empty on success; a failure leaves the cache as it was.
    Result<std::vector<Model>> discover(Harness harness, const std::filesystem::path& directory);
    // The same for a caller that may stop waiting: once `call` is cancelled the discovery's process
    // group is killed (or none is started) and nothing is cached.
    Result<std::vector<Model>> discover(Harness harness, const std::filesystem::path& directory,
                                        const ChildCancel& call);

    // The folders cached for `harness`, oldest first.
    std::vector<std::filesystem::path> cached_folders(Harness harness);

private:
    struct Entry {
        std::filesystem::path directory;
        std::vector<Model> models;
        SteadyTime fetched_at;
    };
    // Discoveries of one harness take turns in the order they asked.
    struct Cache {
        std::mutex mutex;
        std::condition_variable turn;
        std::uint64_t next_ticket = 0;
        std::uint64_t serving = 0;
        std::vector<Entry> entries;
    };

    Result<std::vector<Model>> discover_locked(Harness harness, Cache& cache,
                                               const std::filesystem::path& directory,
                                               const ChildCancel& call);

    const Clock& clock_;
    ChildCancel cancel_;
    CommandSource source_;
    std::array<Cache, 4> caches_;
};

}  // namespace zephrin::agent
