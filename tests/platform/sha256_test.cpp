// The system library's SHA-256 against the published test vectors (FIPS 180-2 appendix B).
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace verdanthos {
namespace {

TEST(Sha256, GivesThePublishedDigests) {
    const struct {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // A million bytes: more than any one block, so the library's own buffering counts.
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const auto digest = platform::Sha256(c.bytes);
        ASSERT_TRUE(digest);
        EXPECT_EQ(platform::Sha256Hex(*digest), c.digest) << c.bytes.substr(0, 20);
    }
}

TEST(Sha256, AZeroByteIsPartOfTheInput) {
    // As coreutils' sha256sum gives it for the same four bytes.
    const auto digest = platform::Sha256(std::string("ab\0c", 4));
    ASSERT_TRUE(digest);
    EXPECT_EQ(platform::Sha256Hex(*digest),
              "6c032e631d39a14d85aff7e319546af701e26c97b57ca95fbfe9c6ba855f67bf");
}

}  // namespace
}  // namespace verdanthos
