#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include "gui/platform/qt/qt_platform.h"

namespace gui {
namespace {

// Both ends of a pipe, closed at the end of the test.
struct Pipe {
    int read{-1}, write{-1};
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
    void put(char byte) { EXPECT_EQ(::write(write, &byte, 1), 1); }
};

// The loop calls the watch when the descriptor has data, once per readiness it leaves unread, and
// never again once the watch is dropped, also when it is dropped from inside its own callback.
TEST(QtReadableWatch, CallsOnTheMainLoopUntilDropped) {
    QtPlatform platform;
    Pipe pipe;
    int calls = 0;
    std::string read;
    std::unique_ptr<ReadableWatch> watch;
    watch = platform.watch_readable(pipe.read, [&] {
        ++calls;
        char byte;
        while (::read(pipe.read, &byte, 1) == 1)
            read += byte;
        if (read.size() >= 2)
            watch.reset();
    });
    pipe.put('a');
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 5000));
    EXPECT_EQ(read, "a");
    // Everything was read: nothing is ready, so one more turn of the loop calls nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    pipe.put('b');
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch == nullptr; }, 5000));
    EXPECT_EQ(read, "ab");
    // The pipe is ready again, but the watch is gone.
    pipe.put('c');
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace gui
