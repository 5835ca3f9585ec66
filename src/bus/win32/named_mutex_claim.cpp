/*
 * Makes a claim by creating a named mutex and keeps it by holding the handle open.
 * ClaimByNamedMutex sorts the outcome into a claim, a refusal because the object exists, or the
 * text of another error. Destroying the NamedMutexClaim closes the handle.
 */
#include "bus/win32/named_mutex_claim.h"

#include <memory>

#include "platform/platform.h"
#include "platform/wide_text.h"
#include "platform/win32_headers.h"

namespace verdanthos::link {
namespace {

class NamedMutexClaim : public UpdateClaim {
public:
    explicit NamedMutexClaim(HANDLE handle) : handle_(handle) {}
    ~NamedMutexClaim() override { ::CloseHandle(handle_); }
    NamedMutexClaim(const NamedMutexClaim&) = delete;
    NamedMutexClaim& operator=(const NamedMutexClaim&) = delete;

private:
    HANDLE handle_;
};

}  // namespace

std::wstring ClaimMutexName(const std::string& identity) {
    // ClaimKey writes a backslash as %5C, so the only one in the name is the one after Global.
    return L"Global\\verdanthos-update-" + platform::ToWide(ClaimKey(identity));
}

ClaimResult ClaimByNamedMutex(const std::string& identity, CreateMutexCall createMutex) {
    const std::wstring name = ClaimMutexName(identity);
    HANDLE handle = createMutex(nullptr, FALSE, name.c_str());
    // Read at once, before another call can overwrite it, and needed on success too: only this
    // code tells a new object from an existing one.
    const DWORD error = ::GetLastError();
    if (handle == nullptr) {
        if (error == ERROR_ACCESS_DENIED) {
            return {};  // it exists, made by another user: their update holds the module
        }
        return {nullptr, platform::OsErrorText(static_cast<int>(error)), {}};
    }
    // The call still gave a handle; left open, it would keep the name taken after the other update
    // ends.
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(handle);
        return {};
    }
    return {std::make_unique<NamedMutexClaim>(handle), {}, {}};
}

}  // namespace verdanthos::link
