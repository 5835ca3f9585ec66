// The identifier fields cross from the window thread to the session thread: a scan asks
// and waits for the window's answer, a closing window releases it with the last values.
#include "ui/identifier_hand_over.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller_harness.h"
#include "session/backend.h"

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;
using test::ControllerHarness;
using test::FakeMainWindowView;
using test::Line;

// Asks on a thread of its own, as the session thread does. A thread that was never
// released is left behind rather than waited for, so that a broken hand-over fails the
// test instead of hanging it; whatever it uses it keeps alive itself.
class Asker {
public:
    explicit Asker(std::function<link::Identifiers()> ask) {
        std::promise<link::Identifiers> promise;
        answer_ = promise.get_future();
        thread_ = std::thread([ask = std::move(ask), promise = std::move(promise)]() mutable {
            promise.set_value(ask());
        });
    }
    ~Asker() {
        if (Answered(0ms)) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    bool Answered(std::chrono::milliseconds timeout = 10s) const {
        return answer_.wait_for(timeout) == std::future_status::ready;
    }
    link::Identifiers Answer() const { return answer_.get(); }

private:
    std::shared_future<link::Identifiers> answer_;
    std::thread thread_;
};

// The requests an ask posts; the test waits for them.
class Posts {
public:
    void Add() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool WaitFor(int n, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= n; });
    }
    int Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(IdentifierHandOver, AnAskWaitsForItsAnswerAndOneAnswerServesEveryAskBeforeIt) {
    auto handOver = std::make_shared<IdentifierHandOver>();
    auto posts = std::make_shared<Posts>();
    auto ask = [handOver, posts] { return handOver->Ask([posts] { posts->Add(); }); };
    Asker first(ask);
    Asker second(ask);
    ASSERT_TRUE(posts->WaitFor(2));
    EXPECT_FALSE(first.Answered(0ms));
    EXPECT_FALSE(second.Answered(0ms));

    handOver->Answer({0x1234, 0x5678, 0x9A});
    for (const Asker* asker : {&first, &second}) {
        ASSERT_TRUE(asker->Answered());
        EXPECT_EQ(asker->Answer().g_nVid, 0x1234u);
        EXPECT_EQ(asker->Answer().g_nPid, 0x5678u);
        EXPECT_EQ(asker->Answer().g_nPvn, 0x9Au);
    }
    EXPECT_EQ(posts->Count(), 2) << "one request per ask";
}

TEST(IdentifierHandOver, ClosingReleasesAWaitingAskAndLaterAsksPostNothing) {
    auto handOver = std::make_shared<IdentifierHandOver>();
    handOver->Answer({1, 2, 3});
    auto posts = std::make_shared<Posts>();
    Asker waiting([handOver, posts] { return handOver->Ask([posts] { posts->Add(); }); });
    ASSERT_TRUE(posts->WaitFor(1));
    EXPECT_FALSE(handOver->Closing());

    handOver->BeginClosing();
    EXPECT_TRUE(handOver->Closing());
    ASSERT_TRUE(waiting.Answered());
    EXPECT_EQ(waiting.Answer().g_nVid, 1u) << "the last answer";

    const link::Identifiers later = handOver->Ask([posts] { posts->Add(); });
    EXPECT_EQ(posts->Count(), 1);
    EXPECT_EQ(later.g_nPid, 2u);
}

class WindowControllerHandOver : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h_->ShowAndSettle()); }
    // A scan as the session thread makes one.
    Asker Scan() {
        return Asker([h = h_] {
            link::Identifiers ids;
            h->controller->ValidateIdFields(ids);
            return ids;
        });
    }
    FakeMainWindowView& view() { return h_->view; }

    std::shared_ptr<ControllerHarness> h_ = std::make_shared<ControllerHarness>();
};

TEST_F(WindowControllerHandOver, TheSessionAsksAndTheWindowThreadAnswers) {
    view().fields[IdField::Vid] = "abc";
    Asker scan = Scan();
    ASSERT_TRUE(view().WaitForWaitingTasks(1));
    EXPECT_FALSE(scan.Answered(0ms)) << "waits for the window";
    EXPECT_EQ(view().fields[IdField::Vid], "abc") << "the fields are read on the window thread";

    ASSERT_TRUE(view().PumpUntil([&] { return scan.Answered(0ms); }));
    EXPECT_EQ(scan.Answer().g_nVid, 0xABCu);
    EXPECT_EQ(view().fields[IdField::Vid], "0ABC");
    EXPECT_EQ(h_->controller->GetIds().g_nVid, 0xABCu);
}

TEST_F(WindowControllerHandOver, AScanUsesWhatTheFieldsHoldWhenItRuns) {
    // A vendor ID that no device has: the scan after a replug finds nothing, which it
    // can only know from the window's answer.
    view().fields[IdField::Vid] = "1234";
    h_->simulatedBus.Unplug("sim-usb-1");
    h_->simulatedBus.Plug("sim-usb-1");
    ASSERT_TRUE(view().PumpUntil([&] { return view().LogLines().size() == 4; }));
    ASSERT_TRUE(h_->Settle());
    EXPECT_EQ(view().LogLines(), (std::vector<std::string>{
                                     Line("Device Connected."),
                                     Line("Found the Verdanthos-USB Device."),
                                     Line("Device Disconnected."),
                                     Line("Device Disconnected."),
                                 }));
    EXPECT_EQ(h_->controller->GetIds().g_nVid, 0x1234u);
    EXPECT_FALSE(h_->Connected());
}

TEST_F(WindowControllerHandOver, ClosingTheWindowReleasesAWaitingScan) {
    view().fields[IdField::Pvn] = "xyz";  // would warn, if it were validated
    Asker scan = Scan();
    ASSERT_TRUE(view().WaitForWaitingTasks(1));

    h_->controller->OnCancel();
    ASSERT_TRUE(view().ended.has_value());
    // Released without the window thread running anything.
    ASSERT_TRUE(scan.Answered());
    EXPECT_EQ(scan.Answer().g_nVid, session::DefaultVid());
    EXPECT_EQ(scan.Answer().g_nPvn, 0x100u) << "the last validated values";

    // The request the window thread finds afterwards validates nothing: no warning.
    const std::vector<std::string> before = view().calls;
    ASSERT_TRUE(view().PumpUntil([&] { return view().WaitingTasks() == 0; }));
    EXPECT_EQ(view().calls, before);
    EXPECT_EQ(view().fields[IdField::Pvn], "xyz");

    // Later scans do not wait at all.
    Asker later = Scan();
    ASSERT_TRUE(later.Answered());
    EXPECT_EQ(later.Answer().g_nPvn, 0x100u);
    EXPECT_EQ(view().WaitingTasks(), 0u);
}

}  // namespace
}  // namespace verdanthos::ui
