/*
 * Drives status reporting against a fake operating system and checks what arrives there: state
 * reports, error events, and the process exit status worked out from the last report. The
 * check-point counter, the last error and the status record outlive a call, so a StatusTest case
 * starts with all of them reset. The test sets fields of fakeOs to choose a failure, calls the
 * reporting functions, and reads the outcome from fakeOs and the globals.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/service.h"
#include "service/status.h"
#include "unit/fake_os.h"

namespace {

class StatusTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeOs();
        ResetSharedState();
        // Set after the resets, which would otherwise put the name and the handle back to their
        // start-up values.
        serviceConfig.serviceName = "JApp";
        SetErrorLogSource(serviceConfig.serviceName);
        statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
    }
};

// The first three fields are passed to ReportServiceStatus; the last two are what the report must
// then carry.
struct ReportCase {
    uint32_t state;
    uint32_t exitCode;
    uint32_t waitHint;
    uint32_t controlsAccepted;
    uint32_t checkPoint;
};

const uint32_t kAccepted = kServiceAcceptStop | kServiceAcceptShutdown | kServiceAcceptPreshutdown;

// One service's life: five start steps, running, a stop, stopped.
const ReportCase kLifeCases[] = {
    {kServiceStartPending, 0, 3000, 0, 1},
    {kServiceStartPending, 0, 3000, 0, 2},
    {kServiceStartPending, 0, 3000, 0, 3},
    {kServiceStartPending, 0, 3000, 0, 4},
    {kServiceStartPending, 0, 3000, 0, 5},
    {kServiceRunning, 0, 0, kAccepted, 0},
    {kServiceStopPending, 0, 0, kAccepted, 6},
    {kServiceStopPending, 0, 0, kAccepted, 7},
    {kServiceStopped, 1066, 0, kAccepted, 0},
    // The counter is never reset: a later pending state goes on from it.
    {kServiceStartPending, 0, 3000, 0, 8},
};

// The counter runs on across rows: start pending takes 1 to 5, running carries 0 and uses up no
// number, so the stop goes on with 6 and 7. The stopped row goes through ReportServiceStatus, not
// ReportServiceStopped, and so does not close reporting: the last row still arrives, with 8.
TEST_F(StatusTest, CheckPointsRiseThroughPendingStatesAndControlsFollowTheState)
{
    for (const ReportCase& row : kLifeCases) {
        ASSERT_TRUE(ReportServiceStatus(row.state, row.exitCode, row.waitHint));
    }
    // Must end the test on a mismatch, since the loop below uses the report's index to read
    // kLifeCases.
    ASSERT_EQ(fakeOs.reports.size(), sizeof kLifeCases / sizeof kLifeCases[0]);
    for (size_t i = 0; i < fakeOs.reports.size(); i++) {
        const ServiceStatusRecord& report = fakeOs.reports[i];
        const ReportCase& row = kLifeCases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(report.dwCurrentState, row.state);
        EXPECT_EQ(report.dwWin32ExitCode, row.exitCode);
        EXPECT_EQ(report.dwWaitHint, row.waitHint);
        EXPECT_EQ(report.dwControlsAccepted, row.controlsAccepted);
        EXPECT_EQ(report.dwCheckPoint, row.checkPoint);
    }
    EXPECT_EQ(fakeOs.lockDepth, 0);
}

// ReportCurrentServiceStatus repeats the state without its wait hint: after a start pending with
// 3000 the repeat carries 0. It moves the counter like a first report, so the pending repeat takes
// check point 2, while the running one stays at 0.
TEST_F(StatusTest, AReReportKeepsTheStateAndTakesTheRulesOfThatState)
{
    ReportServiceStatus(kServiceStartPending, 0, 3000);
    ASSERT_TRUE(ReportCurrentServiceStatus());
    ReportServiceStatus(kServiceRunning, 0, 0);
    ASSERT_TRUE(ReportCurrentServiceStatus());
    ASSERT_EQ(fakeOs.reports.size(), 4u);
    EXPECT_EQ(fakeOs.reports[1].dwCurrentState, kServiceStartPending);
    EXPECT_EQ(fakeOs.reports[1].dwWaitHint, 0u);
    EXPECT_EQ(fakeOs.reports[1].dwCheckPoint, 2u);
    EXPECT_EQ(fakeOs.reports[3].dwCurrentState, kServiceRunning);
    EXPECT_EQ(fakeOs.reports[3].dwCheckPoint, 0u);
}

TEST_F(StatusTest, DebugModeTurnsReportsAndEventsOff)
{
    consoleDebugMode = true;
    // Not zero, so that lastServiceError staying 0 shows that LogServiceError left the code alone.
    fakeOs.lastError = 5;
    EXPECT_TRUE(ReportServiceStatus(kServiceStartPending, 0, 3000));
    EXPECT_TRUE(ReportCurrentServiceStatus());
    LogServiceError("anything");
    EXPECT_TRUE(fakeOs.reports.empty());
    EXPECT_TRUE(fakeOs.events.empty());
    EXPECT_EQ(lastServiceError, 0u);
    EXPECT_EQ(checkPointCounter, 1u);
    EXPECT_EQ(serviceStatus.dwCurrentState, 0u);
}

TEST_F(StatusTest, AFailedReportIsLoggedWithItsErrorCode)
{
    fakeOs.failStatus = true;
    fakeOs.statusError = 6;
    EXPECT_FALSE(ReportServiceStatus(kServiceRunning, 0, 0));
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].source, "JApp");
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 6");
    EXPECT_EQ(fakeOs.events[0].second, "SetServiceStatus");
    EXPECT_EQ(lastServiceError, 6u);
}

TEST_F(StatusTest, AnEventSourceThatCannotBeOpenedStillKeepsTheCode)
{
    fakeOs.failEventSource = true;
    fakeOs.lastError = 1063;
    LogServiceError("StartServiceCtrlDispatcher failed.");
    EXPECT_TRUE(fakeOs.events.empty());
    EXPECT_EQ(lastServiceError, 1063u);
}

// The first string holds the service's name whole, in any script.
TEST_F(StatusTest, ALongServiceNameReachesTheEventWhole)
{
    std::string cjk;
    // Three UTF-8 bytes per character, 768 in all, so a limit counted in bytes could also cut a
    // character apart.
    for (int i = 0; i < 256; i++) cjk += "\xe6\x9c\x8d";
    for (const std::string& name : {std::string(300, 'n'), cjk}) {
        // Clears the first name's event, so that the count of 1 below holds for the second name
        // too.
        SetUp();
        serviceConfig.serviceName = name.c_str();
        SetErrorLogSource(serviceConfig.serviceName);
        fakeOs.lastError = 2;
        LogServiceError("message");
        ASSERT_EQ(fakeOs.events.size(), 1u);
        EXPECT_EQ(fakeOs.events[0].first, name + " error: 2");
        EXPECT_EQ(fakeOs.events[0].second, "message");
    }
}

struct ErrorTextCase {
    uint32_t code;
    size_t textLength;  // characters before the line end; 0: no text
    int size;
    bool used;
};

// A text fits when its length, the two-character line end and 14 more are at most the size; 14 is
// what " (0x", eight hex digits, ")" and the null take. So 240 + 2 + 14 = 256 fits, 241 does not,
// and 20 characters need 36 even for a one-digit code.
const ErrorTextCase kErrorTextCases[] = {
    {5, 240, 256, true},   // 242 characters with the line end: fits
    {5, 241, 256, false},  // 243: too long
    {0x431, 20, 256, true},
    {0x424, 0, 256, false},  // no text for the code
    {5, 20, 36, true},
    {5, 20, 35, false},
    {5, 20, 0, false},
};

TEST(FormatLastErrorText, UsesTheTextOnlyWhenItFits)
{
    for (const ErrorTextCase& row : kErrorTextCases) {
        SCOPED_TRACE(testing::Message() << "length " << row.textLength << " size " << row.size);
        ResetFakeOs();
        std::string text(row.textLength, 'a');
        if (row.textLength != 0) fakeOs.messages[row.code] = text + "\r\n";
        fakeOs.lastError = row.code;
        char buffer[256];
        // With this filling, a buffer left untouched differs from one set to the empty string.
        memset(buffer, '#', sizeof buffer);
        FormatLastErrorText(buffer, row.size);
        char expected[300];
        snprintf(expected, sizeof expected, "%s (0x%x)", text.c_str(), row.code);
        if (row.size > 0) {
            EXPECT_STREQ(buffer, row.used ? expected : "");
        } else {
            // With size 0 there is no room even for the null, so the buffer must stay untouched.
            EXPECT_EQ(buffer[0], '#');
        }
    }
}

TEST(FormatLastErrorText, GivesASentenceAndTheCodeInHex)
{
    ResetFakeOs();
    fakeOs.messages[5] = "Access denied.\r\n";
    fakeOs.lastError = 5;
    char buffer[256];
    EXPECT_STREQ(FormatLastErrorText(buffer, sizeof buffer), "Access denied. (0x5)");
}

// Once the final report is made, every later report, from whichever
// thread, succeeds without reaching the system: an interrogate or a late
// stop-pending must not replace what the service manager saw last.
TEST_F(StatusTest, NothingReportsAfterTheFinalReport)
{
    ASSERT_TRUE(ReportServiceStatus(kServiceStopPending, 0, 5000));
    ASSERT_TRUE(ReportServiceStopped(kErrorServiceSpecificError, 3));
    EXPECT_TRUE(ReportServiceStatus(kServiceStopPending, 0, 5000));
    EXPECT_TRUE(ReportCurrentServiceStatus());
    // A second stop with another code must not overwrite the 3 kept in serviceStatus.
    EXPECT_TRUE(ReportServiceStopped(kNoError, 0));
    ASSERT_EQ(fakeOs.reports.size(), 2u);
    EXPECT_EQ(fakeOs.reports[1].dwCurrentState, kServiceStopped);
    EXPECT_EQ(fakeOs.reports[1].dwWin32ExitCode, kErrorServiceSpecificError);
    EXPECT_EQ(serviceStatus.dwServiceSpecificExitCode, 3u);
    EXPECT_EQ(serviceStatus.dwWin32ExitCode, kErrorServiceSpecificError);
    EXPECT_EQ(fakeOs.lockDepth, 0);
}

// A failed final report is still the final one: no second try follows.
TEST_F(StatusTest, AFailedFinalReportIsNotRepeated)
{
    fakeOs.failStatus = true;
    EXPECT_FALSE(ReportServiceStopped(kNoError, 0));
    // The system would accept a report from here on, so an empty fakeOs.reports shows that the
    // second call did not try.
    fakeOs.failStatus = false;
    EXPECT_TRUE(ReportServiceStopped(kNoError, 0));
    EXPECT_TRUE(fakeOs.reports.empty());
    EXPECT_EQ(fakeOs.events.size(), 1u);
}

}  // namespace

namespace {

// kNoError gives 0 whatever the specific code, so 7 is ignored. A specific code from 1 to 255
// passes through; 256 would be cut to its low eight bits, 0, and read as success, so it becomes 1.
// An ordinary error such as 6 gives 1 as well.
TEST(ExitStatusTest, TheFinalReportGivesTheProcessItsExitStatus)
{
    const struct {
        uint32_t exitCode;
        uint32_t specificExitCode;
        int exitStatus;
    } rows[] = {
        {kNoError, 0, 0},
        {kNoError, 7, 0},
        {kErrorServiceSpecificError, 3, 3},
        {kErrorServiceSpecificError, 255, 255},
        // Beyond what a POSIX exit status holds, and no code: a failure.
        {kErrorServiceSpecificError, 256, 1},
        {kErrorServiceSpecificError, 0, 1},
        {6, 0, 1},
    };
    for (const auto& row : rows) {
        ServiceStatusRecord status = {};
        status.dwCurrentState = kServiceStopped;
        status.dwWin32ExitCode = row.exitCode;
        status.dwServiceSpecificExitCode = row.specificExitCode;
        EXPECT_EQ(ExitStatusOfReport(&status), row.exitStatus)
            << row.exitCode << "/" << row.specificExitCode;
    }
}

TEST_F(StatusTest, MainRunningIsToldToTheServiceManager)
{
    ASSERT_TRUE(ReportServiceStatus(kServiceRunning, kNoError, 0));
    ASSERT_TRUE(ReportMainRunning());
    ASSERT_EQ(fakeOs.mainRunningAfter.size(), 1u);
    EXPECT_EQ(fakeOs.mainRunningAfter[0], 1u);
    EXPECT_EQ(fakeOs.lockDepth, 0);
}

TEST_F(StatusTest, MainRunningIsNotToldInDebugMode)
{
    consoleDebugMode = true;
    ASSERT_TRUE(ReportMainRunning());
    EXPECT_TRUE(fakeOs.mainRunningAfter.empty());
}

TEST_F(StatusTest, AFailedMainRunningReportIsLogged)
{
    statusHandle = nullptr;
    EXPECT_FALSE(ReportMainRunning());
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].second, "SetServiceStatus");
}

}  // namespace
