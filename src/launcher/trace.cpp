#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "launcher/launcher_private.h"

bool traceEnabled;
bool timerQueried;
bool timerPresent;

void ReadTraceSwitch()
{
    if (getenv("_JAVA_LAUNCHER_DEBUG") == nullptr) return;
    traceEnabled = true;
    printf("----_JAVA_LAUNCHER_DEBUG----\n");
}

int64_t ReadTimer()
{
    int64_t micros = 0;
    // Whether the system has a clock is asked once per process.
    if (!timerQueried) {
        timerPresent = OsMonotonicMicros(&micros);
        timerQueried = true;
        return timerPresent ? micros : 0;
    }
    if (!timerPresent || !OsMonotonicMicros(&micros)) return 0;
    return micros;
}

int64_t TimerToMicros(int64_t ticks)
{
    // The clock counts microseconds already.
    if (!timerPresent || !timerQueried) return 0;
    return ticks;
}
