/*
 * Checks how a service is set up on a POSIX system, with the operating system replaced by the
 * in-memory fakeOs. The first two tests call the path function ServiceWorkDir directly with a
 * buffer of their own. The others fill serviceConfig as the INI file would, run InstallService,
 * UpdateService or RemoveService, and compare the printed text and what landed in fakeOs.services.
 * Both globals outlive a run, so the fixture's SetUp puts them back, and loops over rows call it
 * again where one row could disturb the next.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "service/service.h"
#include "unit/fake_os.h"

namespace {

// workDir is null when the key is absent; kind decides which path forms count as absolute,
// whatever system the test runs on.
struct WorkDirCase {
    OsKind kind;
    const char* iniPath;
    const char* workDir;
    const char* expected;  // null: refused
};

// A relative workdir is joined to the INI file's folder, an absolute one replaces it: data gives
// /opt/japp/bin/data, while /var/lib/japp stands alone. A drive letter makes a path absolute under
// osWindows but not under osPosix, where C:\srv is just a relative name.
const WorkDirCase kWorkDirCases[] = {
    {osPosix, "/opt/japp/bin/tether.ini", nullptr, "/opt/japp/bin"},
    {osPosix, "/opt/japp/bin/tether.ini", "data", "/opt/japp/bin/data"},
    {osPosix, "/opt/japp/bin/tether.ini", "/var/lib/japp", "/var/lib/japp"},
    {osPosix, "/tether.ini", nullptr, "/"},
    // The root's separator is not written twice.
    {osPosix, "/tether.ini", "x", "/x"},
    {osWindows, "C:\\japp\\bin\\svc.ini", nullptr, "C:\\japp\\bin"},
    {osWindows, "C:\\japp\\bin\\svc.ini", "data", "C:\\japp\\bin\\data"},
    {osWindows, "C:\\japp\\bin\\svc.ini", "D:\\work", "D:\\work"},
    {osWindows, "C:\\japp\\bin\\svc.ini", "\\\\server\\share", "\\\\server\\share"},
    // Windows takes "/" as a separator too: "/srv" is the drive's root
    // folder; a Windows path is no absolute POSIX path.
    {osWindows, "C:\\japp\\svc.ini", "/srv", "/srv"},
    {osPosix, "/opt/tether.ini", "C:\\srv", "/opt/C:\\srv"},
};

TEST(ServiceWorkDirTest, TheWorkingDirectoryIsTheIniFilesOrWorkdir)
{
    for (const WorkDirCase& row : kWorkDirCases) {
        char buffer[64];
        bool made = ServiceWorkDir(row.iniPath, row.workDir, row.kind, buffer, sizeof buffer);
        // An assertion, not an expectation: after a failed call the buffer's content says nothing,
        // so comparing it would mislead.
        ASSERT_TRUE(made) << row.iniPath << " " << (row.workDir ? row.workDir : "(none)");
        EXPECT_STREQ(buffer, row.expected)
            << row.iniPath << " " << (row.workDir ? row.workDir : "(none)");
    }
}

TEST(ServiceWorkDirTest, AWorkingDirectoryThatDoesNotFitIsRefused)
{
    // "/opt/a/" takes 7 characters, the 7 digits bring it to 14 and the terminating zero fills the
    // 15th byte. One digit more needs 16, and the call returns false instead of cutting the path
    // short.
    char buffer[15];
    EXPECT_TRUE(ServiceWorkDir("/opt/a/t.ini", "0123456", osPosix, buffer, sizeof buffer));
    EXPECT_FALSE(ServiceWorkDir("/opt/a/t.ini", "01234567", osPosix, buffer, sizeof buffer));
}

// Starts each test from a configuration that installs without a refusal, so a refusal points at
// the value the test changes.
class PosixInstallTest : public testing::Test {
protected:
    // The resets come first because they would wipe the values set below them. Tests also call
    // this by hand between rows.
    void SetUp() override
    {
        ResetFakeOs();
        ResetSharedState();
        fakeOs.kind = osPosix;
        fakeOs.serviceManager = true;
        fakeOs.executablePath = "/opt/japp/bin/tether";
        serviceConfig.serviceName = "JApp";
        serviceConfig.displayName = "Java App";
        serviceConfig.iniPresent = true;
        serviceConfig.stopPortText = "8375";
    }

    // The result is checked after the capture has ended, since gtest writes failures to standard
    // output and an earlier check would land in the captured text.
    std::string Install(bool expected)
    {
        testing::internal::CaptureStdout();
        bool installed = InstallService();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(installed, expected) << out;
        return out;
    }
};

TEST_F(PosixInstallTest, TheSettingsComeFromTheIniFile)
{
    serviceConfig.description = "Serves orders";
    serviceConfig.account = "virtual";
    serviceConfig.restart = "5";
    serviceConfig.stopTimeout = "20";
    serviceConfig.workDir = "data";
    EXPECT_EQ(Install(true), "Java App installed.\n");
    // Stops the test when nothing was registered: the lookup by operator[] below would otherwise
    // insert an empty service and compare that.
    ASSERT_EQ(fakeOs.services.size(), 1u);
    const FakeService& service = fakeOs.services["JApp"];
    EXPECT_EQ(service.name, "JApp");
    EXPECT_EQ(service.displayName, "Java App");
    EXPECT_EQ(service.executablePath, "/opt/japp/bin/tether");
    EXPECT_EQ(service.description, "Serves orders");
    EXPECT_EQ(service.workDir, "/opt/japp/bin/data");
    EXPECT_EQ(service.account, accountVirtual);
    EXPECT_EQ(service.restartSeconds, 5u);
    // stoptimeout and the default exitgrace.
    EXPECT_EQ(service.stopTimeoutSeconds, 50u);
}

TEST_F(PosixInstallTest, AnAccountIsLocalSystemVirtualOrALinuxUser)
{
    const char* const kNotAllowed = " is not allowed: use LocalSystem, virtual or a Linux user name.\n";
    const char* const kWindowsOnly =
        "), which Linux does not have: use LocalSystem, virtual or a Linux user name.\n";
    // An underscore in front and a dash or dot inside are accepted, a dash in front is not, and
    // the last name is refused at 33 characters, one more than Linux user names may have. The NT
    // SERVICE name and the one ending in $ are told apart as Windows accounts; CORP\japp gets the
    // general message.
    const struct {
        const char* account;
        ServiceAccount expected;
        const char* userName;  // null: refused
        std::string refusal;
    } rows[] = {
        {"LocalSystem", accountLocalSystem, "", ""},
        {"virtual", accountVirtual, "", ""},
        {"japp-svc", accountUser, "japp-svc", ""},
        {"_japp.1", accountUser, "_japp.1", ""},
        {"LocalService", accountUser, nullptr, kNotAllowed},
        {"networkservice", accountUser, nullptr, kNotAllowed},
        {"NT SERVICE\\JApp", accountUser, nullptr,
         std::string(" is a Windows account (a virtual account") + kWindowsOnly},
        {"CORP\\japp-gmsa$", accountUser, nullptr,
         std::string(" is a Windows account (a group managed service account") + kWindowsOnly},
        {"CORP\\japp", accountUser, nullptr, kNotAllowed},
        {"-root", accountUser, nullptr, kNotAllowed},
        {"a23456789012345678901234567890123", accountUser, nullptr, kNotAllowed},
    };
    for (const auto& row : rows) {
        // A fresh fake for each row: a service left from an earlier row would make the next
        // install fail on the taken name, and spoil the check for an empty map.
        SetUp();
        serviceConfig.account = row.account;
        if (row.userName == nullptr) {
            EXPECT_EQ(Install(false),
                      std::string("Unable to install: account=") + row.account + row.refusal);
            EXPECT_TRUE(fakeOs.services.empty()) << row.account;
            continue;
        }
        Install(true);
        EXPECT_EQ(fakeOs.services["JApp"].account, row.expected) << row.account;
        EXPECT_EQ(fakeOs.services["JApp"].userName, row.userName) << row.account;
    }
}

TEST_F(PosixInstallTest, SecondsThatAreNoWholeNumberAreRefusedAndNothingIsRegistered)
{
    const struct {
        const char* restart;
        const char* stopTimeout;
        const char* message;
    } rows[] = {
        {"5s", nullptr, "Unable to install: restart=5s is not allowed: use a whole number of "
                        "seconds from 0 to 4000000.\n"},
        {"-1", nullptr, "Unable to install: restart=-1 is not allowed: use a whole number of "
                        "seconds from 0 to 4000000.\n"},
        {nullptr, "99999999999",
         "Unable to install: stoptimeout=99999999999 is not allowed: use a whole number of "
         "seconds from 0 to 4000000.\n"},
        {nullptr, "4000001",
         "Unable to install: stoptimeout=4000001 is not allowed: use a whole number of seconds "
         "from 0 to 4000000.\n"},
    };
    // No reset is needed between these rows: a refused install registers nothing, and both keys
    // are assigned every time, so a bad restart does not linger into the stoptimeout rows.
    for (const auto& row : rows) {
        serviceConfig.restart = row.restart;
        serviceConfig.stopTimeout = row.stopTimeout;
        EXPECT_EQ(Install(false), row.message);
        EXPECT_TRUE(fakeOs.services.empty()) << row.message;
    }
    serviceConfig.restart = nullptr;
    // The limit itself is allowed: 4000000 installs where 4000001 was refused.
    serviceConfig.stopTimeout = "4000000";
    Install(true);
}

TEST_F(PosixInstallTest, AValueThatWouldChangeTheUnitFilesMeaningIsRefusedNamingItsKey)
{
    const char kRule[] = " is not allowed: a unit file takes no line end or other control "
                         "character, and no backslash at the end of a value.\n";
    // Control characters in a refused path, displayname or description come back as text, byte
    // 0x0d as \x0d, so the message stays one line. A relative workdir is reported as the joined
    // path, which is the value the unit would hold.
    const struct {
        const char* displayName;
        const char* description;
        const char* workDir;
        const char* executable;
        const char* depends;
        std::string message;  // empty: installed
    } rows[] = {
        // systemd would join the next line, User= among them.
        {"Java App", nullptr, "/srv/u1\\", "/opt/japp/bin/tether", nullptr,
         std::string("Unable to install: workdir=/srv/u1\\") + kRule},
        {"Java App", nullptr, "srv\x0dUser=root", "/opt/japp/bin/tether", nullptr,
         std::string("Unable to install: workdir=/opt/japp/bin/srv\\x0dUser=root") + kRule},
        {"Java\tApp", nullptr, nullptr, "/opt/japp/bin/tether", nullptr,
         std::string("Unable to install: displayname=Java\\x09App") + kRule},
        {"Java App\\", "Serves", nullptr, "/opt/japp/bin/tether", nullptr,
         std::string("Unable to install: displayname=Java App\\") + kRule},
        {"Java App", "Serves\x1b[2J", nullptr, "/opt/japp/bin/tether", nullptr,
         std::string("Unable to install: description=Serves\\x1b[2J") + kRule},
        {"Java App", "\x7f", nullptr, "/opt/japp/bin/tether", nullptr,
         std::string("Unable to install: description=\\x7f") + kRule},
        {"Java App", nullptr, nullptr, "/opt/j\napp/bin/tether", nullptr,
         std::string("Unable to install: the executable's path /opt/j\\x0aapp/bin/tether") +
             kRule},
        // The executable's folder is the working directory without workdir.
        {"Java App", nullptr, nullptr, "/opt/japp\\/tether", nullptr,
         std::string("Unable to install: the INI file's folder /opt/japp\\") + kRule},
        // No unit's name: refused before the unit file is written.
        {"Java App", nullptr, nullptr, "/opt/japp/bin/tether", "a, b\x01",
         "Unable to install: depends=a, b\x01 is not allowed: use unit names separated by "
         "commas, at most 16.\n"},
        // Inside a value a backslash is only a character; UTF-8 is text.
        {"Java \\ App", "Dienste f\xc3\xbcr B\\C", "/srv/a\\b", "/opt/japp/bin/tether", "a, b",
         ""},
    };
    for (const auto& row : rows) {
        SetUp();
        serviceConfig.displayName = row.displayName;
        serviceConfig.description = row.description;
        serviceConfig.workDir = row.workDir;
        serviceConfig.depends = row.depends;
        fakeOs.executablePath = row.executable;
        if (row.message.empty()) {
            EXPECT_EQ(Install(true), std::string(row.displayName) + " installed.\n");
            continue;
        }
        EXPECT_EQ(Install(false), row.message);
        EXPECT_TRUE(fakeOs.services.empty()) << row.message;

        // -update refuses the same value in the same words, and the unit
        // installed from good settings stays as it was.
        std::string updateMessage = "Unable to update" + row.message.substr(strlen("Unable to install"));
        SetUp();
        fakeOs.executablePath = "/opt/japp/bin/tether";
        Install(true);
        // The bad values go in only now, after the good install, so the update has an existing
        // service that it could damage.
        serviceConfig.displayName = row.displayName;
        serviceConfig.description = row.description;
        serviceConfig.workDir = row.workDir;
        serviceConfig.depends = row.depends;
        // In the rows with another executable path the installed program no longer equals this
        // one, yet the message about the characters is expected: the values are checked before the
        // programs are compared.
        fakeOs.executablePath = row.executable;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(UpdateService());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), updateMessage);
        // No change call at all, rather than a change that was undone afterwards.
        EXPECT_EQ(fakeOs.services["JApp"].changes, 0) << updateMessage;
        EXPECT_EQ(fakeOs.services["JApp"].workDir, "/opt/japp/bin") << updateMessage;
    }
}

TEST_F(PosixInstallTest, NoServiceManagerIsAFailure)
{
    fakeOs.serviceManager = false;
    // The message has no "Unable to install:" in front, since no setting is at fault.
    EXPECT_EQ(Install(false), "Installing a service needs a service manager: none runs on this system.\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RemoveService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Removing a service needs a service manager: none runs on this system.\n");
}

}  // namespace
