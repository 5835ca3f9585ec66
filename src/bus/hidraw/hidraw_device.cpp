#include "bus/hidraw/hidraw_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace verdanthos::link {
namespace {

IoResult WithStatus(IoStatus status, int error) {
    return IoResult{status, 0, error, std::strerror(error)};
}

}  // namespace

IoResult WriteErrorResult(int error) {
    // Only the kernel's words for a device that has left end the link. EPIPE (a stalled
    // transfer), EIO, ECONNRESET, EPROTO, ETIMEDOUT come from a device still there: the
    // write failed, and the record may go again.
    switch (error) {
        case ENODEV:
        case ESHUTDOWN:
            return WithStatus(IoStatus::Gone, error);
        case ENOSYS:
        case EOPNOTSUPP:
            return WithStatus(IoStatus::Unsupported, error);  // no output reports at all
        default:
            return WithStatus(IoStatus::Failed, error);
    }
}

IoResult ReadErrorResult(int error) {
    // hidraw's read gives EIO only once its device has gone.
    const bool gone = error == ENODEV || error == ESHUTDOWN || error == EIO;
    return WithStatus(gone ? IoStatus::Gone : IoStatus::Failed, error);
}

HidrawDevice::HidrawDevice(int fd) : fd_(fd), cancelFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (cancelFd_ < 0) {
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
}

HidrawDevice::~HidrawDevice() {
    ::close(cancelFd_);
    ::close(fd_);
}

IoResult HidrawDevice::Write(const Report& report) {
    // hidraw wants the report ID first and drops a 0 ID itself for devices without numbered
    // reports, so the whole report goes as it is.
    for (;;) {
        const ssize_t n = ::write(fd_, report.data(), report.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return WriteErrorResult(errno);
        }
        const auto written = static_cast<std::uint32_t>(n);
        return IoResult::Of(written == report.size() ? IoStatus::Ok : IoStatus::Failed, written);
    }
}

IoResult HidrawDevice::Read(Report& report) {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadErrorResult(errno);
        }
        // Cancel wins over pending data: the device is being closed.
        if (fds[1].revents != 0) {
            return IoResult::Of(IoStatus::Cancelled, 0);
        }
        if ((fds[0].revents & POLLNVAL) != 0) {
            return ReadErrorResult(EBADF);
        }
        if ((fds[0].revents & POLLIN) == 0) {
            if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
                return IoResult::Of(IoStatus::Gone, 0);
            }
            continue;
        }
        // hidraw strips the ID of unnumbered reports; read behind byte 0, which stays 0.
        Report received{};
        const ssize_t n = ::read(fd_, received.data() + 1, received.size() - 1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return ReadErrorResult(errno);
        }
        if (n == 0) {
            return IoResult::Of(IoStatus::Gone, 0);
        }
        report = received;
        return IoResult::Of(IoStatus::Ok, static_cast<std::uint32_t>(n) + 1);
    }
}

void HidrawDevice::CancelRead() {
    const std::uint64_t one = 1;
    // Cannot fail short of a counter overflow, which a handful of cancels never reaches.
    while (::write(cancelFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace verdanthos::link
