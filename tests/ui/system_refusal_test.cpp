// What the window programs say for an exception that would otherwise end them uncaught.
#include "ui/system_refusal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace verdanthos {
namespace {

using ::testing::HasSubstr;

// The two system_error rows differ only in error code and text: EAGAIN yields the thread wording
// and 11, EACCES the general wording and 1, so the type alone does not decide.
TEST(SystemRefusal, EachExceptionHasItsWordsAndCode) {
    const struct {
        const char* name;
        std::function<void()> fail;
        // A part of the text only: what() of a system_error adds the system's own message after
        // "acc".
        const char* words;
        int code;
    } cases[] = {
        {"memory", [] { throw std::bad_alloc(); }, "memory ran out", 11},
        {"thread", [] { throw std::system_error(EAGAIN, std::generic_category(), "t"); },
         "would not start a thread", 11},
        {"other system error",
         [] { throw std::system_error(EACCES, std::generic_category(), "acc"); },
         "failed unexpectedly: acc", 1},
        {"anything else", [] { throw std::logic_error("bug"); }, "failed unexpectedly: bug", 1},
        {"not an exception", [] { throw 7; }, "failed unexpectedly", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.fail();
            // Reached only if fail() returns; it throws nothing itself, so the handler is skipped
            // and the next case runs.
            ADD_FAILURE() << "nothing thrown";
        } catch (...) {
            // Takes no argument, so it must be called inside the handler, while the exception is
            // still current.
            const ui::SystemRefusal refusal = ui::DescribeCurrentException();
            EXPECT_THAT(refusal.text, HasSubstr(c.words));
            EXPECT_EQ(refusal.exitCode, c.code);
        }
    }
}

}  // namespace
}  // namespace verdanthos
