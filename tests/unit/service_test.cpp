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

// The application's main is running, so that a stop goes to its port.
void MainRuns()
{
    NoteVmCreated(nullptr);
    BeginMain();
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

TEST_F(ServiceTest, AStopRequestConnectsToTheLowSixteenBitsOfThePort)
{
    for (const StopCase& row : kStopCases) {
        SetUp();
        serviceConfig.stopPort = row.stopPort;
        MainRuns();
        testing::internal::CaptureStdout();
        RequestStop();
        StopThreadStep(&progress, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.trace);
        ASSERT_EQ(fakeOs.connects.size(), 1u);
        EXPECT_EQ(fakeOs.connects[0], row.connected);
        EXPECT_EQ(fakeOs.openSockets, 0) << "the socket was not closed";
    }
}

// Nothing listens: the first request retries for about two seconds, says
// so once, and ends the application through Runtime.exit on a thread of
// its own.
TEST_F(ServiceTest, ARefusedStopRequestPrintsTheSocketErrorAndFallsBack)
{
    fakeOs.refuseConnect = true;
    MainRuns();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RequestStop();
    StopThreadStep(&progress, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "connect failed: 10061\nNothing took the stop request; calling Runtime.exit(0).\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "20b7 100007f b720 \n");
    EXPECT_EQ(fakeOs.connectAttempts, 20);
    EXPECT_EQ(fakeOs.sleptMillis, 1900u);
    EXPECT_EQ(fakeOs.openSockets, 0);
    EXPECT_EQ(fakeOs.threads.size(), 2u) << "the stop thread and the one that ends the VM";
    EXPECT_TRUE(progress.ending);
    ASSERT_EQ(fakeOs.events.size(), 2u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 10061");
    EXPECT_EQ(fakeOs.events[0].second, "connect failed: 10061");
    EXPECT_EQ(fakeOs.events[1].second, "Nothing took the stop request; calling Runtime.exit(0).");
    EXPECT_EQ(lastServiceError, 0u);
}

// Where one refused connect takes long (a second on Windows), the retries
// end after about two seconds all the same.
TEST_F(ServiceTest, TheRetriesEndAfterAboutTwoSeconds)
{
    fakeOs.refuseConnect = true;
    fakeOs.timerStep = 900000;
    MainRuns();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RequestStop();
    StopThreadStep(&progress, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "connect failed: 10061\nNothing took the stop request; calling Runtime.exit(0).\n");
    EXPECT_EQ(fakeOs.connectAttempts, 3);
    EXPECT_TRUE(progress.ending);
}

// An application that opens its port a little late still gets the request.
TEST_F(ServiceTest, TheFirstRequestRetriesWhileTheApplicationStarts)
{
    fakeOs.refusedConnects = 3;
    MainRuns();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RequestStop();
    StopThreadStep(&progress, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "20b7 100007f b720 \n");
    EXPECT_EQ(fakeOs.connects.size(), 1u);
    EXPECT_EQ(fakeOs.connectAttempts, 4);
    EXPECT_EQ(fakeOs.threads.size(), 1u);
    EXPECT_FALSE(progress.ending);
}

// A further request connects once, and a failure then does not end the
// application: the first one reached it.
TEST_F(ServiceTest, EachFurtherRequestConnectsOnce)
{
    MainRuns();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RequestStop();
    StopThreadStep(&progress, 0);
    fakeOs.refuseConnect = true;
    RequestStop();
    RequestStop();
    StopThreadStep(&progress, 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "connect failed: 10061\nconnect failed: 10061\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fakeOs.connectAttempts, 3);
    EXPECT_EQ(fakeOs.threads.size(), 1u);
    EXPECT_EQ(fakeOs.wakes, 3);
}

// A stop before main is kept: no connect, and main is never started.
TEST_F(ServiceTest, AStopBeforeMainIsKeptAndMainDoesNotStart)
{
    NoteVmCreated(nullptr);
    testing::internal::CaptureStdout();
    RequestStop();
    StopThreadStep(&progress, 0);
    RequestStop();
    StopThreadStep(&progress, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(progress.kept);
    EXPECT_EQ(fakeOs.connectAttempts, 0);
    EXPECT_FALSE(BeginMain());
}

// With stoptimeout, an application that took the request but does not end
// is ended once the time is up; until then stop-pending reports come once
// a second with a wait hint that covers the time still allowed.
TEST_F(ServiceTest, TheStopTimeoutEndsAnApplicationThatDoesNotEnd)
{
    serviceConfig.stopTimeout = "5";
    ASSERT_TRUE(ReadStopSettings());
    statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
    MainRuns();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ServiceControlHandler(kServiceControlStop);
    const int64_t times[] = {0, 400, 1000, 1500, 2600, 4999, 5000, 6100};
    for (int64_t now : times) StopThreadStep(&progress, now);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The application did not end within 5 seconds of the stop request; "
              "calling Runtime.exit(0).\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fakeOs.threads.size(), 2u);
    const struct {
        uint32_t checkPoint;
        uint32_t waitHint;
    } expected[] = {{1, 10000}, {2, 9000}, {3, 7400}, {4, 5001}, {5, 5000}};
    ASSERT_EQ(fakeOs.reports.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fakeOs.reports[i].dwCurrentState, kServiceStopPending);
        EXPECT_EQ(fakeOs.reports[i].dwCheckPoint, expected[i].checkPoint);
        EXPECT_EQ(fakeOs.reports[i].dwWaitHint, expected[i].waitHint);
    }
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 1460");
}

// Without a timeout the wait is as long as it takes, but the check point
// still advances, and nothing more is done.
TEST_F(ServiceTest, WithoutATimeoutCheckPointsAdvanceAndNothingElseHappens)
{
    ASSERT_TRUE(ReadStopSettings());
    statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
    MainRuns();
    testing::internal::CaptureStdout();
    ServiceControlHandler(kServiceControlStop);
    for (int64_t now = 0; now <= 600000; now += 1000) StopThreadStep(&progress, now);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(fakeOs.reports.size(), 601u);
    EXPECT_EQ(fakeOs.reports.back().dwCheckPoint, 601u);
    EXPECT_EQ(fakeOs.reports.back().dwWaitHint, 5000u);
    EXPECT_EQ(fakeOs.threads.size(), 1u);
    EXPECT_FALSE(progress.ending);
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
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, row.handled ? "Stopping Java App.\n20b7 100007f b720 \n" : "");
        EXPECT_EQ(fakeOs.connects.size(), row.handled ? 1u : 0u);
    }
}

// Stop, shutdown and preshutdown are all stops.
TEST_F(ServiceTest, StopControlsReportStopPendingAndRequestAStop)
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
        ASSERT_EQ(fakeOs.reports.size(), 4u);
        EXPECT_EQ(fakeOs.reports[1].dwCurrentState, kServiceStopPending);
        EXPECT_EQ(fakeOs.reports[1].dwCheckPoint, 1u);
        EXPECT_EQ(fakeOs.reports[1].dwWaitHint, 5000u);
        EXPECT_EQ(fakeOs.reports[2].dwCheckPoint, 2u);
        EXPECT_EQ(fakeOs.reports[3].dwCurrentState, kServiceStopPending);
        EXPECT_EQ(fakeOs.reports[3].dwCheckPoint, 3u);
        EXPECT_EQ(fakeOs.reports[3].dwWaitHint, 0u);
        EXPECT_EQ(fakeOs.connects.size(), 2u);
    }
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
    EXPECT_EQ(fakeOs.events[0].second, "stopport \"0\" is not a whole number from 1 to 65535.");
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
