#include "gui/test/test_app_context.h"

#include <cstdlib>
#include <string>

namespace gui {

uint64_t TestAppContext::seed_from_env() {
    const char* value = std::getenv(kSeedVariable);
    if (!value || !*value)
        return 0;
    char* end = nullptr;
    unsigned long long seed = std::strtoull(value, &end, 10);
    if (!end || *end != '\0')
        return 0;
    return seed;
}

TestAppContext::TestAppContext(std::optional<uint64_t> seed)
    : dispatcher_(seed.value_or(seed_from_env())), app_(std::make_unique<App>(dispatcher_)) {}

TestAppContext::~TestAppContext() {
    // Let effects of the test's last steps settle, so release hooks run, then drop the App.
    dispatcher_.run_until_parked();
    app_.reset();
}

}  // namespace gui
