#include "sim/simulated_module.h"

#include "link/link_state.h"
#include "sim/module_state_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>
#include <utility>

namespace verdanthos::sim {
namespace {

constexpr std::size_t kPayloadOffset = 2;

// Version texts: the host only checks that a full report arrives.
constexpr std::string_view kFirmwareVersion = "Verdanthos_V1.00";
constexpr std::string_view kLoaderVersion = "Verdanthos_BL1.00";
// Matches neither the restart-required nor the loader-ready answer.
constexpr std::string_view kWrongEcho = "Verdanthos_Error";

Report EchoReply(std::span<const std::uint8_t> echo) {
    Report reply{};
    reply[1] = kFrameCommand;
    std::copy(echo.begin(), echo.end(), reply.begin() + kEchoOffset);
    return reply;
}

Report TextReply(std::string_view text) {
    Report reply{};
    reply[1] = kFrameCommand;
    reply[kEchoOffset] = 0x5A;
    reply[kEchoOffset + 1] = 0xA5;
    std::transform(text.begin(), text.end(), reply.begin() + kEchoOffset + 2,
                   [](char ch) { return static_cast<std::uint8_t>(ch); });
    return reply;
}

Report DataReply(std::uint8_t status) {
    Report reply{};
    reply[1] = kFrameData;
    reply[2] = 0x5A;
    reply[3] = 0xA5;
    reply[kStatusOffset] = status;
    return reply;
}

// The payload must fill the frame exactly: a longer or shorter command is not this command.
bool Carries(const Report& report, std::span<const std::uint8_t> payload) {
    return std::equal(payload.begin(), payload.end(), report.begin() + kPayloadOffset) &&
           report[kPayloadOffset + payload.size()] == kFrameEnd;
}

std::size_t RecordSize(std::uint8_t high, std::uint8_t low) {
    return ((std::size_t{high} << 8) | low) + 2;
}

// Data bytes plus the little-endian checksum word sum to 0 (mod 65536); the length bytes
// are not summed.
bool ChecksumHolds(const std::vector<std::uint8_t>& record) {
    const std::size_t n = record.size();
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i + 2 < n; ++i) {
        sum = static_cast<std::uint16_t>(sum + record[i]);
    }
    sum = static_cast<std::uint16_t>(sum + record[n - 2] + (record[n - 1] << 8));
    return sum == 0;
}

}  // namespace

SimulatedModule::SimulatedModule(FaultPlan plan)
    : plan_(std::move(plan)),
      mode_(plan_.startInLoader ? Mode::Loader : Mode::Firmware),
      hostDeadline_(link::kReplyDeadline) {}

SimulatedModule::~SimulatedModule() {
    MutexLock lock(mutex_);
    SaveState();
}

bool SimulatedModule::KeepStateIn(const std::string& path, const std::optional<KeptState>& kept,
                                  std::string& error) {
    MutexLock lock(mutex_);
    if (kept) {
        mode_ = kept->mode;
        flash_ = kept->flash;
        // The records in it, as their length fields lay them end to end.
        recordsInFlash_ = 0;
        lastRecordStart_ = 0;
        for (std::size_t at = 0; at + 2 <= flash_.size();
             at += RecordSize(flash_[at], flash_[at + 1])) {
            lastRecordStart_ = at;
            ++recordsInFlash_;
        }
    }
    statePath_ = path;
    const bool written = WriteModuleState(path, {mode_, flash_}, error);
    if (!written) {
        statePath_.clear();
    }
    return written;
}

void SimulatedModule::SaveState() {
    if (statePath_.empty()) {
        return;
    }
    std::string error;
    if (!WriteModuleState(statePath_, {restarting_ ? Mode::Loader : mode_, flash_}, error)) {
        // Nobody to tell but the person running it: the next run would start from an old state.
        std::fprintf(stderr, "the simulated module's state is not kept: %s\n", error.c_str());
        statePath_.clear();
    }
}

SimulatedModule::Response SimulatedModule::HandleOutputReport(const Report& report) {
    MutexLock lock(mutex_);
    switch (report[1]) {
        case kFrameCommand:
            return HandleCommand(report);
        case kFrameData:
            return HandleDataFrame(report);
        default:
            return {};
    }
}

SimulatedModule::Response SimulatedModule::HandleCommand(const Report& report) {
    if (Carries(report, VersionQueryPayload())) {
        ++versionQueries_;
        if (plan_.silentVersionQuery) {
            return {};
        }
        const auto text = mode_ == Mode::Firmware ? kFirmwareVersion : kLoaderVersion;
        return {TextReply(text), plan_.replyDelay, false, std::nullopt, false, {}};
    }
    if (!Carries(report, EnterUpdatePayload())) {
        return {};
    }
    if (plan_.wrongEcho) {
        return {TextReply(kWrongEcho), plan_.replyDelay, false, std::nullopt, false, {}};
    }
    if (mode_ == Mode::Firmware) {
        restarting_ = true;
        SaveState();
        return {
            EchoReply(RestartRequiredAnswer()), plan_.replyDelay, true, std::nullopt, false, {}};
    }
    // A new download: erase, so that a run which gave up half-way leaves nothing behind
    // and the next run's flash can be compared with the image.
    flash_.clear();
    pendingRecord_.clear();
    lastRecordStart_ = 0;
    lastReplyLost_ = false;
    recordInDoubt_ = false;
    sentExtra_ = false;
    recordsInFlash_ = 0;
    SaveState();
    return {EchoReply(LoaderReadyAnswer()), plan_.replyDelay, false, std::nullopt, false, {}};
}

SimulatedModule::Response SimulatedModule::HandleDataFrame(const Report& report) {
    if (mode_ != Mode::Loader) {
        return {};  // the running firmware takes no update data
    }
    const std::uint32_t frame = ++dataFrames_;
    if (frame == plan_.unplugAtDataFrame) {
        Response gone;
        gone.unplug = true;
        return gone;
    }
    const std::uint32_t record = recordSerial_;
    bool wrote = false;
    const std::optional<std::uint8_t> status = TakeDataFrame(report, wrote);
    const bool lost = plan_.silentDataFrames.contains(frame);
    Response response;
    response.record = record;
    response.delay = plan_.replyDelay;
    if (const auto extra = plan_.dataFrameDelays.find(frame);
        extra != plan_.dataFrameDelays.end()) {
        response.delay += extra->second;
    }
    // A lost reply leaves the host in doubt: it sends the record again.
    recordInDoubt_ = recordInDoubt_ || lost;
    if (wrote) {
        lastReplyLost_ = recordInDoubt_;
        lastWrittenSerial_ = record;
    }
    if (pendingRecord_.empty()) {
        recordInDoubt_ = false;  // the record is complete, written or refused
        ++recordSerial_;
    }
    if (status && !lost) {
        response.reply = DataReply(*status);
        if (const auto twice = plan_.duplicateReplies.find(frame);
            twice != plan_.duplicateReplies.end()) {
            response.extras.push_back({*response.reply, response.delay + twice->second});
        }
    }
    if (const auto unasked = plan_.unaskedReports.find(frame);
        unasked != plan_.unaskedReports.end()) {
        response.extras.push_back({DataReply(kStatusAccepted), response.delay + unasked->second});
    }
    sentExtra_ = sentExtra_ || !response.extras.empty();
    return response;
}

void SimulatedModule::ReplyCameLate(std::uint32_t record) {
    MutexLock lock(mutex_);
    if (record == recordSerial_) {
        recordInDoubt_ = true;  // still being assembled
    } else if (record == lastWrittenSerial_ && recordsInFlash_ > 0) {
        lastReplyLost_ = true;
    }
}

void SimulatedModule::SetHostReplyDeadline(std::chrono::microseconds deadline) {
    MutexLock lock(mutex_);
    hostDeadline_ = deadline;
}

std::chrono::microseconds SimulatedModule::HostReplyDeadline() const {
    MutexLock lock(mutex_);
    return hostDeadline_;
}

// Adds one frame to the record being reassembled; gives the status to answer with, or
// nullopt for silence. The record's length field says how many bytes each frame holds, so
// an end marker anywhere else means the frame was damaged.
std::optional<std::uint8_t> SimulatedModule::TakeDataFrame(const Report& report, bool& wrote) {
    std::size_t recordSize = 0;
    if (pendingRecord_.empty()) {
        recordSize = RecordSize(report[kPayloadOffset], report[kPayloadOffset + 1]);
        if (recordSize < 4) {
            return kStatusDamaged;  // shorter than its own length field and checksum
        }
    } else {
        recordSize = RecordSize(pendingRecord_[0], pendingRecord_[1]);
    }
    const std::size_t count = std::min(kMaxPayload, recordSize - pendingRecord_.size());
    if (report[kPayloadOffset + count] != kFrameEnd) {
        pendingRecord_.clear();
        return kStatusDamaged;
    }
    const auto payload = report.begin() + kPayloadOffset;
    pendingRecord_.insert(pendingRecord_.end(), payload,
                          payload + static_cast<std::ptrdiff_t>(count));
    if (pendingRecord_.size() < recordSize) {
        return kStatusAccepted;
    }
    const std::vector<std::uint8_t> record = std::move(pendingRecord_);
    pendingRecord_.clear();
    return CompleteRecord(record, wrote);
}

std::optional<std::uint8_t> SimulatedModule::CompleteRecord(const std::vector<std::uint8_t>& record,
                                                            bool& wrote) {
    // The host resends a record whose answer it never saw: write it again in place, so that
    // flash still holds each record once. The scripts for the next record stay unused.
    if ((lastReplyLost_ || sentExtra_) &&
        std::ranges::equal(record, std::span(flash_).subspan(lastRecordStart_))) {
        std::ranges::copy(record, flash_.begin() + static_cast<std::ptrdiff_t>(lastRecordStart_));
        wrote = true;
        return kStatusAccepted;
    }

    if (const auto script = plan_.recordAnswers.find(recordsInFlash_);
        script != plan_.recordAnswers.end()) {
        std::size_t& used = answersUsed_[recordsInFlash_];
        if (used < script->second.size()) {
            const RecordAnswer answer = script->second[used++];
            if (answer.silent) {
                return std::nullopt;
            }
            if (answer.status == kStatusAccepted) {
                AppendRecord(record);
                wrote = true;
            }
            return answer.status;
        }
    }

    if (!ChecksumHolds(record)) {
        return kStatusCrcError;
    }
    AppendRecord(record);
    wrote = true;
    return kStatusAccepted;
}

void SimulatedModule::AppendRecord(const std::vector<std::uint8_t>& record) {
    lastRecordStart_ = flash_.size();
    flash_.insert(flash_.end(), record.begin(), record.end());
    ++recordsInFlash_;
}

void SimulatedModule::EnterLoader() {
    MutexLock lock(mutex_);
    mode_ = Mode::Loader;
    restarting_ = false;
    SaveState();
    // A restart loses whatever was only in RAM; flash stays.
    pendingRecord_.clear();
    lastReplyLost_ = false;
    recordInDoubt_ = false;
}

SimulatedModule::Mode SimulatedModule::mode() const {
    MutexLock lock(mutex_);
    return mode_;
}

std::vector<std::uint8_t> SimulatedModule::Flash() const {
    MutexLock lock(mutex_);
    return flash_;
}

std::uint32_t SimulatedModule::DataFramesReceived() const {
    MutexLock lock(mutex_);
    return dataFrames_;
}

std::uint32_t SimulatedModule::RecordsWritten() const {
    MutexLock lock(mutex_);
    return recordsInFlash_;
}

std::uint32_t SimulatedModule::VersionQueries() const {
    MutexLock lock(mutex_);
    return versionQueries_;
}

}  // namespace verdanthos::sim
