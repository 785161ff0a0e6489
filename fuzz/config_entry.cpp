#include <cstdlib>
#include <string_view>

#include "fuzz_entries.h"
#include "settings/config.h"

namespace zephrin::fuzz {

void run_config(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = settings::Config::deserialize(text);
    if (!config)
        return;
    if (!settings::validate(*config))
        return;
    // What was read and validated is written on the next save and must read back the same.
    auto again = settings::Config::deserialize(config->serialize());
    if (!again || !settings::settings_equal(*config, *again))
        std::abort();
}

}  // namespace zephrin::fuzz
