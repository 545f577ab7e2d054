// -install and -remove through the fake service manager: what each INI key
// asks of the system (Wine stores only some of it), the refusals, and that
// nothing stays registered when a step fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service.h"
#include "unit/fake_os.h"

namespace {

// Holds a configuration that installs, so each test changes just what it is about. Tests that need
// an installed service run Install first.
class InstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeOs();
        ResetSharedState();
        fakeOs.serviceManager = true;
        // The space in the folder makes the quotes of the registered command line necessary:
        // without them Windows could take C:\app for the program.
        fakeOs.executablePath = "C:\\app dir\\svc.exe";
        // Given with the line end that system messages carry; the expected outputs show it gone,
        // with the code in hex after the text: 87 becomes (0x57).
        fakeOs.messages[87] = "The parameter is incorrect.\r\n";
        fakeOs.messages[1073] = "The specified service already exists.\r\n";
        serviceConfig.serviceName = "JApp";
        serviceConfig.displayName = "Java App";
        serviceConfig.iniPresent = true;
        serviceConfig.stopPortText = "8375";
    }

    // Runs -install; what it printed.
    std::string Install(bool* installed)
    {
        // What InstallService prints to standard output comes back as one text, and its verdict
        // goes through the pointer, which must not be null. Checks belong after the capture, as
        // gtest's own failure lines would be caught too.
        testing::internal::CaptureStdout();
        *installed = InstallService();
        return testing::internal::GetCapturedStdout();
    }
};

// Five keys as text, null for a key that is absent, then what the fake manager must hold once
// InstallService has read them.
struct SettingsCase {
    const char* startType;
    const char* account;
    const char* restart;
    const char* depends;
    const char* stopTimeout;
    ServiceStartType expectedStart;
    ServiceAccount expectedAccount;
    uint32_t expectedRestart;
    std::vector<std::string> expectedDepends;
    uint32_t expectedShutdown;
};

// Words match in any case, and blanks around a dependency are dropped while those inside it stay,
// so "a b" is one name. The shutdown time is stoptimeout, the default exitgrace and a margin of 15
// seconds: 20 + 30 + 15 gives 65000 ms. For 4000000 it is 4000045000 ms, which still fits 32
// unsigned bits. A stoptimeout of 0 counts as none.
const SettingsCase kSettingsCases[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, startAuto, accountLocalSystem, 0, {}, 0},
    {"auto", "LocalSystem", "0", nullptr, "0", startAuto, accountLocalSystem, 0, {}, 0},
    {"delayed", "LocalService", "30", "Tcpip", "20", startDelayed, accountLocalService, 30,
     {"Tcpip"}, 65000},
    {"MANUAL", "networkservice", "4000000", " Tcpip , Dnscache,x ", nullptr, startManual,
     accountNetworkService, 4000000, {"Tcpip", "Dnscache", "x"}, 0},
    {"Disabled", "Virtual", nullptr, "a b", "4000000", startDisabled, accountVirtual, 0, {"a b"},
     4000045000u},
    // Accounts whose passwords Windows keeps itself.
    {nullptr, "CORP\\japp-gmsa$", nullptr, nullptr, nullptr, startAuto, accountNamed, 0, {}, 0},
    {nullptr, "nt service\\Other", nullptr, nullptr, nullptr, startAuto, accountNamed, 0, {}, 0},
};

TEST_F(InstallTest, EachKeyIsAskedOfTheServiceManager)
{
    for (const SettingsCase& row : kSettingsCases) {
        SCOPED_TRACE(testing::Message() << "starttype=" << (row.startType ? row.startType : "-")
                                        << " account=" << (row.account ? row.account : "-"));
        SetUp();
        serviceConfig.startType = row.startType;
        serviceConfig.account = row.account;
        serviceConfig.restart = row.restart;
        serviceConfig.depends = row.depends;
        serviceConfig.stopTimeout = row.stopTimeout;
        serviceConfig.description = "Runs it";
        bool installed = false;
        EXPECT_EQ(Install(&installed), "Java App installed.\n");
        EXPECT_TRUE(installed);
        // count() does not insert, unlike the operator[] on the next line, which would make up an
        // empty service if none were registered.
        ASSERT_EQ(fakeOs.services.count("JApp"), 1u);
        const FakeService& service = fakeOs.services["JApp"];
        EXPECT_EQ(service.commandLine, "\"C:\\app dir\\svc.exe\"");
        EXPECT_EQ(service.displayName, "Java App");
        EXPECT_EQ(service.startType, row.expectedStart);
        EXPECT_EQ(service.account, row.expectedAccount);
        EXPECT_EQ(service.restartSeconds, row.expectedRestart);
        EXPECT_EQ(service.dependencies, row.expectedDepends);
        EXPECT_EQ(service.shutdownTimeoutMillis, row.expectedShutdown);
        // Takes the margin of 15 seconds off again: 65000 gives 50. Zero stands apart because
        // subtracting from an unsigned 0 would wrap round.
        EXPECT_EQ(service.stopTimeoutSeconds,
                  row.expectedShutdown == 0 ? 0 : (row.expectedShutdown - 15000) / 1000);
        EXPECT_EQ(service.description, "Runs it");
        // Only accountNamed carries the name as written in the INI file; for the other kinds the
        // recorded user name is empty.
        EXPECT_EQ(service.userName, row.expectedAccount == accountNamed ? row.account : "");
        // The source is registered under the service name, with the executable itself as its
        // message file.
        EXPECT_EQ(fakeOs.eventSources["JApp"], "C:\\app dir\\svc.exe");
    }
}

// A stop's own limit is stoptimeout and then exitgrace (30 when absent);
// without stoptimeout tether sets none, and the system's default holds.
TEST_F(InstallTest, TheExitGraceAddsToTheStopsOwnLimit)
{
    // In each row with a stoptimeout the shutdown limit is the seconds plus 15, times 1000: 20 and
    // 5 give 25 and 40000. The last row would need 8000015000 ms, more than 32 bits hold, so the
    // result stops at UINT32_MAX instead of wrapping to a shorter limit.
    static const struct {
        const char* stopTimeout;
        const char* exitGrace;
        uint32_t seconds;
        uint32_t shutdownMillis;
    } rows[] = {
        {"20", nullptr, 50, 65000},
        {"20", "5", 25, 40000},
        {"20", "0", 20, 35000},
        {nullptr, "120", 0, 0},
        {"4000000", "4000000", 8000000, UINT32_MAX},
    };
    for (const auto& row : rows) {
        SetUp();
        SCOPED_TRACE(row.seconds);
        serviceConfig.stopTimeout = row.stopTimeout;
        serviceConfig.exitGrace = row.exitGrace;
        bool installed = false;
        Install(&installed);
        ASSERT_TRUE(installed);
        EXPECT_EQ(fakeOs.services["JApp"].stopTimeoutSeconds, row.seconds);
        EXPECT_EQ(fakeOs.services["JApp"].shutdownTimeoutMillis, row.shutdownMillis);
    }
}

// 520 characters are over the 511 a folder may have, even before the INI file's folder is put in
// front. The text lives in a named string because the table rows hold bare pointers, and it is
// defined ahead of them since globals of one file are initialized in order.
const std::string kLongFolderText(520, 'f');
const char* const kLongFolder = kLongFolderText.c_str();
// 257 characters in UTF-8, of two bytes each.
const std::string kLongNameText = [] {
    std::string text;
    for (int i = 0; i < 257; i++) text += "\xc3\xa4";
    return text;
}();
const char* const kLongName = kLongNameText.c_str();
// Each emoji is four bytes in UTF-8 and a surrogate pair, two units, in UTF-16. The 129 used below
// therefore count as 258, past the limit of 256.
std::string EmojiName(size_t count)
{
    std::string name;
    for (size_t i = 0; i < count; i++) name += "\xf0\x9f\x98\x80";
    return name;
}
const std::string kEmojiNameText = EmojiName(129);
const char* const kEmojiName = kEmojiNameText.c_str();

// One key set to one bad value. The key is a pointer to a member, so a row can name the text field
// of ServiceConfig it spoils without a switch in the tests.
struct RefusalCase {
    const char* ServiceConfig::*key;
    const char* value;
    // What is printed after the command's own prefix, line end included. The tests put "Unable to
    // install: " or "Unable to update: " before it; the service start prints it bare.
    const char* message;
};

// Shared by the tests for install, update and service start, so a row added here must hold for
// each of them, except that the start test skips four of the keys. Many values stand just past a
// limit: 4000001, 65536, 4096, or 17 names where 16 are allowed. The account rows include a domain
// account without the closing $, an empty domain and a second backslash.
const RefusalCase kRefusals[] = {
    {&ServiceConfig::startType, "boot",
     "starttype=boot is not allowed: use auto, delayed, manual or disabled.\n"},
    {&ServiceConfig::startType, "autox",
     "starttype=autox is not allowed: use auto, delayed, manual or disabled.\n"},
    {&ServiceConfig::account, "NT AUTHORITY\\LocalService",
     "account=NT AUTHORITY\\LocalService is not allowed: use LocalSystem, LocalService, "
     "NetworkService, virtual, NT SERVICE\\<name> or a group managed service account "
     "DOMAIN\\<name>$.\n"},
    {&ServiceConfig::restart, "-1",
     "restart=-1 is not allowed: use a whole number of seconds from 0 to 4000000.\n"},
    {&ServiceConfig::restart, "4000001",
     "restart=4000001 is not allowed: use a whole number of seconds from 0 to 4000000.\n"},
    {&ServiceConfig::restart, "30s",
     "restart=30s is not allowed: use a whole number of seconds from 0 to 4000000.\n"},
    {&ServiceConfig::stopTimeout, "1.5",
     "stoptimeout=1.5 is not allowed: use a whole number of seconds from 0 to 4000000.\n"},
    {&ServiceConfig::exitGrace, "30s",
     "exitgrace=30s is not allowed: use a whole number of seconds from 0 to 4000000.\n"},
    {&ServiceConfig::depends, "a,,b",
     "depends=a,,b is not allowed: use service names separated by commas, at most 16.\n"},
    {&ServiceConfig::depends, "a,",
     "depends=a, is not allowed: use service names separated by commas, at most 16.\n"},
    {&ServiceConfig::depends, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17",
     "depends=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17 is not allowed: use service names "
     "separated by commas, at most 16.\n"},
    {&ServiceConfig::logSize, "4096",
     "logsize=4096 is not allowed: use a whole number from 0 to 4095.\n"},
    {&ServiceConfig::logKeep, "many",
     "logkeep=many is not allowed: use a whole number from 0 to 99.\n"},
    {&ServiceConfig::account, "CORP\\japp",
     "account=CORP\\japp is not allowed: use LocalSystem, LocalService, NetworkService, "
     "virtual, NT SERVICE\\<name> or a group managed service account DOMAIN\\<name>$.\n"},
    {&ServiceConfig::account, "\\japp$",
     "account=\\japp$ is not allowed: use LocalSystem, LocalService, NetworkService, "
     "virtual, NT SERVICE\\<name> or a group managed service account DOMAIN\\<name>$.\n"},
    {&ServiceConfig::account, "A\\B\\c$",
     "account=A\\B\\c$ is not allowed: use LocalSystem, LocalService, NetworkService, "
     "virtual, NT SERVICE\\<name> or a group managed service account DOMAIN\\<name>$.\n"},
    // What the running service would refuse at its start.
    {&ServiceConfig::stopPortText, "-5",
     "stopport=-5 is not allowed: use a whole number from 1 to 65535.\n"},
    {&ServiceConfig::stopPortText, "65536",
     "stopport=65536 is not allowed: use a whole number from 1 to 65535.\n"},
    {&ServiceConfig::stopTimeout, "4000001",
     "stoptimeout=4000001 is not allowed: use a whole number of seconds from 0 to 4000000.\n"},
    {&ServiceConfig::workDir, kLongFolder,
     "workdir is too long: the folder's path may have at most 511 characters.\n"},
    {&ServiceConfig::logDir, kLongFolder,
     "logdir is too long: the folder's path may have at most 511 characters.\n"},
    {&ServiceConfig::displayName, kLongName,
     "displayname is 257 characters long: use at most 256.\n"},
    {&ServiceConfig::serviceName, kLongName,
     "servicename is 257 characters long: use at most 256.\n"},
    // Windows counts a character past the basic plane as two.
    {&ServiceConfig::displayName, kEmojiName,
     "displayname is 258 characters long: use at most 256.\n"},
};

TEST_F(InstallTest, AnUnknownValueIsRefusedNamingTheKeyAndNothingIsRegistered)
{
    for (const RefusalCase& row : kRefusals) {
        SCOPED_TRACE(row.message);
        SetUp();
        serviceConfig.*row.key = row.value;
        bool installed = true;
        EXPECT_EQ(Install(&installed), std::string("Unable to install: ") + row.message);
        EXPECT_FALSE(installed);
        EXPECT_TRUE(fakeOs.services.empty());
        EXPECT_TRUE(fakeOs.eventSources.empty());
    }
}

// The service start refuses the same values with the same words, before
// the application runs.
TEST_F(InstallTest, TheServicesStartRefusesWhatInstallRefuses)
{
    for (const RefusalCase& row : kRefusals) {
        // Comparing pointers to members tells which key a row spoils. These four matter to
        // registering the service, not to running it.
        if (row.key == &ServiceConfig::startType || row.key == &ServiceConfig::account ||
            row.key == &ServiceConfig::restart || row.key == &ServiceConfig::depends) {
            continue;  // read by -install alone
        }
        SCOPED_TRACE(row.message);
        SetUp();
        serviceConfig.*row.key = row.value;
        consoleDebugMode = true;
        testing::internal::CaptureStderr();
        EXPECT_EQ(StartJavaService(0, nullptr), 1);
        // Standard error here, where the commands use standard output, and the whole text must
        // match: the start puts no prefix before the refusal.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
    }
}

TEST_F(InstallTest, AFileWithoutAServiceKeyIsRefused)
{
    serviceConfig.serviceKeysMissing = true;
    // The update runs with nothing installed, yet must name the configuration file and not the
    // missing service: the file is checked first.
    for (bool (*command)() : {InstallService, UpdateService}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(command());
        std::string out = testing::internal::GetCapturedStdout();
        // Searched for, not compared whole, as the words before the colon may differ by command;
        // the check after it pins how the text begins. The INI path is the executable's with .ini
        // in place of .exe.
        EXPECT_NE(out.find(": the configuration file C:\\app dir\\svc.ini holds no [service] key.\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("Unable to "), 0u) << out;
    }
    EXPECT_TRUE(fakeOs.services.empty());
}

TEST_F(InstallTest, UpdateGivesTheInstalledServiceTheNewSettings)
{
    serviceConfig.restart = "30";
    serviceConfig.stopTimeout = "20";
    serviceConfig.description = "Old";
    bool installed = false;
    Install(&installed);
    ASSERT_TRUE(installed);

    serviceConfig.displayName = "Java App 2";
    // Null stands for a key deleted from the INI file. The update has to clear the old value, not
    // just skip the key: description ends as "(none)" and restart as 0. The shutdown timeout is
    // the exception and stays.
    serviceConfig.description = nullptr;
    serviceConfig.restart = nullptr;
    serviceConfig.stopTimeout = nullptr;
    serviceConfig.startType = "manual";
    serviceConfig.account = "NT SERVICE\\JApp2";
    serviceConfig.depends = "Tcpip";
    serviceConfig.workDir = "work";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(UpdateService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Java App 2 updated.\n");
    ASSERT_EQ(fakeOs.services.size(), 1u);
    const FakeService& service = fakeOs.services["JApp"];
    // Counts calls of OsChangeService: the update changes the registered service in place, in a
    // single call.
    EXPECT_EQ(service.changes, 1);
    EXPECT_EQ(service.displayName, "Java App 2");
    EXPECT_EQ(service.commandLine, "\"C:\\app dir\\svc.exe\"");
    EXPECT_EQ(service.startType, startManual);
    EXPECT_EQ(service.account, accountNamed);
    EXPECT_EQ(service.userName, "NT SERVICE\\JApp2");
    EXPECT_EQ(service.dependencies, std::vector<std::string>{"Tcpip"});
    EXPECT_EQ(service.workDir, "C:\\app dir\\work");
    EXPECT_EQ(service.description, "(none)");
    EXPECT_EQ(service.restartSeconds, 0u);
    // No stoptimeout leaves the timeout the service has: 20, the exit
    // grace's 30 and the margin.
    EXPECT_EQ(service.shutdownTimeoutMillis, 65000u);
    EXPECT_EQ(fakeOs.eventSources["JApp"], "C:\\app dir\\svc.exe");

    // Running, it runs on as it is, and says so.
    fakeOs.serviceStates = {kServiceRunning};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(UpdateService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Java App 2 updated.\nIt runs on as it was started: its next start takes the new "
              "settings.\n");
    EXPECT_EQ(fakeOs.stopControls, 0);
}

TEST_F(InstallTest, UpdateRefusesAServiceNotInstalledAndAnUnknownValue)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(UpdateService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unable to update: Java App is not installed (-install installs it).\n");
    EXPECT_TRUE(fakeOs.services.empty());

    bool installed = false;
    Install(&installed);
    // A bad port next to a good new name: the whole update is refused and the name must stay Java
    // App, so nothing may be written before the values are checked.
    serviceConfig.stopPortText = "-5";
    serviceConfig.displayName = "Changed";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(UpdateService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unable to update: stopport=-5 is not allowed: use a whole number from 1 to "
              "65535.\n");
    EXPECT_EQ(fakeOs.services["JApp"].changes, 0);
    EXPECT_EQ(fakeOs.services["JApp"].displayName, "Java App");

    serviceConfig.stopPortText = "8375";
    // Now the settings are good and the system refuses the change. The message names the failing
    // call and not a key, and has no "Unable to update:" in front.
    fakeOs.failChange = 87;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(UpdateService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ChangeServiceConfig failed - The parameter is incorrect. (0x57)\n");
}

// A service of that name that runs another program, or this one from
// another place, is not changed: a wrong servicename would rewrite another
// program's service. Windows paths match in any case, POSIX ones exactly.
TEST_F(InstallTest, UpdateRefusesAServiceThatRunsAnotherProgram)
{
    // installed is what the manager has on record, own the path this process runs from. An empty
    // record prints as "no program". The same path in other letter case is this program under
    // osWindows, but another one under osPosix.
    const struct {
        OsKind kind;
        const char* installed;
        const char* own;
        const char* printed;  // null: updated
    } rows[] = {
        {osWindows, "C:\\Other\\other.exe", "C:\\app dir\\svc.exe",
         "Unable to update: the service JApp runs C:\\Other\\other.exe, not this program "
         "(C:\\app dir\\svc.exe): check servicename.\n"},
        {osWindows, "C:\\moved\\svc.exe", "C:\\app dir\\svc.exe",
         "Unable to update: the service JApp runs C:\\moved\\svc.exe, not this program "
         "(C:\\app dir\\svc.exe): check servicename.\n"},
        {osWindows, "", "C:\\app dir\\svc.exe",
         "Unable to update: the service JApp runs no program, not this program "
         "(C:\\app dir\\svc.exe): check servicename.\n"},
        {osWindows, "c:\\APP DIR\\SVC.exe", "C:\\app dir\\svc.exe", nullptr},
        {osPosix, "/usr/sbin/other", "/srv/japp/bin/japp",
         "Unable to update: the service JApp runs /usr/sbin/other, not this program "
         "(/srv/japp/bin/japp): check servicename.\n"},
        {osPosix, "/srv/japp/bin/Japp", "/srv/japp/bin/japp",
         "Unable to update: the service JApp runs /srv/japp/bin/Japp, not this program "
         "(/srv/japp/bin/japp): check servicename.\n"},
        {osPosix, "/srv/japp/bin/japp", "/srv/japp/bin/japp", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.installed);
        SetUp();
        fakeOs.kind = row.kind;
        fakeOs.executablePath = row.own;
        bool installed = false;
        Install(&installed);
        ASSERT_TRUE(installed);
        // Overwrites the recorded program after a normal install, so the service seems to belong
        // to something else while its other settings are as this program registered them.
        fakeOs.services["JApp"].executablePath = row.installed;
        serviceConfig.displayName = "Changed";
        testing::internal::CaptureStdout();
        EXPECT_EQ(UpdateService(), row.printed == nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  row.printed != nullptr ? row.printed : "Changed updated.\n");
        EXPECT_EQ(fakeOs.services["JApp"].changes, row.printed == nullptr ? 1 : 0);
    }

    SetUp();
    bool installed = false;
    Install(&installed);
    // When the manager will not tell which program the service runs, the update refuses rather
    // than taking the service for its own.
    fakeOs.failQueryProgram = 5;
    fakeOs.messages[5] = "Access is denied.\r\n";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(UpdateService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "QueryServiceConfig failed - Access is denied. (0x5)\n");
    EXPECT_EQ(fakeOs.services["JApp"].changes, 0);
}

// -update refuses each value -install refuses, in the same words, and
// changes nothing of the installed service.
TEST_F(InstallTest, UpdateRefusesWhatInstallRefuses)
{
    for (const RefusalCase& row : kRefusals) {
        SCOPED_TRACE(row.message);
        SetUp();
        bool installed = false;
        Install(&installed);
        ASSERT_TRUE(installed);
        // Spoiled after the install, so each refusal happens with a service in place. In the row
        // that changes servicename the name is refused for its length, before a lookup could
        // report that no such service is installed.
        serviceConfig.*row.key = row.value;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(UpdateService());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("Unable to update: ") + row.message);
        EXPECT_EQ(fakeOs.services["JApp"].changes, 0);
        EXPECT_EQ(fakeOs.services["JApp"].displayName, "Java App");
    }
}

// Two -remove at once: the second one waits until the first has ended,
// and so finds the service gone.
TEST_F(InstallTest, ACommandWaitsForAnotherOnTheSameService)
{
    bool installed = false;
    Install(&installed);
    // Set only once the service is installed, and the count cleared after it, so that both concern
    // the removal alone.
    fakeOs.commandsLocked = true;
    fakeOs.commandLocks = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RemoveService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Waiting until another command on Java App has ended.\nJava App removed.\n");
    EXPECT_EQ(fakeOs.commandLocks, 2);
    // -status changes nothing: it waits for nobody.
    testing::internal::CaptureStdout();
    PrintServiceStatus();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fakeOs.commandLocks, 2);
}

// A stop refused while another is under way (sc stop, say) while the first
// one's is under way; it waits for that stop and deletes nothing before.
TEST_F(InstallTest, RemoveWaitsForAStopUnderWayAndDeletesOnlyAStoppedService)
{
    fakeOs.messages[1061] = "The service cannot accept control messages at this time.\r\n";
    const struct {
        // What the stop control is refused with, 0 when it is accepted. 1061 says that the service
        // takes no control right now, 1062 that it is not running; only the first is worth waiting
        // out.
        uint32_t controlError;
        // Answers to the status queries in turn, the last one repeated for good. A single
        // kServiceRunning is thus a service that keeps running, and the command gives up after it
        // has printed "asking again" three times.
        std::vector<uint32_t> states;
        bool removed;
        const char* out;
    } rows[] = {
        {1061, {kServiceStopPending, kServiceStopPending, kServiceStopped}, true,
         "Java App refused the stop - The service cannot accept control messages at this time. "
         "(0x425): waiting while it is stop pending..\nJava App stopped.\nJava App removed.\n"},
        // Not running: nothing to stop.
        {1062, {kServiceStopped}, true, "Java App removed.\n"},
        // Refused again and again while it runs: the application had no
        // request, the service stays.
        {1061, {kServiceRunning}, false,
         "Java App refused the stop - The service cannot accept control messages at this time. "
         "(0x425): asking again.\n"
         "Java App refused the stop - The service cannot accept control messages at this time. "
         "(0x425): asking again.\n"
         "Java App refused the stop - The service cannot accept control messages at this time. "
         "(0x425): asking again.\n"
         "Java App did not stop.\nJava App is not removed.\n"},
        // Refused while it starts: asked again once it runs.
        {1061, {kServiceStartPending, kServiceRunning, kServiceStopped}, true,
         "Java App refused the stop - The service cannot accept control messages at this time. "
         "(0x425): waiting while it is start pending.\nJava App removed.\n"},
        {0, {kServiceStopPending, kServiceStopped}, true,
         "Stopping Java App..\nJava App stopped.\nJava App removed.\n"},
        // Accepted, but it did not stop.
        {0, {kServiceStopPending, kServiceRunning}, false,
         "Stopping Java App..\nJava App failed to stop.\nJava App is not removed.\n"},
    };
    for (const auto& row : rows) {
        SetUp();
        // The reset in SetUp empties the message table, so the text goes in again for each row;
        // the expected outputs contain it.
        fakeOs.messages[1061] = "The service cannot accept control messages at this time.\r\n";
        bool installed = false;
        Install(&installed);
        fakeOs.controlError = row.controlError;
        fakeOs.serviceStates = row.states;
        testing::internal::CaptureStdout();
        EXPECT_EQ(RemoveService(), row.removed) << row.out;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.out);
        // A service that did not stop must still be registered, in agreement with the returned
        // value and the printed text.
        EXPECT_EQ(fakeOs.services.empty(), row.removed) << row.out;
    }
}

TEST_F(InstallTest, TheWorkingDirectoryIsWorkdirBelowTheIniFilesFolder)
{
    const char* const rows[][2] = {
        {nullptr, "C:\\app dir"},
        {"work", "C:\\app dir\\work"},
        {"D:\\srv", "D:\\srv"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row[1]);
        SetUp();
        serviceConfig.workDir = row[0];
        bool installed = false;
        Install(&installed);
        EXPECT_EQ(fakeOs.services["JApp"].workDir, row[1]);
    }
}

// Folders and dependencies are counted in characters, as the system
// counts them: a CJK character takes three bytes.
TEST_F(InstallTest, TextPastAsciiIsHeldByItsCharacters)
{
    // The character is one unit in UTF-16 but three bytes in UTF-8, so a limit or buffer counted
    // in bytes would refuse or cut these texts.
    auto cjk = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; i++) text += "\xe6\x9c\x8d";
        return text;
    };
    // "C:\app dir\" and the folder: 511 characters at most.
    const std::string fits = cjk(511 - 11);
    // The folder in front is 11 characters, so 500 more make exactly 511 and 501 make 512. In
    // bytes the accepted name alone is already 1500 long.
    const std::string over = cjk(511 - 10);
    // serviceConfig holds pointers, not copies, so the strings have to live until the last command
    // has run.
    serviceConfig.workDir = fits.c_str();
    serviceConfig.logDir = fits.c_str();
    std::string names;
    // 16 names are the most that depends takes; with the commas that is 3215 characters in 9615
    // bytes.
    for (int i = 0; i < 16; i++) names += (i == 0 ? "" : ",") + cjk(200);
    serviceConfig.depends = names.c_str();
    bool installed = false;
    EXPECT_EQ(Install(&installed), "Java App installed.\n");
    EXPECT_EQ(fakeOs.services["JApp"].workDir, "C:\\app dir\\" + fits);
    ASSERT_EQ(fakeOs.services["JApp"].dependencies.size(), 16u);
    EXPECT_EQ(fakeOs.services["JApp"].dependencies[15], cjk(200));

    for (const char* ServiceConfig::*key : {&ServiceConfig::workDir, &ServiceConfig::logDir}) {
        SetUp();
        // One character over, and in one key at a time: the reset has cleared the other, so the
        // message shows which key was measured.
        serviceConfig.*key = over.c_str();
        EXPECT_EQ(Install(&installed),
                  std::string("Unable to install: ") +
                      (key == &ServiceConfig::workDir ? "workdir" : "logdir") +
                      " is too long: the folder's path may have at most 511 characters.\n");
    }
}

TEST_F(InstallTest, WithoutAConfigurationNothingIsInstalled)
{
    serviceConfig.iniPresent = false;
    bool installed = true;
    EXPECT_EQ(Install(&installed),
              "Unable to install: the configuration file C:\\app dir\\svc.ini cannot be read.\n");
    EXPECT_FALSE(installed);
    EXPECT_TRUE(fakeOs.services.empty());
}

TEST_F(InstallTest, ASettingTheSystemRefusesTakesTheNewServiceAway)
{
    // OsConfigureService works on a service already created, so the failure comes when something
    // is registered. The empty maps at the end show that InstallService took it back.
    fakeOs.failConfigure = 87;
    serviceConfig.restart = "30";
    bool installed = true;
    EXPECT_EQ(Install(&installed),
              "ChangeServiceConfig2 failed - The parameter is incorrect. (0x57)\n");
    EXPECT_FALSE(installed);
    EXPECT_TRUE(fakeOs.services.empty());
    EXPECT_TRUE(fakeOs.eventSources.empty());
}

TEST_F(InstallTest, AnEventSourceThatCannotBeRegisteredTakesTheNewServiceAway)
{
    // The manager has accepted the service itself, but a failure to add its event source must undo
    // that as well.
    fakeOs.failEventSourceAdd = 87;
    bool installed = true;
    EXPECT_EQ(Install(&installed),
              "Unable to register the event source JApp - The parameter is incorrect. (0x57)\n");
    EXPECT_FALSE(installed);
    EXPECT_TRUE(fakeOs.services.empty());
}

TEST_F(InstallTest, InstallingTwiceFails)
{
    bool installed = false;
    Install(&installed);
    // Taking the service away after a failure must not happen here: the one that exists belongs to
    // the first install, and the count of 1 at the end shows that it was left alone. The code 1073
    // prints as 0x431.
    EXPECT_EQ(Install(&installed),
              "CreateService failed - The specified service already exists. (0x431)\n");
    EXPECT_FALSE(installed);
    EXPECT_EQ(fakeOs.services.size(), 1u);
}

TEST_F(InstallTest, RemoveTakesTheServiceAndItsEventSource)
{
    bool installed = false;
    Install(&installed);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RemoveService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Java App removed.\n");
    EXPECT_TRUE(fakeOs.services.empty());
    EXPECT_TRUE(fakeOs.eventSources.empty());
    // A service whose source an older build never registered.
    Install(&installed);
    // Takes the source away while the service stays: RemoveService must treat a missing source as
    // no failure, and still report the removal.
    fakeOs.eventSources.clear();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RemoveService());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Java App removed.\n");
}

TEST_F(InstallTest, EveryCommandFailsWithoutAServiceManager)
{
    fakeOs.serviceManager = false;
    bool (*const commands[])() = {InstallService, RemoveService, StartInstalledService,
                                  StopInstalledService, PrintServiceStatus};
    for (auto command : commands) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(command());
        // The text is dropped, but the call is needed: it ends the capture, and gtest aborts when
        // a second one starts while one is open.
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(InstallTest, StatusTellsTheStateAndCodes)
{
    bool installed = false;
    Install(&installed);
    testing::internal::CaptureStdout();
    // No serviceStates are set, and the fake then answers stopped. Asking after a stopped service
    // still counts as success.
    EXPECT_TRUE(PrintServiceStatus());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Java App: stopped, process id 0, exit code 0, service exit code 0.\n");
}

// The lock's name holds the upper-cased service name while it fits a
// kernel object's name, else a digest of fixed length.
TEST(CommandLockName, IsBoundedAndTheSameOnlyForTheSameName)
{
    // "Global\" puts the name in the Windows namespace shared by all sessions, so commands from
    // different logons meet at the same lock.
    const std::u16string kPrefix = u"Global\\tether-commands-";
    auto name = [](const std::u16string& upper) {
        uint16_t units[kCommandLockNameSize];
        // char16_t and uint16_t are different types, hence the copy. It has no terminating zero,
        // so the length is passed alongside; the result does end in one, which the count below
        // relies on.
        std::vector<uint16_t> copy(upper.begin(), upper.end());
        CommandLockName(copy.data(), copy.size(), units);
        return std::u16string(units, units + std::char_traits<char16_t>::length(
                                                  reinterpret_cast<const char16_t*>(units)));
    };
    EXPECT_EQ(name(u"JAPP"), kPrefix + u"JAPP");
    EXPECT_EQ(name(u"\u670D\u52A1"), kPrefix + u"\u670D\u52A1");
    // 23 units of prefix: 236 of name still fit 259.
    std::u16string fits(236, u'A');
    EXPECT_EQ(name(fits), kPrefix + fits);
    // 237 is the first length that no longer fits, since 23 + 237 is 260.
    for (size_t length : {237u, 256u, 1000u}) {
        std::u16string longName(length, u'\u670D');
        std::u16string digest = name(longName);
        SCOPED_TRACE(length);
        // A tilde and 16 more units follow the prefix however long the name is, 40 in all.
        EXPECT_EQ(digest.size(), kPrefix.size() + 17);
        EXPECT_EQ(digest.compare(0, kPrefix.size() + 1, kPrefix + u"~"), 0);
        // Two processes each compute the name for themselves, so equal input has to give equal
        // output or they would not share the lock.
        EXPECT_EQ(name(longName), digest);
        std::u16string other = longName;
        // One unit is changed in the middle, and below one is added at the end. Both must alter
        // the digest, or commands on two different services would wait for each other.
        other[length / 2] = u'\u52A1';
        EXPECT_NE(name(other), digest);
        EXPECT_NE(name(longName + u"A"), digest);
    }
}

}  // namespace
