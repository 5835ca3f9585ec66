#include "link/device_connection.h"

#include <algorithm>
#include <cstring>

#include "update/send_command.h"

namespace verdanthos::link {
namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

void DeviceConnection::ScanForDevice() {
    // Handles still open (an arrival while connected) are closed, not leaked.
    if (transport_.Attached()) {
        CloseDevice();
    }
    link_.g_bConnected = false;
    ids_.ValidateIdFields(ids_now_);

    bool found = false;
    for (const HidInterfaceInfo& info : bus_.Enumerate()) {
        {
            std::lock_guard lock(mutex_);
            g_strDevicePath = info.identity;
        }
        // The stored numbers are compared whole: one above 0xFFFF matches nothing.
        if (info.vendorId != ids_now_.g_nVid || info.productId != ids_now_.g_nPid) {
            continue;
        }
        found = true;
        link_.g_bConnected = true;
        if (!link_.g_bAwaitRestart) {
            log_.AppendLog("Device Connected.", 1, 1);
        }
        OpenResult opened = bus_.Open(info.path);
        lastOpenError_ = opened.device ? 0 : opened.error;
        if (!opened.device) {
            std::string line = "Cannot open " + info.path + ": " + std::strerror(opened.error);
            if (!opened.hint.empty()) {
                line += "; " + opened.hint;
            }
            log_.AppendLog(line, 1, 1);
        }
        link_.ClearWriteBusy();
        link_.ClearLost();
        transport_.Attach(std::move(opened.device));
        break;
    }

    if (!found) {
        log_.AppendLog("Device Disconnected.", 1, 1);
    } else if (link_.g_bAwaitRestart) {
        link_.g_bAwaitRestart = false;
        if (runUpdate) {
            runUpdate();
        }
    } else if (!SendCommand(link_, transport_, VersionQueryPayload(), false)) {
        log_.AppendLog("Error: The update device has no response!", 1, 1);
    } else if (link_.Received() > 1) {
        log_.AppendLog("Found the Verdanthos-USB Device.", 1, 1);
    }
}

void DeviceConnection::CloseDevice() {
    transport_.Detach();
    link_.g_bConnected = false;
}

void DeviceConnection::OnDeviceChange(const DeviceEvent& event) {
    if (!SameIgnoringCase(event.identity, DevicePath())) {
        return;
    }
    if (event.kind == DeviceEvent::Kind::Arrival) {
        ScanForDevice();
        return;
    }
    if (!link_.g_bAwaitRestart) {
        log_.AppendLog("Device Disconnected.", 1, 1);
    }
    if (link_.g_bConnected) {
        link_.g_bConnected = false;
        CloseDevice();
    }
}

std::string DeviceConnection::DevicePath() const {
    std::lock_guard lock(mutex_);
    return g_strDevicePath;
}

}  // namespace verdanthos::link
