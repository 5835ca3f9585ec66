// A bus in front of another that passes everything through and keeps what each module
// answered to the version query: the tool shows it without asking the module anything the
// scan and the update do not already ask.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "link/forwarding_bus.h"

namespace verdanthos::cli {

// The version text in an answer to the version query: the printable characters after the
// echoed command bytes, up to the first other byte; empty when there are none.
std::string VersionText(const Report& answer, std::uint32_t count);

class VersionWatch : public link::ForwardingBus {
public:
    // Called on the transport's reader thread with the node and the text, each answer once.
    using Listener = std::function<void(const std::string& path, const std::string& version)>;

    explicit VersionWatch(link::HidBus& inner) : ForwardingBus(inner) {}

    link::OpenResult Open(const std::string& path) override;

    // Replaces the listener; an empty one stops the calls. Not from inside a call of it.
    void Listen(Listener listener);
    // The last text the module at the node answered with, if any.
    std::optional<std::string> VersionAt(const std::string& path) const;
    // The first: before an update, its firmware's.
    std::optional<std::string> FirstVersionAt(const std::string& path) const;

    class Device;

private:
    void Answered(const std::string& path, const std::string& version);

    mutable Mutex mutex_;
    struct Answers {
        std::string first;
        std::string last;
    };
    std::map<std::string, Answers> versions_ GUARDED_BY(mutex_);
    // Shared, so a call under way keeps its listener while another is set.
    std::shared_ptr<const Listener> listener_ GUARDED_BY(mutex_);
};

}  // namespace verdanthos::cli
