// The stop request and what follows it. The control handlers only count a
// request and wake the stop thread, so that they return at once. The stop
// thread asks the application through its stop port when a listener of
// this very process is there: the application runs inside tether, so a
// listener of another process is never it. The connection is made on a
// thread of its own, so that no connect holds up the stop-pending reports.
// When nothing of ours listens, or the application has not ended within
// the stop timeout, the runtime is ended through Runtime.exit(0), so that
// the shutdown hooks run and the exit hook reports the end; when that has
// not ended it within the exit grace, through Runtime.halt. The service
// manager hears of progress while one of these deadlines runs, and no
// longer once it has run out; on Windows also while an application that
// took the request, or the hooks, end with no deadline of tether's.
#include <atomic>
#include <stdio.h>
#include <string.h>

#include "service/service.h"

#include "base/base.h"
#include "launcher/launcher.h"
#include "service/status.h"

namespace {

// While main is younger than this, a first request that finds no listener
// of ours waits for the application to open its port, looking this often.
const int64_t kStartWindow = 2000;
const uint32_t kListenerPoll = 100;
// A connect not made by then (a listener whose queue is full and that
// never accepts) is a failed one.
const uint32_t kConnectTimeout = 1000;
// Requests that come within this time of the last one that looked for the
// listener are merged into it.
const int64_t kRequestSpacing = 1000;
// Stop-pending reports: one a tick while a deadline runs, each with a wait
// hint that covers the time still allowed plus this margin.
const uint32_t kStopTick = 1000;
const uint32_t kWaitHintMargin = 5000;
const uint32_t kErrorTimeout = 1460;
const uint32_t kMaxSeconds = 4000000;
const uint32_t kDefaultExitGrace = 30;
const uint32_t kConnecting = 0xffffffff;

// Counted by every thread that asks for a stop; read by the stop thread.
std::atomic<uint32_t> stopRequests{0};
// Set by the first request, which starts the stop thread.
std::atomic<bool> stopThreadStarted{false};
// The connect's system code (0: made), kConnecting while it runs: written
// by the connecting thread, read by the stop thread, which starts one
// connect at a time.
std::atomic<uint32_t> connectResult{kConnecting};
// Written by the service host before the application starts, read by the
// stop thread and the control handlers: a stop that comes before they are
// read starts the stop thread with the defaults.
std::atomic<uint32_t> stopTimeoutMillis{0};
std::atomic<uint32_t> exitGraceMillis{kDefaultExitGrace * 1000};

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

uint16_t StopPort()
{
    return static_cast<uint16_t>(serviceConfig.stopPort & 0xffff);
}

void PrintStopTrace()
{
    static const uint8_t kLoopback[4] = {127, 0, 0, 1};
    uint16_t port = StopPort();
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
    uint32_t error = 0;
    if (!OsConnect(socket, kLoopback, StopPort(), kConnectTimeout)) {
        error = OsLastError();
        if (error == 0) error = kErrorTimeout;
    }
    // The connection alone is the request; keeping it open would only leak
    // one socket per stop request.
    OsCloseSocket(socket);
    return error;
}

void SayConnectFailure(uint32_t error)
{
    char text[64];
    snprintf(text, sizeof text, "connect failed: %u", error);
    SayStopFailure(error, text);
}

void RunConnect(void*)
{
    connectResult = ConnectOnce();
    OsWake();
}

void StartConnect(StopProgress* progress, int64_t now)
{
    PrintStopTrace();
    progress->connecting = true;
    progress->connections++;
    progress->connectAt = now;
    progress->askedAt = now;
    connectResult = kConnecting;
    if (OsStartThread(RunConnect, nullptr)) return;
    // Without a thread of its own the connect runs here, bounded all the same.
    RunConnect(nullptr);
}

// Says why and asks for Runtime.exit(0), whose grace then runs. A runtime
// that has ended by itself (DestroyJavaVM has returned; the launcher
// finishes its run) has nothing left to end: no line, no grace, and the
// run ends with its own result.
void StartFallback(StopProgress* progress, int64_t now, uint32_t code, const char* text)
{
    if (!RuntimeCanBeEnded()) {
        progress->gone = true;
        return;
    }
    SayStopFailure(code, text);
    RuntimeEndRequest request = RequestRuntimeExit(0);
    if (request == runtimeEndNoRuntime) {
        progress->gone = true;
        return;
    }
    progress->ending = true;
    progress->endingAt = now;
    if (request == runtimeEndNoThread) {
        SayStopFailure(OsLastError(), "Could not start the thread that ends the application.");
    }
}

void NothingListensText(bool fallingBack, char* text, size_t size)
{
    snprintf(text, size, "Nothing in this process listens on stop port %u%s",
             static_cast<unsigned>(StopPort()), fallingBack ? "; calling Runtime.exit(0)." : ".");
}

// The stop port has no listener of ours: Runtime.exit(0) follows.
void FallBackForNoListener(StopProgress* progress, int64_t now)
{
    char text[128];
    NothingListensText(true, text, sizeof text);
    StartFallback(progress, now, kErrorServiceSpecificError, text);
}

bool MainIsStarting(int64_t now)
{
    int64_t mainAt = MainStartedAt();
    return mainAt >= 0 && now - mainAt < kStartWindow;
}

// A request that is not merged: through the port when a listener of ours
// is there; else, for the first, Runtime.exit once main is past its start.
void AskApplication(StopProgress* progress, int64_t now, bool first)
{
    progress->askedAt = now;
    if (OsProcessListensOn(StopPort())) {
        StartConnect(progress, now);
        return;
    }
    if (!first) {
        // The application took an earlier request and has closed its port.
        char text[128];
        NothingListensText(false, text, sizeof text);
        SayStopFailure(kErrorServiceSpecificError, text);
        return;
    }
    if (MainIsStarting(now)) {
        progress->awaiting = true;
        return;
    }
    FallBackForNoListener(progress, now);
}

void TakeRequests(StopProgress* progress, int64_t now)
{
    uint32_t requested = stopRequests.load();
    if (requested == progress->handled) return;
    bool first = progress->handled == 0;
    progress->handled = requested;
    if (first) {
        progress->firstAt = now;
        progress->reportedAt = now;
        if (KeepStopBeforeMain()) {
            progress->kept = true;
            return;
        }
        AskApplication(progress, now, true);
        return;
    }
    // Repeated requests are merged: nothing new while one is under way or
    // within a second of the last look for the listener, so that a burst
    // makes neither connections nor lines of its own.
    if (progress->kept || progress->ending || progress->gone || progress->awaiting ||
        progress->connecting) {
        return;
    }
    if (now - progress->askedAt < kRequestSpacing) return;
    AskApplication(progress, now, false);
}

void TakeConnectResult(StopProgress* progress, int64_t now)
{
    if (!progress->connecting) return;
    uint32_t error = connectResult.load();
    if (error == kConnecting) return;
    progress->connecting = false;
    if (error == 0) {
        progress->taken = true;
        return;
    }
    SayConnectFailure(error);
    if (progress->taken || progress->ending || progress->gone) return;
    StartFallback(progress, now, kErrorServiceSpecificError,
                  "Nothing took the stop request; calling Runtime.exit(0).");
}

void AwaitListener(StopProgress* progress, int64_t now)
{
    if (!progress->awaiting) return;
    if (OsProcessListensOn(StopPort())) {
        progress->awaiting = false;
        StartConnect(progress, now);
        return;
    }
    if (MainIsStarting(now)) return;
    progress->awaiting = false;
    FallBackForNoListener(progress, now);
}

// The final report comes first, with a code of its own: the exit hook's
// report that follows the halt changes nothing then.
void HaltRuntime(StopProgress* progress)
{
    // Ended by itself during the grace: nothing was halted.
    if (!RuntimeCanBeEnded()) {
        progress->gone = true;
        return;
    }
    progress->halted = true;
    uint32_t code = HaltExitCode(OsCurrentKind());
    char text[192];
    snprintf(text, sizeof text,
             "The Java virtual machine did not end within exitgrace, %u seconds, of "
             "Runtime.exit(0); calling Runtime.halt(%u).",
             exitGraceMillis.load() / 1000, code);
    fprintf(stderr, "%s\n", text);
    ReportRuntimeHalt(code, text);
    if (RequestRuntimeHalt(static_cast<int>(code)) != runtimeEndNoThread) return;
    SayStopFailure(OsLastError(), "Could not start the thread that halts the application.");
}

// How long a kept stop waits for the launcher to end the run by itself:
// the main class's static initialisers run before main, and may hang.
uint32_t KeptStopWait()
{
    uint32_t timeout = stopTimeoutMillis;
    return timeout != 0 ? timeout : static_cast<uint32_t>(kStartWindow);
}

// Only once the runtime has been made: its creation cannot be cut short,
// and a stop kept then leaves the main class unloaded.
void CheckKeptStop(StopProgress* progress, int64_t now)
{
    uint32_t wait = KeptStopWait();
    if (progress->ending || now - progress->firstAt < wait || !RuntimeCanBeEnded()) return;
    char text[160];
    snprintf(text, sizeof text,
             "The main class was not loaded within %u seconds of the stop request; "
             "calling Runtime.exit(0).",
             wait / 1000);
    StartFallback(progress, now, kErrorTimeout, text);
}

void CheckDeadlines(StopProgress* progress, int64_t now)
{
    if (progress->handled == 0 || progress->gone) return;
    if (progress->kept) {
        CheckKeptStop(progress, now);
    } else if (!progress->ending && stopTimeoutMillis != 0 &&
               now - progress->firstAt >= stopTimeoutMillis) {
        char text[128];
        snprintf(text, sizeof text,
                 "The application did not end within %u seconds of the stop request; "
                 "calling Runtime.exit(0).",
                 stopTimeoutMillis.load() / 1000);
        progress->awaiting = false;
        StartFallback(progress, now, kErrorTimeout, text);
    }
    if (progress->ending && !progress->halted && exitGraceMillis != 0 &&
        now - progress->endingAt >= exitGraceMillis) {
        HaltRuntime(progress);
    }
}

// The deadline of tether's that runs now: from when, and how long; a
// length of 0 when none runs.
struct Deadline {
    int64_t from;
    uint32_t length;
};

Deadline CurrentDeadline(const StopProgress* progress)
{
    Deadline none = {0, 0};
    if (progress->handled == 0 || progress->halted || progress->gone) return none;
    if (progress->ending) return {progress->endingAt, exitGraceMillis};
    if (progress->kept) return {progress->firstAt, KeptStopWait()};
    if (stopTimeoutMillis != 0) return {progress->firstAt, stopTimeoutMillis};
    if (progress->awaiting) return {MainStartedAt(), static_cast<uint32_t>(kStartWindow)};
    if (progress->connecting) return {progress->connectAt, kConnectTimeout};
    return none;
}

// Once a deadline has run out without its step being taken (a kept stop
// while the runtime is still being made), none runs: the service manager's
// own limit holds.
Deadline RunningDeadline(const StopProgress* progress, int64_t now)
{
    Deadline deadline = CurrentDeadline(progress);
    if (deadline.length != 0 && now - deadline.from >= deadline.length) deadline.length = 0;
    return deadline;
}

// Windows: an application that took the request, or a runtime that
// Runtime.exit is ending (its hooks), with no deadline of tether's, still
// gets reports while it ends. The service manager never ends a
// stop-pending service itself, but its clients (net stop, the Services
// console) give up on a check point that stops moving. systemd would take
// each extension as more time, so it gets none then.
bool ReportsWhileTheApplicationEnds(const StopProgress* progress)
{
    if (OsCurrentKind() != osWindows || progress->gone || progress->halted) return false;
    if (progress->ending) return exitGraceMillis == 0;
    return progress->taken && stopTimeoutMillis == 0;
}

bool ReportsDue(const StopProgress* progress, const Deadline& deadline)
{
    return deadline.length != 0 || ReportsWhileTheApplicationEnds(progress);
}

void ReportProgress(StopProgress* progress, int64_t now)
{
    Deadline deadline = RunningDeadline(progress, now);
    if (!ReportsDue(progress, deadline)) return;
    // The control handler reported when the request came; a stop that
    // goes through at once adds no report of its own.
    if (now - progress->reportedAt < kStopTick) return;
    progress->reportedAt = now;
    ReportServiceStatus(kServiceStopPending, kNoError,
                        StopWaitHint(now - deadline.from, deadline.length));
}

// How long the stop thread may wait before its next round.
uint32_t NextWait(const StopProgress* progress, int64_t now)
{
    int64_t wait = kStopTick;
    Deadline deadline = RunningDeadline(progress, now);
    if (ReportsDue(progress, deadline)) {
        int64_t untilReport = progress->reportedAt + kStopTick - now;
        int64_t untilEnd = deadline.from + deadline.length - now;
        if (untilReport < wait) wait = untilReport;
        if (untilEnd > 0 && untilEnd < wait) wait = untilEnd;
    }
    if (progress->awaiting && kListenerPoll < wait) wait = kListenerPoll;
    return wait < 1 ? 1 : static_cast<uint32_t>(wait);
}

void RunStopThread(void*)
{
    StopProgress progress = StopProgress();
    for (;;) OsWaitForWake(StopThreadStep(&progress, MonotonicMillis()));
}

}  // namespace

bool ParseStopPort(const char* text, uint32_t* port)
{
    return ParseUnsigned(text, 65535, port) && *port != 0;
}

bool ParseStopSeconds(const char* text, uint32_t absent, uint32_t* seconds)
{
    *seconds = absent;
    if (text == nullptr) return true;
    return ParseUnsigned(text, kMaxSeconds, seconds);
}

bool ParseStopTimeout(const char* text, uint32_t* seconds)
{
    return ParseStopSeconds(text, 0, seconds);
}

bool ParseExitGrace(const char* text, uint32_t* seconds)
{
    return ParseStopSeconds(text, kDefaultExitGrace, seconds);
}

uint32_t HaltExitCode(OsKind kind)
{
    return kind == osWindows ? kHaltExitCode : kPosixHaltExitStatus;
}

void ReadStopSettings()
{
    // The start's check has refused a text that does not read: an absent
    // key is its default.
    uint32_t seconds = 0;
    ParseStopTimeout(serviceConfig.stopTimeout, &seconds);
    stopTimeoutMillis = seconds * 1000;
    ParseExitGrace(serviceConfig.exitGrace, &seconds);
    exitGraceMillis = seconds * 1000;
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

uint32_t StopThreadStep(StopProgress* progress, int64_t nowMillis)
{
    // A request that begins to wait this round looks again in the next.
    TakeConnectResult(progress, nowMillis);
    AwaitListener(progress, nowMillis);
    TakeRequests(progress, nowMillis);
    CheckDeadlines(progress, nowMillis);
    ReportProgress(progress, nowMillis);
    return NextWait(progress, nowMillis);
}

bool StartStopThread()
{
    if (stopThreadStarted.exchange(true)) return true;
    if (OsStartThread(RunStopThread, nullptr)) return true;
    SayStopFailure(OsLastError(), "Could not start the stop thread.");
    stopThreadStarted = false;
    return false;
}

bool StopRequested()
{
    return stopRequests.load() != 0;
}

void RequestStop()
{
    stopRequests++;
    if (!StartStopThread()) {
        // No thread to merge or time anything: one request, as it comes.
        PrintStopTrace();
        uint32_t error = ConnectOnce();
        if (error != 0) SayConnectFailure(error);
        return;
    }
    OsWake();
}

void ResetStopState()
{
    stopRequests = 0;
    stopThreadStarted = false;
    connectResult = kConnecting;
    stopTimeoutMillis = 0;
    exitGraceMillis = kDefaultExitGrace * 1000;
}
