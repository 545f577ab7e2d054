#include <gtest/gtest.h>

#include <string>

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
        launchEntries[0] = program;
        launchEntries[1] = nullptr;
        serviceLaunchVector = {1, launchEntries};
    }

    char program[16] = "C:\\a\\svc.exe";
    char* launchEntries[2] = {};
};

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
        testing::internal::CaptureStdout();
        RequestStop();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.trace);
        ASSERT_EQ(fakeOs.connects.size(), 1u);
        EXPECT_EQ(fakeOs.connects[0], row.connected);
        EXPECT_EQ(fakeOs.openSockets, 0) << "the socket was not closed";
    }
}

TEST_F(ServiceTest, ARefusedStopRequestPrintsTheSocketError)
{
    fakeOs.refuseConnect = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RequestStop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "connect failed: 10061\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "20b7 100007f b720 \n");
    EXPECT_EQ(fakeOs.openSockets, 0);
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
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, row.handled ? "Stopping Java App.\n20b7 100007f b720 \n" : "");
        EXPECT_EQ(fakeOs.connects.size(), row.handled ? 1u : 0u);
    }
}

TEST_F(ServiceTest, StopControlReportsStopPendingAndRequestsAStop)
{
    statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
    ReportServiceStatus(kServiceRunning, 0, 0);
    testing::internal::CaptureStdout();
    ServiceControlHandler(kServiceControlStop);
    ServiceControlHandler(kServiceControlStop);
    ServiceControlHandler(kServiceControlInterrogate);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(fakeOs.reports.size(), 4u);
    EXPECT_EQ(fakeOs.reports[1].dwCurrentState, kServiceStopPending);
    EXPECT_EQ(fakeOs.reports[1].dwCheckPoint, 1u);
    EXPECT_EQ(fakeOs.reports[2].dwCheckPoint, 2u);
    EXPECT_EQ(fakeOs.reports[3].dwCurrentState, kServiceStopPending);
    EXPECT_EQ(fakeOs.reports[3].dwCheckPoint, 3u);
    EXPECT_EQ(fakeOs.connects.size(), 2u);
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
