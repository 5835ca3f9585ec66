#include "update/update_procedure.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "update/log_format.h"
#include "update/messages.h"
#include "update/send_command.h"
#include "update/update_file.h"

namespace verdanthos {
namespace {

// A version answer of more bytes than this is long enough to be the module's own.
constexpr std::uint32_t kFoundAnswerAbove = 23;
// An answer to "enter update" of more bytes than this carries an echo to check; a shorter
// one lets the download go on.
constexpr std::uint32_t kEchoAnswerAbove = 1;

bool EchoMatches(const Report& rx, std::span<const std::uint8_t> answer) {
    return std::equal(answer.begin(), answer.end(), rx.begin() + kEchoOffset);
}

}  // namespace

void UpdateProcedure::OnUpdate(bool resumed) {
    resumed_ = resumed;
    const UpdateEnd end = Attempt();
    // The claim stays while the restart into the loader is awaited: the resumed attempt
    // goes on with it. Otherwise the module is free before anyone hears the outcome.
    if (!link_.AwaitRestart()) {
        device_.ReleaseClaim();
    }
    Tell(UpdateStage::Finished);
    Tell(end);
}

UpdateEnd UpdateProcedure::Attempt() {
    if (choice_.g_strUpdatePath.empty() || choice_.g_strUpdateFileName.empty()) {
        Log(msg::kSelectFileFirst);
        return EndOf(UpdateOutcome::NoFileChosen, EndCause::NoFileChosen);
    }
    const LoadResult loaded =
        LoadUpdateFile(files_.Open(choice_.g_strUpdatePath).get(), choice_.g_strUpdateFileName);
    if (loaded.outcome != LoadOutcome::Ok) {
        Log(LoadOutcomeMessage(loaded.outcome));
        UpdateEnd end = EndOf(UpdateOutcome::FileRefused,
                              loaded.outcome == LoadOutcome::NoFile      ? EndCause::FileMissing
                              : loaded.outcome == LoadOutcome::WrongFile ? EndCause::FileMisnamed
                                                                         : EndCause::RecordBad);
        end.fileProblem = loaded.outcome;
        if (loaded.diagnosis.fault != RecordFault::None) {
            end.record = loaded.diagnosis.record;
            end.offset = loaded.diagnosis.offset;
        }
        return end;
    }

    const UpdateEnd interrupted = EndOf(UpdateOutcome::Interrupted, EndCause::Interrupted);
    if (Stopping()) {
        return interrupted;
    }
    if (!link_.Connected()) {
        Tell(UpdateStage::Scanning);
        device_.ScanForDevice();  // may itself run a whole resumed update and close the device
    }
    UpdateEnd end = EndOf(UpdateOutcome::NoDevice, EndCause::NoModule);
    if (!link_.Connected()) {
        Log(msg::kNoFitDevice);
    } else if (const ClaimAnswer claim = device_.ClaimForUpdate(); claim != ClaimAnswer::Claimed) {
        end = claim == ClaimAnswer::Busy ? EndOf(UpdateOutcome::Busy, EndCause::Busy)
                                         : EndOf(UpdateOutcome::ClaimFailed, EndCause::ClaimFailed);
    } else if (Stopping()) {
        end = interrupted;
    } else if (auto stop = RunHandshake()) {
        end = std::move(*stop);
    } else if (Stopping()) {
        end = interrupted;
    } else {
        end = Download(loaded.image);
    }

    // Every attempt that reached this point leaves the device closed; the next one scans.
    if (link_.Connected()) {
        device_.CloseDevice();
    }
    return end;
}

std::optional<UpdateEnd> UpdateProcedure::RunHandshake() {
    Tell(UpdateStage::Handshake);
    if (!SendCommand(link_, writer_, VersionQueryPayload(), false)) {
        Log(msg::kNoResponse);
        return EndOf(UpdateOutcome::NoResponse, EndCause::NoAnswer);
    }
    {
        std::string text = VersionText(link_.RxReport(), link_.Received());
        const bool fromLoader = resumed_ || NamesLoader(text);
        Tell(VersionAnswer{std::move(text), fromLoader});
    }
    if (link_.Received() > kFoundAnswerAbove) {
        Log(msg::kFound);
    }

    if (!SendCommand(link_, writer_, EnterUpdatePayload(), false)) {
        Log(msg::kNoResponseToEnter);
        return EndOf(UpdateOutcome::NoResponse, EndCause::NoAnswer);
    }
    if (link_.Received() > kEchoAnswerAbove) {
        const Report rx = link_.RxReport();
        if (EchoMatches(rx, RestartRequiredAnswer())) {
            Log(msg::kWaitRestart);
            link_.SetAwaitRestart(true);
            Tell(UpdateStage::AwaitingRestart);
            return EndOf(UpdateOutcome::AwaitingRestart, EndCause::AwaitingRestart);
        }
        if (!EchoMatches(rx, LoaderReadyAnswer())) {
            Log(msg::kOpenFailed);
            UpdateEnd end = EndOf(UpdateOutcome::OpenRefused, EndCause::WrongAnswer);
            const std::size_t count = std::min<std::size_t>(link_.Received(), rx.size());
            end.echo.assign(rx.begin() + std::min<std::size_t>(kEchoOffset, count),
                            rx.begin() + count);
            return end;
        }
        Log(msg::kOpenedLoader);
    }
    return std::nullopt;
}

UpdateEnd UpdateProcedure::Download(const UpdateImage& image) {
    const std::uint32_t n = image.n();
    std::uint32_t records = 0;
    for (std::uint32_t at = 0; at < n; at += RecordLength(image, at)) {
        ++records;
    }
    std::uint32_t acknowledged = 0;
    progress_.SetPos(0);
    progress_.SetLabel("0%");
    progress_.Show(true);
    Log(msg::kDownloading);
    Tell(UpdateStage::Downloading);
    Tell(ProgressReport{0, 0, records, 0, n});

    std::uint32_t offset = 0;
    std::uint32_t number = 1;        // of the record at offset
    std::uint32_t lastAccepted = 0;  // size of the record accepted last
    std::uint8_t failures = 0;
    std::array<std::uint8_t, kMaxPayload> chunk{};
    const auto ended = [&](UpdateOutcome outcome, EndCause cause) {
        UpdateEnd end = EndOf(outcome, cause);
        end.record = number;
        end.offset = offset;
        end.recordsDone = number - 1;
        end.recordsTotal = records;
        return end;
    };
    while (true) {
        bool sent = false;
        bool answered = false;
        std::uint8_t status = 0;
        std::uint32_t size = 0;
        if (offset >= n) {
            // Every record sent and accepted: an interrupt now has nothing left to spare.
            if (EndsQuietly()) {
                progress_.SetLabel("100%");
                progress_.SetPos(100);
                Log(msg::kTargetUpdated);
                UpdateEnd end = ended(UpdateOutcome::Completed, EndCause::None);
                end.record = 0;
                end.offset = 0;
                return end;
            }
            if (Stopping()) {
                // The last verdict may not have been its own, and no resend is made now.
                return ended(UpdateOutcome::Interrupted, EndCause::Interrupted);
            }
            // A report nobody asked for: the last record's verdict may not have been its own,
            // so it counts as unanswered and goes again.
            size = lastAccepted;
            offset -= size;
            acknowledged -= size;
            --number;
        } else {
            if (Stopping()) {
                return ended(UpdateOutcome::Interrupted, EndCause::Interrupted);
            }
            size = RecordLength(image, offset);

            const auto percent = static_cast<std::uint16_t>(acknowledged * 100u / n);
            progress_.SetPos(percent);
            progress_.SetLabel(FormatNumber(percent, 10) + "%");

            // The reply to the record's last chunk carries the verdict; earlier replies only
            // pace the stream, but one that is late, doubled or missing puts every reply
            // after it in doubt, and then the verdict is not trusted.
            bool inStep = true;
            for (std::uint32_t remaining = size; remaining > 0;) {
                const std::uint32_t length = std::min<std::uint32_t>(remaining, kMaxPayload);
                std::memcpy(chunk.data(), image.bytes.data() + offset + size - remaining, length);
                SendCommand(link_, writer_, std::span(chunk.data(), length), true);
                inStep = inStep && link_.Step().InStep();
                remaining -= length;
            }
            sent = true;
            answered = link_.Received() != 0 && inStep;
            if (link_.Received() != 0) {
                link_.ClearReceived();
                status = link_.RxReport()[kStatusOffset];
            }
        }

        if (sent) {
            Tell(RecordAttempt{number, offset, size, failures + 1, answered, status});
        }
        if (answered) {
            if (status == kStatusAccepted) {
                acknowledged += size;
                failures = 0;
                offset += size;
                ++number;
                lastAccepted = size;
                Tell(ProgressReport{static_cast<int>(acknowledged * 100u / n), number - 1, records,
                                    acknowledged, n});
                continue;
            }
            ++failures;
            if (failures >= kRejectionLimit) {
                Log(msg::kErrorInUpdating);
                progress_.Show(false);
                UpdateEnd end = ended(UpdateOutcome::Rejected, EndCause::RecordRefused);
                end.status = status;
                return end;
            }
            if (status == kStatusComplete) {
                progress_.SetLabel("100%");
                progress_.SetPos(100);
                Tell(ProgressReport{100, number - 1, records, acknowledged, n});
                Log(msg::kUpdateSuccessfully);
                Log(msg::kDeviceRestarting);
                UpdateEnd end = ended(UpdateOutcome::DeviceCompleted, EndCause::DeviceCompleted);
                end.status = status;
                return end;
            }
            if (const std::string_view message = RejectionMessage(status); !message.empty()) {
                Log(message);
            }
            continue;  // the same record again
        }
        ++failures;
        // A device that has left the bus will not answer a resend either.
        if (failures >= kSilenceLimit || link_.Lost()) {
            Log(msg::kNotResponding);
            progress_.Show(false);
            return ended(UpdateOutcome::NotResponding,
                         link_.Lost() ? EndCause::ModuleLeft : EndCause::Silence);
        }
        // Whatever is still on its way answers an earlier frame: the resend's first
        // exchange waits for the link to fall quiet.
        link_.Step().MarkOutOfStep();
    }
}

bool UpdateProcedure::EndsQuietly() {
    const std::uint64_t before = link_.ReportCount();
    const ExchangeStep& step = link_.Step();
    // When every exchange since the device was opened had exactly one reply within its
    // deadline and none came between them, a reply can still be on its way only if a
    // report nobody asked for overtook the last frame's reply in its exchange: then the
    // real one comes about as fast as this link's replies do. Twice the slowest of them
    // covers it, and a link that went out of step waits a whole reply deadline.
    auto quiet = link_.ReplyDeadline();
    if (!step.EverOutOfStep() && step.SettledReports() == before) {
        quiet = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(2 * step.SlowestReply()),
                           std::chrono::milliseconds(1), quiet);
    }
    link_.WaitForQuiet(quiet, link_.Now() + quiet);
    return link_.ReportCount() == before && link_.Step().SettledReports() == before;
}

}  // namespace verdanthos
