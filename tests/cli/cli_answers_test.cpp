// Answers of the module that the simulated one does not give by itself, through the whole
// command line: a one-byte answer to "enter update", a report nobody asked for after the
// last record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bus/forwarding_bus.h"
#include "cli_run.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "update/report_frame.h"

namespace verdanthos {
namespace {

using test::CliRun;
using test::RunTool;

// A device whose answer to "enter update" is a report of one byte (its ID alone), as some
// HID stacks hand a short report on: there is no echo to check, and the download starts.
class ShortEnterAnswer : public link::ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;
    link::IoResult Write(const Report& report) override {
        {
            std::lock_guard lock(mutex_);
            enterSent_ = report == BuildReportFrame(EnterUpdatePayload(), false);
        }
        return ForwardingDevice::Write(report);
    }
    link::IoResult Read(Report& report) override {
        link::IoResult result = ForwardingDevice::Read(report);
        std::lock_guard lock(mutex_);
        if (result.status == link::IoStatus::Ok && enterSent_) {
            enterSent_ = false;
            const std::uint8_t id = report[0];
            report.fill(0);
            report[0] = id;
            result.count = 1;
        }
        return result;
    }

private:
    std::mutex mutex_;
    bool enterSent_ = false;  // guarded by mutex_: the next report answers it
};

class ShortEnterBus : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;
    link::OpenResult Open(const std::string& path) override {
        return OpenWrapped<ShortEnterAnswer>(path);
    }
};

std::string Untimed(const std::string& log) {
    return std::regex_replace(log, std::regex(R"( \(\d\d:\d\d:\d\d\)\n)"), "|");
}

class CliAnswersTest : public ::testing::Test {
protected:
    std::string Scenario(const std::string& json) {
        return dir_.Write("scenario" + std::to_string(++scenarios_) + ".json", json);
    }
    test::TempDir dir_;
    int scenarios_ = 0;
    std::string file_ =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({10, 130, 8})));
};

// An answer too short to hold an echo is no refusal: the loader is taken as ready (nothing
// said about it) and the whole image is written.
TEST_F(CliAnswersTest, AOneByteAnswerToEnterUpdateStartsTheDownload) {
    const cli::BusWrapper shortAnswer = [](link::HidBus& made) {
        return std::make_unique<ShortEnterBus>(made);
    };
    const CliRun run = RunTool(
        {"--simulate", "--scenario", Scenario(R"({"start_in_loader": true})"), file_}, shortAnswer);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Untimed(run.out),
              "Device Connected.|Found the Verdanthos-USB Device.|Open Update File: " + file_ +
                  "|Found the Verdanthos-USB Device.|Downloading..."
                  "|The Target updates successfully!|");
}

// A report nobody asked for after the last record's reply puts that record's verdict in
// doubt: it goes again, as itself (the same number and offset), and the update completes.
TEST_F(CliAnswersTest, TheResendAfterAnUnaskedReportAtTheEndIsTheLastRecordAgain) {
    // Frames: record 1 is frame 1, record 2 frames 2 to 4, record 3 frame 5.
    const CliRun run =
        RunTool({"--simulate", "--scenario",
                 Scenario(R"({"start_in_loader": true, "unasked_reports_us": {"5": 1000}})"),
                 "--json", "-v", file_});
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::vector<int>> records;  // number, offset, size
    std::istringstream lines(run.out);
    std::string outcome;
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line);
        if (event["event"] == "record") {
            records.push_back(
                {event["number"].get<int>(), event["offset"].get<int>(), event["size"].get<int>()});
        } else if (event["event"] == "result") {
            outcome = event["outcome"];
        }
    }
    EXPECT_EQ(records,
              (std::vector<std::vector<int>>{{1, 0, 10}, {2, 10, 130}, {3, 140, 8}, {3, 140, 8}}));
    EXPECT_EQ(outcome, "completed");
}

}  // namespace
}  // namespace verdanthos
