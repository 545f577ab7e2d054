#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher_private.h"
#include "service/service.h"
#include "service/status.h"
#include "unit/fake_os.h"

namespace {

class ServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeOs();
        ResetSharedState();
        serviceConfig.serviceName = "JApp";
        SetErrorLogSource(serviceConfig.serviceName);
        serviceConfig.displayName = "Java App";
        serviceConfig.stopPort = 8375;
        serviceConfig.stopPortText = "8375";
        progress = StopProgress();
        launchEntries[0] = program;
        launchEntries[1] = nullptr;
        serviceLaunchVector = {1, launchEntries};
    }

    char program[16] = "C:\\a\\svc.exe";
    char* launchEntries[2] = {};
    StopProgress progress = {};
};

// The application's main has run for ten seconds, long past its start.
void MainRuns()
{
    fakeOs.timerValue = -10000000;
    NoteVmCreated(nullptr);
    BeginMain();
    fakeOs.timerValue = 0;
}

// Main begins at 0: its start window runs until 2000.
void MainStarts()
{
    fakeOs.timerValue = 0;
    NoteVmCreated(nullptr);
    BeginMain();
}

// Runs the threads started since the first ones (the stop thread is one
// of those and never returns): the connects and the runtime's ends.
void RunThreadsFrom(size_t first)
{
    for (size_t i = first; i < fakeOs.threads.size(); i++) {
        fakeOs.threads[i].function(fakeOs.threads[i].argument);
    }
}

struct StopCase {
    uint32_t stopPort;
    uint16_t connected;
    const char* trace;
};

// The trace shows network-order fields read on a little-endian machine.
const StopCase kStopCases[] = {
    {8375, 8375, "20b7 100007f b720 \n"},
    {9000, 9000, "2328 100007f 2823 \n"},
    {70000, 4464, "11170 100007f 7011 \n"},
};

// The connect runs on a thread of its own, with a bound of a second; the
// stop thread takes its result in its next round.
TEST_F(ServiceTest, AStopRequestConnectsToTheLowSixteenBitsOfThePort)
{
    for (const StopCase& row : kStopCases) {
        SetUp();
        serviceConfig.stopPort = row.stopPort;
        MainRuns();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        RequestStop();
        StopThreadStep(&progress, 0);
        EXPECT_TRUE(fakeOs.connects.empty()) << "the stop thread connected itself";
        ASSERT_EQ(fakeOs.threads.size(), 2u) << "the stop thread and the connecting one";
        RunThreadsFrom(1);
        StopThreadStep(&progress, 3);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.trace);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(fakeOs.listenerChecks, std::vector<uint16_t>{row.connected});
        ASSERT_EQ(fakeOs.connects.size(), 1u);
        EXPECT_EQ(fakeOs.connects[0], row.connected);
        EXPECT_EQ(fakeOs.connectTimeout, 1000u);
        EXPECT_EQ(fakeOs.openSockets, 0) << "the socket was not closed";
        EXPECT_TRUE(progress.taken);
        EXPECT_FALSE(progress.ending);
    }
}

// Nothing of this process listens, long after main began: no connect at
// all (a listener of another process is never the application), and the
// runtime is ended through Runtime.exit on a thread of its own at once.
TEST_F(ServiceTest, NothingOfOursListeningEndsTheApplicationAtOnce)
{
    fakeOs.listening = false;
    MainRuns();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RequestStop();
    StopThreadStep(&progress, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Nothing in this process listens on stop port 8375; calling Runtime.exit(0).\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fakeOs.connectAttempts, 0);
    EXPECT_EQ(fakeOs.threads.size(), 2u) << "the stop thread and the one that ends the VM";
    EXPECT_TRUE(progress.ending);
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 1066");
    EXPECT_EQ(lastServiceError, 0u);
    // No runtime lives in the fake system: the thread does nothing.
    RunThreadsFrom(1);
}

// A listener of ours that refuses, or never completes the connect, took
// nothing: the fallback follows the failure.
TEST_F(ServiceTest, AFailedConnectPrintsTheSocketErrorAndFallsBack)
{
    fakeOs.refuseConnect = true;
    MainRuns();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RequestStop();
    StopThreadStep(&progress, 0);
    RunThreadsFrom(1);
    StopThreadStep(&progress, 500);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "connect failed: 10061\nNothing took the stop request; calling Runtime.exit(0).\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "20b7 100007f b720 \n");
    EXPECT_EQ(fakeOs.connectAttempts, 1);
    EXPECT_EQ(fakeOs.openSockets, 0);
    EXPECT_EQ(fakeOs.threads.size(), 3u) << "stop, connect, and the one that ends the VM";
    EXPECT_TRUE(progress.ending);
    ASSERT_EQ(fakeOs.events.size(), 2u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 10061");
    EXPECT_EQ(fakeOs.events[0].second, "connect failed: 10061");
    EXPECT_EQ(fakeOs.events[1].second, "Nothing took the stop request; calling Runtime.exit(0).");
}

// While main is younger than two seconds the first request waits for the
// application to open its port, looking every 100 ms.
TEST_F(ServiceTest, WhileMainStartsTheFirstRequestWaitsForThePort)
{
    fakeOs.listensAfterChecks = 3;
    MainStarts();
    testing::internal::CaptureStdout();
    RequestStop();
    EXPECT_EQ(StopThreadStep(&progress, 500), 100u);
    EXPECT_TRUE(progress.awaiting);
    EXPECT_EQ(StopThreadStep(&progress, 600), 100u);
    StopThreadStep(&progress, 700);
    EXPECT_EQ(fakeOs.threads.size(), 1u);
    StopThreadStep(&progress, 800);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "20b7 100007f b720 \n");
    EXPECT_FALSE(progress.awaiting);
    EXPECT_TRUE(progress.connecting);
    EXPECT_EQ(fakeOs.listenerChecks.size(), 4u);
    EXPECT_EQ(fakeOs.threads.size(), 2u);
}

TEST_F(ServiceTest, AnApplicationThatNeverOpensItsPortIsEndedWhenItsStartIsOver)
{
    fakeOs.listening = false;
    MainStarts();
    testing::internal::CaptureStderr();
    RequestStop();
    for (int64_t now = 500; now < 2000; now += 100) StopThreadStep(&progress, now);
    EXPECT_FALSE(progress.ending);
    StopThreadStep(&progress, 2000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Nothing in this process listens on stop port 8375; calling Runtime.exit(0).\n");
    EXPECT_TRUE(progress.ending);
    EXPECT_EQ(fakeOs.connectAttempts, 0);
}

// Repeated requests are merged: a burst makes one connection, and later
// ones at most one a second.
TEST_F(ServiceTest, RepeatedRequestsMakeAtMostOneConnectionASecond)
{
    MainRuns();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 500; i++) RequestStop();
    StopThreadStep(&progress, 0);
    RequestStop();
    StopThreadStep(&progress, 10);
    RunThreadsFrom(1);
    StopThreadStep(&progress, 20);
    for (int i = 0; i < 100; i++) RequestStop();
    StopThreadStep(&progress, 999);
    EXPECT_EQ(fakeOs.connects.size(), 1u);
    RequestStop();
    StopThreadStep(&progress, 1000);
    RunThreadsFrom(2);
    StopThreadStep(&progress, 1001);
    EXPECT_EQ(fakeOs.connects.size(), 2u);
    EXPECT_EQ(progress.handled, 602u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "20b7 100007f b720 \n20b7 100007f b720 \n");
}

// A further request once the application has closed its port says so; the
// first one reached it, and nothing more is done. Later ones are merged
// like any others.
TEST_F(ServiceTest, AFurtherRequestAfterThePortClosedOnlySaysSo)
{
    MainRuns();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RequestStop();
    StopThreadStep(&progress, 0);
    RunThreadsFrom(1);
    StopThreadStep(&progress, 1);
    fakeOs.listening = false;
    RequestStop();
    StopThreadStep(&progress, 5000);
    // A burst after it is merged with it: one line a second at most.
    for (int64_t now = 5001; now < 6000; now += 10) {
        RequestStop();
        StopThreadStep(&progress, now);
    }
    RequestStop();
    StopThreadStep(&progress, 6000);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Nothing in this process listens on stop port 8375.\n"
              "Nothing in this process listens on stop port 8375.\n");
    EXPECT_FALSE(progress.ending);
    EXPECT_EQ(fakeOs.threads.size(), 2u);
}

// A stop before main is kept: no connect, and main is never started.
TEST_F(ServiceTest, AStopBeforeMainIsKeptAndMainDoesNotStart)
{
    NoteVmCreated(nullptr);
    statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
    testing::internal::CaptureStdout();
    ServiceControlHandler(kServiceControlStop);
    StopThreadStep(&progress, 0);
    RequestStop();
    StopThreadStep(&progress, 500);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(progress.kept);
    EXPECT_EQ(fakeOs.connectAttempts, 0);
    EXPECT_TRUE(fakeOs.listenerChecks.empty());
    EXPECT_EQ(fakeOs.reports.size(), 1u);
    EXPECT_FALSE(BeginMain());
}

// A kept stop whose run has not ended (a static initialiser of the main
// class that hangs) is ended like an application that does not end: after
// stoptimeout, or two seconds without one, through Runtime.exit; then the
// exit grace runs. While the runtime is still being made nothing can end
// it: no report is made once the wait has run out, and the fallback comes
// as soon as the runtime exists.
TEST_F(ServiceTest, AKeptStopThatDoesNotEndIsEndedAfterItsWait)
{
    static const struct {
        const char* name;
        const char* stopTimeout;
        int64_t createdAt;  // -1: the runtime exists before the stop
        int64_t endingAt;
        size_t pendingReports;
        const char* err;
    } rows[] = {
        {"no timeout", nullptr, -1, 2000, 2,
         "The main class was not loaded within 2 seconds of the stop request; "
         "calling Runtime.exit(0).\n"},
        {"a timeout of 5 s", "5", -1, 5000, 5,
         "The main class was not loaded within 5 seconds of the stop request; "
         "calling Runtime.exit(0).\n"},
        {"made after the wait", nullptr, 7000, 7000, 2,
         "The main class was not loaded within 2 seconds of the stop request; "
         "calling Runtime.exit(0).\n"},
    };
    for (const auto& row : rows) {
        SetUp();
        SCOPED_TRACE(row.name);
        serviceConfig.stopTimeout = row.stopTimeout;
        // No grace, and a system that reports nothing without a deadline:
        // the reports counted are the kept wait's alone.
        serviceConfig.exitGrace = "0";
        fakeOs.kind = osPosix;
        ReadStopSettings();
        statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
        if (row.createdAt < 0) NoteVmCreated(nullptr);
        testing::internal::CaptureStderr();
        ServiceControlHandler(kServiceControlStop);
        int64_t endedAt = -1;
        for (int64_t now = 0; now <= 10000; now += 250) {
            if (now == row.createdAt) NoteVmCreated(nullptr);
            StopThreadStep(&progress, now);
            if (endedAt < 0 && progress.ending) endedAt = now;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.err);
        EXPECT_TRUE(progress.kept);
        EXPECT_EQ(endedAt, row.endingAt);
        EXPECT_EQ(fakeOs.threads.size(), 2u) << "the stop thread and the one that ends the VM";
        ASSERT_EQ(fakeOs.reports.size(), row.pendingReports);
        for (const ServiceStatusRecord& report : fakeOs.reports) {
            EXPECT_EQ(report.dwCurrentState, kServiceStopPending);
        }
        EXPECT_FALSE(BeginMain());
    }
}

struct ReportRow {
    uint32_t state;
    uint32_t checkPoint;
    uint32_t waitHint;
};

void ExpectReports(const std::vector<ReportRow>& expected)
{
    ASSERT_EQ(fakeOs.reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fakeOs.reports[i].dwCurrentState, expected[i].state);
        EXPECT_EQ(fakeOs.reports[i].dwCheckPoint, expected[i].checkPoint);
        EXPECT_EQ(fakeOs.reports[i].dwWaitHint, expected[i].waitHint);
    }
}

// With stoptimeout, an application that took the request but does not end
// is ended once the time is up; then the exit grace runs, and the runtime
// is halted when it has run out. Stop-pending reports come once a second
// while a deadline runs, each with a wait hint that covers the time still
// allowed, and none after the halt's final report.
TEST_F(ServiceTest, BothDeadlinesRunOutAndTheRuntimeIsHalted)
{
    serviceConfig.stopTimeout = "5";
    serviceConfig.exitGrace = "3";
    ReadStopSettings();
    statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
    MainRuns();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ServiceControlHandler(kServiceControlStop);
    StopThreadStep(&progress, 0);
    RunThreadsFrom(1);
    const int64_t times[] = {400, 1000, 1500, 2600, 4999, 5000, 6100, 7999, 8000, 9000, 20000};
    for (int64_t now : times) StopThreadStep(&progress, now);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The application did not end within 5 seconds of the stop request; "
              "calling Runtime.exit(0).\n"
              "The Java virtual machine did not end within exitgrace, 3 seconds, of "
              "Runtime.exit(0); calling Runtime.halt(257).\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fakeOs.threads.size(), 4u) << "stop, connect, exit and halt";
    EXPECT_TRUE(progress.halted);
    ExpectReports({{kServiceStopPending, 1, 10000},
                   {kServiceStopPending, 2, 9000},
                   {kServiceStopPending, 3, 7400},
                   {kServiceStopPending, 4, 5001},
                   {kServiceStopPending, 5, 6900},
                   {kServiceStopPending, 6, 5001},
                   {kServiceStopped, 0, 0}});
    EXPECT_EQ(fakeOs.reports.back().dwWin32ExitCode, kErrorServiceSpecificError);
    EXPECT_EQ(fakeOs.reports.back().dwServiceSpecificExitCode, kHaltExitCode);
    ASSERT_EQ(fakeOs.events.size(), 2u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 1460");
    EXPECT_EQ(fakeOs.events[1].first, "JApp error: 1066");
    EXPECT_EQ(fakeOs.events[1].second,
              "The Java virtual machine did not end within exitgrace, 3 seconds, of "
              "Runtime.exit(0); calling Runtime.halt(257).");
}

// Without stoptimeout, once a listener of ours took the request no
// deadline of tether's runs, and nothing is ended. On Windows the reports
// go on once a second all the same, with rising check points, so that the
// service manager's clients see the stop go on; systemd gets no extension.
TEST_F(ServiceTest, WithoutATimeoutATakenRequestIsWaitedFor)
{
    static const struct {
        OsKind kind;
        size_t reports;
    } rows[] = {{osWindows, 601}, {osPosix, 1}};
    for (const auto& row : rows) {
        SetUp();
        SCOPED_TRACE(row.kind == osWindows ? "Windows" : "POSIX");
        fakeOs.kind = row.kind;
        ReadStopSettings();
        statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
        MainRuns();
        testing::internal::CaptureStdout();
        ServiceControlHandler(kServiceControlStop);
        StopThreadStep(&progress, 0);
        RunThreadsFrom(1);
        for (int64_t now = 1000; now <= 600000; now += 1000) {
            EXPECT_EQ(StopThreadStep(&progress, now), 1000u) << now;
        }
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(fakeOs.reports.size(), row.reports);
        for (size_t i = 0; i < fakeOs.reports.size(); i++) {
            EXPECT_EQ(fakeOs.reports[i].dwCurrentState, kServiceStopPending) << i;
            EXPECT_EQ(fakeOs.reports[i].dwCheckPoint, i + 1) << i;
            EXPECT_EQ(fakeOs.reports[i].dwWaitHint, 5000u) << i;
        }
        EXPECT_EQ(fakeOs.threads.size(), 2u);
        EXPECT_FALSE(progress.ending);
    }
}

// The fallback's grace is a deadline of its own: reports while it runs,
// the halt when it has run out. exitgrace 0 never halts; then Windows
// goes on reporting once a second while the hooks run, and systemd gets
// no extension.
TEST_F(ServiceTest, TheExitGraceEndsInAHaltUnlessItIsZero)
{
    static const struct {
        const char* grace;
        OsKind kind;
        size_t reports;
        bool halted;
    } rows[] = {{nullptr, osWindows, 31, true},
                {"0", osWindows, 61, false},
                {"0", osPosix, 1, false}};
    for (const auto& row : rows) {
        SetUp();
        SCOPED_TRACE(row.grace != nullptr ? row.grace : "absent");
        SCOPED_TRACE(row.kind == osWindows ? "Windows" : "POSIX");
        fakeOs.kind = row.kind;
        serviceConfig.exitGrace = row.grace;
        ReadStopSettings();
        statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
        fakeOs.listening = false;
        MainRuns();
        testing::internal::CaptureStderr();
        ServiceControlHandler(kServiceControlStop);
        for (int64_t now = 0; now <= 60000; now += 250) StopThreadStep(&progress, now);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(progress.halted, row.halted);
        ASSERT_EQ(fakeOs.reports.size(), row.reports);
        if (row.halted) {
            EXPECT_EQ(fakeOs.reports[1].dwWaitHint, 34000u);
            EXPECT_EQ(fakeOs.reports[29].dwWaitHint, 6000u);
            EXPECT_EQ(fakeOs.reports[30].dwCurrentState, kServiceStopped);
        } else {
            for (size_t i = 0; i < fakeOs.reports.size(); i++) {
                EXPECT_EQ(fakeOs.reports[i].dwCurrentState, kServiceStopPending) << i;
                EXPECT_EQ(fakeOs.reports[i].dwCheckPoint, i + 1) << i;
            }
        }
    }
}

// Once DestroyJavaVM has returned (the launcher finishes its run, the
// start cache, say) nothing is left to end: a stop then says nothing,
// starts no grace and halts nothing, also when the runtime ended during
// one of tether's deadlines, and the run ends with its own result.
TEST_F(ServiceTest, AStopAfterTheRuntimeIsGoneEndsNothing)
{
    static const struct {
        const char* name;
        bool listening;
        const char* stopTimeout;
        int64_t destroyedAt;  // -1: before the stop
        size_t threads;       // the stop thread's and those it started
        size_t reports;
        const char* err;
    } rows[] = {
        {"gone before the stop", false, nullptr, -1, 1, 1, ""},
        {"gone before stoptimeout ran out", true, "2", 1000, 2, 2, ""},
        {"gone during the grace", false, nullptr, 1500, 2, 3,
         "Nothing in this process listens on stop port 8375; calling Runtime.exit(0).\n"},
    };
    for (const auto& row : rows) {
        SetUp();
        SCOPED_TRACE(row.name);
        serviceConfig.stopTimeout = row.stopTimeout;
        serviceConfig.exitGrace = "3";
        ReadStopSettings();
        statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
        fakeOs.listening = row.listening;
        MainRuns();
        if (row.destroyedAt < 0) {
            NoteVmEnding();
            NoteVmDestroyed();
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ServiceControlHandler(kServiceControlStop);
        for (int64_t now = 0; now <= 60000; now += 250) {
            if (now == row.destroyedAt) {
                NoteVmEnding();
                NoteVmDestroyed();
            }
            StopThreadStep(&progress, now);
            if (now == 0) RunThreadsFrom(1);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.err);
        EXPECT_TRUE(progress.gone);
        EXPECT_FALSE(progress.halted);
        EXPECT_EQ(fakeOs.threads.size(), row.threads);
        ASSERT_EQ(fakeOs.reports.size(), row.reports);
        for (const ServiceStatusRecord& report : fakeOs.reports) {
            EXPECT_EQ(report.dwCurrentState, kServiceStopPending);
        }
    }
}

// The rounds come when something is due: the next report while a
// deadline runs, the end of a deadline, else once a second.
TEST_F(ServiceTest, TheStopThreadWaitsUntilTheNextThingIsDue)
{
    serviceConfig.exitGrace = "2";
    ReadStopSettings();
    fakeOs.listening = false;
    MainRuns();
    testing::internal::CaptureStderr();
    EXPECT_EQ(StopThreadStep(&progress, 0), 1000u);
    RequestStop();
    EXPECT_EQ(StopThreadStep(&progress, 100), 1000u);
    EXPECT_EQ(StopThreadStep(&progress, 1350), 750u);
    EXPECT_EQ(StopThreadStep(&progress, 1800), 300u);
    EXPECT_EQ(StopThreadStep(&progress, 2100), 1000u);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(progress.halted);
}

TEST_F(ServiceTest, ConsoleEventsStopOnlyForCtrlCAndCtrlBreak)
{
    static const struct {
        uint32_t event;
        bool handled;
    } events[] = {{kCtrlCEvent, true}, {kCtrlBreakEvent, true}, {2, false}, {5, false}, {6, false}};
    for (const auto& row : events) {
        SetUp();
        testing::internal::CaptureStdout();
        EXPECT_EQ(ConsoleControlHandler(row.event), row.handled) << "event " << row.event;
        MainRuns();
        StopThreadStep(&progress, 0);
        RunThreadsFrom(1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, row.handled ? "Stopping Java App.\n20b7 100007f b720 \n" : "");
        EXPECT_EQ(fakeOs.connects.size(), row.handled ? 1u : 0u);
    }
}

// Stop, shutdown and preshutdown are all stops; one repeated while the
// first is pending is merged with it and reports nothing of its own.
TEST_F(ServiceTest, StopControlsReportStopPendingOnceAndRequestAStop)
{
    const uint32_t controls[] = {kServiceControlStop, kServiceControlShutdown,
                                 kServiceControlPreshutdown};
    for (uint32_t control : controls) {
        SetUp();
        SCOPED_TRACE(control);
        statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
        MainRuns();
        ReportServiceStatus(kServiceRunning, 0, 0);
        testing::internal::CaptureStdout();
        ServiceControlHandler(control);
        StopThreadStep(&progress, 0);
        ServiceControlHandler(control);
        ServiceControlHandler(kServiceControlInterrogate);
        StopThreadStep(&progress, 10);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(fakeOs.reports.size(), 3u);
        EXPECT_EQ(fakeOs.reports[1].dwCurrentState, kServiceStopPending);
        EXPECT_EQ(fakeOs.reports[1].dwCheckPoint, 1u);
        EXPECT_EQ(fakeOs.reports[1].dwWaitHint, 5000u);
        EXPECT_EQ(fakeOs.reports[2].dwCurrentState, kServiceStopPending);
        EXPECT_EQ(fakeOs.reports[2].dwCheckPoint, 2u);
        EXPECT_EQ(fakeOs.reports[2].dwWaitHint, 0u);
        EXPECT_EQ(progress.handled, 2u);
        EXPECT_EQ(progress.connections, 1u);
    }
}

TEST_F(ServiceTest, AHaltEndsWithACodeOfItsOwnOnEachSystem)
{
    EXPECT_EQ(HaltExitCode(osWindows), 257u);
    EXPECT_EQ(HaltExitCode(osPosix), 124u);
}

// The control handler is registered inside the status lock, with the
// record already complete: a control that comes at once re-reports
// start-pending to a known handle, never state 0.
TEST_F(ServiceTest, TheStatusRecordIsCompleteBeforeTheHandlerIsRegistered)
{
    testing::internal::CaptureStderr();
    ServiceMain(0, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fakeOs.lockDepthAtRegistration, 1);
    EXPECT_EQ(fakeOs.statusAtRegistration.dwCurrentState, kServiceStartPending);
    EXPECT_EQ(fakeOs.statusAtRegistration.dwServiceType, kServiceWin32OwnProcess);
}

TEST_F(ServiceTest, AFailedRegistrationReportsNothing)
{
    fakeOs.failRegistration = true;
    ServiceMain(0, nullptr);
    EXPECT_TRUE(fakeOs.reports.empty());
    EXPECT_TRUE(fakeOs.events.empty());
}

// The runtime's exit hook reports as a returned result does; the abort
// hook with its own service-specific code. Nothing reports after either.
TEST_F(ServiceTest, TheRuntimesHooksMakeTheFinalReport)
{
    static const struct {
        int code;  // -1: abort
        uint32_t win32;
        uint32_t specific;
        const char* event;
    } rows[] = {
        {0, 0, 0, nullptr},
        {3, 1066, 3, "The Java application ended with exit code 3."},
        {-1, 1066, kAbortExitCode, "The Java virtual machine aborted."},
    };
    for (const auto& row : rows) {
        SetUp();
        SCOPED_TRACE(row.code);
        statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
        if (row.code < 0) {
            ReportRuntimeAbort();
        } else {
            ReportApplicationExit(row.code);
        }
        ReportApplicationExit(7);
        ServiceControlHandler(kServiceControlInterrogate);
        ServiceControlHandler(kServiceControlStop);
        ASSERT_EQ(fakeOs.reports.size(), 1u);
        EXPECT_EQ(fakeOs.reports[0].dwCurrentState, kServiceStopped);
        EXPECT_EQ(fakeOs.reports[0].dwWin32ExitCode, row.win32);
        EXPECT_EQ(fakeOs.reports[0].dwServiceSpecificExitCode, row.specific);
        ASSERT_EQ(fakeOs.events.size(), row.event != nullptr ? 1u : 0u);
        if (row.event != nullptr) {
            EXPECT_EQ(fakeOs.events[0].second, row.event);
        }
    }
}

// The launcher fails at once here: the fake system has no runtime.
TEST_F(ServiceTest, ALauncherFailureStopsTheServiceWithItsExitCode)
{
    testing::internal::CaptureStderr();
    ServiceMain(0, nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(fakeOs.reports.size(), 7u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(fakeOs.reports[i].dwCurrentState, kServiceStartPending);
        EXPECT_EQ(fakeOs.reports[i].dwCheckPoint, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(fakeOs.reports[i].dwWaitHint, 3000u);
        EXPECT_EQ(fakeOs.reports[i].dwServiceType, kServiceWin32OwnProcess);
    }
    EXPECT_EQ(fakeOs.reports[5].dwCurrentState, kServiceRunning);
    const ServiceStatusRecord& stopped = fakeOs.reports[6];
    EXPECT_EQ(stopped.dwCurrentState, kServiceStopped);
    EXPECT_EQ(stopped.dwWin32ExitCode, kErrorServiceSpecificError);
    EXPECT_EQ(stopped.dwServiceSpecificExitCode, 1u);
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 1066");
    EXPECT_EQ(fakeOs.events[0].second, "The Java application ended with exit code 1.");
    EXPECT_EQ(lastServiceError, 0u);
}

TEST_F(ServiceTest, ARefusedStopSettingIsTheOnlyEventOfTheStop)
{
    serviceConfig.stopPortText = "0";
    testing::internal::CaptureStderr();
    ServiceMain(0, nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(fakeOs.reports.empty());
    const ServiceStatusRecord& stopped = fakeOs.reports.back();
    EXPECT_EQ(stopped.dwCurrentState, kServiceStopped);
    EXPECT_EQ(stopped.dwWin32ExitCode, kErrorServiceSpecificError);
    EXPECT_EQ(stopped.dwServiceSpecificExitCode, 1u);
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].second, "stopport=0 is not allowed: use a whole number from 1 to 65535.");
}

TEST_F(ServiceTest, AFailedStartReportEndsTheSequenceWithItsError)
{
    fakeOs.failStatus = true;
    fakeOs.statusError = 6;
    ServiceMain(0, nullptr);
    // Both the first start report and the stopped report fail and are logged.
    ASSERT_EQ(fakeOs.events.size(), 2u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 6");
    EXPECT_EQ(fakeOs.events[0].second, "SetServiceStatus");
    EXPECT_EQ(lastServiceError, 6u);
    EXPECT_EQ(serviceStatus.dwCurrentState, kServiceStopped);
    EXPECT_EQ(serviceStatus.dwWin32ExitCode, 6u);
    EXPECT_EQ(serviceStatus.dwServiceSpecificExitCode, 0u);
}

}  // namespace
