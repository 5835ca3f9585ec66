// The session's queue of bus events and its edges: events that pile up while it is busy,
// an arrival that comes while it is being destroyed, what it says inside its callbacks.
#include "session/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "bus/forwarding_bus.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

// A bus in front of the simulated one that counts scans and opens, can hold the session
// thread in its first scan until the test lets it go, and runs a hook just before the
// session stops hearing the bus.
class HookBus : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;
    ~HookBus() override { Release(); }

    void HoldFirstScan() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    bool WaitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    int Scans() const {
        std::lock_guard lock(mutex_);
        return scans_;
    }
    int Opens() const {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    std::function<void()> beforeUnsubscribe;  // set before the session subscribes

    std::vector<link::HidInterfaceInfo> Enumerate() override {
        {
            std::unique_lock lock(mutex_);
            ++scans_;
            if (hold_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait_for(lock, 30s, [this] { return !hold_; });
            }
        }
        return ForwardingBus::Enumerate();
    }
    link::OpenResult Open(const std::string& path) override {
        {
            std::lock_guard lock(mutex_);
            ++opens_;
        }
        return ForwardingBus::Open(path);
    }
    link::Subscription Subscribe(EventHandler handler) override {
        auto inner =
            std::make_shared<link::Subscription>(ForwardingBus::Subscribe(std::move(handler)));
        return link::Subscription([this, inner] {
            if (beforeUnsubscribe) {
                beforeUnsubscribe();
            }
            inner->Reset();
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;  // guarded by mutex_
    bool held_ = false;  // guarded by mutex_
    int scans_ = 0;      // guarded by mutex_
    int opens_ = 0;      // guarded by mutex_
};

class SessionQueueTest : public ::testing::Test {
protected:
    SessionQueueTest() {
        plan_.startInLoader = true;
        module_ = std::make_unique<sim::SimulatedModule>(plan_);
        simulated_.AddModule("usb-1", kVid, kPid, *module_);
    }
    session::SessionEvents Events() {
        session::SessionEvents events;
        events.log = [this](const session::LogEvent& e) {
            std::lock_guard lock(mutex_);
            lines_.push_back(e.text);
        };
        return events;
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    sim::FaultPlan plan_;
    std::unique_ptr<sim::SimulatedModule> module_;
    sim::SimulatedBus simulated_;
    HookBus bus_{simulated_};
    link::FixedIdentifiers ids_{{kVid, kPid, 0x100}};
    test::TempDir dir_;
    std::mutex mutex_;
    std::vector<std::string> lines_;  // guarded by mutex_
};

// An arrival, a removal and an arrival of the module pile up behind the scan that
// connects it: the session ends connected, and it scans once more, after the
// removal; the arrival that a later one overtook starts no scan of its own.
TEST_F(SessionQueueTest, ArrivalRemovalArrivalQueuedWhileBusyScanOnceAfterTheRemoval) {
    simulated_.Unplug("usb-1");  // before anyone hears the bus
    ASSERT_TRUE(simulated_.WaitEventsDelivered(10s));
    bus_.HoldFirstScan();
    session::Session session(bus_, ids_, Events());
    session.Start();
    ASSERT_TRUE(bus_.WaitHeld());
    // An arrival, a removal and an arrival, all while the first scan is held; it then
    // finds the module there.
    simulated_.Plug("usb-1");
    simulated_.Unplug("usb-1");
    simulated_.Plug("usb-1");
    ASSERT_TRUE(simulated_.WaitEventsDelivered(10s));
    bus_.Release();
    ASSERT_TRUE(session.WaitIdle(10s));
    EXPECT_TRUE(session.link().Connected());
    EXPECT_EQ(bus_.Scans(), 2);
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Device Connected."), 2);
    EXPECT_EQ(lines.back(), "Found the Verdanthos-USB Device.");
    const auto removal = std::find(lines.begin(), lines.end(), "Device Disconnected.");
    ASSERT_NE(removal, lines.end());
    EXPECT_EQ(std::count(removal, lines.end(), "Device Connected."), 1);
}

// The session's own count has changed when it says an update began or ended: a front-end
// that asks in the callback gets the answer the callback is about.
TEST_F(SessionQueueTest, InsideItsRunningCallbackTheSessionSaysWhatItTells) {
    std::atomic<session::Session*> self{nullptr};
    std::vector<std::pair<bool, bool>> seen;  // told, asked: the session thread only
    session::SessionEvents events = Events();
    events.updateRunning = [&](bool running) {
        seen.emplace_back(running, self.load()->UpdateRunning());
    };
    session::Session session(bus_, ids_, events);
    self = &session;
    const std::string path =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({40, 20})));
    session.Start();
    session.ChooseFile(path, "Verdanthos_fw.led");
    session.Update();
    ASSERT_TRUE(session.WaitIdle(10s));
    EXPECT_THAT(seen, ElementsAre(std::pair(true, true), std::pair(false, false)));
}

// An arrival that comes while the session is being destroyed (before it stops hearing the
// bus, after its close was queued) opens nothing: the bus sees no open after the close.
TEST_F(SessionQueueTest, AnArrivalDuringTheDestructionOpensNothing) {
    auto session = std::make_unique<session::Session>(bus_, ids_, Events());
    session->Start();
    ASSERT_TRUE(session->WaitIdle(10s));
    ASSERT_TRUE(session->link().Connected());
    ASSERT_EQ(bus_.Opens(), 1);
    bus_.beforeUnsubscribe = [this] {
        simulated_.Unplug("usb-1");
        simulated_.Plug("usb-1");
        simulated_.WaitEventsDelivered(10s);
    };
    session.reset();
    EXPECT_EQ(bus_.Opens(), 1);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Device Connected."), 1);
}

}  // namespace
}  // namespace verdanthos
