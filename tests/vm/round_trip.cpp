// The bare round trip of a hidraw node: writes a report, reads the answer, COUNT times, and
// prints the mean, and how long the open took. Run against `vm_module --echo`, it gives what one
// frame costs on this link with no tool and no protocol in between: the yardstick for an update's
// speed.
//
// Usage: vm_round_trip NODE COUNT      Exit: 0 every answer was the report sent, 1 otherwise.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vm_round_trip NODE COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    // The first open of a node is timed too: on USB it is where usbhid starts polling.
    const auto opening = std::chrono::steady_clock::now();
    const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    const double openMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opening)
            .count();
    if (fd < 0 || count <= 0) {
        std::fprintf(stderr, "vm_round_trip: %s: %s\n", argv[1],
                     fd < 0 ? std::strerror(errno) : "COUNT must be positive");
        return 2;
    }
    std::array<std::uint8_t, 65> out{};
    std::array<std::uint8_t, 65> in{};
    int intact = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        for (std::size_t b = 1; b < out.size(); ++b) {
            out[b] = static_cast<std::uint8_t>(i * 7 + b);
        }
        if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
            std::fprintf(stderr, "vm_round_trip: write %d: %s\n", i, std::strerror(errno));
            break;
        }
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 2000) != 1) {
            std::fprintf(stderr, "vm_round_trip: no answer to report %d within 2 s\n", i);
            break;
        }
        const ssize_t n = ::read(fd, in.data(), in.size());
        // hidraw gives a device without report IDs its 64 bytes, no ID byte.
        if (n == 64 && std::memcmp(in.data(), out.data() + 1, 64) == 0) {
            ++intact;
        } else {
            std::fprintf(stderr, "vm_round_trip: answer %d is not the report sent (%zd bytes)\n", i,
                         n);
            break;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("open_ms=%.1f\nround_trips=%d\nround_trip_ms=%.3f\n", openMs, intact,
                intact > 0 ? seconds * 1000 / intact : 0.0);
    ::close(fd);
    return intact == count ? 0 : 1;
}
