#include "link/device_connection.h"

#include <algorithm>
#include <new>
#include <optional>

#include "update/log_text.h"
#include "update/messages.h"
#include "update/send_command.h"

namespace verdanthos::link {
namespace {

// AppendLog's flags: every scan line carries the time and ends the line.
constexpr int kWithTime = 1;       // timeFlag: " (HH:MM:SS)" after the text
constexpr int kWithLineBreak = 1;  // lineBreakFlag: "\r\n" after that
// The scan's version answer: more bytes than this and the module counts as found.
constexpr std::uint32_t kFoundAnswerAbove = 1;

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && IdentityKey(a) == IdentityKey(b);
}

}  // namespace

OpenFailureClass ClassOf(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::AccessDenied:
            return OpenFailureClass::Permission;
        case OpenFailure::Busy:
            return OpenFailureClass::Busy;
        case OpenFailure::NotFound:
            return OpenFailureClass::Gone;
        case OpenFailure::Failed:
            break;
    }
    return OpenFailureClass::Other;
}

std::string IdentityKey(std::string_view identity) {
    std::string key(identity);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

bool NamesInterface(const std::string& name, const HidInterfaceInfo& info) {
    if (name.starts_with(kSerialPrefix)) {
        return !info.serial.empty() && info.serial == name.substr(kSerialPrefix.size());
    }
    return SameIgnoringCase(info.identity, name) || info.path == name;
}

void DeviceConnection::PinTo(const std::string& identityOrNode) {
    pin_ = identityOrNode;
}

void DeviceConnection::ScanForDevice() {
    // Handles still open (an arrival while connected) are closed, not leaked.
    if (transport_.Attached()) {
        CloseDevice();
    }
    link_.SetConnected(false);
    ids_.ValidateIdFields(ids_now_);

    std::optional<HidInterfaceInfo> match;
    try {
        for (HidInterfaceInfo& info : bus_.Enumerate()) {
            if (!pin_.empty() && !NamesInterface(pin_, info)) {
                continue;  // pinned to another interface: this one is not even looked at
            }
            {
                MutexLock lock(mutex_);
                g_strDevicePath = info.identity;
            }
            // The stored numbers are compared whole: one above 0xFFFF matches nothing.
            if (info.vendorId == ids_now_.g_nVid && info.productId == ids_now_.g_nPid) {
                match = std::move(info);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory while listing the interfaces: say so in a box and leave the scan
        // here, not connected, without even its last line.
        if (showMessage) {
            showMessage(msg::kOutOfMemory);
        }
        return;
    }

    if (!match) {
        log_.AppendLog(msg::kDisconnected, kWithTime, kWithLineBreak);
        return;
    }
    if (!pin_.empty()) {
        pin_ = match->identity;  // a node or serial named it: from now on its identity does
    }
    matched_ = match->identity;
    if (observer != nullptr) {
        observer->OnEvent(ModuleMatched{match->identity, match->path, match->serial});
    }
    link_.SetConnected(true);
    if (!link_.AwaitRestart()) {
        log_.AppendLog(msg::kConnected, kWithTime, kWithLineBreak);
    }
    OpenResult opened = bus_.Open(match->path);
    lastOpenFailure_ = opened.device ? kOpened : static_cast<int>(opened.failure);
    if (!opened.device) {
        std::string line = "Cannot open " + match->path + ": " + opened.detail;
        if (!opened.hint.empty()) {
            line += "; " + opened.hint;
        }
        log_.AppendLog(line, kWithTime, kWithLineBreak);
        if (observer != nullptr) {
            observer->OnEvent(
                OpenFailed{ClassOf(opened.failure), opened.detail, opened.hint, match->path});
        }
    }
    link_.ClearWriteBusy();
    link_.ClearLost();
    link_.ResetStep();
    transport_.Attach(std::move(opened.device));

    if (link_.AwaitRestart()) {
        link_.SetAwaitRestart(false);
        if (runUpdate) {
            runUpdate();
        }
        return;
    }
    // The scan's question goes out under a claim of its own, let go right after it: it must
    // not land in another update's exchange (a loader takes it for a record's frame, and
    // the update reads the reply as its own), nor may an update start under it.
    const bool own = claim_ && SameIgnoringCase(claimed_, match->identity);
    const std::unique_ptr<UpdateClaim> asking =
        own ? nullptr : bus_.ClaimUpdate(match->identity).claim;
    if (!own && !asking) {
        return;  // another update drives the module; an update of our own says so
    }
    if (!SendCommand(link_, transport_, VersionQueryPayload(), false)) {
        log_.AppendLog(msg::kNoResponse, kWithTime, kWithLineBreak);
        return;
    }
    if (observer != nullptr) {
        std::string text = VersionText(link_.RxReport(), link_.Received());
        const bool fromLoader = NamesLoader(text);
        observer->OnEvent(VersionAnswer{std::move(text), fromLoader});
    }
    if (link_.Received() > kFoundAnswerAbove) {
        log_.AppendLog(msg::kFound, kWithTime, kWithLineBreak);
    }
}

ClaimAnswer DeviceConnection::ClaimForUpdate() {
    if (claim_ && SameIgnoringCase(claimed_, matched_)) {
        return ClaimAnswer::Claimed;  // kept through the restart into the loader
    }
    claim_.reset();
    ClaimResult result = bus_.ClaimUpdate(matched_);
    if (!result.claim) {
        const bool busy = result.detail.empty();
        std::string line = busy
                               ? std::string(msg::kHeldByAnotherUpdate) + EscapeControls(matched_) +
                                     std::string(msg::kHeldByAnotherUpdateEnd)
                               : std::string(msg::kCannotClaim) + EscapeControls(matched_) + ": " +
                                     EscapeControls(result.detail);
        if (busy && !result.holder.empty()) {
            line += " (" + EscapeControls(result.holder) + ")";
        }
        log_.AppendLog(line, kWithTime, kWithLineBreak);
        return busy ? ClaimAnswer::Busy : ClaimAnswer::Failed;
    }
    claim_ = std::move(result.claim);
    claimed_ = matched_;
    return ClaimAnswer::Claimed;
}

void DeviceConnection::ReleaseClaim() {
    claim_.reset();
    claimed_.clear();
}

void DeviceConnection::CloseDevice() {
    transport_.Detach();
    link_.SetConnected(false);
}

void DeviceConnection::OnDeviceChange(const DeviceEvent& event) {
    if (!SameIgnoringCase(event.identity, DevicePath())) {
        return;
    }
    if (event.kind == DeviceEvent::Kind::Arrival) {
        ScanForDevice();
        return;
    }
    if (!link_.AwaitRestart()) {
        log_.AppendLog(msg::kDisconnected, kWithTime, kWithLineBreak);
    }
    if (link_.Connected()) {
        link_.SetConnected(false);
        CloseDevice();
    }
}

std::string DeviceConnection::DevicePath() const {
    MutexLock lock(mutex_);
    return g_strDevicePath;
}

}  // namespace verdanthos::link
