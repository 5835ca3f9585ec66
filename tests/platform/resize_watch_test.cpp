// A change of the terminal's size reaches the watch's callback, on its own thread, while the
// watch is there, and not after.
#include "platform/resize_watch.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/wait.h"

namespace verdanthos {
namespace {

#ifndef _WIN32
TEST(ResizeWatchTest, EachResizeIsTold) {
    std::atomic<int> told{0};
    {
        platform::ResizeWatch watch([&told] { ++told; });
        ASSERT_TRUE(watch.Active());
        platform::RaiseResize();
        EXPECT_TRUE(test::Eventually([&] { return told.load() == 1; }));
        platform::RaiseResize();
        EXPECT_TRUE(test::Eventually([&] { return told.load() == 2; }));
    }
    // The default action of the signal is to ignore it: the process goes on, untold.
    platform::RaiseResize();
    EXPECT_EQ(told.load(), 2);
}
#else
// A console tells its size only to a reader of its input: no watch, and no call.
TEST(ResizeWatchTest, NoneOnWindows) {
    std::atomic<int> told{0};
    platform::ResizeWatch watch([&told] { ++told; });
    EXPECT_FALSE(watch.Active());
    platform::RaiseResize();
    EXPECT_EQ(told.load(), 0);
}
#endif

}  // namespace
}  // namespace verdanthos
