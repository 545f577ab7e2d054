// The stop request and what follows it. The control handlers only count a
// request and wake the stop thread, so that they return at once (a refused
// loopback connect can take a second on Windows). The stop thread asks the
// application through its stop port; when nothing answers there, or the
// application has not ended within the stop timeout, it ends the runtime
// with Runtime.exit(0) from a thread of its own, so that the shutdown
// hooks run and the exit hook reports the end. Until then it keeps the
// service manager informed with advancing check points.
#include <atomic>
#include <stdio.h>
#include <string.h>

#include "service/service.h"

#include "base/base.h"
#include "launcher/launcher.h"
#include "service/status.h"

namespace {

// The first request retries while nothing listens, for at most this many
// tries and this long: the application may still be opening its port (or,
// on Windows, not yet have initialised the socket library). The time
// bound matters on Windows, where one refused loopback connect can take a
// second.
const int kConnectTries = 20;
const uint32_t kRetryInterval = 100;
const int64_t kRetryWindow = 2000;
// Stop-pending reports while a stop is pending: one a tick, each with a
// wait hint that covers the time still allowed plus this margin.
const uint32_t kStopTick = 1000;
const uint32_t kWaitHintMargin = 5000;
const uint32_t kErrorTimeout = 1460;
const uint32_t kMaxStopTimeout = 4000000;

// Counted by every thread that asks for a stop; read by the stop thread.
std::atomic<uint32_t> stopRequests{0};
// Set by the first request, which starts the stop thread.
std::atomic<bool> stopThreadStarted{false};
// Set by the service host before the application starts; read-only after.
uint32_t stopTimeoutMillis;

// A failure of the stop: on standard error, and as an event in service
// mode, where standard error goes nowhere.
void SayStopFailure(uint32_t code, const char* text)
{
    fprintf(stderr, "%s\n", text);
    if (!consoleDebugMode) WriteErrorEvent(code, text);
}

int64_t MonotonicMillis()
{
    int64_t micros = 0;
    OsMonotonicMicros(&micros);
    return micros / 1000;
}

void PrintStopTrace()
{
    static const uint8_t kLoopback[4] = {127, 0, 0, 1};
    uint16_t port = static_cast<uint16_t>(serviceConfig.stopPort & 0xffff);
    const uint8_t portBytes[2] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
    // The trace shows the destination's fields as they lie in memory, in
    // network order, read back in the machine's own order.
    uint32_t addressField;
    uint16_t portField;
    memcpy(&addressField, kLoopback, sizeof addressField);
    memcpy(&portField, portBytes, sizeof portField);
    printf("%lx %lx %hx \n", static_cast<unsigned long>(serviceConfig.stopPort),
           static_cast<unsigned long>(addressField), portField);
}

// One connect to the stop port; the system's code on failure, else 0.
uint32_t ConnectOnce()
{
    static const uint8_t kLoopback[4] = {127, 0, 0, 1};
    OsSocket socket = OsOpenStreamSocket();
    uint16_t port = static_cast<uint16_t>(serviceConfig.stopPort & 0xffff);
    uint32_t error = 0;
    if (!OsConnect(socket, kLoopback, port)) {
        error = OsLastError();
        if (error == 0) error = kErrorTimeout;
    }
    // The connection alone is the request; keeping it open would only leak
    // one socket per stop request.
    OsCloseSocket(socket);
    return error;
}

// One stop request through the port, tried up to tries times; reports
// its failure once, after the last try.
bool SendStopRequest(int tries)
{
    PrintStopTrace();
    int64_t start = MonotonicMillis();
    uint32_t error = 0;
    for (int attempt = 0; attempt < tries; attempt++) {
        if (attempt > 0 && MonotonicMillis() - start >= kRetryWindow) break;
        if (attempt > 0) OsSleep(kRetryInterval);
        error = ConnectOnce();
        if (error == 0) return true;
    }
    char text[64];
    snprintf(text, sizeof text, "connect failed: %u", error);
    SayStopFailure(error, text);
    return false;
}

void RunFallback(void*)
{
    ExitJavaApplication(0);
}

void StartFallback(StopProgress* progress)
{
    progress->ending = true;
    if (OsStartThread(RunFallback, nullptr)) return;
    SayStopFailure(OsLastError(), "Could not start the thread that ends the application.");
}

void HandleFirstRequest(StopProgress* progress, int64_t nowMillis)
{
    progress->firstAt = nowMillis;
    progress->reportedAt = nowMillis;
    if (KeepStopBeforeMain()) {
        progress->kept = true;
        return;
    }
    if (SendStopRequest(kConnectTries)) return;
    SayStopFailure(kErrorServiceSpecificError,
                   "Nothing took the stop request; calling Runtime.exit(0).");
    StartFallback(progress);
}

void RunStopThread(void*)
{
    StopProgress progress = StopProgress();
    for (;;) {
        StopThreadStep(&progress, MonotonicMillis());
        OsWaitForWake(kStopTick);
    }
}


}  // namespace

bool ParseStopPort(const char* text, uint32_t* port)
{
    return ParseUnsigned(text, 65535, port) && *port != 0;
}

bool ParseStopTimeout(const char* text, uint32_t* seconds)
{
    *seconds = 0;
    if (text == nullptr) return true;
    return ParseUnsigned(text, kMaxStopTimeout, seconds);
}

bool ReadStopSettings()
{
    uint32_t port = 0;
    if (!ParseStopPort(serviceConfig.stopPortText, &port)) {
        char text[160];
        snprintf(text, sizeof text,
                 "stopport \"%.64s\" is not a whole number from 1 to 65535.",
                 serviceConfig.stopPortText != nullptr ? serviceConfig.stopPortText : "");
        SayStopFailure(kErrorServiceSpecificError, text);
        return false;
    }
    uint32_t seconds = 0;
    if (!ParseStopTimeout(serviceConfig.stopTimeout, &seconds)) {
        char text[160];
        snprintf(text, sizeof text,
                 "stoptimeout \"%.64s\" is not a whole number of seconds from 0 to %u.",
                 serviceConfig.stopTimeout, kMaxStopTimeout);
        SayStopFailure(kErrorServiceSpecificError, text);
        return false;
    }
    stopTimeoutMillis = seconds * 1000;
    return true;
}

uint32_t StopWaitHint(int64_t elapsedMillis, uint32_t timeoutMillis)
{
    if (timeoutMillis == 0 || elapsedMillis >= timeoutMillis) return kWaitHintMargin;
    if (elapsedMillis < 0) elapsedMillis = 0;
    return timeoutMillis - static_cast<uint32_t>(elapsedMillis) + kWaitHintMargin;
}

uint32_t CurrentStopWaitHint()
{
    return StopWaitHint(0, stopTimeoutMillis);
}

void StopThreadStep(StopProgress* progress, int64_t nowMillis)
{
    uint32_t requested = stopRequests.load();
    while (progress->handled < requested) {
        progress->handled++;
        if (progress->handled == 1) {
            HandleFirstRequest(progress, nowMillis);
        } else if (!progress->kept) {
            // Each further request still reaches the port once.
            SendStopRequest(1);
        }
    }
    if (progress->handled == 0) return;
    int64_t elapsed = nowMillis - progress->firstAt;
    if (stopTimeoutMillis != 0 && !progress->kept && !progress->ending &&
        elapsed >= stopTimeoutMillis) {
        char text[128];
        snprintf(text, sizeof text,
                 "The application did not end within %u seconds of the stop request; "
                 "calling Runtime.exit(0).",
                 stopTimeoutMillis / 1000);
        SayStopFailure(kErrorTimeout, text);
        StartFallback(progress);
    }
    // The control handler reported when the request came; a stop that
    // goes through at once adds no report of its own.
    if (nowMillis - progress->reportedAt < kStopTick) return;
    progress->reportedAt = nowMillis;
    ReportServiceStatus(kServiceStopPending, kNoError, StopWaitHint(elapsed, stopTimeoutMillis));
}

bool StartStopThread()
{
    if (stopThreadStarted.exchange(true)) return true;
    if (OsStartThread(RunStopThread, nullptr)) return true;
    SayStopFailure(OsLastError(), "Could not start the stop thread.");
    stopThreadStarted = false;
    return false;
}

void RequestStop()
{
    stopRequests++;
    if (!StartStopThread()) {
        SendStopRequest(1);
        return;
    }
    OsWake();
}

void ResetStopState()
{
    stopRequests = 0;
    stopThreadStarted = false;
    stopTimeoutMillis = 0;
}
