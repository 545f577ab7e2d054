// -install and -remove through the fake service manager: what each INI key
// asks of the system (Wine stores only some of it), the refusals, and that
// nothing stays registered when a step fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service.h"
#include "unit/fake_os.h"

namespace {

class InstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeOs();
        ResetSharedState();
        fakeOs.serviceManager = true;
        fakeOs.executablePath = "C:\\app dir\\svc.exe";
        fakeOs.messages[87] = "The parameter is incorrect.\r\n";
        fakeOs.messages[1073] = "The specified service already exists.\r\n";
        serviceConfig.serviceName = "JApp";
        serviceConfig.displayName = "Java App";
        serviceConfig.iniPresent = true;
    }

    // Runs -install; what it printed.
    std::string Install(bool* installed)
    {
        testing::internal::CaptureStdout();
        *installed = InstallService();
        return testing::internal::GetCapturedStdout();
    }
};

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

const SettingsCase kSettingsCases[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, startAuto, accountLocalSystem, 0, {}, 0},
    {"auto", "LocalSystem", "0", nullptr, "0", startAuto, accountLocalSystem, 0, {}, 0},
    {"delayed", "LocalService", "30", "Tcpip", "20", startDelayed, accountLocalService, 30,
     {"Tcpip"}, 65000},
    {"MANUAL", "networkservice", "4000000", " Tcpip , Dnscache,x ", nullptr, startManual,
     accountNetworkService, 4000000, {"Tcpip", "Dnscache", "x"}, 0},
    {"Disabled", "Virtual", nullptr, "a b", "4000000", startDisabled, accountVirtual, 0, {"a b"},
     4000045000u},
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
        ASSERT_EQ(fakeOs.services.count("JApp"), 1u);
        const FakeService& service = fakeOs.services["JApp"];
        EXPECT_EQ(service.commandLine, "\"C:\\app dir\\svc.exe\"");
        EXPECT_EQ(service.displayName, "Java App");
        EXPECT_EQ(service.startType, row.expectedStart);
        EXPECT_EQ(service.account, row.expectedAccount);
        EXPECT_EQ(service.restartSeconds, row.expectedRestart);
        EXPECT_EQ(service.dependencies, row.expectedDepends);
        EXPECT_EQ(service.shutdownTimeoutMillis, row.expectedShutdown);
        EXPECT_EQ(service.stopTimeoutSeconds,
                  row.expectedShutdown == 0 ? 0 : (row.expectedShutdown - 15000) / 1000);
        EXPECT_EQ(service.description, "Runs it");
        EXPECT_EQ(fakeOs.eventSources["JApp"], "C:\\app dir\\svc.exe");
    }
}

// A stop's own limit is stoptimeout and then exitgrace (30 when absent);
// without stoptimeout tether sets none, and the system's default holds.
TEST_F(InstallTest, TheExitGraceAddsToTheStopsOwnLimit)
{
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

struct RefusalCase {
    const char* ServiceConfig::*key;
    const char* value;
    const char* message;
};

const RefusalCase kRefusals[] = {
    {&ServiceConfig::startType, "boot",
     "starttype=boot is not allowed: use auto, delayed, manual or disabled.\n"},
    {&ServiceConfig::startType, "autox",
     "starttype=autox is not allowed: use auto, delayed, manual or disabled.\n"},
    {&ServiceConfig::account, "NT AUTHORITY\\LocalService",
     "account=NT AUTHORITY\\LocalService is not allowed: use LocalSystem, LocalService, "
     "NetworkService or virtual.\n"},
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
     "logsize=4096 is not allowed: use a whole number from 0 to 4095\n"},
    {&ServiceConfig::logKeep, "many",
     "logkeep=many is not allowed: use a whole number from 0 to 99\n"},
};

TEST_F(InstallTest, AnUnknownValueIsRefusedNamingTheKeyAndNothingIsRegistered)
{
    for (const RefusalCase& row : kRefusals) {
        SCOPED_TRACE(row.value);
        SetUp();
        serviceConfig.*row.key = row.value;
        bool installed = true;
        EXPECT_EQ(Install(&installed), std::string("Unable to install: ") + row.message);
        EXPECT_FALSE(installed);
        EXPECT_TRUE(fakeOs.services.empty());
        EXPECT_TRUE(fakeOs.eventSources.empty());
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
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(InstallTest, StatusTellsTheStateAndCodes)
{
    bool installed = false;
    Install(&installed);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(PrintServiceStatus());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Java App: stopped, process id 0, exit code 0, service exit code 0.\n");
}

}  // namespace
