/*
 * Exercises the search for a Java runtime against a fake operating system, along with the registry
 * reading and path helpers beside it. The tests share the global fakeOs and traceEnabled: Arrange
 * clears the state and fills it from a table row, then LocateRuntime runs and its result, its
 * output and the loaded library path are compared with that row. Since the state is global, each
 * scenario has to be arranged again before the next call. Expected messages are compared whole, so
 * a change of wording in the launcher shows up here. The remaining tables feed one helper each,
 * with the operating system passed as an argument where it matters, so Windows and POSIX rules are
 * both checked in one run.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "launcher/launcher_private.h"
#include "unit/fake_os.h"
#include "unit/scoped_variable.h"

namespace {

const char kTop[] = "Software\\JavaSoft\\Java Runtime Environment";
// Must stay kTop plus a backslash and the required version: the rows expect the search to go on to
// this key after CurrentVersion reads exactly "1.2".
const char kVersionKey[] = "Software\\JavaSoft\\Java Runtime Environment\\1.2";

struct RegistryEntry {
    const char* key;
    const char* name;  // null: the key exists without values
    // Compared by the reader: a value of type kRegExpandSz is refused even when its bytes are a
    // proper text.
    uint32_t type;
    // Raw bytes as stored, so a terminating zero is present just when the row adds one with Text.
    std::string data;
};

// Appends the zero byte that a registry string normally carries. It is built with a count because
// appending the literal "\0" would add nothing; Text("1.2") is 4 bytes long.
std::string Text(const std::string& text)
{
    return text + std::string(1, '\0');
}

struct LocateCase {
    const char* title;
    OsKind kind;
    const char* executable;
    std::vector<const char*> files;
    std::vector<const char*> libraries;  // loadable, with both entry points
    std::vector<RegistryEntry> registry;
    // Null lets the search pick a kind by what is present; a name is used as given, without a test
    // and without falling back to another kind.
    const char* givenKind;
    // Copied to traceEnabled; turns on the version and path lines expected on standard output.
    bool trace;
    bool located;
    const char* loaded;  // the library path loaded, or ""
    const char* out;
    const char* err;
};

// 3 characters of drive prefix plus 255. With its zero it takes 259 bytes, which still passes the
// registry reader's limit for a 260-byte buffer, so it can reach the later step that joins the
// library path. Two more characters make it fail in the reader itself.
const std::string kLongHome = "D:\\" + std::string(255, 'h');  // 258 characters

// What the Windows search also looked at, for an executable in C:\app\bin,
// with JAVA_HOME unset and nothing on PATH.
#define LOOKED_AT                                                                           \
    "Also looked at: C:\\app and C:\\app\\jre, the JavaSoft and Eclipse Adoptium registry " \
    "keys (HKLM, HKCU, both views), JAVA_HOME (not set), java.exe on PATH (none).\n"

// Rows follow the search: application home, its jre, then the registry with one row for each way
// it can fail. The tail LOOKED_AT belongs to failures to find a runtime; once a home is chosen, a
// library that won't load gives the load error alone. Other tests take rows 0 and 2 by index, so
// insert new rows after those. For C:\svc.exe there is no directory above the program's own, the
// home is empty, and the jre path becomes \jre on the current drive.
const LocateCase kLocateCases[] = {
    {"application home is a runtime", osWindows, "C:\\app\\bin\\svc.exe",
     {"C:\\app\\bin\\java.dll"}, {"C:\\app\\bin\\hotspot\\jvm.dll"}, {}, nullptr, false, true,
     "C:\\app\\bin\\hotspot\\jvm.dll", "", ""},
    {"private runtime in jre, server kind", osWindows, "C:\\app\\bin\\svc.exe",
     {"C:\\app\\jre\\bin\\java.dll"}, {"C:\\app\\jre\\bin\\server\\jvm.dll"}, {}, nullptr, false,
     true, "C:\\app\\jre\\bin\\server\\jvm.dll", "", ""},
    {"registered runtime, client kind, with trace", osWindows, "C:\\app\\bin\\svc.exe", {},
     {"D:\\jdk\\jre\\bin\\client\\jvm.dll"},
     {{kTop, "CurrentVersion", kRegSz, Text("1.2")},
      {kVersionKey, "JavaHome", kRegSz, Text("D:\\jdk\\jre")},
      {kVersionKey, "MicroVersion", kRegSz, Text("2")}},
     nullptr, true, true, "D:\\jdk\\jre\\bin\\client\\jvm.dll",
     "Version major.minor.micro = 1.2.2\nPath to JVM is D:\\jdk\\jre\\bin\\client\\jvm.dll\n", ""},
    {"trace without MicroVersion", osWindows, "C:\\app\\bin\\svc.exe", {},
     {"D:\\jdk\\bin\\hotspot\\jvm.dll"},
     {{kTop, "CurrentVersion", kRegSz, Text("1.2")},
      {kVersionKey, "JavaHome", kRegSz, Text("D:\\jdk")}},
     nullptr, true, true, "D:\\jdk\\bin\\hotspot\\jvm.dll",
     "Warning: Can't read MicroVersion\nVersion major.minor.micro = 1.2.\n"
     "Path to JVM is D:\\jdk\\bin\\hotspot\\jvm.dll\n",
     ""},
    {"no registry key", osWindows, "C:\\app\\bin\\svc.exe", {}, {}, {}, nullptr, false, false, "",
     "", "Error opening registry key 'Software\\JavaSoft\\Java Runtime Environment'\n" LOOKED_AT},
    {"no CurrentVersion", osWindows, "C:\\app\\bin\\svc.exe", {}, {},
     {{kTop, nullptr, 0, ""}}, nullptr, false, false, "", "",
     "Failed reading value of registry key:\n\tSoftware\\JavaSoft\\Java Runtime "
     "Environment\\CurrentVersion\n" LOOKED_AT},
    {"CurrentVersion of another type", osWindows, "C:\\app\\bin\\svc.exe", {}, {},
     {{kTop, "CurrentVersion", kRegExpandSz, Text("1.2")}}, nullptr, false, false, "", "",
     "Failed reading value of registry key:\n\tSoftware\\JavaSoft\\Java Runtime "
     "Environment\\CurrentVersion\n" LOOKED_AT},
    {"another version", osWindows, "C:\\app\\bin\\svc.exe", {}, {},
     {{kTop, "CurrentVersion", kRegSz, Text("1.2.2")}}, nullptr, false, false, "", "",
     "Registry key 'Software\\JavaSoft\\Java Runtime Environment\\CurrentVersion'\n"
     "has value '1.2.2', but '1.2' is required.\n" LOOKED_AT},
    {"no version key", osWindows, "C:\\app\\bin\\svc.exe", {}, {},
     {{kTop, "CurrentVersion", kRegSz, Text("1.2")}}, nullptr, false, false, "", "",
     "Error opening registry key 'Software\\JavaSoft\\Java Runtime Environment\\1.2'\n" LOOKED_AT},
    {"no JavaHome", osWindows, "C:\\app\\bin\\svc.exe", {}, {},
     {{kTop, "CurrentVersion", kRegSz, Text("1.2")}, {kVersionKey, nullptr, 0, ""}}, nullptr,
     false, false, "", "",
     "Failed reading value of registry key:\n\tSoftware\\JavaSoft\\Java Runtime "
     "Environment\\1.2\\JavaHome\n" LOOKED_AT},
    // Past the path limit of 259 characters, which counts no terminating zero.
    {"JavaHome of 260 characters", osWindows, "C:\\app\\bin\\svc.exe", {}, {},
     {{kTop, "CurrentVersion", kRegSz, Text("1.2")},
      {kVersionKey, "JavaHome", kRegSz, Text(kLongHome + "xx")}},
     nullptr, false, false, "", "",
     "Failed reading value of registry key:\n\tSoftware\\JavaSoft\\Java Runtime "
     "Environment\\1.2\\JavaHome\n" LOOKED_AT},
    {"drive root: the current drive's jre", osWindows, "C:\\svc.exe", {"\\jre\\bin\\java.dll"},
     {"\\jre\\bin\\hotspot\\jvm.dll"}, {}, nullptr, false, true, "\\jre\\bin\\hotspot\\jvm.dll", "",
     ""},
    {"no kind present: classic", osWindows, "C:\\app\\bin\\svc.exe", {"C:\\app\\bin\\java.dll"},
     {}, {}, nullptr, false, false, "", "",
     "Error loading: C:\\app\\bin\\classic\\jvm.dll\nno such library\n"},
    {"a given kind is not tested", osWindows, "C:\\app\\bin\\svc.exe", {"C:\\app\\bin\\java.dll"},
     {"C:\\app\\bin\\classic\\jvm.dll"}, {}, "hotspot", false, false, "", "",
     "Error loading: C:\\app\\bin\\hotspot\\jvm.dll\nno such library\n"},
    {"a given kind", osWindows, "C:\\app\\bin\\svc.exe", {"C:\\app\\bin\\java.dll"},
     {"C:\\app\\bin\\hotspot\\jvm.dll", "C:\\app\\bin\\classic\\jvm.dll"}, {}, "classic", false,
     true, "C:\\app\\bin\\classic\\jvm.dll", "", ""},
    {"posix application home", osPosix, "/opt/app/bin/tether", {"/opt/app/lib/libjava.so"},
     {"/opt/app/lib/server/libjvm.so"}, {}, nullptr, true, true, "/opt/app/lib/server/libjvm.so",
     "Path to JVM is /opt/app/lib/server/libjvm.so\n", ""},
    {"posix jre link", osPosix, "/opt/app/bin/tether", {"/opt/app/jre/lib/libjava.so"},
     {"/opt/app/jre/lib/server/libjvm.so"}, {}, nullptr, false, true,
     "/opt/app/jre/lib/server/libjvm.so", "", ""},
};

// Puts the fake system into the state of one row. Call it before changing fakeOs by hand, since it
// resets everything the previous row or phase left there.
void Arrange(const LocateCase& row)
{
    ResetFakeOs();
    ResetSharedState();
    fakeOs.kind = row.kind;
    fakeOs.executablePath = row.executable;
    // Presence is what counts here, so the content is empty.
    for (const char* file : row.files) fakeOs.files[file] = "";
    for (const char* library : row.libraries) fakeOs.libraries[library] = {true, true};
    for (const RegistryEntry& entry : row.registry) {
        // Indexing creates the key even when the entry has no name. That is how a row tells a key
        // without values, which fails at reading, from a missing key, which fails at opening.
        auto& values = fakeOs.registry[entry.key];
        if (entry.name != nullptr) values[entry.name] = {entry.type, entry.data};
    }
    traceEnabled = row.trace;
}

TEST(LocateRuntime, FindsTheRuntimeInTheFixedOrderAndSaysWhyNot)
{
    // The expected tail says "JAVA_HOME (not set)" and "PATH (none)", so the values of the machine
    // running the test must not show through.
    ScopedVariable javaHome("JAVA_HOME", nullptr);
    ScopedVariable path("PATH", "");
    for (const LocateCase& row : kLocateCases) {
        SCOPED_TRACE(row.title);
        Arrange(row);
        VmEntryPoints entryPoints = {nullptr, nullptr};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool located = LocateRuntime(row.givenKind, &entryPoints);
        // Both captures end before the checks, because a failure message printed during a capture
        // would land in the captured text instead of the test log.
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(located, row.located);
        EXPECT_EQ(fakeOs.loadedLibraryPath, row.loaded);
        EXPECT_EQ(out, row.out);
        EXPECT_EQ(err, row.err);
        // Holds for this table because its libraries have both entry points. In general the return
        // value decides: a refused library can leave createJavaVm set.
        EXPECT_EQ(entryPoints.createJavaVm != nullptr, row.located);
        // Checked on the failing rows too, where the search stops with one or two keys already
        // opened.
        EXPECT_EQ(fakeOs.openKeys, 0) << "a registry key was left open";
    }
}

TEST(LocateRuntime, TheApplicationHomeKeepsTheRegistryClosed)
{
    Arrange(kLocateCases[0]);
    fakeOs.registry.clear();
    VmEntryPoints entryPoints = {nullptr, nullptr};
    EXPECT_TRUE(LocateRuntime(nullptr, &entryPoints));
    // The directory handed over is the runtime's bin, not the hotspot directory below it that
    // holds jvm.dll.
    EXPECT_EQ(fakeOs.libraryDirectory, "C:\\app\\bin");
}

TEST(LocateRuntime, ALibraryWithoutBothEntryPointsIsRefused)
{
    Arrange(kLocateCases[0]);
    // Replaces the entry made by Arrange: the first flag provides createJavaVm, the second, now
    // false, getDefaultJavaVmInitArgs.
    fakeOs.libraries["C:\\app\\bin\\hotspot\\jvm.dll"] = {true, false};
    VmEntryPoints entryPoints = {nullptr, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LocateRuntime(nullptr, &entryPoints));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't find JNI interfaces in: C:\\app\\bin\\hotspot\\jvm.dll\n");
    // The entry point that was found stays in the structure although the call fails, so callers
    // can't take a non-null pointer as success.
    EXPECT_NE(entryPoints.createJavaVm, nullptr);
    EXPECT_EQ(entryPoints.getDefaultJavaVmInitArgs, nullptr);
}

TEST(LocateRuntime, APathThatWouldNotFitIsAFailureNamingIt)
{
    // A JavaHome of 258 characters is read, but its library path is too long.
    LocateCase row = kLocateCases[2];
    // The home has 258 characters and \bin\hotspot\jvm.dll adds 20, giving 278 against the limit
    // of 259. The message must carry the full path, not one cut to fit.
    row.registry = {{kTop, "CurrentVersion", kRegSz, Text("1.2")},
                    {kVersionKey, "JavaHome", kRegSz, Text(kLongHome)}};
    Arrange(row);
    // Row 2 asks for a trace, which would add version lines to standard output that this test
    // doesn't capture.
    traceEnabled = false;
    VmEntryPoints entryPoints = {nullptr, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LocateRuntime(nullptr, &entryPoints));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Path too long (over 259 characters): " + kLongHome + "\\bin\\hotspot\\jvm.dll\n");
}

TEST(LocateRuntime, PosixFallsBackToJavaHomeThenTheDefaultRuntime)
{
    // A copy of row 0 for its empty registry, null kind and disabled trace; the system, executable
    // and paths are replaced below. Nothing is placed under /opt/app, so the search has to move
    // past the application home and its jre.
    LocateCase row = kLocateCases[0];
    row.kind = osPosix;
    row.executable = "/opt/app/bin/tether";
    row.files = {"/usr/jdk/lib/libjava.so"};
    row.libraries = {"/usr/jdk/lib/server/libjvm.so"};
    Arrange(row);
    VmEntryPoints entryPoints = {nullptr, nullptr};
    ScopedVariable path("PATH", "");
    ScopedVariable javaHome("JAVA_HOME", "/usr/jdk");
    EXPECT_TRUE(LocateRuntime(nullptr, &entryPoints));
    EXPECT_EQ(fakeOs.loadedLibraryPath, "/usr/jdk/lib/server/libjvm.so");

    // Second phase: the runtime in /usr/jdk still exists in the fake, but JAVA_HOME no longer
    // leads to it, so both fallbacks fail and the message shows the value that was tried.
    Arrange(row);
    javaHome.Set("/nowhere");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LocateRuntime(nullptr, &entryPoints));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No Java runtime found: neither JAVA_HOME (/nowhere) nor /usr/lib/jvm/default-java "
              "holds lib/libjava.so.\n"
              "Also looked at: /opt/app and /opt/app/jre, java on PATH (none).\n");

    Arrange(row);
    javaHome.Set(nullptr);
    // Added after Arrange, which would have removed it. Only the client kind exists under the
    // default runtime, so the kind search has to get as far as client.
    fakeOs.files["/usr/lib/jvm/default-java/lib/libjava.so"] = "";
    fakeOs.libraries["/usr/lib/jvm/default-java/lib/client/libjvm.so"] = {true, true};
    EXPECT_TRUE(LocateRuntime(nullptr, &entryPoints));
    EXPECT_EQ(fakeOs.loadedLibraryPath, "/usr/lib/jvm/default-java/lib/client/libjvm.so");
}

struct RegistryTextCase {
    uint32_t type;
    std::string data;
    // Capacity passed to the reader, in bytes, not the length of the data.
    uint32_t size;
    bool read;
    // Null in a row that is read means the expected text is the data up to its first zero; in a
    // refused row it is not used.
    const char* text;
};

// The data must be shorter than the buffer even if it already ends in a zero: 258 letters and a
// zero make 259 bytes and pass at size 260, while 259 letters and a zero make 260 and fail.
// Unterminated data follows the same rule, which leaves one byte for the added zero: "abcd" fits
// size 5, "abcde" doesn't. Empty data reads as an empty text, not as a failure.
const RegistryTextCase kRegistryTextCases[] = {
    {kRegSz, Text(std::string(258, 'a')), 260, true, nullptr},
    {kRegSz, Text(std::string(259, 'a')), 260, false, nullptr},
    {kRegSz, "1.2", 260, true, "1.2"},  // stored without its terminating zero
    {kRegSz, "abcd", 5, true, "abcd"},
    {kRegSz, "abcde", 5, false, nullptr},
    {kRegExpandSz, Text("1.2"), 260, false, nullptr},
    {3, Text("1.2"), 260, false, nullptr},
    {kRegSz, "", 260, true, ""},
};

TEST(ReadRegistryText, AcceptsOnlyTextsThatEndInsideTheBuffer)
{
    for (const RegistryTextCase& row : kRegistryTextCases) {
        SCOPED_TRACE(testing::Message() << "data of " << row.data.size() << " bytes, size "
                                        << row.size << ", type " << row.type);
        ResetFakeOs();
        fakeOs.registry["k"]["v"] = {row.type, row.data};
        OsRegistryKey key;
        // An assertion that ends the test, since key has no value to work with if opening fails.
        ASSERT_TRUE(OsOpenRegistryKey(nullptr, "k", &key));
        char buffer[300];
        // Larger than the biggest size in the table and filled with a mark that no row contains,
        // so the byte at buffer[row.size] reveals a write one past the end, such as a misplaced
        // terminating zero.
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(ReadRegistryText(key, "v", buffer, row.size), row.read);
        if (row.read) {
            std::string expected = row.text != nullptr ? row.text : row.data.c_str();
            EXPECT_EQ(std::string(buffer), expected);
        }
        EXPECT_EQ(buffer[row.size], '#') << "wrote past the buffer";
        OsCloseRegistryKey(key);
    }
}

struct HomeCase {
    OsKind kind;
    const char* executable;
    // Needed beside home, because an empty home can mean either result: "/bin/tether" is found
    // with home "", while "/tether" has no home.
    bool found;
    const char* home;
    const char* programName;
};

// The home is what remains after dropping the program name and the directory holding it, so
// /opt/app/bin/tether gives /opt/app. With fewer than two separators the cut fails and leaves an
// empty path. The program name is the part after the last separator, or the whole path if there is
// none.
const HomeCase kHomeCases[] = {
    {osWindows, "C:\\app\\bin\\svc.exe", true, "C:\\app", "svc.exe"},
    {osWindows, "C:\\svc.exe", false, "", "svc.exe"},
    {osWindows, "svc.exe", false, "", "svc.exe"},
    // Only the backslash separates on Windows.
    {osWindows, "C:/app/bin/svc.exe", false, "", "C:/app/bin/svc.exe"},
    {osWindows, "\\\\server\\share\\bin\\svc.exe", true, "\\\\server\\share", "svc.exe"},
    {osPosix, "/opt/app/bin/tether", true, "/opt/app", "tether"},
    {osPosix, "/tether", false, "", "tether"},
    {osPosix, "/bin/tether", true, "", "tether"},
    {osPosix, "C:\\app\\bin\\svc.exe", false, "", "C:\\app\\bin\\svc.exe"},
};

TEST(AppHomeAndProgramName, CutAtEachSystemsSeparator)
{
    for (const HomeCase& row : kHomeCases) {
        SCOPED_TRACE(row.executable);
        char path[260];
        // CutToAppHome shortens its argument in place, so it gets a copy; the program name below
        // is taken from the untouched original.
        snprintf(path, sizeof path, "%s", row.executable);
        EXPECT_EQ(CutToAppHome(path, row.kind), row.found);
        EXPECT_STREQ(path, row.home);
        EXPECT_STREQ(ProgramNameFromPath(row.executable, row.kind), row.programName);
    }
}

TEST(AbsolutePath, OnBothSystems)
{
    struct Row {
        const char* path;
        OsKind kind;
        bool absolute;
    };
    // On Windows a drive letter counts only with a separator after it, so "C:cache" is relative,
    // and a leading backslash is enough without a drive. A forward slash is accepted after the
    // drive here, unlike in the cutting of the application home. On POSIX a drive prefix means
    // nothing and "C:\cache" is relative.
    const Row rows[] = {
        {"/var/cache", osPosix, true},   {"cache", osPosix, false},
        {"../cache", osPosix, false},    {"C:\\cache", osPosix, false},
        {"C:\\cache", osWindows, true},  {"c:/cache", osWindows, true},
        {"\\\\host\\share", osWindows, true}, {"\\cache", osWindows, true},
        {"C:cache", osWindows, false},   {"cache", osWindows, false},
        {"..\\cache", osWindows, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsAbsolutePath(row.path, row.kind), row.absolute)
            << "path " << row.path << (row.kind == osWindows ? " (Windows)" : " (POSIX)");
    }
}

}  // namespace
