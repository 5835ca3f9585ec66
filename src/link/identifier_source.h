// Where a scan gets the vendor, product and version numbers it looks for.
#pragma once

#include <cstdint>

namespace verdanthos::link {

struct Identifiers {
    std::uint32_t g_nVid = 0;  // USB vendor ID the scan looks for
    std::uint32_t g_nPid = 0;  // USB product ID the scan looks for
    std::uint32_t g_nPvn = 0;  // product version number: validated, not compared by the scan
};

class IdentifierSource {
public:
    virtual ~IdentifierSource() = default;
    // Refreshes ids from the source; a value that does not validate keeps its old one.
    virtual void ValidateIdFields(Identifiers& ids) = 0;
};

// Identifiers fixed at start (command line, build defaults).
class FixedIdentifiers : public IdentifierSource {
public:
    explicit FixedIdentifiers(Identifiers ids) : ids_(ids) {}
    void ValidateIdFields(Identifiers& ids) override { ids = ids_; }

private:
    Identifiers ids_;
};

}  // namespace verdanthos::link
