// The simulated module driven report by report, the way the update procedure talks to it.
#include "sim/simulated_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "update/report_frame.h"

namespace verdanthos::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Response = SimulatedModule::Response;
using Status = std::optional<std::uint8_t>;  // nullopt: no reply

// Big-endian length, the data, and the little-endian checksum that brings the data to 0.
Bytes Record(const Bytes& data) {
    // The length counts the data and the two checksum bytes but not itself: 6 data bytes give
    // length 8 and a record of 10 bytes. It has 16 bits, so data may be at most 65533 bytes long.
    const auto length = static_cast<std::uint16_t>(data.size() + 2);
    std::uint16_t sum = 0;
    for (const std::uint8_t b : data) {
        sum = static_cast<std::uint16_t>(sum + b);
    }
    // The 16-bit complement of the sum: a sum of 0x0123 gives 0xFEDD, and the two add up to
    // 0x10000, which is 0 in 16 bits. Without data the sum is 0 and the cast cuts 0x10000 to 0, so
    // the record is 00 02 00 00.
    const auto check = static_cast<std::uint16_t>(0x10000 - sum);
    Bytes record(data.size() + 4);
    record[0] = static_cast<std::uint8_t>(length >> 8);
    record[1] = static_cast<std::uint8_t>(length);
    std::copy(data.begin(), data.end(), record.begin() + 2);
    record[data.size() + 2] = static_cast<std::uint8_t>(check);
    record[data.size() + 3] = static_cast<std::uint8_t>(check >> 8);
    return record;
}

// Repeatable test data: Pattern(6, 1) is 1, 38, 75, 112, 149, 186. As 37 is odd, a byte value
// comes back only after 256 places, so lost or swapped bytes show up. Different seeds keep records
// apart in the flash comparisons.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 37 + seed);
    }
    return data;
}

// The flag given to BuildReportFrame selects the frame kind: false here for commands such as the
// version query, true in Data for pieces of a record.
Report Command(std::span<const std::uint8_t> payload) {
    return BuildReportFrame(payload, false);
}
Report Data(std::span<const std::uint8_t> payload) {
    return BuildReportFrame(payload, true);
}

// The record's frames as the host cuts them: 62 bytes each, the rest in the last.
std::vector<Report> Frames(const Bytes& record) {
    std::vector<Report> frames;
    // A record of 130 bytes is cut at 0, 62 and 124 into 62, 62 and 6 bytes. One of 124 bytes ends
    // the loop at 124 and gives two full frames, with no empty third.
    for (std::size_t at = 0; at < record.size(); at += kMaxPayload) {
        const std::size_t n = std::min(kMaxPayload, record.size() - at);
        frames.push_back(Data(std::span(record).subspan(at, n)));
    }
    return frames;
}

// Feeds the frames in order and keeps one response for each, so back() is the answer to a record's
// last frame. The module carries its state from call to call: a later Send continues where the
// earlier one stopped. Callers that use back() must pass at least one frame.
std::vector<Response> Send(SimulatedModule& module, const std::vector<Report>& frames) {
    std::vector<Response> responses;
    for (const Report& frame : frames) {
        responses.push_back(module.HandleOutputReport(frame));
    }
    return responses;
}

// A missing reply becomes nullopt, which differs from every status byte, 0 included. Silence can
// thus stand in an expected trace beside real statuses.
Status StatusOf(const Response& response) {
    if (!response.reply) {
        return std::nullopt;
    }
    return (*response.reply)[kStatusOffset];
}

// Compares just the bytes of the answer, starting at kEchoOffset; what follows them in the report
// is not looked at. It is false both for a different echo and for no reply at all, so a test that
// must tell these apart checks the reply first.
bool EchoIs(const Response& response, std::span<const std::uint8_t> answer) {
    return response.reply &&
           std::equal(answer.begin(), answer.end(), response.reply->begin() + kEchoOffset);
}

// Gives the flash content expected after the first count records, stored back to back with their
// length and checksum bytes. count must not exceed the number of records.
Bytes Concat(const std::vector<Bytes>& records, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.insert(out.end(), records[i].begin(), records[i].end());
    }
    return out;
}

// The running firmware ignores data frames, so tests that send records start with this plan and
// skip the restart.
FaultPlan InLoader() {
    FaultPlan plan;
    plan.startInLoader = true;
    return plan;
}

// The same command has two meanings: the firmware answers that a restart is required, the loader
// that it is ready. The module only asks for the restart through the response flag and stays in
// firmware mode until its caller calls EnterLoader.
TEST(SimulatedModuleTest, FirmwareRestartsIntoTheLoaderWhichOpensTheDownload) {
    SimulatedModule module;
    ASSERT_EQ(module.mode(), SimulatedModule::Mode::Firmware);

    const Response version = module.HandleOutputReport(Command(VersionQueryPayload()));
    ASSERT_TRUE(version.reply);
    EXPECT_EQ((*version.reply)[0], 0);
    EXPECT_FALSE(version.restart);

    const Response enter = module.HandleOutputReport(Command(EnterUpdatePayload()));
    EXPECT_TRUE(EchoIs(enter, RestartRequiredAnswer()));
    EXPECT_TRUE(enter.restart);
    EXPECT_EQ(module.mode(), SimulatedModule::Mode::Firmware);  // until the restart is over

    module.EnterLoader();
    ASSERT_EQ(module.mode(), SimulatedModule::Mode::Loader);
    EXPECT_TRUE(module.HandleOutputReport(Command(VersionQueryPayload())).reply);
    const Response ready = module.HandleOutputReport(Command(EnterUpdatePayload()));
    EXPECT_TRUE(EchoIs(ready, LoaderReadyAnswer()));
    EXPECT_FALSE(ready.restart);
    // One query was sent in each mode, so the count has to survive the change to the loader.
    EXPECT_EQ(module.VersionQueries(), 2u);
}

TEST(SimulatedModuleTest, IgnoresReportsItDoesNotUnderstand) {
    Bytes underscore{0x5A, 0xA5};
    for (const char ch : std::string_view("Verdanthos_Update")) {
        underscore.push_back(static_cast<std::uint8_t>(ch));
    }
    // The altered reports start from a valid version query, so each has one fault of its own. Byte
    // 1 holds the frame kind and the payload starts at byte 2.
    Report unknownKind = Command(VersionQueryPayload());
    unknownKind[1] = 0xF2;
    Report noEndMarker = Command(VersionQueryPayload());
    // The end marker follows the payload directly, at 2 plus the payload size.
    noEndMarker[2 + VersionQueryPayload().size()] = 0;
    Report longer = Command(VersionQueryPayload());
    // The extra byte takes the marker's place and the marker moves up by one, so the frame itself
    // is well formed. Comparing only the start of the command would accept it.
    longer[2 + VersionQueryPayload().size()] = '!';
    longer[3 + VersionQueryPayload().size()] = kFrameEnd;

    // The last case is an intact record that the loader would take; the mode alone makes it one to
    // ignore.
    const struct {
        const char* name;
        bool inLoader;
        Report report;
    } cases[] = {
        {"unknown frame kind", true, unknownKind},
        {"command without end marker", true, noEndMarker},
        {"command with a trailing byte", true, longer},
        {"enter update spelt with an underscore", true, Command(underscore)},
        {"data frame to the running firmware", false, Data(Record(Pattern(6, 1)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedModule module(c.inLoader ? InLoader() : FaultPlan{});
        const Response response = module.HandleOutputReport(c.report);
        EXPECT_FALSE(response.reply);
        EXPECT_FALSE(response.restart);
        // Three of the reports are altered version queries, so a count of 1 would show that one
        // had been taken for the real command even though no reply came.
        EXPECT_EQ(module.VersionQueries(), 0u);
        EXPECT_EQ(module.DataFramesReceived(), 0u);
        EXPECT_TRUE(module.Flash().empty());
    }
}

TEST(SimulatedModuleTest, ReassemblesARecordFromItsFramesAndWritesIt) {
    // Record adds 4 bytes to the data: 126 become 130, which is 62 + 62 + 6, and 120 become 124,
    // exactly two frames. The cases full of 0xF7 show that a record's end follows from its length
    // field and not from a search for the marker.
    const struct {
        const char* name;
        Bytes record;
        std::uint32_t frames;
    } cases[] = {
        {"one frame", Record(Pattern(6, 1)), 1},
        {"62 + 62 + 6", Record(Pattern(126, 2)), 3},
        {"exactly two full frames", Record(Pattern(120, 3)), 2},
        {"no data bytes", Record({}), 1},
        {"end markers and frame kinds in the data", Record({0xF7, 0xF0, 0xF1, 0xF7, 0xF7}), 1},
        {"end marker where a shorter frame would end", Record(Bytes(70, 0xF7)), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedModule module(InLoader());
        const std::vector<Response> responses = Send(module, Frames(c.record));
        for (const Response& response : responses) {
            ASSERT_TRUE(response.reply);
            // The report starts as zeros and is compared whole, so a stray byte behind the status
            // would fail. Middle frames get the same accepted reply as the last one.
            Report expected{};
            expected[1] = kFrameData;
            expected[2] = 0x5A;
            expected[3] = 0xA5;
            expected[4] = kStatusAccepted;
            EXPECT_EQ(*response.reply, expected);
        }
        EXPECT_EQ(module.DataFramesReceived(), c.frames);
        // One record for up to three frames: a frame that does not complete its record must not
        // count as a write.
        EXPECT_EQ(module.RecordsWritten(), 1u);
        EXPECT_EQ(module.Flash(), c.record);
    }
}

TEST(SimulatedModuleTest, RejectsABadRecordAndStartsAfreshWithTheNextFrame) {
    Bytes badChecksum = Record(Pattern(6, 4));
    // The last byte is the high half of the checksum. One flipped bit there leaves the length and
    // the framing intact, so the sum alone is wrong.
    badChecksum.back() ^= 1;
    const Bytes ten = Record(Pattern(6, 5));
    Report noEndMarker = Data(ten);
    noEndMarker[2 + ten.size()] = 0;
    // The length field still describes 10 bytes while the frame carries 11, so the marker comes
    // one place later than the length predicts.
    Bytes oneByteMore = ten;
    oneByteMore.push_back(0x00);
    // Seven data bytes make a record of 11. The table sends its first 10, so the marker comes one
    // place too early.
    const Bytes eleven = Record(Pattern(7, 6));
    const Bytes long130 = Record(Pattern(126, 7));
    std::vector<Report> lastFrameShort = Frames(long130);
    // The third frame should carry the 6 bytes from 124 on and gets 5, so the fault shows only
    // after two good frames.
    lastFrameShort.back() = Data(std::span(long130).subspan(124, 5));
    // A length of 1 cannot even cover the two checksum bytes that it has to include.
    const Bytes lengthBelow2{0x00, 0x01, 0xAA};

    const struct {
        const char* name;
        std::vector<Report> frames;
        std::uint8_t status;
    } cases[] = {
        {"checksum error", Frames(badChecksum), kStatusCrcError},
        {"end marker missing", {noEndMarker}, kStatusDamaged},
        {"end marker late", {Data(oneByteMore)}, kStatusDamaged},
        {"end marker early", {Data(std::span(eleven).first(10))}, kStatusDamaged},
        {"last frame of three short", lastFrameShort, kStatusDamaged},
        {"length field below 2", {Data(lengthBelow2)}, kStatusDamaged},
    };
    const Bytes good = Record(Pattern(126, 8));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedModule module(InLoader());
        EXPECT_EQ(StatusOf(Send(module, c.frames).back()), c.status);
        EXPECT_TRUE(module.Flash().empty());

        // The same module now gets a good record of three frames. Bytes kept from the refused one
        // would make its first frame look like a continuation, and neither the replies nor the
        // flash would match.
        for (const Response& response : Send(module, Frames(good))) {
            EXPECT_EQ(StatusOf(response), kStatusAccepted);
        }
        EXPECT_EQ(module.Flash(), good);
    }
}

// Sends the records the way the update procedure does: the reply to a record's last frame
// decides; anything but 0x1A sends the record again, 0x77 ends the download.
std::vector<Status> Download(SimulatedModule& module, const std::vector<Bytes>& records) {
    std::vector<Status> trace;
    std::size_t next = 0;
    // The cap of 20 stops a module that refuses the same record again and again. The longest trace
    // expected below has six entries, so reaching the cap fails the comparison.
    while (next < records.size() && trace.size() < 20) {
        // All frames of the record are sent whatever the earlier replies were, so a lost reply to
        // a middle frame leaves no mark in the trace.
        const Status status = StatusOf(Send(module, Frames(records[next])).back());
        trace.push_back(status);
        if (status == kStatusComplete) {
            break;
        }
        // nullopt is not equal to the accepted status, so silence keeps next where it is and the
        // record goes out again.
        if (status == kStatusAccepted) {
            ++next;
        }
    }
    return trace;
}

// Frames are numbered as they arrive, resends included. When record 1 loses its last reply as
// frame 4, its resend is frames 5 to 7, which is why losing it twice takes the silent frames 4 and
// 7.
TEST(SimulatedModuleTest, FollowsItsFaultPlanThroughADownload) {
    // Frames: record 0 is frame 1, record 1 frames 2..4, record 2 the next frame.
    const std::vector<Bytes> image = {Record(Pattern(6, 1)), Record(Pattern(126, 2)),
                                      Record(Pattern(16, 3))};
    // The first two records are equal on purpose. After the lost reply the resend of the first
    // must not be stored twice, yet the twin that follows must be stored as a record of its own,
    // so content alone cannot decide.
    const std::vector<Bytes> twins = {image[0], image[0], image[2]};
    Bytes badChecksum = image[1];
    badChecksum.back() ^= 1;
    const std::vector<Bytes> withBadRecord = {image[0], badChecksum};
    constexpr std::uint8_t ok = kStatusAccepted;
    const Status none = std::nullopt;

    // Scripts are keyed by record, counted from 0, and give one answer per attempt; once used up,
    // the module judges for itself again. A resend after a lost reply does not move to the next
    // record: in the last case record 1 still gets its checksum error. A record answered with
    // "complete" is not in flash, so that case expects one record.
    const struct {
        const char* name;
        std::vector<Bytes> records;
        std::map<std::uint32_t, std::vector<RecordAnswer>> answers;
        std::set<std::uint32_t> silentFrames;
        std::vector<Status> trace;
        std::size_t recordsInFlash;
    } cases[] = {
        {"no faults", image, {}, {}, {ok, ok, ok}, 3},
        {"scripted silence", image, {{1, {RecordAnswer::Silence()}}}, {}, {ok, none, ok, ok}, 3},
        {"rejections, then accepted",
         image,
         {{1,
           {RecordAnswer::Status(kStatusCrcError), RecordAnswer::Status(kStatusVerifyError),
            RecordAnswer::Status(kStatusEraseError)}}},
         {},
         {ok, kStatusCrcError, kStatusVerifyError, kStatusEraseError, ok, ok},
         3},
        {"scripted acceptance overrides the checksum",
         withBadRecord,
         {{1, {RecordAnswer::Status(ok)}}},
         {},
         {ok, ok},
         2},
        {"update complete",
         image,
         {{1, {RecordAnswer::Status(kStatusComplete)}}},
         {},
         {ok, kStatusComplete},
         1},
        {"reply to a middle frame lost", image, {}, {3}, {ok, ok, ok}, 3},
        {"reply to a record's last frame lost", image, {}, {4}, {ok, none, ok, ok}, 3},
        {"reply lost twice for one record", image, {}, {4, 7}, {ok, none, none, ok, ok}, 3},
        {"reply to the last record lost", image, {}, {5}, {ok, ok, none, ok}, 3},
        {"lost reply before a twin record", twins, {}, {1}, {none, ok, ok, ok}, 3},
        {"lost reply keeps the next record's script",
         image,
         {{1, {RecordAnswer::Status(kStatusCrcError)}}},
         {1},
         {none, ok, kStatusCrcError, ok, ok},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultPlan plan = InLoader();
        plan.recordAnswers = c.answers;
        plan.silentDataFrames = c.silentFrames;
        SimulatedModule module(plan);

        EXPECT_EQ(Download(module, c.records), c.trace);
        // Resent records must appear once and in order, so the expected flash is the plain
        // sequence, however many attempts the trace shows.
        EXPECT_EQ(module.Flash(), Concat(c.records, c.recordsInFlash));
        EXPECT_EQ(module.RecordsWritten(), c.recordsInFlash);
    }
}

TEST(SimulatedModuleTest, WrongEchoMatchesNeitherAnswer) {
    for (const bool inLoader : {false, true}) {
        SCOPED_TRACE(inLoader ? "loader" : "firmware");
        FaultPlan plan;
        plan.startInLoader = inLoader;
        plan.wrongEcho = true;
        SimulatedModule module(plan);

        const Response enter = module.HandleOutputReport(Command(EnterUpdatePayload()));
        // EchoIs is also false without a reply, so the checks below would pass for a silent module
        // if the reply were not required first.
        ASSERT_TRUE(enter.reply);
        EXPECT_FALSE(EchoIs(enter, RestartRequiredAnswer()));
        EXPECT_FALSE(EchoIs(enter, LoaderReadyAnswer()));
        EXPECT_FALSE(enter.restart);
    }
}

// The fault drops only the reply to the version query. The query is still counted, so a test can
// tell that it arrived.
TEST(SimulatedModuleTest, SilentVersionQueryStillCountsAndEnterUpdateAnswers) {
    FaultPlan plan;
    plan.silentVersionQuery = true;
    SimulatedModule module(plan);

    EXPECT_FALSE(module.HandleOutputReport(Command(VersionQueryPayload())).reply);
    EXPECT_EQ(module.VersionQueries(), 1u);
    EXPECT_TRUE(
        EchoIs(module.HandleOutputReport(Command(EnterUpdatePayload())), RestartRequiredAnswer()));
}

TEST(SimulatedModuleTest, RepliesAreDueAfterThePlannedDelays) {
    using std::chrono::microseconds;
    FaultPlan plan = InLoader();
    plan.replyDelay = microseconds(300);
    // The delay of a frame is added to the general one: the second data frame is due after 5000 +
    // 300 = 5300 us. The version query is not a data frame and does not shift that numbering.
    plan.dataFrameDelays = {{2, microseconds(5000)}};
    SimulatedModule module(plan);

    // The module reports when a reply is due and leaves the waiting to its caller, so the delays
    // can be compared exactly and the test does not sleep.
    EXPECT_EQ(module.HandleOutputReport(Command(VersionQueryPayload())).delay, microseconds(300));
    const std::vector<Response> responses = Send(module, Frames(Record(Pattern(126, 1))));
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[0].delay, microseconds(300));
    EXPECT_EQ(responses[1].delay, microseconds(5300));
    EXPECT_EQ(responses[2].delay, microseconds(300));
}

TEST(SimulatedModuleTest, SendsTheExtraReportsOfItsPlanAndThenTakesTheSameRecordForAResend) {
    using std::chrono::microseconds;
    FaultPlan plan = InLoader();
    plan.replyDelay = microseconds(300);
    // Extra reports are timed on top of the reply delay of 300 us: the duplicate at frame 1 is due
    // at 20300, the unasked report at frame 2 at 1300 and the one at frame 3, planned with 0, at
    // 300.
    plan.duplicateReplies = {{1, microseconds(20000)}};
    plan.unaskedReports = {{2, microseconds(1000)}, {3, microseconds(0)}};
    plan.silentDataFrames = {2};
    SimulatedModule module(plan);
    // The records are 10 and 12 bytes long and fit into one frame each, so Frames(...)[0] is a
    // whole record and frame numbers 1, 2 and 3 stand for a, b and b again.
    const Bytes a = Record(Pattern(6, 1));
    const Bytes b = Record(Pattern(8, 2));
    const std::vector<Response> responses =
        Send(module, {Frames(a)[0], Frames(b)[0], Frames(b)[0]});

    ASSERT_EQ(responses[0].extras.size(), 1u);  // its own reply again
    EXPECT_EQ(responses[0].extras[0].report, responses[0].reply);
    EXPECT_EQ(responses[0].extras[0].delay, microseconds(20300));
    // One that answers nothing and reads "accepted", even behind a lost reply.
    for (const std::size_t i : {1u, 2u}) {
        ASSERT_EQ(responses[i].extras.size(), 1u);
        EXPECT_EQ(responses[i].extras[0].report[kStatusOffset], kStatusAccepted);
        EXPECT_EQ(responses[i].extras[0].report[1], kFrameData);
    }
    EXPECT_EQ(responses[1].extras[0].delay, microseconds(1300));
    EXPECT_EQ(responses[2].extras[0].delay, microseconds(300));
    EXPECT_FALSE(responses[1].reply);
    // The third frame resent b after its lost reply: written in place.
    EXPECT_EQ(module.Flash(), Concat({a, b}, 2));

    // Having sent a report nobody waited for, the module takes the same record again for
    // a resend, however late the host's doubt comes; a module that sent none takes it for
    // a record of its own.
    EXPECT_EQ(StatusOf(Send(module, Frames(b))[0]), kStatusAccepted);
    EXPECT_EQ(module.Flash(), Concat({a, b}, 2));
    // The contrast: without faults both copies of b are answered and no extra report is sent, so
    // the second copy is stored as well.
    SimulatedModule plain(InLoader());
    Send(plain, {Frames(a)[0], Frames(b)[0], Frames(b)[0]});
    EXPECT_EQ(plain.Flash(), Concat({a, b, b}, 3));
}

TEST(SimulatedModuleTest, EnterUpdateInTheLoaderErasesFlashAndDropsAPartialRecord) {
    SimulatedModule module(InLoader());
    Send(module, Frames(Record(Pattern(6, 1))));
    // Only the first 62 of 130 bytes arrive, which leaves a record half assembled. The count of 1
    // below belongs to the complete record before it.
    Send(module, {Frames(Record(Pattern(126, 2))).front()});
    ASSERT_EQ(module.RecordsWritten(), 1u);

    EXPECT_TRUE(
        EchoIs(module.HandleOutputReport(Command(EnterUpdatePayload())), LoaderReadyAnswer()));
    EXPECT_TRUE(module.Flash().empty());
    EXPECT_EQ(module.RecordsWritten(), 0u);

    // If the 62 bytes were still held, this record would be read as their continuation. Being
    // accepted and alone in flash shows that assembly began anew.
    const Bytes next = Record(Pattern(10, 3));
    EXPECT_EQ(StatusOf(Send(module, Frames(next)).back()), kStatusAccepted);
    EXPECT_EQ(module.Flash(), next);
}

// One host thread downloads while others query the version and read the counters, as a
// bus and a test harness do; the sanitizer builds check the locking.
TEST(SimulatedModuleTest, ServesSeveralThreadsAtOnce) {
    // One thread sends all the records, since their order in flash is compared at the end. The
    // others send version queries, which may fall between any two records without disturbing the
    // download.
    SimulatedModule module(InLoader());
    std::vector<Bytes> records;
    // The data grows from 4 to 53 bytes, so the largest record has 57 bytes and each fits into a
    // single frame.
    for (unsigned i = 0; i < 50; ++i) {
        records.push_back(Record(Pattern(4 + i, i)));
    }

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (const Bytes& record : records) {
            Send(module, Frames(record));
        }
    });
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                // The query writes a counter, and the two reads after it are there to overlap with
                // the download; their values depend on timing and are dropped.
                module.HandleOutputReport(Command(VersionQueryPayload()));
                (void)module.Flash();
                (void)module.RecordsWritten();
            }
        });
    }
    // Joining comes before the final checks, as the totals are fixed only when all threads are
    // done. Destroying a thread that is still joinable would also end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }

    // Three threads with 100 queries each: a smaller number would mean that concurrent increments
    // were lost.
    EXPECT_EQ(module.VersionQueries(), 300u);
    EXPECT_EQ(module.Flash(), Concat(records, records.size()));
}

}  // namespace
}  // namespace verdanthos::sim
