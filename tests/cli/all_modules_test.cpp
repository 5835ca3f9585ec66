// Several simulated modules updated at once, one session each on one bus.
#include "cli/all_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>

#include "bus/forwarding_bus.h"
#include "cli/cli_app.h"
#include "cli/exit_codes.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The simulated modules carry these ids and the update is asked for them, so port-d, added with
// other ids, must be passed over.
constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

// A final newline adds no empty line: a text of two lines gives two entries whether or not the
// last one is terminated.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines of one module, prefix taken off.
std::string LinesOf(const std::vector<std::string>& lines, const std::string& identity) {
    const std::string prefix = "[" + identity + "] ";
    std::string out;
    for (const std::string& line : lines) {
        // Searching backwards from position 0 can only match at the start, so this is a
        // starts-with test. The closing bracket in the prefix keeps port-a from matching a longer
        // name such as port-ab.
        if (line.rfind(prefix, 0) == 0) {
            out += line.substr(prefix.size()) + "\n";
        }
    }
    return out;
}

// One module updates plainly, one recovers from a refused record and one is lost half-way. All
// share a bus and a file, so the flash contents, exit code and per-module logs show whether one
// fault spilled over into another session.
TEST(AllModules, ThreeModulesWithTheirOwnFaultsEachEndOnTheirOwn) {
    sim::FaultPlan plain;
    plain.restartDelay = 20ms;
    sim::FaultPlan crcOnce;  // already in its loader; one record refused once, then resent
    crcOnce.startInLoader = true;
    crcOnce.recordAnswers[3] = {sim::RecordAnswer::Status(0x20)};
    // Copied from plain, so it has the same restart delay and also starts outside its loader; only
    // the unplugging differs.
    sim::FaultPlan unplugged = plain;  // pulled out half-way through its download
    unplugged.unplugAtDataFrame = 12;
    sim::SimulatedModule first(plain);
    sim::SimulatedModule second(crcOnce);
    sim::SimulatedModule third(unplugged);
    sim::SimulatedBus bus;
    bus.AddModule("port-a", kVid, kPid, first);
    bus.AddModule("port-b", kVid, kPid, second);
    bus.AddModule("port-c", kVid, kPid, third);
    bus.AddOtherDevice("port-d", 0x1209, 0x0001);

    test::TempDir dir;
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(3000, 300);
    const std::string path = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
    std::ostringstream out;
    std::ostringstream err;
    const int code =
        cli::UpdateAllModules(bus, {kVid, kPid, path, "Verdanthos_fw.led", 10s}, out, err);

    // A single failed module decides the code of the whole run, even though the other two were
    // updated.
    EXPECT_EQ(code, cli::kExitNoResponse) << out.str() << err.str();
    EXPECT_EQ(first.Flash(), image);
    EXPECT_EQ(second.Flash(), image);
    // The download stopped part-way, so the flash must not equal the full image.
    EXPECT_NE(third.Flash(), image);
    EXPECT_FALSE(bus.Present("port-c"));

    // The log on standard output; progress, summaries, advice and the exit rule on
    // standard error, as for one module.
    const std::vector<std::string> lines = SplitLines(out.str());
    const std::vector<std::string> errLines = SplitLines(err.str());
    // Has to stop the test on failure, because the next check steps back five entries from the
    // end.
    ASSERT_GE(errLines.size(), 5u);
    // Only the tail is compared, since progress lines come before it on the same stream. The
    // summaries stand in port order, whichever session ends first. The one for port-b names no
    // version before, as that module was already in its loader.
    EXPECT_EQ(std::vector<std::string>(errLines.end() - 5, errLines.end()),
              (std::vector<std::string>{
                  "[port-a] summary: updated, version before: Verdanthos_V1.00",
                  "[port-b] summary: updated",
                  "[port-c] summary: failed, exit code 5 (device not responding), version "
                  "before: Verdanthos_V1.00",
                  "[port-c] module port-c left the bus during the download: plug it in again "
                  "(it waits in its loader), then run the same command again",
                  "2 of 3 modules updated; exit code 5 (device not responding), the code of "
                  "port-c, the first module in port order that was not updated",
              }));
    // Lines of different sessions may interleave, so each needs its own prefix to be attributed.
    // The pattern also rejects any line from port-d.
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\[port-[abc]\] )"))) << line;
        EXPECT_THAT(line, Not(HasSubstr("summary:")));
    }
    const std::string a = LinesOf(lines, "port-a");
    const std::string b = LinesOf(lines, "port-b");
    const std::string c = LinesOf(lines, "port-c");
    EXPECT_THAT(a, HasSubstr("Wait for the Update Device to restart..."));
    EXPECT_THAT(a, HasSubstr("The Target updates successfully!"));
    EXPECT_THAT(a, Not(HasSubstr("Error")));
    // The refused record stays in the log as an error although the resend succeeds, so this module
    // shows both the error and the success line.
    EXPECT_THAT(b, HasSubstr("Error: The CRC of the download file is error!"));
    EXPECT_THAT(b, HasSubstr("The Target updates successfully!"));
    EXPECT_THAT(c, HasSubstr("Error: The update device doesn't respond!"));
    EXPECT_THAT(c, Not(HasSubstr("updates successfully")));
}

// A bus in front of another that raises the stop when the first device that took data
// frames is closed: the update has its outcome by then, and the stop comes too late to
// change it.
class StopAtLastCloseBus : public link::ForwardingBus {
public:
    // Keeps only a reference to the stop, which must therefore outlive the bus and the devices
    // opened through it.
    StopAtLastCloseBus(link::HidBus& inner, cli::StopRequest& stop)
        : ForwardingBus(inner), stop_(stop) {}
    link::OpenResult Open(const std::string& path) override {
        return OpenWrapped<Device>(path, stop_);
    }

private:
    class Device : public link::ForwardingDevice {
    public:
        Device(std::shared_ptr<link::HidDevice> inner, cli::StopRequest& stop)
            : ForwardingDevice(std::move(inner)), stop_(stop) {}
        // Destroying the device is what closes it. A device that was opened but sent no data frame
        // raises nothing, so a mere probe of the port cannot trigger the stop early.
        ~Device() override {
            if (data_) {
                stop_.Raise();
            }
        }
        link::IoResult Write(const Report& report) override {
            // Once set it stays set, whatever is written afterwards. It is set before the write is
            // passed on, so a data frame that fails counts as well.
            data_ = data_ || report[1] == 0xF1;
            return inner().Write(report);
        }

    private:
        cli::StopRequest& stop_;
        // Atomic, so that writing and closing may happen on different threads.
        std::atomic<bool> data_{false};
    };

    cli::StopRequest& stop_;
};

// The process's code, the summary and the JSON result follow one rule: an interrupt that
// comes once the module has its outcome leaves it updated everywhere.
TEST(AllModules, AnInterruptAfterTheLastOutcomeChangesNothing) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        sim::FaultPlan plan;
        plan.startInLoader = true;
        sim::SimulatedModule module(plan);
        sim::SimulatedBus simulated;
        simulated.AddModule("port-a", kVid, kPid, module);
        // Declared before the bus that refers to it, so it is destroyed after it.
        cli::StopRequest stop;
        StopAtLastCloseBus bus(simulated, stop);

        test::TempDir dir;
        const std::vector<std::uint8_t> image = sim::MakeImageOfSize(600, 300);
        const std::string path = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
        std::ostringstream out;
        std::ostringstream err;
        const int code = cli::UpdateAllModules(
            bus, {kVid, kPid, path, "Verdanthos_fw.led", 10s, json}, out, err, stop);

        // Proves that the interrupt really came; without this the checks below would also pass for
        // a run that was never interrupted.
        EXPECT_TRUE(stop.Raised());
        EXPECT_EQ(module.Flash(), image);
        EXPECT_EQ(code, cli::kExitOk) << out.str() << err.str();
        // The newline pins the end of the summary, so nothing may follow the word updated, such as
        // a remark about the interrupt.
        EXPECT_THAT(err.str(), HasSubstr("[port-a] summary: updated\n"));
        if (json) {
            // The JSON result must agree with the returned code: exit code 0 and a completed
            // outcome, despite the raised stop.
            EXPECT_THAT(out.str(), HasSubstr(R"("exit_code":0)"));
            EXPECT_THAT(out.str(), HasSubstr(R"("outcome":"completed")"));
        }
    }
}

TEST(AllModules, NoModuleIsNoDevice) {
    sim::SimulatedBus bus;
    bus.AddOtherDevice("port-d", 0x1209, 0x0001);
    std::ostringstream out;
    std::ostringstream err;
    // The file does not exist either, yet the result has to be the missing device, so the absent
    // module takes precedence over the unreadable path.
    EXPECT_EQ(cli::UpdateAllModules(
                  bus, {kVid, kPid, "/nonexistent/Verdanthos.led", "Verdanthos.led", 1s}, out, err),
              cli::kExitNoDevice);
    EXPECT_EQ(out.str(), "");
    // The ids are printed as four upper-case hex digits each, vendor first: 0xF0E1 and 0x5A01 give
    // F0E1:5A01. Standard output stays empty, so a script reading it gets no stray text.
    EXPECT_EQ(err.str(), "no module F0E1:5A01 found\n");
}

}  // namespace
}  // namespace verdanthos
