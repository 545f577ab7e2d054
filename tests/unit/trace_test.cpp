/*
 * Checks the conversion of counter ticks to microseconds, the timer built on the fake's clock, and
 * the environment variable that turns the trace on. The first ReadTimer settles whether there is a
 * clock, and TimerToMicros depends on that outcome, so the order of calls matters. The outcome
 * lives in shared state, which the timer tests reset first.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include "launcher/launcher_private.h"
#include "unit/fake_os.h"

namespace {

struct MicrosCase {
    int64_t frequency;
    int64_t ticks;
    int64_t micros;
};

// The frequency is in ticks per second: 15 ticks at 10000000 are 1.5 microseconds and give 1. In
// the last row the quotient itself exceeds int64_t, and the largest value is expected instead.
const MicrosCase kMicrosCases[] = {
    {1000000, 12345, 12345},
    {1000000, -7, -7},
    {3579545, 3579545, 1000000},
    {3579545, 1, 0},
    {3579545, -1, 0},  // toward zero for a negative interval too
    {3579545, -3579546, -1000000},
    {10000000, 15, 1},
    // Exact up to (2^63 - 1) / 1000000 ticks.
    {3579545, INT64_MAX / 1000000, (INT64_MAX / 1000000) * 1000000 / 3579545},
    // Beyond that the result is still the truncated quotient.
    {10000000, INT64_MAX / 1000000 + 1, (INT64_MAX / 1000000 + 1) / 10},
    {1, INT64_MAX, INT64_MAX},
};

// A counter of another frequency (the Windows one) becomes the clock's
// microseconds by this rule.
TEST(ScaleToMicros, MultipliesFirstAndTruncatesTowardZero)
{
    for (const MicrosCase& row : kMicrosCases) {
        EXPECT_EQ(ScaleToMicros(row.ticks, row.frequency), row.micros)
            << "frequency " << row.frequency << " ticks " << row.ticks;
    }
}

TEST(ReadTimer, ReadsTheClockInMicroseconds)
{
    ResetFakeOs();
    ResetSharedState();
    EXPECT_EQ(TimerToMicros(1000), 0) << "before the first reading";
    fakeOs.timerValue = 42;
    EXPECT_EQ(ReadTimer(), 42);
    EXPECT_EQ(ReadTimer(), 42);
    EXPECT_EQ(TimerToMicros(12345), 12345);
    EXPECT_EQ(TimerToMicros(-7), -7);
}

TEST(ReadTimer, WithoutACounterEveryReadingIsZero)
{
    ResetFakeOs();
    ResetSharedState();
    fakeOs.timerPresent = false;
    fakeOs.timerValue = 42;
    EXPECT_EQ(ReadTimer(), 0);
    EXPECT_EQ(TimerToMicros(1000), 0);
    // A clock that appears later is never asked about.
    fakeOs.timerPresent = true;
    EXPECT_EQ(ReadTimer(), 0);
    // Three calls came before this check, yet the clock was asked once: its absence is remembered.
    EXPECT_EQ(fakeOs.clockReadings, 1);
}

TEST(ReadTraceSwitch, AnyValueTurnsTheTraceOnWithItsBanner)
{
    static const char* const values[] = {"1", "", "no"};
    for (const char* value : values) {
        // Without this, traceEnabled left true by the previous value could satisfy the check
        // below.
        ResetSharedState();
        setenv("_JAVA_LAUNCHER_DEBUG", value, 1);
        testing::internal::CaptureStdout();
        ReadTraceSwitch();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "----_JAVA_LAUNCHER_DEBUG----\n");
        EXPECT_TRUE(traceEnabled) << "value '" << value << "'";
    }
    // The environment belongs to the whole process, so the variable must go before the off case is
    // tried.
    unsetenv("_JAVA_LAUNCHER_DEBUG");
    ResetSharedState();
    testing::internal::CaptureStdout();
    ReadTraceSwitch();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(traceEnabled);
}

}  // namespace
