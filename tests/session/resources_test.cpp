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

// Every thread the session needs (the transport's writer and reader, its own) starts in
// its constructor: one the system will not start is refused there, before the bus was
// looked at or the module asked anything, and nothing is left running.
TEST_F(SessionResourcesTest, AThreadTheSystemWillNotStartIsRefusedBeforeAnythingIsSent) {
    for (int refusedStart = 1; refusedStart <= 3; ++refusedStart) {
        SCOPED_TRACE("refused start " + std::to_string(refusedStart));
        int starts = 0;
        const link::ThreadStarter someThreads = [&](std::function<void()> body) -> std::thread {
            if (++starts == refusedStart) {
                throw std::system_error(EAGAIN, std::generic_category(), "no thread");
            }
            return std::thread(std::move(body));
        };
        EXPECT_THROW(session::Session(bus_, ids_, transcript_.Events(), someThreads),
                     std::system_error);
        EXPECT_EQ(starts, refusedStart);
        EXPECT_EQ(bus_.Enumerations(), 0);
        EXPECT_EQ(module_->DataFramesReceived(), 0u);
        EXPECT_TRUE(transcript_.Lines().empty());
    }
    // With threads to be had, the same session runs as ever.
    const std::string path =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({40, 20})));
    session::Session session(bus_, ids_, transcript_.Events());
    session.Start();
    session.ChooseFile(path, "Verdanthos_fw.led");
    session.Update();
    ASSERT_TRUE(session.WaitIdle(10s));
    EXPECT_THAT(transcript_.Outcomes(), ElementsAre(UpdateOutcome::Completed));
}

}  // namespace
}  // namespace verdanthos
