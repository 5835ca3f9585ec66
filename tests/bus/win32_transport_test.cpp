// The report transport on the Windows device, against the fake of the Windows calls: a
// module that stops taking output reports must not hold up closing, the next device or
// the end of the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "bus/win32/win32_bus.h"
#include "bus/win32_fake_api.h"
#include "link/link_state.h"
#include "link/report_transport.h"
#include "platform/wide_text.h"
#include "support/bounded_run.h"
#include "support/recording_views.h"
#include "support/wait.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using test::FakeWin32;
using ::testing::ElementsAre;

const std::wstring kHung = L"\\\\?\\hid#vid_1209&pid_7d01#hung";
const std::wstring kFresh = L"\\\\?\\hid#vid_1209&pid_7d01#fresh";
const std::string kBusy = "数据正在发送中，暂时不能发送";

class Win32TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::FakeInterface hung;
        hung.path = kHung;
        hung.writesStall = true;
        test::FakeInterface fresh;
        fresh.path = kFresh;
        fake_.interfaces = {hung, fresh};
        transport_.emplace(link_, log_);
        transport_->Start();
    }
    void Connect(const std::wstring& path) {
        link::OpenResult opened = bus_.Open(platform::ToUtf8(path));
        ASSERT_NE(opened.device, nullptr) << opened.detail;
        link_.SetConnected(true);
        link_.ClearWriteBusy();
        transport_->Attach(std::move(opened.device));
    }
    // A write to the hung module, under way for good.
    void WriteToTheHungModule() {
        Connect(kHung);
        ASSERT_TRUE(transport_->WriteReport(Report{}));
        ASSERT_TRUE(fake_.WaitForPendingWrite(10s));
        EXPECT_FALSE(transport_->WriteReport(Report{}));
        EXPECT_THAT(log_.Messages(), ElementsAre(kBusy));
    }
    // Runs step; a stuck write is completed after the deadline so that the test fails
    // instead of hanging.
    template <typename Fn>
    bool Bounded(Fn step) {
        return test::RunBounded(
                   [step] {
                       step();
                       return true;
                   },
                   10s, [this] { fake_.CompleteWrite(); })
            .has_value();
    }

    FakeWin32 fake_;
    link::Win32HidBus bus_{fake_.Api()};
    link::LinkState link_;
    test::RecordingLog log_;
    std::optional<link::ReportTransport> transport_;
};

TEST_F(Win32TransportTest, DetachCancelsAWriteThatNeverCompletesAndTheNextDeviceTakesWrites) {
    WriteToTheHungModule();
    ASSERT_TRUE(Bounded([this] { transport_->Detach(); }));
    {
        MutexLock lock(fake_.mutex);
        EXPECT_EQ(fake_.writeCancels, 1);
    }
    // The writer let go: nothing is left in flight, without the scan's help.
    EXPECT_FALSE(link_.WriteBusy());

    Connect(kFresh);
    Report report{};
    report[1] = 0x5a;
    EXPECT_TRUE(transport_->WriteReport(report));
    ASSERT_TRUE(test::Eventually([&] { return !link_.WriteBusy(); }));
    MutexLock lock(fake_.mutex);
    ASSERT_EQ(fake_.written.size(), 2u);
    EXPECT_EQ(fake_.written[1][1], 0x5a);
    EXPECT_THAT(log_.Messages(), ElementsAre(kBusy));  // the cancelled write logs nothing
}

TEST_F(Win32TransportTest, DestroyingTheTransportCancelsAWriteThatNeverCompletes) {
    WriteToTheHungModule();
    ASSERT_TRUE(Bounded([this] { transport_.reset(); }));
    MutexLock lock(fake_.mutex);
    EXPECT_EQ(fake_.writeCancels, 1);
}

}  // namespace
}  // namespace verdanthos
