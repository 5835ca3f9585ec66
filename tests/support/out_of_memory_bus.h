// A HID bus that passes everything through to another, except that the next enumerations
// the test asks for run out of memory (std::bad_alloc), as a scan that cannot allocate
// the interface list would.
#pragma once

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "bus/forwarding_bus.h"

namespace verdanthos::test {

class OutOfMemoryBus : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;

    void FailEnumerations(int count) {
        std::lock_guard lock(mutex_);
        failures_ = count;
    }
    int Enumerations() const {
        std::lock_guard lock(mutex_);
        return enumerations_;
    }

    std::vector<link::HidInterfaceInfo> Enumerate() override {
        {
            std::lock_guard lock(mutex_);
            ++enumerations_;
            if (failures_ > 0) {
                --failures_;
                throw std::bad_alloc();
            }
        }
        return inner().Enumerate();
    }

private:
    mutable std::mutex mutex_;
    int failures_ = 0;      // guarded by mutex_
    int enumerations_ = 0;  // guarded by mutex_
};

}  // namespace verdanthos::test
