#include "startup/askpass_entry.h"

#include "machines/askpass.h"

namespace zephrin::startup {

Result<void> ssh_askpass_main() {
    return machines::ssh_askpass_main();
}

}  // namespace zephrin::startup
