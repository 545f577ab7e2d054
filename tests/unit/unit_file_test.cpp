/*
 * Checks both directions between service settings and systemd: the unit file written from the
 * settings, and the status and program path read back from systemd's texts. The writing tests
 * change one base set of settings, format it through Unit and compare the whole text with one
 * built by Expected, so a change in line order or blank lines fails them too. The reading tests
 * feed texts to ParseUnitStatus and UnitProgram, and the last one sends paths through writer and
 * reader in turn.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base.h"
#include "os/posix/unit_file.h"

namespace {

const char kHead[] = "# Written by tether -install; tether -remove deletes it.\n[Unit]\n";
const char kTail[] = "\n[Install]\nWantedBy=multi-user.target\n";

// The base that the tests change. The zeroed rest leaves description, account, stop timeout,
// restart and dependencies unset, and unset settings add no lines to the unit.
ServiceInstallSettings Settings()
{
    ServiceInstallSettings settings = {};
    settings.serviceName = "JApp";
    settings.displayName = "Java App";
    settings.executablePath = "/opt/japp/bin/tether";
    settings.workDir = "/opt/japp/bin";
    return settings;
}

// Turns a refusal into a text that can be compared, so that one table can hold both outcomes.
std::string Unit(const ServiceInstallSettings& settings)
{
    char buffer[4096];
    if (!FormatUnitFile(&settings, buffer, sizeof buffer)) return "(refused)";
    return buffer;
}

// The service part must end with a line end of its own, because kTail begins with the one that
// makes the blank line before [Install].
std::string Expected(const std::string& description, const std::string& service)
{
    return std::string(kHead) + "Description=" + description + "\n\n[Service]\n" + service +
           kTail;
}

const char kPlainService[] =
    "Type=notify\nExecStart=\"/opt/japp/bin/tether\"\nWorkingDirectory=/opt/japp/bin\n";

// TimeoutStopSec is 30 seconds more than the setting, so 20 is written as 50. An account that
// cannot be written as a User= or DynamicUser= line, such as LocalService, refuses the whole file
// instead of being left out.
TEST(UnitFileTest, ASettingWritesItsLines)
{
    struct Row {
        const char* name;
        void (*set)(ServiceInstallSettings*);
        std::string expected;
    };
    const Row rows[] = {
        {"nothing set", [](ServiceInstallSettings*) {}, Expected("Java App", kPlainService)},
        {"description", [](ServiceInstallSettings* s) { s->description = "Serves orders"; },
         Expected("Java App - Serves orders", kPlainService)},
        {"stoptimeout", [](ServiceInstallSettings* s) { s->stopTimeoutSeconds = 20; },
         Expected("Java App", std::string(kPlainService) + "TimeoutStopSec=50\n")},
        {"restart", [](ServiceInstallSettings* s) { s->restartSeconds = 5; },
         Expected("Java App", std::string(kPlainService) + "Restart=on-failure\nRestartSec=5\n")},
        {"account LocalSystem", [](ServiceInstallSettings* s) { s->account = accountLocalSystem; },
         Expected("Java App", kPlainService)},
        {"account virtual", [](ServiceInstallSettings* s) { s->account = accountVirtual; },
         Expected("Java App", std::string(kPlainService) + "DynamicUser=yes\n")},
        {"account a user", [](ServiceInstallSettings* s) {
             s->account = accountUser;
             s->userName = "japp-svc";
         },
         Expected("Java App", std::string(kPlainService) + "User=japp-svc\n")},
        {"account no user name", [](ServiceInstallSettings* s) {
             s->account = accountUser;
             s->userName = "NT SERVICE\\x";
         },
         "(refused)"},
        {"account leading dash", [](ServiceInstallSettings* s) {
             s->account = accountUser;
             s->userName = "-root";
         },
         "(refused)"},
        {"account LocalService", [](ServiceInstallSettings* s) { s->account = accountLocalService; },
         "(refused)"},
        {"account user without a name", [](ServiceInstallSettings* s) { s->account = accountUser; },
         "(refused)"},
        // systemd expands % everywhere, and reads quotes and backslashes in
        // the command line; "$" in the executable's path stays as it is.
        {"specials", [](ServiceInstallSettings* s) {
             // Each value is escaped for the place where it stands. "%" is doubled in all three,
             // but quotes and backslashes get a backslash only in ExecStart, whose path is in
             // quotes: \%n becomes \\%%n there. The blank in WorkingDirectory stays without
             // quotes.
             s->displayName = "100% App";
             s->executablePath = "/opt/a \"b\" $HOME\\%n/tether";
             s->workDir = "/opt/a %i";
         },
         Expected("100%% App", "Type=notify\nExecStart=\"/opt/a \\\"b\\\" $HOME\\\\%%n/tether\"\n"
                               "WorkingDirectory=/opt/a %%i\n")},
    };
    for (const Row& row : rows) {
        ServiceInstallSettings settings = Settings();
        row.set(&settings);
        EXPECT_EQ(Unit(settings), row.expected) << row.name;
    }
}

// Windows' dependencies start first and must run: After= and Requires=,
// a name without a unit type being a service's.
TEST(UnitFileTest, DependenciesAreAfterAndRequires)
{
    const struct {
        std::vector<const char*> names;
        const char* lines;  // after Description=
    } rows[] = {
        {{}, ""},
        {{"Tcpip"}, "After=Tcpip.service\nRequires=Tcpip.service\n"},
        {{"db.service", "network-online.target", "getty@tty1", "a.socket"},
         "After=db.service network-online.target getty@tty1.service a.socket\n"
         "Requires=db.service network-online.target getty@tty1.service a.socket\n"},
        // A type only at the end counts, and "%" is written as systemd reads it.
        {{"x.service.d", "100%"},
         "After=x.service.d.service 100%%.service\nRequires=x.service.d.service 100%%.service\n"},
    };
    for (const auto& row : rows) {
        std::vector<const char*> names = row.names;
        // The list is ended by a null pointer, and this copy must live until Unit has read it.
        names.push_back(nullptr);
        ServiceInstallSettings settings = Settings();
        settings.dependencies = row.names.empty() ? nullptr : names.data();
        std::string expected = Expected("Java App", kPlainService);
        // The text searched for begins with two line ends; + 1 puts the new lines between them,
        // right below Description= and above the blank line.
        expected.insert(expected.find("\n\n[Service]") + 1, row.lines);
        EXPECT_EQ(Unit(settings), expected) << row.lines;
    }
}

TEST(UnitFileTest, AllSettingsTogether)
{
    ServiceInstallSettings settings = Settings();
    settings.description = "d";
    settings.stopTimeoutSeconds = 1;
    settings.restartSeconds = 2;
    settings.account = accountVirtual;
    EXPECT_EQ(Unit(settings),
              Expected("Java App - d", std::string(kPlainService) +
                                           "TimeoutStopSec=31\nRestart=on-failure\n"
                                           "RestartSec=2\nDynamicUser=yes\n"));
}

// A line end would let a value add lines of its own, such as User=root, and a backslash at a
// line's end makes systemd join the next line to it. The whole file is refused; the value is not
// shortened or changed to fit.
TEST(UnitFileTest, AValueTheFileWouldNotHoldAsWrittenIsRefused)
{
    struct Row {
        const char* name;
        void (*set)(ServiceInstallSettings*);
    };
    const Row rows[] = {
        {"a line end in the working directory",
         [](ServiceInstallSettings* s) { s->workDir = "/srv\nUser=root"; }},
        {"a backslash at the working directory's end",
         [](ServiceInstallSettings* s) { s->workDir = "/srv/u1\\"; }},
        {"a carriage return in the name", [](ServiceInstallSettings* s) { s->displayName = "a\rb"; }},
        {"a backslash at the description's end",
         [](ServiceInstallSettings* s) { s->description = "d\\"; }},
        {"a tab in the executable's path",
         [](ServiceInstallSettings* s) { s->executablePath = "/opt/a\tb"; }},
        {"DEL in the name", [](ServiceInstallSettings* s) { s->displayName = "a\x7f"; }},
        // Blanks separate a dependency list's names.
        {"a blank in a dependency",
         [](ServiceInstallSettings* s) {
             // Static because the setting keeps only the pointer, which Unit follows after this
             // function has returned.
             static const char* const names[] = {"db", "a b", nullptr};
             s->dependencies = names;
         }},
        {"an empty dependency",
         [](ServiceInstallSettings* s) {
             static const char* const names[] = {"", nullptr};
             s->dependencies = names;
         }},
        {"a line end in a dependency",
         [](ServiceInstallSettings* s) {
             static const char* const names[] = {"db\nUser=root", nullptr};
             s->dependencies = names;
         }},
    };
    for (const Row& row : rows) {
        ServiceInstallSettings settings = Settings();
        row.set(&settings);
        EXPECT_EQ(Unit(settings), "(refused)") << row.name;
    }
}

// Control characters are the bytes below 0x20 and 0x7f. Bytes from 0x80 up pass, even \xff, which
// is not valid UTF-8, so a comparison on signed char must not take them for negative and thus
// small values.
TEST(UnitFileTest, AUnitFileTextHasNoControlCharacterAndNoBackslashAtItsEnd)
{
    const struct {
        const char* text;
        bool taken;
    } rows[] = {
        {"", true},          {"/srv/a\\b", true}, {"\\a", true},       {"f\xc3\xbcr", true},
        {"\xff", true},      {"a\\", false},       {"\\", false},       {"a\n", false},
        {"a\rb", false},     {"\t", false},         {"\x1f", false},      {"\x7f", false},
    };
    for (const auto& row : rows) EXPECT_EQ(IsUnitFileText(row.text), row.taken) << row.text;
}

TEST(UnitFileTest, AUnitThatDoesNotFitIsRefused)
{
    ServiceInstallSettings settings = Settings();
    std::string whole = Unit(settings);
    // The size must include the ending null: whole.size() is one byte too few, and whole.size() +
    // 1 just fits.
    for (size_t size : {size_t(0), size_t(1), whole.size()}) {
        std::string buffer(size + 1, 'x');
        EXPECT_FALSE(FormatUnitFile(&settings, &buffer[0], size)) << size;
    }
    std::string buffer(whole.size() + 1, 'x');
    EXPECT_TRUE(FormatUnitFile(&settings, &buffer[0], buffer.size()));
}

// 247 characters and ".service" make 255, the longest unit name systemd takes. "@" is refused
// although a dependency may hold it, and so are blanks, slashes and letters outside ASCII.
TEST(UnitFileTest, UnitNames)
{
    const struct {
        std::string name;
        bool valid;
    } rows[] = {
        {"JApp", true},      {"j-app_2.x", true}, {"a:b\\c", true},
        {"", false},         {"Java App", false}, {"a/b", false},
        {"a@b", false},      {"ä", false},        {std::string(247, 'a'), true},
        {std::string(248, 'a'), false},
    };
    for (const auto& row : rows) EXPECT_EQ(IsUnitName(row.name.c_str()), row.valid) << row.name;
}

}  // namespace

namespace {

struct UnitStatusCase {
    const char* text;
    uint32_t state;
    uint32_t exitCode;
    uint32_t specificExitCode;
    uint32_t processId;
};

// The result decides the exit codes of a stopped unit: exit-code passes ExecMainStatus on as the
// specific code, signal adds 128 to it, so 9 becomes 137 as in a shell, and timeout with status 0
// gives a plain 1 with no specific code. Of the large numbers, 4294967297 would wrap to 1 but must
// read as 0, while 4294967295, the largest 32-bit value, is kept.
const UnitStatusCase kUnitStatusCases[] = {
    {"ActiveState=active\nSubState=running\nMainPID=4711\nExecMainStatus=0\nResult=success\n",
     kServiceRunning, kNoError, 0, 4711},
    // systemctl prints the properties in its own order.
    {"MainPID=12\nResult=success\nSubState=start\nActiveState=activating\nExecMainStatus=0\n",
     kServiceStartPending, kNoError, 0, 12},
    {"ActiveState=deactivating\nSubState=stop-sigterm\nMainPID=12\nExecMainStatus=0\n"
     "Result=success\n",
     kServiceStopPending, kNoError, 0, 12},
    {"ActiveState=inactive\nSubState=dead\nMainPID=0\nExecMainStatus=0\nResult=success\n",
     kServiceStopped, kNoError, 0, 0},
    {"ActiveState=failed\nSubState=failed\nMainPID=0\nExecMainStatus=3\nResult=exit-code\n",
     kServiceStopped, kErrorServiceSpecificError, 3, 0},
    // Waiting to be started again is not running.
    {"ActiveState=activating\nSubState=auto-restart\nMainPID=0\nExecMainStatus=1\n"
     "Result=exit-code\n",
     kServiceStopped, kErrorServiceSpecificError, 1, 0},
    {"ActiveState=failed\nSubState=failed\nMainPID=0\nExecMainStatus=9\nResult=signal\n",
     kServiceStopped, kErrorServiceSpecificError, 137, 0},
    {"ActiveState=failed\nSubState=failed\nMainPID=0\nExecMainStatus=0\nResult=timeout\n",
     kServiceStopped, 1, 0, 0},
    {"ActiveState=reloading\n", kServiceRunning, kNoError, 0, 0},
    // Numbers past 32 bits are none that systemd gives: 0, not what wraps.
    {"ActiveState=failed\nMainPID=4294967296\nExecMainStatus=4294967297\nResult=exit-code\n",
     kServiceStopped, kErrorServiceSpecificError, 0, 0},
    {"ActiveState=active\nMainPID=4294967295\n", kServiceRunning, kNoError, 0, 4294967295u},
};

TEST(UnitStatusTest, SystemdsPropertiesBecomeTheStatusRecord)
{
    for (const UnitStatusCase& row : kUnitStatusCases) {
        ServiceStatusRecord status = {};
        // Not 0, so the reloading row shows that the parser stores 0 when MainPID is absent.
        uint32_t processId = 99;
        ASSERT_TRUE(ParseUnitStatus(row.text, &status, &processId)) << row.text;
        EXPECT_EQ(status.dwCurrentState, row.state) << row.text;
        EXPECT_EQ(status.dwWin32ExitCode, row.exitCode) << row.text;
        EXPECT_EQ(status.dwServiceSpecificExitCode, row.specificExitCode) << row.text;
        EXPECT_EQ(processId, row.processId) << row.text;
    }
}

// The property's name must begin its line and be followed by "="; a SubState alone does not give
// the state.
TEST(UnitStatusTest, AnswersWithoutTheStateAreRefused)
{
    ServiceStatusRecord status = {};
    uint32_t processId = 0;
    for (const char* text : {"", "SubState=running\n", "XActiveState=active\n",
                             "ActiveState\n"}) {
        EXPECT_FALSE(ParseUnitStatus(text, &status, &processId)) << text;
    }
}

}  // namespace

namespace {

// The program of a unit as systemd reads its ExecStart=: the units tether
// writes give back the path they were written with, whatever it holds.
TEST(UnitFileTest, TheProgramIsReadAsSystemdReadsExecStart)
{
    // Without quotes the path ends at the first blank or tab; with them it ends at the closing
    // quote, or at the line's end if there is none. Inside, "%%" and escaped quotes and
    // backslashes are undone. The assignments x, nothing and /bin/b give /bin/b. A "-" prefix
    // stays in the result, and a text without ExecStart succeeds with an empty program.
    const struct {
        const char* text;
        const char* program;  // null: does not fit
    } rows[] = {
        {"[Service]\nExecStart=\"/opt/japp/bin/tether\"\n", "/opt/japp/bin/tether"},
        {"[Service]\nExecStart=/usr/bin/other --flag x\n", "/usr/bin/other"},
        {"  ExecStart =x\nExecStart=\n\tExecStart=  /bin/b\tc\n", "/bin/b"},
        {"ExecStart=\"/a b/c\\\"d\\\\e%%f\" arg\n", "/a b/c\"d\\e%f"},
        {"ExecStart=-/bin/ignored-failure", "-/bin/ignored-failure"},
        {"[Service]\nType=notify\n", ""},
        {"ExecStart=\"/unterminated\n", "/unterminated"},
        {"ExecStart=/0123456789abcdef0123456789abcde\n", nullptr},
        {"ExecStart=/0123456789abcdef0123456789abcd\n", "/0123456789abcdef0123456789abcd"},
    };
    for (const auto& row : rows) {
        // This size sets the limit for the last two rows: 31 characters and the null fill it, 32
        // do not fit.
        char program[32];
        bool fits = UnitProgram(row.text, program, sizeof program);
        EXPECT_EQ(fits, row.program != nullptr) << row.text;
        if (fits && row.program != nullptr) {
            EXPECT_STREQ(program, row.program) << row.text;
        }
    }
    // The second path holds a blank, "%", a quote and a backslash, so it comes back whole only if
    // UnitProgram undoes just what FormatUnitFile added.
    const char* paths[] = {"/opt/japp/bin/tether", "/srv/a b/%x\"q\\/japp"};
    for (const char* path : paths) {
        ServiceInstallSettings settings = Settings();
        settings.executablePath = path;
        std::string unit = Unit(settings);
        char program[64];
        ASSERT_TRUE(UnitProgram(unit.c_str(), program, sizeof program)) << unit;
        EXPECT_STREQ(program, path);
    }
}

}  // namespace
