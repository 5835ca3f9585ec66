// Update claims on Windows: a named kernel object per module, seen by every process.
#include "bus/win32/named_mutex_claim.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/win32_headers.h"

namespace verdanthos::link {
namespace {

TEST(NamedMutexClaim, OneHolderPerIdentityUntilItsTokenGoes) {
    const std::string identity =
        "\\\\?\\hid#vid_f0e1&pid_5a01#claim-test-" + std::to_string(::GetCurrentProcessId());
    ClaimResult first = ClaimByNamedMutex(identity);
    ASSERT_NE(first.claim, nullptr) << first.detail;
    // Interface paths compare without regard to case: the same module, the same name.
    std::string upper = identity;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const ClaimResult again = ClaimByNamedMutex(upper);
    EXPECT_EQ(again.claim, nullptr);
    EXPECT_TRUE(again.detail.empty()) << again.detail;
    EXPECT_NE(ClaimByNamedMutex(identity + "-other").claim, nullptr);
    first.claim.reset();
    EXPECT_NE(ClaimByNamedMutex(identity).claim, nullptr);
}

HANDLE WINAPI AccessDenied(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}
HANDLE WINAPI InvalidName(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
    ::SetLastError(ERROR_INVALID_NAME);
    return nullptr;
}

// What the system answers when the object cannot be made: another user's object (access
// denied) is another update holding the module; anything else is a claim that failed, in
// the system's words, never "busy".
TEST(NamedMutexClaim, AnotherUsersObjectIsHeldAndAnyOtherRefusalIsAFailure) {
    const struct {
        const char* name;
        CreateMutexCall create;
        bool failure;  // else busy
    } cases[] = {
        {"access denied", AccessDenied, false},
        {"invalid name", InvalidName, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClaimResult result = ClaimByNamedMutex("usb-1", c.create);
        EXPECT_EQ(result.claim, nullptr);
        EXPECT_EQ(!result.detail.empty(), c.failure) << result.detail;
    }
}

TEST(NamedMutexClaim, NameIsInTheGlobalNamespaceWithNoFurtherBackslash) {
    const std::wstring name = ClaimMutexName("\\\\?\\HID#VID_F0E1&PID_5A01#7&1a2b");
    ASSERT_EQ(name.rfind(L"Global\\", 0), 0u);
    EXPECT_EQ(name.find(L'\\', 7), std::wstring::npos);
}

}  // namespace
}  // namespace verdanthos::link
