// The GL tests' main: under an X display (the test command's xvfb-run) every test program runs on an X
// server of its own, the same size and with GLX as that one. A grab of the root window then shows only
// this test's windows, so these tests run beside the others instead of one at a time.
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<XServer> own;
    if (std::getenv("DISPLAY") && !GTEST_FLAG_GET(list_tests)) {
        own = std::make_unique<XServer>(QStringLiteral("1280x1024x24"));
        if (own->name.isEmpty()) {
            std::fprintf(stderr, "no X server of the test's own could be started\n");
            return 1;
        }
        setenv("DISPLAY", own->name.toLocal8Bit().constData(), 1);
    }
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    return result;
}
