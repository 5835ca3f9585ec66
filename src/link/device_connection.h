// Finding the module by vendor and product ID, opening and closing it, and following
// its removal and arrival, including the restart into its loader.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "bus/hid_bus.h"
#include "link/identifier_source.h"
#include "link/link_state.h"
#include "link/report_transport.h"
#include "update/ports.h"
#include "update/update_events.h"

namespace verdanthos::link {

// What a name begins with when it gives a module's serial rather than an identity or node.
inline constexpr std::string_view kSerialPrefix = "serial:";

// Whether name (an identity, compared without regard to case as Windows paths are, or a
// node; or kSerialPrefix and the serial, compared exactly) names the interface. An interface
// without a serial is named by no serial, not even an empty one.
bool NamesInterface(const std::string& name, const HidInterfaceInfo& info);

// The class of an open failure, as the core names it.
OpenFailureClass ClassOf(OpenFailure failure);

// A module's identity as identities are compared everywhere: ASCII letters in lower case
// (a Windows interface path may come back in another case after a restart).
std::string IdentityKey(std::string_view identity);

class DeviceConnection : public DeviceControl {
public:
    DeviceConnection(HidBus& bus, LinkState& link, ReportTransport& transport, LogSink& log,
                     IdentifierSource& ids)
        : bus_(bus), link_(link), transport_(transport), log_(log), ids_(ids) {}

    // What a scan runs when it finds the device back after a restart into its loader.
    std::function<void()> runUpdate;
    // Where a message goes that is shown in a box rather than logged.
    std::function<void(std::string_view message)> showMessage;
    // Hears the scan's version answers and failed opens, as they happen; none when null.
    UpdateObserver* observer = nullptr;

    // Pins the connection to one interface, named as NamesInterface takes it (identity,
    // node or serial): scans take only that one, and once found it is followed by its
    // identity, since the node may change when the module restarts and its loader may give
    // another serial. Empty: the first match, as ever.
    void PinTo(const std::string& identityOrNode);

    void ScanForDevice() override;
    void CloseDevice() override;
    // The claim is the bus's, keyed by the identity of the module the last scan matched.
    ClaimAnswer ClaimForUpdate() override;
    void ReleaseClaim() override;
    void OnDeviceChange(const DeviceEvent& event);

    // Why the last scan's open of a matching device failed; nothing when it opened.
    std::optional<OpenFailure> LastOpenFailure() const {
        const int last = lastOpenFailure_.load();
        return last == kOpened ? std::nullopt : std::optional(static_cast<OpenFailure>(last));
    }

    // The identity the last scan stored (the matching device's, or the last one read).
    std::string DevicePath() const;

private:
    HidBus& bus_;
    LinkState& link_;
    ReportTransport& transport_;
    LogSink& log_;
    IdentifierSource& ids_;
    Identifiers ids_now_;
    // An OpenFailure, or kOpened: the last open worked.
    static constexpr int kOpened = -1;
    std::atomic<int> lastOpenFailure_{kOpened};

    mutable Mutex mutex_;
    std::string g_strDevicePath GUARDED_BY(mutex_);  // identity the last scan stored (DevicePath)
    std::string pin_;                                // session thread only
    // Session thread only: the identity of the module the last scan matched, and the
    // claim this session's update holds, with the identity it was made for.
    std::string matched_;
    std::unique_ptr<UpdateClaim> claim_;
    std::string claimed_;
};

}  // namespace verdanthos::link
