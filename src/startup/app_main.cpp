/*
 * Takes the process from its start to its exit code, choosing a role by the first argument:
 * askpass helper, watchdog or the application. The application claims the session, returns at once
 * if the claim yields `Activated`, and otherwise fills a `LaunchState` that `run_until_quit` takes
 * over. Diagnostics are optional: when the session folder or the watchdog fails, a line goes to
 * standard error and the launch continues.
 */
#include "startup/app_main.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>

#include "base/panic.h"
#include "diagnostics/panic_report.h"
#include "diagnostics/session_folder.h"
#include "diagnostics/watchdog.h"
#include "instance/instance.h"
#include "startup/allocator.h"
#include "startup/askpass_entry.h"
#include "startup/failure_window.h"
#include "startup/home_directory.h"
#include "startup/launch.h"
#include "startup/logging.h"
#include "startup/open_file_limit.h"
#include "startup/termination.h"
#include "startup/texts.h"

namespace zephrin::startup {

int app_main(int argc, char** argv) {
    // Comes before anything that could start a thread, for the askpass role too.
    configure_allocator();
    if (argc > 1 && std::string_view(argv[1]) == "--ssh-askpass") {
        return ssh_askpass_main(argc, argv).ok() ? 0 : 1;
    }
    raise_open_file_limit();
    return run_app(argc, argv);
}

int run_app(int argc, char** argv) {
    // Tested before the claim, so that a watchdog process does not claim the session itself.
    if (argc >= 2 && std::string_view(argv[1]) == diagnostics::kWatchFlag) {
        diagnostics::watchdog_mode(argc, argv);
        return 0;
    }
    route_terminate_to_panic();
    // A write to a pipe whose reader is gone (the watchdog) must fail, not end the process.
    ::signal(SIGPIPE, SIG_IGN);

    auto claim = instance::claim_session();
    if (!claim.ok()) {
        std::string line = text::kOpenSession + claim.error().to_string();
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        // Started from a desktop, nobody reads standard error.
        show_startup_failure(line);
        std::exit(1);
    }
    if (std::holds_alternative<instance::Activated>(*claim))
        return 0;
    auto& owner = std::get<instance::Owner>(*claim);

    LaunchState state{{},
                      install_termination_handler(),
                      std::move(owner.activations),
                      launch_folder(argc > 1 ? argv[1] : nullptr, std::getenv("HOME"))};

    // Standard error remains the log when the folder or `app.log` cannot be created.
    int log_fd = 2;
    auto folder = diagnostics::create_session_folder();
    if (!folder.ok()) {
        std::fprintf(stderr, "%s%s\n", text::kCrashLoggingUnavailable,
                     folder.error().to_string().c_str());
    } else {
        state.diagnostics.session_folder = *folder;
        // O_EXCL refuses an existing log, O_APPEND puts each write at the end, and O_CLOEXEC
        // closes the descriptor in any program this process executes.
        int fd = ::open((*folder / "app.log").c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0600);
        if (fd >= 0)
            log_fd = fd;
        diagnostics::install_panic_report_hook(*folder);
        auto watchdog = diagnostics::start_watchdog_child(*folder);
        if (watchdog.ok()) {
            state.diagnostics.watchdog = *watchdog;
        } else {
            std::fprintf(stderr, "%s%s\n", text::kWatchdogStart,
                         watchdog.error().to_string().c_str());
        }
    }
    install_logger(log_fd);

    return run_until_quit(std::move(state));
}

}  // namespace zephrin::startup
