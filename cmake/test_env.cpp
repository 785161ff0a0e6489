// Linked into every test program: the environment tests expect, set before main runs.

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::mkdir(ZEPHRIN_TEST_RUNTIME_DIR, 0700);
        ::setenv("XDG_RUNTIME_DIR", ZEPHRIN_TEST_RUNTIME_DIR, 0);
        ::setenv("ZEPHRIN_SOURCE_DIR", ZEPHRIN_TEST_SOURCE_DIR, 0);
        ::setenv("ZEPHRIN_NPM_DIR", ZEPHRIN_TEST_NPM_DIR, 0);
        ::setenv("ZEPHRIN_SHARED_DIR", ZEPHRIN_TEST_SHARED_DIR, 0);
        ::setenv("ZEPHRIN_FETCH_HELPER", ZEPHRIN_TEST_FETCH_HELPER, 0);
        // As in the application: a write to a pipe whose reader has gone (an adapter that
        // exited) is an error to handle, not the end of the process.
        ::signal(SIGPIPE, SIG_IGN);
    }
};

const TestEnvironment environment;

}  // namespace
