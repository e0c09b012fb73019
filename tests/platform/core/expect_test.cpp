// The programming-error tier: a broken rule reaches the handler and the check reads false,
// so the caller still takes its way out; tests make the handler throw.

#include "platform/core/expect.h"
#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace cagebreak {
namespace {

int g_failures = 0;

TEST(Expect, ABrokenRuleReachesTheHandlerAndReadsFalse) {
    // The test executables' own handler throws.
    EXPECT_THROW(CB_EXPECT(1 + 1 == 3, "arithmetic"), std::logic_error);
    EXPECT_TRUE(CB_EXPECT(1 + 1 == 2, "arithmetic"));

    ExpectHandler thrower = SetExpectHandler([](const char*, const char*, const char*, int) { ++g_failures; });
    g_failures = 0;
    EXPECT_FALSE(CB_EXPECT(false, "counted"));
    EXPECT_TRUE(CB_EXPECT(true, "not counted"));
    EXPECT_EQ(g_failures, 1);

    // The default: one error line naming the rule and where it broke, and no throw.
    SetExpectHandler(nullptr);
    {
        MemoryLogSink sink;
        EXPECT_FALSE(CB_EXPECT(2 < 1, "slot out of range"));
        EXPECT_EQ(sink.Count("programming error: slot out of range (2 < 1, ", LogLevel::Error), 1);
        EXPECT_EQ(sink.Count("expect_test.cpp:", LogLevel::Error), 1);
    }
    SetExpectHandler(thrower);
    EXPECT_THROW(CB_EXPECT(false, "again"), std::logic_error);
}

} // namespace
} // namespace cagebreak
