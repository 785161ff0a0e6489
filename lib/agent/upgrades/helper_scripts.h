#pragma once

// The Node.js helper programs the harness layer writes into the adapters folder (named by their
// text, so changed texts get new files) and runs with `node`.

#include <array>
#include <string>
#include <string_view>

namespace zephrin::agent {

enum class HelperScript { PiRefreshModels, ClaudeUsage, ModelCatalog, ClaudeHistory };

inline constexpr std::array<HelperScript, 4> kHelperScripts{
    HelperScript::PiRefreshModels, HelperScript::ClaudeUsage, HelperScript::ModelCatalog,
    HelperScript::ClaudeHistory};

// "pi-refresh-models", "claude-usage", "model-catalog", "claude-history".
std::string_view helper_script_name(HelperScript script);
std::string_view helper_script(HelperScript script);
// The Pi adapter: speaks the Agent Client Protocol and drives Pi in its RPC mode.
std::string_view pi_acp_script();

// The file names of all five helpers for their current texts.
std::array<std::string, 5> current_helper_file_names();

}  // namespace zephrin::agent
