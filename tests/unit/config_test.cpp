#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/profile_reader.h"
#include "unit/fake_os.h"

namespace {

// Holds the argument vector that ReadServiceConfig replaces, together with the warnings of the
// last Read. The vector stays in the fixture after Read returns, so a test can look at its
// entries.
class ConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeOs();
        ResetSharedState();
    }

    // Runs ReadServiceConfig as the entry does; the echo it printed.
    std::string Read(const char* executable, const char* extra = nullptr)
    {
        // The casts only satisfy argv's type; the texts stay the caller's literals, and a test
        // compares argv[0] with this very pointer.
        entry[0] = const_cast<char*>(executable);
        entry[1] = const_cast<char*>(extra);
        // entry has three slots, so there is a null after the last argument with or without the
        // extra one.
        argc = extra != nullptr ? 2 : 1;
        argv = entry;
        // Both streams are captured around the one call, so text printed before or after it does
        // not mix in. Each capture must be collected before the next one of that stream starts.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Takes both by address because it changes them: afterwards argv is the new vector and
        // argc its length.
        ReadServiceConfig(&argc, &argv);
        warnings = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    // Copies the entries up to argc, without the closing null, so that a whole vector can be
    // compared in one expectation.
    std::vector<std::string> Vector() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < argc; i++) texts.push_back(argv[i]);
        return texts;
    }

    char* entry[3] = {};
    int argc = 0;
    char** argv = nullptr;
    std::string warnings;
};

TEST_F(ConfigTest, CompleteRunEchoesNineLinesAndBuildsTheVector)
{
    fakeOs.executablePath = "C:\\japp\\bin\\japp.exe";
    fakeOs.files["C:\\japp\\bin\\japp.ini"] =
        "[service]\r\nappname=japp\r\nservicename=JApp\r\ndisplayname=Java App\r\n"
        "stopport=9000\r\n[java]\r\nparams=3\r\nparam00=-Xmx64m\r\nparam01=-jar\r\n"
        "param02=C:\\japp\\japp.jar\r\n";
    // The stop port is echoed twice, first as the property and then in hexadecimal: 9000 is
    // 0x2328.
    EXPECT_EQ(Read("C:\\japp\\bin\\japp.exe", "-debug"),
              "C:\\japp\\bin\\japp.ini\nappname=japp\nservicename=JApp\ndisplayname=Java App\n"
              "-Dservice.stop.port=9000\n2328\nparam00=-Xmx64m\nparam01=-jar\n"
              "param02=C:\\japp\\japp.jar\n");
    // The "-debug" argument is not passed on: the five entries are the executable, the stop-port
    // property and the three params.
    EXPECT_EQ(argc, 5);
    EXPECT_EQ(Vector(), (std::vector<std::string>{"C:\\japp\\bin\\japp.exe",
                                                  "-Dservice.stop.port=9000", "-Xmx64m", "-jar",
                                                  "C:\\japp\\japp.jar"}));
    EXPECT_EQ(argv[5], nullptr);
    // Entry 0 is the very pointer the entry was given.
    EXPECT_EQ(argv[0], entry[0]);
    EXPECT_EQ(serviceConfig.stopPort, 9000u);
    EXPECT_STREQ(serviceConfig.displayName, "Java App");
    EXPECT_EQ(warnings, "");
}

TEST_F(ConfigTest, NoIniFileGivesTheDefaults)
{
    fakeOs.kind = osPosix;
    fakeOs.executablePath = "/opt/app/bin/tether";
    // With no file in fakeOs the profile functions search an empty text and hand back their
    // defaults. The default port 8375 is 0x20b7.
    EXPECT_EQ(Read("/opt/app/bin/tether"),
              "/opt/app/bin/tether.ini\nappname=appname\nservicename=servicename\n"
              "displayname=displayname\n-Dservice.stop.port=8375\n20b7\n");
    EXPECT_EQ(Vector(), (std::vector<std::string>{"/opt/app/bin/tether", "-Dservice.stop.port=8375"}));
    EXPECT_EQ(argv[2], nullptr);
    EXPECT_EQ(serviceConfig.stopPort, 8375u);
    // A missing ini file is not an error here, so nothing goes to the event log.
    EXPECT_TRUE(fakeOs.events.empty());
}

// One [java] section and what must come of it. argc is 2 plus the number of params read, for the
// executable and the stop-port property; a null echoTail means the echo is not compared.
struct ParamsCase {
    const char* ini;
    int argc;
    const char* echoTail;  // what follows the stop-port lines
    const char* warning;
};

// A count of 150 is cut to 100, giving argc 102, while -5 becomes 0 and gives 2. Without a params
// key the count is 0, so a lone param00 is ignored.
const ParamsCase kParamsCases[] = {
    {"[java]\nparams=0\nparam00=x\n", 2, "", ""},
    {"[java]\nparam00=x\n", 2, "", ""},
    // A missing key leaves its entry empty: the list is not closed up.
    {"[java]\nparams=3\nparam00=a\nparam01=b\n", 5, "param00=a\nparam01=b\nparam02=\n", ""},
    {"[java]\nparams=-5\nparam00=a\n", 2, "",
     "Warning: params=-5 is outside 0 to 100; reading 0 params.\n"},
    {"[java]\nparams=150\n", 102, nullptr,
     "Warning: params=150 is outside 0 to 100; reading 100 params.\n"},
    // Past the signed range the count is still a large one, not a negative.
    {"[java]\nparams=3000000000\n", 102, nullptr,
     "Warning: params=3000000000 is outside 0 to 100; reading 100 params.\n"},
};

TEST_F(ConfigTest, ParamsCountIsClampedAndEveryKeyIsRead)
{
    for (const ParamsCase& row : kParamsCases) {
        SCOPED_TRACE(row.ini);
        // The framework calls SetUp once per test, not per row. Without this call a row would
        // start with the files and configuration of the row before.
        SetUp();
        fakeOs.executablePath = "C:\\a\\b.exe";
        fakeOs.files["C:\\a\\b.ini"] = row.ini;
        std::string echo = Read("C:\\a\\b.exe");
        EXPECT_EQ(argc, row.argc);
        EXPECT_EQ(argv[argc], nullptr);
        if (row.echoTail != nullptr) {
            // "20b7\n" is five characters, so the tail starts right after the hexadecimal port
            // line, which is the default in these rows.
            EXPECT_EQ(echo.substr(echo.find("20b7\n") + 5), row.echoTail);
        }
        EXPECT_EQ(warnings, row.warning);
    }
}

// 100 is the largest count, and its last key is param99, so two digits are enough. That value
// lands at argv[101], after the two leading entries.
TEST_F(ConfigTest, HundredParamsUseTwoDigitKeyNames)
{
    fakeOs.executablePath = "C:\\a\\b.exe";
    fakeOs.files["C:\\a\\b.ini"] = "[java]\nparams=100\nparam00=first\nparam99=last\n";
    std::string echo = Read("C:\\a\\b.exe");
    EXPECT_EQ(argc, 102);
    EXPECT_STREQ(argv[2], "first");
    EXPECT_STREQ(argv[101], "last");
    // A key between the two given ones is still read and echoed, with an empty value.
    EXPECT_NE(echo.find("\nparam10=\n"), std::string::npos);
    EXPECT_NE(echo.find("\nparam99=last\n"), std::string::npos);
}

// The same stopport key seen in three forms: the text placed in the property, the number kept in
// serviceConfig and the hexadecimal echo.
struct StopPortCase {
    const char* ini;
    const char* property;
    uint32_t port;
    const char* hexLine;
};

// The number keeps the low 32 bits: 1234567890123 less 287 times 4294967296 is 1912276171, or
// 0x71fb04cb. It is not cut to 16 bits, as 70000 stays 70000 (0x11170).
const StopPortCase kStopPortCases[] = {
    {"[service]\nstopport=9000\n", "-Dservice.stop.port=9000", 9000, "2328"},
    // The integer reading of an empty value is the default.
    {"[service]\nstopport=\n", "-Dservice.stop.port=", 8375, "20b7"},
    // Longer than the five places of the fixed buffer: reaches the property whole.
    {"[service]\nstopport=1234567890123\n", "-Dservice.stop.port=1234567890123", 1912276171,
     "71fb04cb"},
    {"[service]\nstopport=70000\n", "-Dservice.stop.port=70000", 70000, "11170"},
};

TEST_F(ConfigTest, StopPortIsReadAsTextAndAsNumber)
{
    for (const StopPortCase& row : kStopPortCases) {
        SCOPED_TRACE(row.ini);
        SetUp();
        fakeOs.executablePath = "C:\\a\\b.exe";
        fakeOs.files["C:\\a\\b.ini"] = row.ini;
        std::string echo = Read("C:\\a\\b.exe");
        EXPECT_STREQ(argv[1], row.property);
        EXPECT_EQ(serviceConfig.stopPort, row.port);
        EXPECT_NE(echo.find(std::string("\n") + row.hexLine + "\n"), std::string::npos) << echo;
    }
}

TEST_F(ConfigTest, ValuesPastTheFirstBlockArriveWholeAndEchoWhole)
{
    // Five values of 1000 characters overfill the first 4096 bytes; a class
    // path of 100000 overfills any block it is first offered.
    std::string big(1000, 'x');
    std::string classPath(100000, 'c');
    fakeOs.executablePath = "C:\\a\\b.exe";
    fakeOs.files["C:\\a\\b.ini"] = "[service]\nappname=" + big + "\nservicename=" + big +
                                   "\ndisplayname=" + big + "\nstopport=" + big +
                                   "\n[java]\nparams=4\nparam00=" + big + "\nparam01=" + big +
                                   "\nparam02=\"" + classPath + "\"\nparam03=tail\n";
    std::string echo = Read("C:\\a\\b.exe");
    // The texts are measured after the later, larger values were read, so storage that grew must
    // not have lost or moved what serviceConfig points to.
    EXPECT_EQ(strlen(serviceConfig.appName), 1000u);
    EXPECT_EQ(strlen(serviceConfig.stopPortText), 1000u);
    EXPECT_EQ(std::string(argv[2]), big);
    EXPECT_EQ(std::string(argv[3]), big);
    // Quoted, it loses its quotes and nothing else.
    EXPECT_EQ(std::string(argv[4]), classPath);
    EXPECT_STREQ(argv[5], "tail");
    EXPECT_NE(echo.find("\nparam02=" + classPath + "\nparam03=tail\n"), std::string::npos);
}

TEST_F(ConfigTest, AValueCutByTheQuoteRuleIsReadAgainWhole)
{
    // A quoted value one short of the room left would come back one
    // character short: every length around the block's edge arrives whole.
    for (size_t length = 4070; length < 4100; length++) {
        SCOPED_TRACE(length);
        SetUp();
        std::string value(length, 'q');
        fakeOs.executablePath = "C:\\a\\b.exe";
        fakeOs.files["C:\\a\\b.ini"] = "[java]\nparams=1\nparam00='" + value + "'\n";
        Read("C:\\a\\b.exe");
        EXPECT_EQ(std::string(argv[2]), value);
    }
}

TEST_F(ConfigTest, MissingExecutablePathIsLoggedAndDefaultsAreRead)
{
    fakeOs.executablePath = "";
    fakeOs.pathError = 87;
    // The empty path shows as an empty first line of the echo, and the run goes on with defaults.
    std::string echo = Read("tether");
    EXPECT_EQ(echo, "\nappname=appname\nservicename=servicename\ndisplayname=displayname\n"
                    "-Dservice.stop.port=8375\n20b7\n");
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].second,
              "Could not get module name, so in consequence could not locate ini file.");
    // The code 87 comes from fakeOs.pathError, which the fake's OsExecutablePath stores as the
    // last error.
    EXPECT_EQ(fakeOs.events[0].first, "tether error: 87");
    EXPECT_EQ(lastServiceError, 87u);
}

// ReadServiceConfig is called directly because Read would capture stderr, which EXPECT_EXIT has to
// match.
TEST_F(ConfigTest, AnIniFileThatDoesNotReadEndsTheRunWithAMessage)
{
    fakeOs.executablePath = "C:\\a\\b.exe";
    fakeOs.unreadable.insert("C:\\a\\b.ini");
    fakeOs.unreadableError = 5;
    fakeOs.messages[5] = "Access is denied.\r\n";
    entry[0] = const_cast<char*>("C:\\a\\b.exe");
    argc = 1;
    argv = entry;
    // The call runs in a child process, so its exit does not end the test program. The expected
    // text is a regular expression: a backslash in the path needs four in the source, and the
    // parentheses are escaped.
    EXPECT_EXIT(ReadServiceConfig(&argc, &argv), testing::ExitedWithCode(1),
                "Could not read the ini file C:\\\\a\\\\b.ini: Access is denied. \\(0x5\\)\n");
}

// A read that fails part-way (a failing disk) would leave the rest of the
// keys at their defaults: reported as an unreadable file is, once, and the
// run ends.
TEST_F(ConfigTest, AnIniFileWhoseReadFailsPartWayEndsTheRunWithAMessage)
{
    fakeOs.executablePath = "C:\\a\\b.exe";
    fakeOs.files["C:\\a\\b.ini"] =
        "[service]\nservicename=JApp\n" + std::string(8192, ';') + "\nstopport=9000\n";
    fakeOs.readFailures["C:\\a\\b.ini"] = {4096, 1117};
    fakeOs.messages[1117] = "The request could not be performed because of an I/O device "
                            "error.\r\n";
    entry[0] = const_cast<char*>("C:\\a\\b.exe");
    argc = 1;
    argv = entry;
    EXPECT_EXIT(ReadServiceConfig(&argc, &argv), testing::ExitedWithCode(1),
                "^Could not read the ini file C:\\\\a\\\\b.ini: The request could not be "
                "performed because of an I/O device error. \\(0x45d\\)\n$");
}

TEST_F(ConfigTest, AMissingIniFileIsOneWarningWhenAsked)
{
    fakeOs.kind = osPosix;
    fakeOs.executablePath = "/opt/app/tether";
    Read("/opt/app/tether");
    EXPECT_EQ(warnings, "");
    testing::internal::CaptureStderr();
    WarnIfIniMissing();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: /opt/app/tether.ini not found; every value is its default.\n");

    // A file with no [service] key (empty, binary, UTF-16 without its
    // mark) leaves every value its default too.
    const std::pair<std::string, std::string> rows[] = {
        {"[service]\nappname=x\n", ""},
        {"[SERVICE]\n logkeep = \n", ""},
        {"[java]\nparams=0\n", "holds no [service] key"},
        {"[service]\n", "holds no [service] key"},
        {"", "holds no [service] key"},
        {"\xff\xfe\x01\x02", "holds no [service] key"},
        {std::string("[\0s\0e\0r\0v\0i\0c\0e\0]\0\n\0a\0=\0b\0", 24),
         "holds no [service] key"},
    };
    for (const auto& row : rows) {
        SetUp();
        fakeOs.kind = osPosix;
        fakeOs.executablePath = "/opt/app/tether";
        fakeOs.files["/opt/app/tether.ini"] = row.first;
        Read("/opt/app/tether");
        testing::internal::CaptureStderr();
        WarnIfIniMissing();
        std::string expected = row.second.empty()
            ? ""
            : "Warning: /opt/app/tether.ini " + row.second +
                  "; every [service] value is its default.\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << row.first;
    }
}

TEST_F(ConfigTest, EveryTextGoesThroughThePlatformEncodingsReading)
{
    fakeOs.executablePath = "C:\\a\\b.exe";
    fakeOs.files["C:\\a\\b.ini"] = "[java]\nparams=2\n";
    Read("C:\\a\\b.exe");
    std::vector<std::string> expected = {"params", "appname", "servicename", "displayname",
                                         "stopport", "param00", "param01"};
    fakeOs.textReads.resize(expected.size());
    EXPECT_EQ(fakeOs.textReads, expected);
}

struct IniPathCase {
    OsKind kind;
    const char* executable;
    const char* iniPath;  // null: does not fit
};

// On Posix an extension is what follows the last dot of the file name: a dot in a directory name
// or at the name's start does not count, and "x.y.z" loses only ".z". On Windows "ab" fails
// because it has fewer than three characters to replace.
const IniPathCase kIniPathCases[] = {
    {osWindows, "C:\\Apps\\Host\\host.exe", "C:\\Apps\\Host\\host.ini"},
    {osWindows, "C:\\Apps\\HOST.EXE", "C:\\Apps\\HOST.ini"},
    {osWindows, "C:\\Apps\\host.com", "C:\\Apps\\host.ini"},
    // The last three characters become "ini" whatever they were.
    {osWindows, "C:\\Apps\\host", "C:\\Apps\\hini"},
    {osWindows, "ab", nullptr},
    {osPosix, "/opt/app/bin/tether", "/opt/app/bin/tether.ini"},
    {osPosix, "/opt/app/bin/tether.bin", "/opt/app/bin/tether.ini"},
    {osPosix, "/opt/app.d/bin/tether", "/opt/app.d/bin/tether.ini"},
    {osPosix, "/opt/app/bin/.tether", "/opt/app/bin/.tether.ini"},
    {osPosix, "/opt/app/bin/x.y.z", "/opt/app/bin/x.y.ini"},
    {osPosix, "tether", "tether.ini"},
};

TEST(IniPathFromExecutable, FollowsEachSystemsRule)
{
    for (const IniPathCase& row : kIniPathCases) {
        char path[32];
        snprintf(path, sizeof path, "%s", row.executable);
        bool fitted = IniPathFromExecutable(path, sizeof path, row.kind);
        EXPECT_EQ(fitted, row.iniPath != nullptr) << row.executable;
        // On failure the path must come back unchanged, so the row's executable is the expected
        // text.
        EXPECT_STREQ(path, row.iniPath != nullptr ? row.iniPath : row.executable) << row.executable;
    }
}

TEST(IniPathFromExecutable, AnAppendedExtensionMustFit)
{
    // "/a/tether" has 9 characters; ".ini" makes 13 and the terminator 14. Twelve bytes are too
    // few and fourteen fit exactly.
    char path[12] = "/a/tether";
    EXPECT_FALSE(IniPathFromExecutable(path, sizeof path, osPosix));
    EXPECT_STREQ(path, "/a/tether");
    char roomy[14] = "/a/tether";
    EXPECT_TRUE(IniPathFromExecutable(roomy, sizeof roomy, osPosix));
    EXPECT_STREQ(roomy, "/a/tether.ini");
}

}  // namespace

namespace {

struct ExpandCase {
    OsKind kind;
    const char* text;
    const char* expected;
};

// The environment of every row, and the INI folder.
const char* const kExpandEnvironment[][2] = {
    {"HOME", "/home/a"}, {"A", "one"}, {"B", "%A%"}, {"EMPTY", ""}, {"A B", "spaced"},
    {"Path", "C:\\bin"}, {"TETHER_INI_DIR", "/elsewhere"},
};
const char kFolder[] = "/opt/app/bin";

const ExpandCase kExpandCases[] = {
    {osPosix, "plain", "plain"},
    {osPosix, "", ""},
    // Set: replaced, at either end, in the middle, side by side.
    {osPosix, "%HOME%", "/home/a"},
    {osPosix, "%HOME%/x", "/home/a/x"},
    {osPosix, "x=%A%", "x=one"},
    {osPosix, "[%A%%A%]", "[oneone]"},
    {osPosix, "%A B%", "spaced"},
    {osPosix, "<%EMPTY%>", "<>"},
    // Not set: as written.
    {osPosix, "%NOPE%", "%NOPE%"},
    {osPosix, "a%NOPE%b", "a%NOPE%b"},
    {osPosix, "%home%", "%home%"},
    // "%%" is one '%'; a '%' that opens no name stays.
    {osPosix, "100%%", "100%"},
    {osPosix, "%%", "%"},
    {osPosix, "%%A%%", "%A%"},
    {osPosix, "%%%A%", "%one"},
    {osPosix, "100%", "100%"},
    {osPosix, "%", "%"},
    {osPosix, "%A", "%A"},
    {osPosix, "A%", "A%"},
    {osPosix, "%NOPE%%", "%NOPE%"},
    // The closing '%' of a name that is not set may open the next one.
    {osPosix, "50% of %A%", "50% of one"},
    {osPosix, "%NOPE%A%", "%NOPEone"},
    // Nested: a value put in is not expanded again.
    {osPosix, "%B%", "%A%"},
    {osPosix, "%%B%%", "%B%"},
    // The INI file's folder, whatever the environment holds.
    {osPosix, "%TETHER_INI_DIR%/lib", "/opt/app/bin/lib"},
    {osPosix, "%tether_ini_dir%", "%tether_ini_dir%"},
    // Windows: names in any case.
    {osWindows, "%PATH%;%home%", "C:\\bin;/home/a"},
    {osWindows, "%Tether_Ini_Dir%\\lib", "/opt/app/bin\\lib"},
};

}  // namespace

TEST(ExpandValue, FollowsTheRulesOfBothSystems)
{
    for (const ExpandCase& row : kExpandCases) {
        SCOPED_TRACE(std::string(row.kind == osWindows ? "windows: " : "posix: ") + row.text);
        ResetFakeOs();
        fakeOs.kind = row.kind;
        for (const auto& variable : kExpandEnvironment) fakeOs.environment[variable[0]] = variable[1];
        EXPECT_STREQ(ExpandValue(row.text, kFolder, row.kind), row.expected);
    }
}

TEST(ExpandValue, GivesATextWithoutPercentBackItself)
{
    ResetFakeOs();
    const char text[] = "no names";
    EXPECT_EQ(ExpandValue(text, kFolder, osPosix), text);
}

TEST_F(ConfigTest, EnvEntriesAreSetInOrderEachSeeingThoseAbove)
{
    fakeOs.kind = osPosix;
    fakeOs.executablePath = "/opt/app/bin/tether";
    fakeOs.environment["HOME"] = "/home/a";
    fakeOs.environment["CLASSPATH"] = "/old";
    fakeOs.files["/opt/app/bin/tether.ini"] =
        "[service]\nstopport=%PORT%\nworkdir=%TETHER_INI_DIR%/run\n"
        "[java]\nparams=%COUNT%\nparam00=-Dhome=%APP%\nparam01=%LATER%\n"
        "[env]\nPORT=9100\nCOUNT=2\nAPP=%HOME%/%PORT%\nLATER=%LATER2%\nLATER2=x\n"
        "; a comment=1\n#JAVA_HOME=/old\nCLASSPATH=\napp=other case\nFOLDER=%TETHER_INI_DIR%\n";
    std::string echo = Read("/opt/app/bin/tether");
    EXPECT_EQ(fakeOs.environmentChanges,
              (std::vector<std::string>{"PORT=9100", "COUNT=2", "APP=/home/a/9100",
                                        "LATER=%LATER2%", "LATER2=x", "CLASSPATH=",
                                        "FOLDER=/opt/app/bin"}));
    EXPECT_EQ(fakeOs.environment.count("CLASSPATH"), 0u);
    EXPECT_EQ(Vector(), (std::vector<std::string>{"/opt/app/bin/tether", "-Dservice.stop.port=9100",
                                                  "-Dhome=/home/a/9100", "%LATER2%"}));
    EXPECT_EQ(serviceConfig.stopPort, 9100u);
    EXPECT_STREQ(serviceConfig.workDir, "/opt/app/bin/run");
    // Each value as written, the [env] entries last.
    EXPECT_EQ(echo,
              "/opt/app/bin/tether.ini\nappname=appname\nservicename=servicename\n"
              "displayname=displayname\n-Dservice.stop.port=%PORT%\n238c\n"
              "param00=-Dhome=%APP%\nparam01=%LATER%\nworkdir=%TETHER_INI_DIR%/run\n"
              "[env]\nPORT=9100\nCOUNT=2\nAPP=%HOME%/%PORT%\nLATER=%LATER2%\nLATER2=x\n"
              "CLASSPATH=\nFOLDER=%TETHER_INI_DIR%\n");
    EXPECT_EQ(warnings, "");
}

TEST_F(ConfigTest, AnExpandedNumberIsReadAsTheReaderReadsOne)
{
    // The same number as the reader reads from the text written in place.
    static const char* const kPorts[] = {"9000", "0x2328", "0X2328", "0b11", "0o17", "  -1", "+7",
                                         "12ab", "", " ", "x", "- 4",
                                         "123456789012345678901234567899"};
    for (const char* port : kPorts) {
        SCOPED_TRACE(port);
        SetUp();
        fakeOs.executablePath = "C:\\a\\b.exe";
        fakeOs.environment["PORT"] = port;
        fakeOs.files["C:\\a\\b.ini"] = "[service]\nstopport=%PORT%\n";
        Read("C:\\a\\b.exe");
        std::string written = std::string("[service]\nstopport=") + port + "\n";
        EXPECT_EQ(serviceConfig.stopPort,
                  ProfileReadInt(written.data(), written.size(), "service", "stopport", 8375));
        EXPECT_EQ(std::string(argv[1]), std::string("-Dservice.stop.port=") + port);
    }
}

TEST_F(ConfigTest, AnExpandedParamsCountIsClampedAsWritten)
{
    fakeOs.executablePath = "C:\\a\\b.exe";
    fakeOs.environment["N"] = "500";
    fakeOs.files["C:\\a\\b.ini"] = "[java]\nparams=%N%\n";
    Read("C:\\a\\b.exe");
    EXPECT_EQ(argc, 102);
    EXPECT_EQ(warnings, "Warning: params=%N% is outside 0 to 100; reading 100 params.\n");
}

TEST_F(ConfigTest, AVariableTheSystemRefusesEndsTheRun)
{
    fakeOs.executablePath = "C:\\a\\b.exe";
    fakeOs.files["C:\\a\\b.ini"] = "[env]\nBAD=1\n";
    fakeOs.refusedVariable = "BAD";
    fakeOs.messages[kFakeInvalidName] = "The parameter is incorrect.\r\n";
    entry[0] = const_cast<char*>("C:\\a\\b.exe");
    argc = 1;
    argv = entry;
    EXPECT_EXIT(ReadServiceConfig(&argc, &argv), testing::ExitedWithCode(1),
                "Could not set BAD of \\[env\\]: The parameter is incorrect. \\(0x57\\)\n");
}
