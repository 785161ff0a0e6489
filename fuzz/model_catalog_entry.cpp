#include <cstdlib>

#include "agent/catalog/model_catalog.h"
#include "agent/records/strict_json.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// The model lists adapters print when asked for their models, and orvik's catalog: written by
// programs we do not control, and the adapter's list is cached and read back at the next launch.
void run_model_catalog(const std::uint8_t* data, std::size_t size) {
    auto text = as_text(data, size);
    if (auto models = agent::parse_model_catalog(text)) {
        auto again = agent::parse_model_catalog(agent::models_to_json(*models).dump());
        if (!again || *again != *models)
            std::abort();
    }
    if (auto catalog = agent::parse_orvik_catalog(text)) {
        auto models = agent::orvik_catalog_models(*catalog);
        auto again = agent::parse_model_catalog(agent::models_to_json(models).dump());
        if (!again || *again != models)
            std::abort();
    }
}

}  // namespace zephrin::fuzz
