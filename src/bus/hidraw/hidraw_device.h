// One opened hidraw node.
#pragma once

#include "bus/hid_bus.h"

namespace verdanthos::link {

// What an errno from a write or a read of a hidraw node means: Gone only for a device that
// has left the bus.
IoResult WriteErrorResult(int error);
IoResult ReadErrorResult(int error);

class HidrawDevice final : public HidDevice {
public:
    // Takes ownership of fd: an open hidraw node, or anything else that hands out one report
    // per read (tests use a SOCK_SEQPACKET socket). Throws std::system_error when the
    // cancellation eventfd cannot be made; fd is closed then too.
    explicit HidrawDevice(int fd);
    // Closes the fd. The owner destroys the device only after its reader has left Read.
    ~HidrawDevice() override;

    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    IoResult Write(const Report& report) override;
    IoResult Read(Report& report) override;
    // Sticky: every Read from now on returns Cancelled.
    void CancelRead() override;

private:
    int fd_;
    int cancelFd_;  // eventfd; readable once CancelRead was called
};

}  // namespace verdanthos::link
