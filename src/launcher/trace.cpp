#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "launcher/launcher.h"

bool traceEnabled;
bool timerQueried;
bool timerPresent;
int64_t timerFrequency;

void ReadTraceSwitch()
{
    if (getenv("_JAVA_LAUNCHER_DEBUG") == nullptr) return;
    traceEnabled = true;
    printf("----_JAVA_LAUNCHER_DEBUG----\n");
}

int64_t ReadTimer()
{
    if (!timerQueried) {
        timerPresent = OsQueryPerformanceFrequency(&timerFrequency);
        timerQueried = true;
    }
    if (!timerPresent) return 0;
    int64_t counter = 0;
    OsQueryPerformanceCounter(&counter);
    return counter;
}

int64_t TimerToMicros(int64_t ticks)
{
    if (!timerPresent || !timerQueried || timerFrequency == 0) return 0;
    int64_t product;
    if (!__builtin_mul_overflow(ticks, 1000000, &product)) return product / timerFrequency;
    // Beyond the product's range: whole seconds first, then the rest, and
    // the largest value when even the result does not fit.
    int64_t micros;
    if (__builtin_mul_overflow(ticks / timerFrequency, 1000000, &micros)) {
        return ticks < 0 ? INT64_MIN : INT64_MAX;
    }
    return micros + ticks % timerFrequency * 1000000 / timerFrequency;
}
