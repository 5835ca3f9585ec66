// The session when the machine runs short: memory that runs out during a scan, worker
// threads the OS will not start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "session/session.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/out_of_memory_bus.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;
const std::string kBox = "box 内存不足!";

// Everything the session reports, in order: log lines as they are, boxes as "box <text>".
class Transcript {
public:
    session::SessionEvents Events() {
        session::SessionEvents events;
        events.log = [this](const session::LogEvent& e) { Add(e.text); };
        events.message = [this](const session::MessageEvent& e) { Add("box " + e.text); };
        events.finished = [this](UpdateOutcome outcome) {
            std::lock_guard lock(mutex_);
            outcomes_.push_back(outcome);
        };
        return events;
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<UpdateOutcome> Outcomes() {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<UpdateOutcome> outcomes_;
};

class SessionResourcesTest : public ::testing::Test {
protected:
    SessionResourcesTest() {
        plan_.startInLoader = true;
        module_.emplace(plan_);
        simulated_.AddModule("usb-1", kVid, kPid, *module_);
    }

    sim::FaultPlan plan_;
    std::optional<sim::SimulatedModule> module_;
    sim::SimulatedBus simulated_;
    test::OutOfMemoryBus bus_{simulated_};
    link::FixedIdentifiers ids_{{kVid, kPid, 0x100}};
    test::TempDir dir_;
    Transcript transcript_;  // outlives the sessions of the tests
};

TEST_F(SessionResourcesTest, MemoryRunningOutDuringAScanShowsABoxAndAbandonsTheScan) {
    const std::string path =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({40, 20})));
    bus_.FailEnumerations(2);
    session::Session session(bus_, ids_, transcript_.Events());
    session.Start();
    session.ChooseFile(path, "Verdanthos_fw.led");
    session.Update();  // its own scan runs out as well
    ASSERT_TRUE(session.WaitIdle(10s));
    // Neither scan says "Device Disconnected." nor anything else; the update says what it
    // says when no device is connected after its scan.
    EXPECT_THAT(transcript_.Lines(), ElementsAre(kBox, "Open Update File: " + path, kBox,
                                                 "Error: Can't find the fit device to update!"));
    EXPECT_FALSE(session.link().Connected());
    EXPECT_EQ(bus_.Enumerations(), 2);

    // With memory back, the next scan goes as ever.
    transcript_.Clear();
    session.Update();
    ASSERT_TRUE(session.WaitIdle(10s));
    EXPECT_THAT(transcript_.Outcomes(),
                ElementsAre(UpdateOutcome::NoDevice, UpdateOutcome::Completed));
    EXPECT_EQ(transcript_.Lines().front(), "Device Connected.");
}

TEST_F(SessionResourcesTest, StartUpGoesOnWithoutWorkerThreadsTheSystemWillNotStart) {
    int refused = 0;
    const link::ThreadStarter noThreads = [&refused](std::function<void()>) -> std::thread {
        ++refused;
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    };
    session::Session session(bus_, ids_, transcript_.Events(), noThreads);
    session.SetReplyDeadline(5ms);  // without a reader nothing is ever heard
    session.Start();
    ASSERT_TRUE(session.WaitIdle(10s));
    EXPECT_EQ(refused, 2);
    // The scan ran and nothing else was said.
    EXPECT_THAT(transcript_.Lines(),
                ElementsAre("Device Connected.", "Error: The update device has no response!"));
    EXPECT_TRUE(session.link().Connected());
}

}  // namespace
}  // namespace verdanthos
