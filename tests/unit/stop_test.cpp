/*
 * Checks how the stop settings are read and how long a stop tells the service manager it may take.
 * The first tests call the parsers directly. The next ones go through StartJavaService, which must
 * answer a bad setting with result 1 and otherwise leave the deadline that CurrentStopWaitHint
 * uses. The last checks the arithmetic of StopWaitHint alone. The settings are texts in
 * serviceConfig, where null means absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/service.h"
#include "service/status.h"
#include "unit/fake_os.h"

namespace {

class StopTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeOs();
        ResetSharedState();
        serviceConfig.serviceName = "JApp";
        SetErrorLogSource(serviceConfig.serviceName);
    }
};

struct NumberCase {
    const char* text;
    bool accepted;
    // Checked only where accepted is true; the 0 in refused rows is a filler.
    uint32_t value;
};

// The application reads the port with Integer.parseInt from the property,
// tether with the profile reader: only plain decimal digits read alike.
const NumberCase kStopPortCases[] = {
    {"8375", true, 8375},  {"1", true, 1},         {"65535", true, 65535},
    {"08375", true, 8375}, {"0", false, 0},        {"65536", false, 0},
    {"99999999", false, 0}, {"-1", false, 0},      {"abc", false, 0},
    {"", false, 0},        {"+80", false, 0},      {"80 ", false, 0},
    {"0x50", false, 0},    {"184467440737095516160", false, 0},
};

TEST_F(StopTest, AStopPortIsAWholeNumberFromOneTo65535)
{
    for (const NumberCase& row : kStopPortCases) {
        uint32_t port = 0;
        EXPECT_EQ(ParseStopPort(row.text, &port), row.accepted) << "\"" << row.text << "\"";
        if (row.accepted) {
            EXPECT_EQ(port, row.value) << "\"" << row.text << "\"";
        }
    }
    // An absent port is refused, unlike the absent stop times below, which have defaults.
    uint32_t port = 0;
    EXPECT_FALSE(ParseStopPort(nullptr, &port));
}

// The limit of 4000000 seconds is 4000000000 milliseconds, which together with the 5000 of the
// wait hint still fits in 32 bits.
const NumberCase kStopTimeoutCases[] = {
    {"0", true, 0},      {"30", true, 30},      {"4000000", true, 4000000},
    {"4000001", false, 0}, {"-5", false, 0},    {"1.5", false, 0},
    {"ten", false, 0},     {"", false, 0},      {"2m", false, 0},
};

// stoptimeout and exitgrace read alike; absent, the one is 0 (as long as
// it takes) and the other 30.
TEST_F(StopTest, StopTimesAreWholeNumbersOfSeconds)
{
    typedef bool (*Parser)(const char*, uint32_t*);
    static const struct {
        const char* key;
        Parser parse;
        uint32_t absent;
    } keys[] = {{"stoptimeout", ParseStopTimeout, 0}, {"exitgrace", ParseExitGrace, 30}};
    for (const auto& key : keys) {
        for (const NumberCase& row : kStopTimeoutCases) {
            // 99 is no expected result, so a parser that accepts a text without storing its value
            // fails, even where 0 is expected.
            uint32_t seconds = 99;
            EXPECT_EQ(key.parse(row.text, &seconds), row.accepted) << key.key << "=" << row.text;
            if (row.accepted) {
                EXPECT_EQ(seconds, row.value) << key.key << "=" << row.text;
            }
        }
        uint32_t seconds = 99;
        EXPECT_TRUE(key.parse(nullptr, &seconds));
        EXPECT_EQ(seconds, key.absent) << key.key;
    }
}

// What a start says of the stop settings: a refusal once, on standard
// error and as the event, in the words -install uses; an accepted
// stoptimeout becomes the stop's deadline.
TEST_F(StopTest, ARefusedSettingIsSaidOnceAsInstallSaysIt)
{
    static const struct {
        const char* port;
        const char* timeout;
        const char* grace;
        const char* refusal;  // "": accepted
        // In milliseconds, the timeout plus 5000: "20" gives 20000 + 5000 = 25000, and no timeout
        // gives 5000. Not checked in refused rows.
        uint32_t waitHint;
    } rows[] = {
        {"8375", nullptr, nullptr, "", 5000},
        {"8375", "20", "0", "", 25000},
        {"0", nullptr, nullptr, "stopport=0 is not allowed: use a whole number from 1 to 65535.",
         0},
        {"abc", "20", nullptr,
         "stopport=abc is not allowed: use a whole number from 1 to 65535.", 0},
        {"8375", "soon", nullptr,
         "stoptimeout=soon is not allowed: use a whole number of seconds from 0 to 4000000.", 0},
        {"8375", nullptr, "-1",
         "exitgrace=-1 is not allowed: use a whole number of seconds from 0 to 4000000.", 0},
    };
    for (const auto& row : rows) {
        // Without a reset for each row, events and settings of the row before would spoil the
        // count of events.
        SetUp();
        SCOPED_TRACE(row.port);
        serviceConfig.stopPortText = row.port;
        serviceConfig.stopTimeout = row.timeout;
        serviceConfig.exitGrace = row.grace;
        statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
        char program[] = "C:\\a\\svc.exe";
        char* argv[] = {program, nullptr};
        testing::internal::CaptureStderr();
        int result = StartJavaService(1, argv);
        std::string err = testing::internal::GetCapturedStderr();
        if (row.refusal[0] != '\0') {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(err, std::string(row.refusal) + "\n");
            ASSERT_EQ(fakeOs.events.size(), 1u);
            EXPECT_EQ(fakeOs.events[0].second, row.refusal);
            continue;
        }
        // The fake system has no runtime: the launcher fails after the check.
        EXPECT_EQ(err.find("is not allowed"), std::string::npos) << err;
        EXPECT_EQ(CurrentStopWaitHint(), row.waitHint);
    }
}

// Debug mode turns off the event, but neither the message on standard error nor the result 1.
TEST_F(StopTest, ARefusedSettingInDebugModeWritesNoEvent)
{
    consoleDebugMode = true;
    serviceConfig.stopPortText = "65536";
    char program[] = "svc";
    char* argv[] = {program, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartJavaService(1, argv), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "stopport=65536 is not allowed: use a whole number from 1 to 65535.\n");
    EXPECT_TRUE(fakeOs.events.empty());
}

// The hint is the time left plus 5000 ms: 12500 of 30000 gives 17500 + 5000 = 22500. The time left
// is held between 0 and the timeout, so 90000 elapsed gives 5000, and -5 gives 35000. A timeout of
// 0 means no deadline, and the hint stays 5000 however long the stop has taken.
TEST_F(StopTest, TheWaitHintCoversTheTimeStillAllowed)
{
    static const struct {
        int64_t elapsed;
        uint32_t timeout;
        uint32_t hint;
    } rows[] = {
        {0, 0, 5000},          {600000, 0, 5000},    {0, 30000, 35000},
        {12500, 30000, 22500}, {29999, 30000, 5001}, {30000, 30000, 5000},
        {90000, 30000, 5000},  {-5, 30000, 35000},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(StopWaitHint(row.elapsed, row.timeout), row.hint)
            << row.elapsed << " ms of " << row.timeout;
    }
}

}  // namespace
