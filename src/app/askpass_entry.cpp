#include "app/askpass_entry.h"

namespace zephrin::app {

// Stand-in until the askpass helper of the settings subsystem lands: no password can be asked
// for, so ssh sees a failure.
Result<void> ssh_askpass_main() {
    return Error("The SSH password helper is not available");
}

}  // namespace zephrin::app
