// Exact transcripts of whole update attempts against the simulated module.
#include "update/update_procedure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "link/device_connection.h"
#include "link/link_state.h"
#include "link/report_transport.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/recording_bus.h"
#include "support/recording_views.h"
#include "support/regular_files.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using sim::FaultPlan;
using sim::RecordAnswer;
using ::testing::ElementsAreArray;

// Expected log texts, compared in full and in order. Messages() gives them without the time and
// line break that Lines() shows.
const std::string kConnected = "Device Connected.";
const std::string kFound = "Found the Verdanthos-USB Device.";
const std::string kOpen = "The Update Device is Open successfully!";
const std::string kDownloading = "Downloading...";
const std::string kSuccess = "The Target updates successfully!";
const std::string kCrc = "Error: The CRC of the download file is error!";
const std::string kGiveUp = "Error in updating!";
const std::string kNoResponse = "Error: The update device doesn't respond!";
const std::string kRestart = "Wait for the Update Device to restart...";
// The simulated module and ids_ share this pair, so the connection looks for the module that is on
// the bus.
constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

// The procedure over the real link (transport, connection) and a simulated bus with no
// wire delay, driven from the test's thread as the session thread drives it.
class SimulatedLink {
public:
    SimulatedLink(sim::FaultPlan plan, bool present, LogSink& log)
        : module_(std::move(plan)),
          transport_(link_, log),
          connection_(recorder_, link_, transport_, log, ids_) {
        // Every reply comes at once; only scripted silences run into the deadline.
        module_.SetHostReplyDeadline(50ms);
        bus_.AddModule("usb-1", kVid, kPid, module_, present);
        transport_.Start();
        subscription_ = bus_.Subscribe([this](const link::DeviceEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        });
    }
    ~SimulatedLink() { connection_.CloseDevice(); }

    // Hands bus events to the connection until `count` have been applied, as the
    // session thread does; false when one never came.
    bool ApplyEvents(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            link::DeviceEvent event;
            // Each try takes the lock anew, so the bus can add an event between two tries.
            const bool came = test::Eventually([&] {
                std::lock_guard lock(mutex_);
                if (events_.empty()) {
                    return false;
                }
                event = events_.front();
                events_.pop_front();
                return true;
            });
            if (!came) {
                return false;
            }
            // Called with mutex_ released. This call can carry a whole resumed update, and the bus
            // callback needs the mutex to queue events meanwhile.
            connection_.OnDeviceChange(event);
        }
        return true;
    }

    sim::SimulatedModule module_;
    sim::SimulatedBus bus_;
    test::RecordingBus recorder_{bus_};
    link::LinkState link_{50ms};
    link::FixedIdentifiers ids_{{kVid, kPid, 0x100}};
    link::ReportTransport transport_;
    link::DeviceConnection connection_;

private:
    std::mutex mutex_;
    std::deque<link::DeviceEvent> events_;  // guarded by mutex_
    link::Subscription subscription_;       // last: goes first
};

class UpdateProcedureTest : public ::testing::Test {
protected:
    void WriteFile(const std::string& name, const std::string& text) {
        choice_.g_strUpdatePath = dir_.Write(name, text);
        choice_.g_strUpdateFileName = name;
    }
    void ChooseImage(const std::vector<std::uint8_t>& image) {
        // Kept so that a test can compare it with the module's flash after the run.
        image_ = image;
        WriteFile("Verdanthos_test.led", sim::ToUpdateText(image));
    }

    // Builds the module and the link, then presses Update once.
    void Run(FaultPlan plan, bool present = true) {
        procedure_.reset();
        sim_.reset();
        sim_ = std::make_unique<SimulatedLink>(std::move(plan), present, log_);
        procedure_ = std::make_unique<UpdateProcedure>(
            choice_, files_, sim_->link_, sim_->transport_, sim_->connection_, log_, progress_);
        sim_->connection_.runUpdate = [this] { procedure_->OnUpdate(); };
        procedure_->observer = &attempts_;
        procedure_->OnUpdate();
    }
    const sim::SimulatedModule& module() const { return sim_->module_; }
    const link::LinkState& link() const { return sim_->link_; }
    std::vector<Report> Written() const { return sim_->recorder_.Written(); }

    static FaultPlan Loader(FaultPlan plan = {}) {
        // With the module already in its loader, the attempt goes straight to the download instead
        // of asking for a restart. Other faults in the plan are kept.
        plan.startInLoader = true;
        return plan;
    }
    std::vector<std::string> Expect(const std::vector<std::string>& tail) {
        // The lines of a pressed attempt that gets as far as the download. kFound belongs here
        // twice; an update resumed after a restart logs it once.
        std::vector<std::string> lines{kConnected, kFound, kFound, kOpen, kDownloading};
        lines.insert(lines.end(), tail.begin(), tail.end());
        return lines;
    }
    // Payload lengths of the data frames the module received, in order.
    std::vector<std::size_t> DataFrameLengths() const {
        std::vector<std::size_t> out;
        for (const Report& r : Written()) {
            if (r[1] == kFrameData) {
                // Index 64 is the last byte of a report. Searching from the back finds the end
                // mark even if a data byte has the same value. The payload starts at index 2, so
                // an end mark at 12 means 10 bytes, and one at 64 means the full 62.
                std::size_t c = 64;
                while (c > 0 && r[c] != kFrameEnd) {
                    --c;
                }
                out.push_back(c - 2);
            }
        }
        return out;
    }

    test::TempDir dir_;
    UpdateChoice choice_;
    test::RegularFiles files_;
    test::RecordingLog log_;
    test::RecordingProgress progress_;
    std::vector<std::uint8_t> image_;
    // Every record exchange, as the procedure tells its observer.
    struct Attempts : UpdateObserver {
        void OnEvent(const UpdateEvent& event) override {
            if (const auto* record = std::get_if<RecordAttempt>(&event)) {
                all.push_back(*record);
            }
        }
        std::vector<RecordAttempt> all;
    } attempts_;
    // procedure_ is declared after sim_ and after the log, progress and choice it refers to, so it
    // is destroyed before them.
    std::unique_ptr<SimulatedLink> sim_;
    std::unique_ptr<UpdateProcedure> procedure_;
};

TEST_F(UpdateProcedureTest, SuccessSendsEveryRecordAndEndsAtOneHundredPercent) {
    // 144 bytes in all. With 10 acknowledged the bar shows 10 * 100 / 144 = 6, and with 140 it
    // shows 97; the fraction is dropped.
    ChooseImage(sim::MakeImage({10, 130, 4}));
    Run(Loader());
    EXPECT_THAT(log_.Messages(), ElementsAreArray(Expect({kSuccess})));
    EXPECT_EQ(log_.Lines().back(), "The Target updates successfully! (12:34:56)\r\n");
    // The 130-byte record goes out as 62, 62 and 6.
    EXPECT_THAT(DataFrameLengths(), ElementsAreArray({10u, 62u, 62u, 6u, 4u}));
    EXPECT_EQ(module().Flash(), image_);
    // The bar shows acknowledged bytes before each record; the label trails SetPos.
    EXPECT_THAT(progress_.events,
                ElementsAreArray({"pos 0", "label 0%", "show", "pos 0", "label 0%", "pos 6",
                                  "label 6%", "pos 97", "label 97%", "label 100%", "pos 100"}));
    EXPECT_FALSE(link().Connected());
}

// Retry limits: rejections give up at five failures in a row, silences at twenty, and
// both kinds count together.
struct RetryCase {
    const char* name;
    std::vector<RecordAnswer> answers;  // for the second record
    std::vector<std::string> tail;      // log after "Downloading..."
    std::size_t attempts;               // times the second record was sent
    bool hidden;                        // progress hidden at the end
};

void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.name;
}

class RetryTest : public UpdateProcedureTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, Transcript) {
    const RetryCase& c = GetParam();
    // The three sizes differ and each fits into one frame, so counting frames of 8 bytes counts
    // the attempts at the second record.
    ChooseImage(sim::MakeImage({10, 8, 12}));
    FaultPlan plan;
    // Records are numbered from 0. Once the listed answers are used up the module accepts the
    // record, so four rejections end in success at the fifth attempt.
    plan.recordAnswers[1] = c.answers;
    Run(Loader(plan));
    EXPECT_THAT(log_.Messages(), ElementsAreArray(Expect(c.tail)));
    const auto lengths = DataFrameLengths();
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 8u), static_cast<long>(c.attempts));
    // Giving up hides the bar. The other endings leave it at 100, even when the module reports
    // completion before the last record.
    EXPECT_EQ(progress_.events.back(), c.hidden ? "hide" : "pos 100");
    // An early completion ends the run before the third record is sent, so the full image is
    // expected only after kSuccess.
    if (c.tail.back() == kSuccess) {
        EXPECT_EQ(module().Flash(), image_);
    }
    // Holds for success and for giving up alike: neither ending may leave the device open.
    EXPECT_FALSE(link().Connected());
}

std::vector<RecordAnswer> Repeat(RecordAnswer a, int n) {
    return std::vector<RecordAnswer>(n, a);
}
std::vector<RecordAnswer> Join(std::vector<RecordAnswer> a, const std::vector<RecordAnswer>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A rejection logs kCrc, except at the limit, where kGiveUp takes its place. A silence logs
// nothing until the count reaches twenty, and then kNoResponse.
const RecordAnswer kReject = RecordAnswer::Status(0x20);
const RecordAnswer kSilent = RecordAnswer::Silence();

// There is one failure count, and the kind of the latest failure picks the limit. Five silences go
// on, because a silence stops only at 20; four silences and a rejection stop, because a rejection
// stops at 5. Four rejections and sixteen silences make 20. Status 0x77 ends the update well on a
// first attempt, but after four failures it is the fifth.
INSTANTIATE_TEST_SUITE_P(
    Limits, RetryTest,
    ::testing::Values(
        RetryCase{"FourRejectionsThenAccepted",
                  Repeat(kReject, 4),
                  {kCrc, kCrc, kCrc, kCrc, kSuccess},
                  5,
                  false},
        RetryCase{"FifthRejectionGivesUp",
                  Repeat(kReject, 5),
                  {kCrc, kCrc, kCrc, kCrc, kGiveUp},
                  5,
                  true},
        RetryCase{
            "FourSilencesThenRejection", Join(Repeat(kSilent, 4), {kReject}), {kGiveUp}, 5, true},
        RetryCase{"FiveSilencesThenAccepted", Repeat(kSilent, 5), {kSuccess}, 6, false},
        RetryCase{"NineteenSilencesThenAccepted", Repeat(kSilent, 19), {kSuccess}, 20, false},
        RetryCase{"TwentiethSilenceGivesUp", Repeat(kSilent, 20), {kNoResponse}, 20, true},
        RetryCase{"FourRejectionsThenSixteenSilences",
                  Join(Repeat(kReject, 4), Repeat(kSilent, 16)),
                  {kCrc, kCrc, kCrc, kCrc, kNoResponse},
                  20,
                  true},
        RetryCase{"EachStatusLogsItsReason",
                  {RecordAnswer::Status(0x21), RecordAnswer::Status(0x22),
                   RecordAnswer::Status(0x24), RecordAnswer::Status(0x25)},
                  {"Error: The download file has been damaged!",
                   "Error: The download file has been damaged!",
                   "Error: The download file verifies error!", "Error: The device erases error!",
                   kSuccess},
                  5,
                  false},
        RetryCase{
            "UnknownStatusRetriesSilently", {RecordAnswer::Status(0x55)}, {kSuccess}, 2, false},
        RetryCase{"CompleteBeforeTheLastRecord",
                  {RecordAnswer::Status(0x77)},
                  {"Update successfully!", "The device is restarting, please wait!"},
                  1,
                  false},
        RetryCase{"CompleteAfterFourFailuresCountsAsTheFifth",
                  Join(Repeat(kReject, 4), {RecordAnswer::Status(0x77)}),
                  {kCrc, kCrc, kCrc, kCrc, kGiveUp},
                  5,
                  true}),
    [](const ::testing::TestParamInfo<RetryCase>& param) { return std::string(param.param.name); });

// An accepted record starts the count of failures again: four on one record and four on
// the next are no five in a row. Each is said, and the next record's first sending is its
// attempt 1.
TEST_F(UpdateProcedureTest, FailuresOnTwoRecordsAreCountedForEachOnItsOwn) {
    ChooseImage(sim::MakeImage({10, 8, 12}));
    FaultPlan plan;
    plan.recordAnswers[0] = Repeat(kReject, 4);
    plan.recordAnswers[1] = Repeat(kReject, 4);
    Run(Loader(plan));
    EXPECT_THAT(
        log_.Messages(),
        ElementsAreArray(Expect({kCrc, kCrc, kCrc, kCrc, kCrc, kCrc, kCrc, kCrc, kSuccess})));
    EXPECT_EQ(module().Flash(), image_);
    std::vector<std::pair<std::uint32_t, int>> numbered;  // record number, attempt
    for (const RecordAttempt& a : attempts_.all) {
        numbered.emplace_back(a.number, a.attempt);
    }
    EXPECT_THAT(numbered, ElementsAreArray(std::vector<std::pair<std::uint32_t, int>>{{1, 1},
                                                                                      {1, 2},
                                                                                      {1, 3},
                                                                                      {1, 4},
                                                                                      {1, 5},
                                                                                      {2, 1},
                                                                                      {2, 2},
                                                                                      {2, 3},
                                                                                      {2, 4},
                                                                                      {2, 5},
                                                                                      {3, 1}}));
}

TEST_F(UpdateProcedureTest, RestartIntoTheLoaderResumesByItself) {
    ChooseImage(sim::MakeImage({70, 10}));
    FaultPlan plan;
    plan.restartDelay = 5ms;
    Run(plan);  // the running firmware asks for a restart
    EXPECT_THAT(log_.Messages(), ElementsAreArray({kConnected, kFound, kFound, kRestart}));
    // The first press ends here with the device closed and nothing flashed. This flag is what
    // remains of the attempt until the module returns.
    EXPECT_TRUE(link().AwaitRestart());
    EXPECT_FALSE(link().Connected());
    EXPECT_TRUE(module().Flash().empty());

    // The module leaves and its loader arrives; the scan resumes the update.
    ASSERT_TRUE(sim_->ApplyEvents(2));
    // The log carries on from the first press. The resumed part adds no kConnected and only one
    // kFound.
    EXPECT_THAT(log_.Messages(), ElementsAreArray({kConnected, kFound, kFound, kRestart, kFound,
                                                   kOpen, kDownloading, kSuccess}));
    EXPECT_FALSE(link().AwaitRestart());
    EXPECT_FALSE(link().Connected());
    EXPECT_EQ(module().Flash(), image_);
}

TEST_F(UpdateProcedureTest, HandshakeFailures) {
    struct Case {
        FaultPlan plan;
        std::vector<std::string> log;
    };
    // The two faults stop the handshake at different steps. A silent version query fails before
    // kFound can be logged; a wrong echo lets the query pass and fails when the update is opened.
    FaultPlan silent;
    silent.silentVersionQuery = true;
    silent.startInLoader = true;
    FaultPlan wrongEcho;
    wrongEcho.wrongEcho = true;
    wrongEcho.startInLoader = true;
    const std::string noAnswer = "Error: The update device has no response!";
    const Case cases[] = {
        {silent, {kConnected, noAnswer, noAnswer}},
        {wrongEcho, {kConnected, kFound, kFound, "Error: Fail to Open the Update Device!"}},
    };
    ChooseImage(sim::MakeImage({10}));
    for (const auto& c : cases) {
        // Cleared before Run, which takes down the previous link first. log_ outlives that link,
        // so a line logged while closing it would show up in this case.
        log_.Clear();
        Run(c.plan);
        EXPECT_THAT(log_.Messages(), ElementsAreArray(c.log));
        EXPECT_FALSE(link().Connected());
        EXPECT_TRUE(module().Flash().empty());
    }
}

TEST_F(UpdateProcedureTest, NoDeviceFound) {
    ChooseImage(sim::MakeImage({10}));
    // The module is added to the bus but not present, so there is nothing to open and no frame may
    // be written.
    Run(Loader(), false);
    EXPECT_THAT(log_.Messages(), ElementsAreArray({"Device Disconnected.",
                                                   "Error: Can't find the fit device to update!"}));
    EXPECT_TRUE(Written().empty());
}

// File problems end the attempt before anything reaches the device.
TEST_F(UpdateProcedureTest, FileErrorsSendNothing) {
    const std::string good = sim::ToUpdateText(sim::MakeImage({10, 20}));
    std::string badChecksum = good;
    char& lastDigit = badChecksum[good.find("\r\n") - 1];  // the last checksum byte
    // Puts another valid hex digit in its place, so the text still decodes and only the checksum
    // is wrong.
    lastDigit = lastDigit == '0' ? '1' : '0';
    struct Case {
        std::string name;
        std::string text;  // empty: no file at all
        std::string message;
    };
    // The blank file is written as " \r\n" because an empty text stands for a missing file in this
    // table.
    const Case cases[] = {
        {"Verdanthos_missing.led", "", "Select the Update file First!"},
        {"myVerdanthos.led", good, "Select the fix Update file!"},
        {"Verdanthos_bad.led", badChecksum, "Error: The download file is error!"},
        {"Verdanthos_empty.led", " \r\n", "Error: The download file is error!"},
        {"Verdanthos_junk.led", good + "zz 01\r\n", "Error: The download file is error!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        if (c.text.empty()) {
            choice_.g_strUpdatePath = (dir_.path() / c.name).string();
            choice_.g_strUpdateFileName = c.name;
        } else {
            WriteFile(c.name, c.text);
        }
        // A module is ready in its loader, so only the file can stop the attempt. The single
        // message also shows that the file is checked before the connection, which would log
        // kConnected.
        Run(Loader());
        EXPECT_THAT(log_.Messages(), ElementsAreArray({c.message}));
        EXPECT_TRUE(Written().empty());
    }
    // No file chosen at all.
    log_.Clear();
    // Empties both path and name; having chosen nothing has to give the same message as a missing
    // file.
    choice_ = {};
    Run(Loader());
    EXPECT_THAT(log_.Messages(), ElementsAreArray({"Select the Update file First!"}));
    EXPECT_TRUE(Written().empty());
}

}  // namespace
}  // namespace verdanthos
