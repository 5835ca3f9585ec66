// Many updates through one session, with unplugging, replugging and closing between
// them: what the session holds must not grow with the number of runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>

#include "session/session.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes count what is allocated and not yet freed (GCC ships no header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define VERDANTHOS_ALLOCATED_BYTES() __sanitizer_get_current_allocated_bytes()
#else
#include <malloc.h>
#define VERDANTHOS_ALLOCATED_BYTES() static_cast<std::size_t>(mallinfo2().uordblks)
#endif

namespace verdanthos {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;
constexpr int kUpdates = 1000;

std::size_t Entries(const char* directory) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++count;
    }
    return count;
}

TEST(Repetition, AThousandUpdatesLeaveDescriptorsThreadsAndMemoryAsTheyWere) {
    test::TempDir dir;
    const auto image = sim::MakeImage({70, 10, 130});
    const std::string path = dir.Write("Verdanthos_rep.led", sim::ToUpdateText(image));
    sim::FaultPlan plan;
    plan.startInLoader = true;
    sim::SimulatedModule module(plan);
    module.SetHostReplyDeadline(20ms);
    sim::SimulatedBus bus;
    bus.AddModule("usb-1", kVid, kPid, module);
    link::FixedIdentifiers ids({kVid, kPid, 0x100});

    std::mutex mutex;
    std::condition_variable finished;
    std::optional<UpdateOutcome> outcome;
    session::SessionEvents events;
    events.finished = [&](UpdateOutcome result) {
        std::lock_guard lock(mutex);
        outcome = result;
        finished.notify_all();
    };
    // The final quiet window too waits the reply deadline: a short one keeps 1000 runs quick.
    session::Session session(bus, ids, events, link::StartThread, 20ms);
    session.Start();
    session.ChooseFile(path, "Verdanthos_rep.led");

    std::size_t fds = 0;
    std::size_t threads = 0;
    std::size_t bytes = 0;
    for (int i = 0; i < kUpdates; ++i) {
        if (i == 50) {  // warmed up: every lazily made thread and buffer exists
            fds = Entries("/proc/self/fd");
            threads = Entries("/proc/self/task");
            bytes = VERDANTHOS_ALLOCATED_BYTES();
        }
        {
            std::lock_guard lock(mutex);
            outcome.reset();
        }
        session.Update();
        std::unique_lock lock(mutex);
        ASSERT_TRUE(finished.wait_for(lock, 20s, [&] { return outcome.has_value(); }))
            << "update " << i;
        ASSERT_EQ(*outcome, UpdateOutcome::Completed) << "update " << i;
        lock.unlock();
        ASSERT_EQ(module.Flash(), image) << "update " << i;
        switch (i % 3) {
            case 0:
                bus.Unplug("usb-1");
                bus.Plug("usb-1");
                // The next update starts once the session has heard both.
                ASSERT_TRUE(bus.WaitEventsDelivered(20s));
                break;
            case 1:
                session.Close();
                break;
            default:
                break;
        }
        ASSERT_TRUE(session.WaitIdle(20s));
    }
    EXPECT_EQ(Entries("/proc/self/fd"), fds);
    EXPECT_EQ(Entries("/proc/self/task"), threads);
    // Some slack for buffers that grow to their high-water mark; anything kept per run
    // (an image, a report per frame) adds up past it over 950 runs.
    const std::size_t grown =
        VERDANTHOS_ALLOCATED_BYTES() - std::min(bytes, VERDANTHOS_ALLOCATED_BYTES());
    std::printf("allocated: %zu bytes at update 50, %zu more after %d\n", bytes, grown, kUpdates);
    EXPECT_LT(grown, 16u * 1024u);
}

}  // namespace
}  // namespace verdanthos
