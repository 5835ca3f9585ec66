#include "ui/inbox_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;

// A toolkit that records its wake-ups and resume requests; the test plays the window thread.
struct FakeToolkit {
    std::atomic<int> wakes{0};
    int resumes = 0;
    bool canResume = true;
    std::vector<std::string> ran;
};

class InboxCoreTest : public ::testing::Test {
protected:
    InboxCore<std::string> MakeInbox(std::chrono::steady_clock::duration slice = 1h) {
        return InboxCore<std::string>(
            [this](std::string& item) {
                toolkit_.ran.push_back(item);
                if (onItem_) {
                    onItem_(item);
                }
            },
            [this] {
                ++toolkit_.resumes;
                return toolkit_.canResume;
            },
            slice);
    }
    InboxCore<std::string>::Wake Wake() {
        return [this] {
            ++toolkit_.wakes;
            return true;
        };
    }

    FakeToolkit toolkit_;
    std::function<void(const std::string&)> onItem_;
};

TEST_F(InboxCoreTest, ItemsFromAnotherThreadRunInOrderWithOneWakeUpPerBatch) {
    auto inbox = MakeInbox();
    inbox.Post("before attach");
    EXPECT_EQ(toolkit_.wakes, 0) << "no window to wake yet";
    inbox.Attach(Wake());
    EXPECT_EQ(toolkit_.wakes, 1) << "items posted before get their wake-up";
    inbox.OnWake();
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            inbox.Post(std::to_string(i));
        }
    });
    poster.join();
    EXPECT_EQ(toolkit_.wakes, 2) << "one wake-up while one is pending";
    EXPECT_EQ(toolkit_.ran, std::vector<std::string>{"before attach"}) << "nothing runs unasked";
    inbox.OnWake();
    ASSERT_EQ(toolkit_.ran.size(), 101u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(toolkit_.ran[static_cast<std::size_t>(i) + 1], std::to_string(i));
    }
}

// An item that opens a message box runs the event loop inside itself: what arrives then
// waits until the box is gone, and nothing overtakes.
TEST_F(InboxCoreTest, ItemsArrivingDuringAnItemsOwnEventLoopRunAfterIt) {
    auto inbox = MakeInbox(0s);
    inbox.Attach(Wake());
    onItem_ = [&](const std::string& item) {
        if (item == "box") {
            inbox.Post("behind the box");
            inbox.OnWake();  // the nested loop delivers the wake-up
            inbox.OnResume();
            toolkit_.ran.push_back("box closed");
        }
    };
    inbox.Post("box");
    inbox.OnWake();
    for (int turn = 0; turn < 3 && toolkit_.ran.size() < 3; ++turn) {
        inbox.OnResume();
    }
    EXPECT_EQ(toolkit_.ran, (std::vector<std::string>{"box", "box closed", "behind the box"}));
}

// A flood is taken a slice at a time: each turn runs at least one item, asks to resume
// later, and a wake-up while a resume is pending only queues.
TEST_F(InboxCoreTest, AFloodIsTakenASliceAtATime) {
    auto inbox = MakeInbox(0s);
    inbox.Attach(Wake());
    for (const char* item : {"a", "b", "c"}) {
        inbox.Post(item);
    }
    inbox.OnWake();
    EXPECT_EQ(toolkit_.ran, std::vector<std::string>{"a"});
    EXPECT_EQ(toolkit_.resumes, 1);
    inbox.Post("d");
    inbox.OnWake();
    EXPECT_EQ(toolkit_.ran.size(), 1u) << "the pending resume goes first";
    inbox.OnResume();
    inbox.OnResume();
    inbox.OnResume();
    EXPECT_EQ(toolkit_.ran, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(toolkit_.resumes, 3) << "none asked for once the queue is empty";

    // A toolkit that cannot resume later gets the rest at once.
    toolkit_.canResume = false;
    inbox.Post("e");
    inbox.Post("f");
    inbox.OnWake();
    EXPECT_EQ(toolkit_.ran.back(), "f");
}

TEST_F(InboxCoreTest, NothingPostedAfterDetachReachesTheWindow) {
    auto inbox = MakeInbox(0s);
    inbox.Attach(Wake());
    inbox.Post("a");
    inbox.Post("b");
    inbox.OnWake();  // runs a, resume pending for b
    EXPECT_TRUE(inbox.Detach()) << "the toolkit stops its timer";
    inbox.Post("late");
    const int wakes = toolkit_.wakes;
    inbox.OnWake();
    inbox.OnResume();
    EXPECT_EQ(toolkit_.ran, std::vector<std::string>{"a"});
    EXPECT_EQ(toolkit_.wakes, wakes);
    EXPECT_FALSE(inbox.Detach());
}

}  // namespace
}  // namespace verdanthos::ui
