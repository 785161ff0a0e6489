/*
 * Forwards the arguments to the machines layer and returns its result unchanged.
 */
#include "startup/askpass_entry.h"

#include "machines/askpass.h"

namespace zephrin::startup {

Result<void> ssh_askpass_main(int argc, char** argv) {
    return machines::ssh_askpass_main(argc, argv);
}

}  // namespace zephrin::startup
