#include "soak/random_plan.h"

#include <algorithm>
#include <sstream>

#include "link/link_state.h"
#include "sim/update_file_builder.h"

namespace verdanthos::test {
namespace {

using namespace std::chrono_literals;

// Two records in a row alike: a loader cannot tell the second from a resend of the first.
bool HasRepeatedRecord(const std::vector<std::uint8_t>& image) {
    std::size_t previous = 0;
    std::size_t previousSize = 0;
    for (std::size_t offset = 0; offset < image.size();) {
        const std::size_t size = 256u * image[offset] + image[offset + 1] + 2u;
        if (size == previousSize &&
            std::equal(image.begin() + static_cast<std::ptrdiff_t>(offset),
                       image.begin() + static_cast<std::ptrdiff_t>(offset + size),
                       image.begin() + static_cast<std::ptrdiff_t>(previous))) {
            return true;
        }
        previous = offset;
        previousSize = size;
        offset += size;
    }
    return false;
}

// Data frames that send the image once: each record in frames of at most 62 bytes.
std::uint32_t DataFrames(const std::vector<std::uint8_t>& image) {
    std::uint32_t frames = 0;
    for (std::size_t offset = 0; offset < image.size();) {
        const std::size_t size = 256u * image[offset] + image[offset + 1] + 2u;
        frames += static_cast<std::uint32_t>((size + 61) / 62);
        offset += size;
    }
    return frames;
}

// Data frames of the image's last record.
std::uint32_t LastRecordFrames(const std::vector<std::uint8_t>& image) {
    std::size_t size = 0;
    for (std::size_t offset = 0; offset < image.size(); offset += size) {
        size = 256u * image[offset] + image[offset + 1] + 2u;
    }
    return static_cast<std::uint32_t>((size + 61) / 62);
}

constexpr std::uint8_t kStatuses[] = {0x1A, 0x20, 0x21, 0x22, 0x24, 0x25, 0x55, 0x00, 0xFF, 0x77};

}  // namespace

SoakPlan MakeSoakPlan(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    auto uniform = [&](std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(random);
    };
    auto chance = [&](int percent) {
        return uniform(1, 100) <= static_cast<std::uint64_t>(percent);
    };

    SoakPlan soak;
    sim::FaultPlan& plan = soak.plan;
    // Mostly small images so that thousands of runs stay quick; now and then the largest.
    const auto total = static_cast<std::uint32_t>(chance(3)    ? uniform(65536, 131072)
                                                  : chance(30) ? uniform(4, 64)
                                                               : uniform(4, 6000));
    // Records of 8 bytes at most still split any size from 4 up.
    const auto maxRecord = static_cast<std::uint32_t>(chance(20) ? 8 : uniform(8, 1024));
    soak.image = sim::MakeImageOfSize(total, maxRecord, static_cast<std::uint32_t>(seed));
    std::uint32_t records = 0;
    for (std::size_t offset = 0; offset < soak.image.size(); ++records) {
        offset += 256u * soak.image[offset] + soak.image[offset + 1] + 2u;
    }

    plan.startInLoader = chance(50);
    plan.restartDelay = std::chrono::milliseconds(uniform(0, 3000));
    soak.frameLatency = std::chrono::microseconds(chance(50) ? 0 : uniform(0, 3000));
    if (chance(3)) {
        plan.silentVersionQuery = true;
    }
    if (chance(3)) {
        plan.wrongEcho = true;
    }
    if (chance(10)) {
        // Clearly in time, or clearly late (every reply then misses its deadline).
        soak.scriptsLateHandshake = chance(30);
        plan.replyDelay = std::chrono::microseconds(
            soak.scriptsLateHandshake ? uniform(280'000, 450'000) : uniform(0, 150'000));
        soak.scriptsSilence = soak.scriptsSilence || soak.scriptsLateHandshake;
        soak.scriptsLateReply = soak.scriptsLateHandshake;
    }

    const auto scripted = uniform(0, 4);
    for (std::uint64_t i = 0; i < scripted; ++i) {
        auto& answers = plan.recordAnswers[static_cast<std::uint32_t>(uniform(0, records))];
        const auto count = uniform(1, 7);
        for (std::uint64_t k = 0; k < count; ++k) {
            if (chance(25)) {
                answers.push_back(sim::RecordAnswer::Silence());
                soak.scriptsSilence = true;
                continue;
            }
            const std::uint8_t status = kStatuses[uniform(0, std::size(kStatuses) - 1)];
            answers.push_back(sim::RecordAnswer::Status(status));
            soak.scriptsRejection = soak.scriptsRejection || status != 0x1A;
            soak.scriptsComplete = soak.scriptsComplete || status == 0x77;
        }
    }
    // Frames counted over the loader's life: a resend takes new numbers.
    const auto frames = std::max<std::uint64_t>(1, soak.image.size() / 62 + records);
    for (std::uint64_t i = 0, n = uniform(0, 3); i < n; ++i) {
        plan.silentDataFrames.insert(static_cast<std::uint32_t>(uniform(1, frames + 4)));
        soak.scriptsSilence = true;
    }
    // A reply is either clearly in time or clearly late: one near the deadline may land on
    // either side of it in real time, and then the plan cannot say what must happen. Late
    // replies come within a second deadline: later than that, with no sequence number in
    // the protocol, nothing can tell a reply from an answer.
    const auto deadline = std::chrono::microseconds(link::kReplyDeadline);
    for (std::uint64_t i = 0, n = uniform(0, 4); i < n; ++i) {
        const auto base = plan.replyDelay + soak.frameLatency;
        const auto onTime = deadline - 60ms - base;
        const auto lateFrom = deadline + 20ms - base;
        const auto lateTo = 2 * deadline - 20ms - base;
        std::chrono::microseconds delay{0};
        if (chance(50) && onTime.count() > 0) {
            delay =
                std::chrono::microseconds(uniform(0, static_cast<std::uint64_t>(onTime.count())));
        } else if (lateTo > lateFrom && lateFrom.count() >= 0) {
            delay = std::chrono::microseconds(uniform(static_cast<std::uint64_t>(lateFrom.count()),
                                                      static_cast<std::uint64_t>(lateTo.count())));
            soak.scriptsSilence = true;
            soak.scriptsLateReply = true;
        }
        plan.dataFrameDelays[static_cast<std::uint32_t>(uniform(1, frames + 4))] = delay;
    }
    // Reports nobody waits for: a reply sent twice, or one that answers nothing. Only where
    // a host can tell them: right behind a reply (in the same USB poll); ahead of the last
    // frame's reply; or 20 ms after the reply to the last frame of a download that sends
    // every frame once. One that overtakes a reply in the middle of a download reads as
    // that reply, and the next exchange takes the real one for its own: with no sequence
    // number in the protocol, nothing can tell. Nor when a reply is lost after one, or a
    // record sent twice in a row is taken for a resend: plans with such reports lose no
    // reply and have no record twice in a row.
    if (chance(20) && !HasRepeatedRecord(soak.image)) {
        for (auto& [record, answers] : plan.recordAnswers) {
            std::erase_if(answers, [](const sim::RecordAnswer& a) { return a.silent; });
        }
        plan.silentDataFrames.clear();
        soak.scriptsSilence = soak.scriptsLateReply;
        soak.scriptsExtraReport = true;
        const auto add = [&](std::uint32_t frame, std::chrono::microseconds after) {
            if (chance(50)) {
                plan.duplicateReplies[frame] = after;
            } else {
                plan.unaskedReports[frame] = after;
            }
        };
        const auto overtakes = uniform(1, 100);
        if (overtakes <= 50) {
            // A thread that delivers reports late may let one of these overtake the next
            // frame's reply after all: then only refusals taken for verdicts would do harm.
            plan.recordAnswers.clear();
            soak.scriptsRejection = soak.scriptsComplete = false;
            for (std::uint64_t i = 0, n = uniform(1, 3); i < n; ++i) {
                add(static_cast<std::uint32_t>(uniform(1, frames + 4)), 0us);
            }
        } else if (overtakes <= 75 && soak.frameLatency >= 2us && DataFrames(soak.image) >= 2) {
            // Between the last two frames, ahead of the last one's reply, which refuses the
            // record once: taken for the verdict, it would pass a record never written.
            plan.recordAnswers.clear();
            plan.dataFrameDelays.clear();
            plan.replyDelay = 0us;
            soak.scriptsComplete = soak.scriptsSilence = false;
            soak.scriptsLateReply = soak.scriptsLateHandshake = false;
            soak.scriptsRejection = true;
            plan.recordAnswers[records - 1] = {sim::RecordAnswer::Status(0x20)};
            add(DataFrames(soak.image) - 1,
                std::chrono::microseconds(
                    uniform(1, static_cast<std::uint64_t>(soak.frameLatency.count() - 1))));
        } else {
            // Every record accepted at its first sending, every reply in time.
            plan.recordAnswers.clear();
            std::erase_if(plan.dataFrameDelays, [&](const auto& entry) {
                return plan.replyDelay + soak.frameLatency + entry.second > deadline - 60ms;
            });
            if (soak.scriptsLateHandshake) {
                plan.replyDelay = 0us;
            }
            soak.scriptsRejection = soak.scriptsComplete = soak.scriptsSilence = false;
            soak.scriptsLateReply = soak.scriptsLateHandshake = false;
            add(DataFrames(soak.image), 20ms);
        }
    }
    // Now and then a stop, half of them during the last record: an interrupt lets the record
    // under way finish, and after the last one the run has succeeded.
    if (chance(12)) {
        const std::uint32_t all = DataFrames(soak.image);
        const std::uint32_t last = LastRecordFrames(soak.image);
        soak.stopAtDataFrame =
            static_cast<std::uint32_t>(chance(50) ? uniform(all - last + 1, all) : uniform(1, all));
    }
    return soak;
}

std::string Describe(const SoakPlan& soak) {
    std::ostringstream text;
    const sim::FaultPlan& plan = soak.plan;
    text << "image " << soak.image.size() << " bytes, latency " << soak.frameLatency.count()
         << " us, loader " << plan.startInLoader << ", restart " << plan.restartDelay.count()
         << " ms, reply delay " << plan.replyDelay.count() << " us, silent query "
         << plan.silentVersionQuery << ", wrong echo " << plan.wrongEcho << ", answers {";
    for (const auto& [record, answers] : plan.recordAnswers) {
        text << record << ":[";
        for (const auto& answer : answers) {
            text << (answer.silent ? std::string("silence") : std::to_string(answer.status)) << " ";
        }
        text << "] ";
    }
    text << "}, lost frames {";
    for (const auto frame : plan.silentDataFrames) {
        text << frame << " ";
    }
    text << "}, delayed frames {";
    for (const auto& [frame, delay] : plan.dataFrameDelays) {
        text << frame << ":" << delay.count() << " ";
    }
    text << "}, doubled frames {";
    for (const auto& [frame, delay] : plan.duplicateReplies) {
        text << frame << ":" << delay.count() << " ";
    }
    text << "}, unasked after frames {";
    for (const auto& [frame, delay] : plan.unaskedReports) {
        text << frame << ":" << delay.count() << " ";
    }
    text << "}, stop at data frame " << soak.stopAtDataFrame;
    if (soak.restartTimeout) {
        text << ", restart timeout " << soak.restartTimeout->count() << " ms";
    }
    return text.str();
}

}  // namespace verdanthos::test
