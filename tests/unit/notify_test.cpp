/*
 * Checks the text sent to systemd for a service status and the reading of the notification
 * socket's address. FormatNotifyMessage writes into the caller's buffer and returns a length,
 * where 0 means there is nothing to send. NotifyAddress fills a socket address and its length, and
 * both are needed to read the path back.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/posix/notify.h"

namespace {

struct NotifyCase {
    uint32_t state;
    uint32_t exitCode;
    uint32_t specificExitCode;
    uint32_t waitHint;
    const char* message;  // "" for none
};

// The wait hint is in milliseconds and the message in microseconds: 35000 becomes 35000000, and
// 0xffffffff becomes 4294967295000, which needs 64-bit arithmetic. Only the stopping rows ask for
// more time. Exit code 1066 makes the text show the specific code, here 3, instead of itself.
const NotifyCase kNotifyCases[] = {
    {kServiceStartPending, 0, 0, 3000, "STATUS=Starting"},
    // Running comes before the virtual machine: readiness waits for main.
    {kServiceRunning, 0, 0, 0, "STATUS=Starting the Java virtual machine"},
    {kServiceStopPending, 0, 0, 0, "STOPPING=1\nSTATUS=Stopping"},
    {kServiceStopPending, 0, 0, 35000, "STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=35000000"},
    {kServiceStopPending, 0, 0, 0xffffffff,
     "STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=4294967295000"},
    {kServiceStopped, 0, 0, 0, "STATUS=Stopped"},
    {kServiceStopped, 1066, 3, 0, "STATUS=Stopped: the application ended with 3"},
    {kServiceStopped, 6, 0, 0, "STATUS=Stopped: error 6"},
    {0, 0, 0, 0, ""},
    {7, 0, 0, 0, ""},
};

TEST(NotifyTest, EachReportHasItsMessage)
{
    for (const NotifyCase& row : kNotifyCases) {
        ServiceStatusRecord status = {};
        status.dwCurrentState = row.state;
        status.dwWin32ExitCode = row.exitCode;
        status.dwServiceSpecificExitCode = row.specificExitCode;
        status.dwWaitHint = row.waitHint;
        char buffer[256];
        size_t length = FormatNotifyMessage(&status, buffer, sizeof buffer);
        std::string got = length == 0 ? std::string() : std::string(buffer, length);
        EXPECT_EQ(got, row.message) << "state " << row.state << " wait hint " << row.waitHint;
    }
}

TEST(NotifyTest, AMessageThatDoesNotFitIsNone)
{
    ServiceStatusRecord status = {};
    status.dwCurrentState = kServiceStopPending;
    status.dwWaitHint = 1000;
    // The two fixed lines alone take 26 characters, so the result has to be 0 and not a shortened
    // message.
    char buffer[20];
    EXPECT_EQ(FormatNotifyMessage(&status, buffer, sizeof buffer), 0u);
}

TEST(NotifyTest, ReadinessIsOneMessage)
{
    EXPECT_STREQ(kNotifyReady, "READY=1\nSTATUS=Running");
}

struct AddressCase {
    std::string text;
    bool valid;
    std::string path;  // as stored, an abstract name's leading NUL included
};

TEST(NotifyTest, ASocketIsAPathOrAnAbstractName)
{
    // One less than the whole field, so that "/" or "@" in front fills sun_path to its last byte,
    // with no room for a terminating zero. One more character is refused.
    const std::string longest(sizeof(sockaddr_un::sun_path) - 1, 'a');
    const AddressCase cases[] = {
        {"/run/systemd/notify", true, "/run/systemd/notify"},
        {"@/org/freedesktop/systemd1/notify/42", true,
         std::string(1, '\0') + "/org/freedesktop/systemd1/notify/42"},
        {"@" + longest, true, std::string(1, '\0') + longest},
        {"/" + longest, true, "/" + longest},
        {"@" + longest + "a", false, ""},
        {"", false, ""},
        {"@", false, ""},
        {"/", false, ""},
        {"relative/path", false, ""},
        {"vsock:2:1234", false, ""},
    };
    for (const AddressCase& row : cases) {
        sockaddr_un address;
        socklen_t length = 0;
        bool valid = NotifyAddress(row.text.c_str(), &address, &length);
        ASSERT_EQ(valid, row.valid) << row.text;
        if (!valid) continue;
        EXPECT_EQ(address.sun_family, AF_UNIX) << row.text;
        // The path's end is known only from the length: an abstract name begins with a zero byte,
        // and a full path has none after it.
        size_t pathLength = length - offsetof(sockaddr_un, sun_path);
        EXPECT_EQ(std::string(address.sun_path, pathLength), row.path) << row.text;
    }
    sockaddr_un address;
    socklen_t length = 0;
    // Tested apart because a std::string in the table cannot hold null.
    EXPECT_FALSE(NotifyAddress(nullptr, &address, &length));
}

}  // namespace
