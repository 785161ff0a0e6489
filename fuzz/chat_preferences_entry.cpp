#include <cstdlib>

#include "chat/models/chat_preferences.h"
#include "chat/models/selection.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// The chat preferences store keeps its values as JSON texts, read back at every launch; the
// harnesses' own configuration files (Codex's config.toml, Claude's settings.json) are written by
// the user and by the harnesses.
void run_chat_preferences(const std::uint8_t* data, std::size_t size) {
    namespace selection = chat::selection;
    auto text = as_text(data, size);
    if (auto read = selection::read_selection(text)) {
        auto again = selection::read_selection(selection::write_selection(*read));
        if (!again || !(*again == *read))
            std::abort();
    }
    if (auto mode = selection::read_permission_mode(text)) {
        auto again = selection::read_permission_mode(selection::write_permission_mode(*mode));
        if (!again || *again != *mode)
            std::abort();
    }
    (void)selection::read_service_tiers(text);
    if (auto key = selection::read_favourite_key(text)) {
        auto again =
            selection::read_favourite_key(selection::write_favourite_key(key->first, key->second));
        if (!again || *again != *key)
            std::abort();
    }
    (void)selection::read_harness_selections({{"Codex", std::string(text)}, {"Claude Code", "{}"}});

    const auto& home = scratch_dir();
    write_bytes(home / "config.toml", text);
    (void)chat::preferences::configured_permission_mode(agent::Harness::Codex, home);
    write_bytes(home / "settings.json", text);
    (void)chat::preferences::configured_permission_mode(agent::Harness::Claude, home);
}

}  // namespace zephrin::fuzz
