// The search for a runtime beyond the application home and the registered
// runtime of old: the registry keys of today's installers, JAVA_HOME, PATH,
// the explicit home of the INI file, and libraries of the wrong machine.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "launcher/launcher_private.h"
#include "unit/fake_os.h"
#include "unit/scoped_variable.h"

namespace {

// PE and ELF number their machines separately, so a code means something only together with an
// OsKind. The value in kX86 counts as 32-bit under osWindows but not under osPosix, as the
// MachineName test checks.
const uint16_t kX64 = 0x8664;
const uint16_t kX86 = 0x014c;
const uint16_t kElfX8664 = 62;
const uint16_t kElfX86 = 3;

// Builds just enough of a PE file for LibraryMachine to read: the MZ mark, the offset of the PE
// header, its signature and the machine. Everything else stays zero.
std::string PeHeader(uint16_t machine)
{
    std::string bytes(0x100, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The header's offset is a little-endian 32-bit number at 0x3c. Only its low byte is set, so
    // it reads as 0x80, and the three zero bytes after it matter as much: the test of an offset
    // past the end changes the one at 0x3f.
    bytes[0x3c] = '\x80';
    // The length is given because the signature holds zero bytes, at which a string copy would
    // stop.
    memcpy(&bytes[0x80], "PE\0\0", 4);
    // The machine follows the four signature bytes, low byte first: kX64, 0x8664, is stored as
    // 0x64 at 0x84 and 0x86 at 0x85.
    bytes[0x84] = static_cast<char>(machine & 0xff);
    bytes[0x85] = static_cast<char>(machine >> 8);
    return bytes;
}

// Builds a 64-byte ELF header whose machine is stored in the byte order that the header itself
// declares, so that a reader has to look at byte 5 before it can read the machine.
std::string ElfHeader(uint16_t machine, bool bigEndian = false)
{
    std::string bytes(64, '\0');
    memcpy(&bytes[0], "\177ELF", 4);
    // The class byte says 64-bit even when the machine is kElfX86, and the tests still expect that
    // machine back. The width therefore has to come from the machine code, not from this byte.
    bytes[4] = 2;
    bytes[5] = bigEndian ? 2 : 1;
    // The machine takes bytes 18 and 19. Little-endian puts its low byte at 18, big-endian at 19:
    // 183 in big-endian is 0 at 18 and 183 at 19, which a reader that ignored the order would take
    // for 0xb700.
    bytes[bigEndian ? 19 : 18] = static_cast<char>(machine & 0xff);
    bytes[bigEndian ? 18 : 19] = static_cast<char>(machine >> 8);
    return bytes;
}

std::string Text(const std::string& text)
{
    // Registry text is stored with its terminating zero counted in the data. The zero is added as
    // a string of length one because appending a "\0" literal would add nothing.
    return text + std::string(1, '\0');
}

// A runtime home in the fake system: its marker and one library.
struct FakeRuntime {
    std::string home;
    // The folder that holds the library, such as server, client or hotspot. ArrangeRuntime puts it
    // into the layout's library path, so a row can also name one that the search does not know,
    // such as "odd".
    const char* kind;
    uint16_t machine;  // 0: the library has no header to read
};

struct RegistryText {
    // A key without a prefix lies under HKLM in the view that the process sees by itself. A prefix
    // such as HKCU, HKLM(32) or HKLM(64) picks another root or view.
    std::string key;  // as the fake names keys (see fake_os.h)
    const char* name;
    std::string value;
};

// JavaSoft and Eclipse Adoptium keys, in the fake's naming.
const std::string kJdk = "Software\\JavaSoft\\JDK";
// These names are std::string objects built at start-up in the order they are defined. They have
// to stay above kSearchCases, whose rows join them with version numbers while that table is being
// built.
const std::string kJre = "Software\\JavaSoft\\JRE";
const std::string kOldJre = "Software\\JavaSoft\\Java Runtime Environment";
const std::string kOldJdk = "Software\\JavaSoft\\Java Development Kit";
const std::string kTemurin = "Software\\Eclipse Adoptium\\JDK";

// One arranged system and what the search must make of it. Arrange puts the machine, runtimes,
// registry and links into the fake, while the test itself sets the two environment variables, and
// loaded and err are compared afterwards.
struct SearchCase {
    const char* title;
    OsKind kind;
    uint16_t processMachine;  // 0: the system's usual one
    std::vector<FakeRuntime> runtimes;
    std::vector<RegistryText> registry;
    const char* javaHome;  // null: not set
    const char* path;      // PATH
    // Each pair is a link and its target. An empty target makes the first path a plain file
    // instead, which is how a java.exe that is no link is written.
    std::vector<std::pair<std::string, std::string>> links;
    // Also tells whether LocateRuntime must succeed: null expects failure and an empty loaded
    // path.
    const char* loaded;  // the library loaded; null: nothing is
    const char* err;     // standard error, when checked
};

// The application home is the folder above bin, so these two give C:\app and /opt/app, the homes
// that the expected messages name together with their jre folders.
const char kWinExe[] = "C:\\app\\bin\\svc.exe";
const char kPosixExe[] = "/opt/app/bin/tether";

// Macros rather than constants, because the expected messages are put together by the compiler
// from adjacent string literals.
#define NOT_REGISTERED "Error opening registry key 'Software\\JavaSoft\\Java Runtime Environment'\n"
#define REGISTRY_KEYS "the JavaSoft and Eclipse Adoptium registry keys (HKLM, HKCU, both views)"

// Most rows hold two candidates or a decoy, so that a wrong order of search loads the wrong
// library instead of merely failing. In the row on updates, 1.8.0_392 must beat 1.8.0_92, though
// as text "92" sorts after "392". Later tests pick rows 0 and 4 by their position, so new rows
// belong at the end or those indexes must change too.
const SearchCase kSearchCases[] = {
    {"JDK key: CurrentVersion first", osWindows, 0,
     {{"D:\\jdk-21", "server", kX64}, {"D:\\jdk-17", "server", kX64}},
     {{kJdk, "CurrentVersion", "17"}, {kJdk + "\\17", "JavaHome", "D:\\jdk-17"},
      {kJdk + "\\21", "JavaHome", "D:\\jdk-21"}},
     nullptr, "", {}, "D:\\jdk-17\\bin\\server\\jvm.dll", ""},
    {"JDK key: a CurrentVersion whose home is gone gives way to the highest version",
     osWindows, 0, {{"D:\\jdk-9", "server", kX64}, {"D:\\jdk-17.0.2", "server", kX64},
                    {"D:\\jdk-11", "server", kX64}},
     {{kJdk, "CurrentVersion", "21"}, {kJdk + "\\21", "JavaHome", "D:\\gone"},
      {kJdk + "\\9", "JavaHome", "D:\\jdk-9"}, {kJdk + "\\17.0.2", "JavaHome", "D:\\jdk-17.0.2"},
      {kJdk + "\\11", "JavaHome", "D:\\jdk-11"}},
     nullptr, "", {}, "D:\\jdk-17.0.2\\bin\\server\\jvm.dll", ""},
    {"Java 8 runtime: the highest update, compared as numbers", osWindows, 0,
     {{"D:\\jre1.8.0_92", "client", 0}, {"D:\\jre1.8.0_392", "server", 0}},
     {{kOldJre + "\\1.8", "JavaHome", "D:\\jre1.8.0_92"},
      {kOldJre + "\\1.8.0_392", "JavaHome", "D:\\jre1.8.0_392"},
      {kOldJre + "\\1.8.0_92", "JavaHome", "D:\\jre1.8.0_92"}},
     nullptr, "", {}, "D:\\jre1.8.0_392\\bin\\server\\jvm.dll", ""},
    {"Java 8 runtime: RuntimeLib is a hint at its home", osWindows, 0,
     {{"D:\\jre8", "server", 0}},
     {{kOldJre, "CurrentVersion", "1.8"},
      {kOldJre + "\\1.8", "RuntimeLib", "D:\\jre8\\bin\\client\\jvm.dll"}},
     nullptr, "", {}, "D:\\jre8\\bin\\server\\jvm.dll", ""},
    {"Java 8 JDK: the runtime in its jre", osWindows, 0, {{"D:\\jdk8\\jre", "server", 0}},
     {{kOldJdk, "CurrentVersion", "1.8"}, {kOldJdk + "\\1.8", "JavaHome", "D:\\jdk8"}}, nullptr,
     "", {}, "D:\\jdk8\\jre\\bin\\server\\jvm.dll", ""},
    {"JRE key", osWindows, 0, {{"D:\\jre-11", "server", 0}},
     {{kJre + "\\11.0.21", "JavaHome", "D:\\jre-11"}}, nullptr, "", {},
     "D:\\jre-11\\bin\\server\\jvm.dll", ""},
    {"Temurin's own key, its Path ending in a backslash", osWindows, 0,
     {{"C:\\Temurin\\jdk-17.0.9.9-hotspot", "server", kX64}},
     {{kTemurin + "\\17.0.9.9\\hotspot\\MSI", "Path", "C:\\Temurin\\jdk-17.0.9.9-hotspot\\"}},
     nullptr, "", {}, "C:\\Temurin\\jdk-17.0.9.9-hotspot\\bin\\server\\jvm.dll", ""},
    {"a per-user install under HKCU", osWindows, 0, {{"C:\\Users\\u\\jdk", "server", kX64}},
     {{"HKCU\\" + kTemurin + "\\21.0.1.12\\hotspot\\MSI", "Path", "C:\\Users\\u\\jdk"}}, nullptr,
     "", {}, "C:\\Users\\u\\jdk\\bin\\server\\jvm.dll", ""},
    {"HKLM before HKCU", osWindows, 0,
     {{"C:\\Users\\u\\jdk", "server", kX64}, {"C:\\jdk", "server", kX64}},
     {{"HKCU\\" + kJdk + "\\21", "JavaHome", "C:\\Users\\u\\jdk"},
      {kJdk + "\\17", "JavaHome", "C:\\jdk"}},
     nullptr, "", {}, "C:\\jdk\\bin\\server\\jvm.dll", ""},
    {"JDK before JRE", osWindows, 0, {{"C:\\jre", "server", 0}, {"C:\\jdk", "server", 0}},
     {{kJre + "\\21", "JavaHome", "C:\\jre"}, {kJdk + "\\11", "JavaHome", "C:\\jdk"}}, nullptr,
     "", {}, "C:\\jdk\\bin\\server\\jvm.dll", ""},
    {"the other view's 32-bit runtime is passed over for the 64-bit one", osWindows, 0,
     {{"C:\\x86\\jdk", "client", kX86}, {"C:\\x64\\jre", "server", kX64}},
     {{kJdk + "\\21", "JavaHome", "C:\\x86\\jdk"}, {"HKLM(32)\\" + kJdk + "\\17", "JavaHome",
                                                    "C:\\x86\\jdk"},
      {kJre + "\\17", "JavaHome", "C:\\x64\\jre"}},
     nullptr, "", {}, "C:\\x64\\jre\\bin\\server\\jvm.dll", ""},
    {"a 32-bit build looks in its own view first and takes a 32-bit runtime", osWindows, kX86,
     {{"C:\\x64\\jdk", "server", kX64}, {"C:\\x86\\jdk", "client", kX86}},
     {{"HKLM(64)\\" + kJdk + "\\21", "JavaHome", "C:\\x64\\jdk"},
      {kJdk + "\\17", "JavaHome", "C:\\x86\\jdk"}},
     nullptr, "", {}, "C:\\x86\\jdk\\bin\\client\\jvm.dll", ""},
    {"a 32-bit build reads the 64-bit view too", osWindows, kX86, {{"C:\\x86", "client", kX86}},
     {{"HKLM(64)\\" + kJdk + "\\17", "JavaHome", "C:\\x86"}}, nullptr, "", {},
     "C:\\x86\\bin\\client\\jvm.dll", ""},
    {"only a runtime of the other machine: say which build to use", osWindows, kX86,
     {{"C:\\x64\\jdk", "server", kX64}}, {{"HKLM(64)\\" + kJdk + "\\21", "JavaHome", "C:\\x64\\jdk"}},
     nullptr, "", {}, nullptr,
     "C:\\x64\\jdk\\bin\\server\\jvm.dll is a 64-bit (x64) library, which this 32-bit (x86) "
     "build of tether cannot load: use the 64-bit (x64) build of tether.\n"},
    {"the registry's messages of old stay quiet when a later step finds a runtime", osWindows, 0,
     {{"C:\\jdk", "server", kX64}}, {{kOldJre, "CurrentVersion", "1.8"},
                                      {kOldJre + "\\1.8", "JavaHome", "C:\\jdk"}},
     nullptr, "", {}, "C:\\jdk\\bin\\server\\jvm.dll", ""},
    {"JAVA_HOME, quoted and with a backslash at its end", osWindows, 0, {{"C:\\jdk", "server", 0}},
     {}, "\"C:\\jdk\\\"", "", {}, "C:\\jdk\\bin\\server\\jvm.dll", ""},
    {"the registry before JAVA_HOME", osWindows, 0,
     {{"C:\\jdk", "server", 0}, {"C:\\other", "server", 0}},
     {{kJdk + "\\17", "JavaHome", "C:\\jdk"}}, "C:\\other", "", {}, "C:\\jdk\\bin\\server\\jvm.dll",
     ""},
    {"PATH: the stub folder is skipped, java.exe resolved to its home", osWindows, 0,
     {{"C:\\Program Files\\Java\\jdk-21", "server", 0}, {"C:\\stubs", "server", 0}},
     {}, nullptr,
     "C:\\Windows;C:\\Program Files\\Common Files\\Oracle\\Java\\javapath;"
     "\"C:\\Program Files\\Java\\jdk-21\\bin\"",
     {{"C:\\Program Files\\Common Files\\Oracle\\Java\\javapath\\java.exe", "C:\\stubs\\bin\\java.exe"},
      {"C:\\Program Files\\Java\\jdk-21\\bin\\java.exe", ""}},
     "C:\\Program Files\\Java\\jdk-21\\bin\\server\\jvm.dll", ""},
    {"PATH with only the stub folder: nothing found", osWindows, 0, {{"C:\\stubs", "server", 0}},
     {}, nullptr, "C:\\ProgramData\\Oracle\\Java\\JAVAPATH",
     {{"C:\\ProgramData\\Oracle\\Java\\JAVAPATH\\java.exe", "C:\\stubs\\bin\\java.exe"}}, nullptr,
     NOT_REGISTERED "Also looked at: C:\\app and C:\\app\\jre, " REGISTRY_KEYS
     ", JAVA_HOME (not set), java.exe on PATH (none).\n"},
    {"nothing anywhere: the first failure, then what else was looked at", osWindows, 0,
     {{"C:\\old", "server", 0}},
     {{kJdk + "\\17", "JavaHome", "C:\\gone"}, {kJre + "\\11", "JavaHome", "C:\\gone too"}},
     "C:\\nowhere", "C:\\tools", {{"C:\\tools\\java.exe", ""}}, nullptr,
     NOT_REGISTERED "Also looked at: C:\\app and C:\\app\\jre, " REGISTRY_KEYS
     ", whose 2 registered homes hold no runtime for this build, JAVA_HOME (C:\\nowhere), "
     "java.exe on PATH (C:\\tools\\java.exe).\n"},
    {"the application home's runtime of the other machine gives way", osWindows, 0,
     {{"C:\\app", "hotspot", kX86}, {"C:\\jdk", "server", kX64}},
     {{kJdk + "\\17", "JavaHome", "C:\\jdk"}}, nullptr, "", {}, "C:\\jdk\\bin\\server\\jvm.dll",
     ""},
    {"posix: JAVA_HOME with a slash at its end", osPosix, 0, {{"/usr/jdk", "server", kElfX8664}},
     {}, "/usr/jdk/", "", {}, "/usr/jdk/lib/server/libjvm.so", ""},
    {"posix: the default runtime", osPosix, 0,
     {{"/usr/lib/jvm/default-java", "server", kElfX8664}}, {}, nullptr, "", {},
     "/usr/lib/jvm/default-java/lib/server/libjvm.so", ""},
    {"posix: java on PATH, through its links", osPosix, 0,
     {{"/usr/lib/jvm/java-17-openjdk-amd64", "server", kElfX8664}}, {}, nullptr,
     "/usr/local/bin::/usr/bin",
     {{"/usr/bin/java", "/usr/lib/jvm/java-17-openjdk-amd64/bin/java"}},
     "/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so", ""},
    {"posix: a 32-bit runtime is passed over", osPosix, 0,
     {{"/opt/jdk32", "client", kElfX86}}, {}, "/opt/jdk32", "", {}, nullptr,
     "/opt/jdk32/lib/client/libjvm.so is a 32-bit (x86) library, which this 64-bit (x86-64) "
     "build of tether cannot load: use the 32-bit (x86) build of tether.\n"},
    {"posix: nothing anywhere", osPosix, 0, {}, {}, nullptr, "/usr/bin",
     {{"/usr/bin/java", "/opt/jre/bin/java"}, {"/opt/jre/bin/java", ""}}, nullptr,
     "No Java runtime found: neither JAVA_HOME (not set) nor /usr/lib/jvm/default-java holds "
     "lib/libjava.so.\nAlso looked at: /opt/app and /opt/app/jre, java on PATH "
     "(/opt/jre/bin/java).\n"},
};

// Indexing the map creates a missing key and leaves an existing one with its values, so rows may
// name keys in any order and share parents.
void AddKey(const std::string& key)
{
    // A key's parents exist too.
    for (size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1)) {
        // For Software\JavaSoft\JDK\17 this adds Software, Software\JavaSoft and
        // Software\JavaSoft\JDK. A row can thus list a version's key alone and still have the
        // parent under which the versions are found. With a prefix, the prefix itself becomes the
        // first parent.
        fakeOs.registry[key.substr(0, at)];
    }
    fakeOs.registry[key];
}

// Takes its paths from the same RuntimeLayout table that the launcher's code declares, so the fake
// files lie where that layout puts them. The marker shows that a home holds a runtime, and the
// library is what gets loaded.
void ArrangeRuntime(const FakeRuntime& runtime, OsKind kind)
{
    const RuntimeLayout& layout = *RuntimeLayoutFor(kind);
    char path[kPathSize];
    // snprintf cuts whatever does not fit in kPathSize bytes, so a home has to be short enough for
    // both paths, or the fake would hold a file under a cut name.
    snprintf(path, sizeof path, layout.markerFormat, runtime.home.c_str());
    fakeOs.files[path] = "";
    snprintf(path, sizeof path, layout.libraryFormat, runtime.home.c_str(), runtime.kind);
    fakeOs.libraries[path] = {true, true};
    // A library is registered for loading in any case, but its bytes exist only when a machine is
    // given. Rows with 0 thus cover a library whose machine cannot be told and which is loaded all
    // the same.
    if (runtime.machine != 0) {
        fakeOs.files[path] = kind == osWindows ? PeHeader(runtime.machine) : ElfHeader(runtime.machine);
    }
}

// Puts the whole fake system in place for one row. It leaves the environment alone: JAVA_HOME and
// PATH are up to the caller, through ScopedVariable objects that must live until the search is
// over.
void Arrange(const SearchCase& row)
{
    // Both resets come first, since the fake and the launcher's state are global and would carry
    // the runtimes and the settled home of one row into the next.
    ResetFakeOs();
    ResetSharedState();
    fakeOs.kind = row.kind;
    fakeOs.processMachine = row.processMachine;
    fakeOs.executablePath = row.kind == osWindows ? kWinExe : kPosixExe;
    for (const FakeRuntime& runtime : row.runtimes) ArrangeRuntime(runtime, row.kind);
    for (const RegistryText& entry : row.registry) {
        AddKey(entry.key);
        // The key is made first with its parents, then the value is stored as text. A second entry
        // with the same key and name replaces the first.
        fakeOs.registry[entry.key][entry.name] = {kRegSz, Text(entry.value)};
    }
    for (const auto& link : row.links) {
        if (link.second.empty()) {
            fakeOs.files[link.first] = "";
        } else {
            fakeOs.links[link.first] = link.second;
            // The target becomes a file of its own, so a link here never dangles. A chain is
            // written as several pairs, and a last pair with an empty target just names the final
            // file once more.
            fakeOs.files[link.second] = "";
        }
    }
}

struct Outcome {
    bool located;
    std::string err;
};

// Runs one search and returns its result with all that it wrote to standard error. The arrangement
// must be complete before the call. A null kind leaves the choice of library to the search, while
// a name such as "hotspot" insists on that one.
Outcome Locate(const char* kind = nullptr)
{
    VmEntryPoints entryPoints = {nullptr, nullptr};
    testing::internal::CaptureStderr();
    // Kept in a variable so that the search has ended before the capture is closed and read. Each
    // capture must be closed before the next begins, as googletest allows only one at a time.
    bool located = LocateRuntime(kind, &entryPoints);
    return {located, testing::internal::GetCapturedStderr()};
}

TEST(SearchRuntime, FindsWhatPresentDayInstallersLeave)
{
    for (const SearchCase& row : kSearchCases) {
        SCOPED_TRACE(row.title);
        Arrange(row);
        // Both variables are put back at the end of each turn of the loop, so no row sees the
        // values of the one before, nor those of the machine that runs the tests. A null javaHome
        // unsets JAVA_HOME.
        ScopedVariable javaHome("JAVA_HOME", row.javaHome);
        ScopedVariable path("PATH", row.path);
        Outcome outcome = Locate();
        EXPECT_EQ(outcome.located, row.loaded != nullptr);
        EXPECT_EQ(fakeOs.loadedLibraryPath, row.loaded != nullptr ? row.loaded : "");
        // Compared in every row, also after success: an empty text there asserts that the failures
        // of earlier steps were not reported once a later step found a runtime.
        EXPECT_EQ(outcome.err, row.err);
        // The count covers successful and failed searches alike, so a way out of the search that
        // forgets to close a key shows up under the title of its row.
        EXPECT_EQ(fakeOs.openKeys, 0) << "a registry key was left open";
    }
}

TEST(SearchRuntime, KeepsTheSettledHomeForTheLauncher)
{
    // The registry names D:\jdk8, but the runtime lies in its jre folder. The home kept must be
    // the one where the runtime was found, not the one registered.
    Arrange(kSearchCases[4]);  // the JDK 8 home with its runtime in jre
    ScopedVariable path("PATH", "");
    EXPECT_TRUE(Locate().located);
    EXPECT_STREQ(runtimeHome, "D:\\jdk8\\jre");
    // Shows that the reset clears the settled home, on which Arrange relies between rows.
    ResetSharedState();
    EXPECT_STREQ(runtimeHome, "");
}

TEST(SearchRuntime, AGivenKindMustBeThereInAFoundHome)
{
    Arrange(kSearchCases[0]);
    ScopedVariable path("PATH", "");
    // Both homes of this row hold only a server library. With a kind given, the search must pass
    // them over and not fall back to the library that is there.
    EXPECT_FALSE(Locate("hotspot").located);
    EXPECT_EQ(fakeOs.loadedLibraryPath, "");
    Arrange(kSearchCases[0]);
    // Only the home of version 21 gets the library asked for, although CurrentVersion names 17.
    // The kind therefore decides before the registry's preferred version does. The row is arranged
    // afresh so that the failed search leaves nothing behind.
    fakeOs.libraries["D:\\jdk-21\\bin\\hotspot\\jvm.dll"] = {true, true};
    EXPECT_TRUE(Locate("hotspot").located);
    EXPECT_EQ(fakeOs.loadedLibraryPath, "D:\\jdk-21\\bin\\hotspot\\jvm.dll");
}

struct HomeCase {
    const char* title;
    OsKind kind;
    // Given to serviceConfig.javaHome as the INI file would give it. A relative path counts from
    // the folder of the executable in these rows, C:\app\bin or /opt/app/bin.
    const char* configured;
    std::vector<FakeRuntime> runtimes;
    const char* loaded;
    const char* err;
};

// A relative home is joined as text and its ".." stays in the path, so the runtime is arranged
// under C:\app\bin\..\runtime and expected there. The rows on an absolute and on an empty home
// also put a runtime into C:\app, which must be left alone even when the configured home holds
// nothing.
const HomeCase kHomeCases[] = {
    {"absolute", osWindows, "D:\\jdk", {{"D:\\jdk", "server", kX64}, {"C:\\app", "server", kX64}},
     "D:\\jdk\\bin\\server\\jvm.dll", ""},
    {"relative to the INI file's folder", osWindows, "..\\runtime",
     {{"C:\\app\\bin\\..\\runtime", "server", kX64}}, "C:\\app\\bin\\..\\runtime\\bin\\server\\jvm.dll",
     ""},
    {"a JDK 8 home", osWindows, "D:\\jdk8", {{"D:\\jdk8\\jre", "server", 0}},
     "D:\\jdk8\\jre\\bin\\server\\jvm.dll", ""},
    {"holding nothing, while the application home holds a runtime", osWindows, "D:\\empty",
     {{"C:\\app", "server", kX64}}, nullptr,
     "No Java runtime at D:\\empty, the home that the INI file names: no bin\\java.dll below it.\n"},
    {"of the other machine", osWindows, "D:\\x86", {{"D:\\x86", "client", kX86}}, nullptr,
     "D:\\x86\\bin\\client\\jvm.dll is a 32-bit (x86) library, which this 64-bit (x64) build of "
     "tether cannot load: use the 32-bit (x86) build of tether.\n"},
    {"a runtime without a known library: classic, as of old", osWindows, "D:\\odd",
     {{"D:\\odd", "odd", 0}}, nullptr,
     "Error loading: D:\\odd\\bin\\classic\\jvm.dll\nno such library\n"},
    {"posix relative", osPosix, "jdk", {{"/opt/app/bin/jdk", "server", kElfX8664}},
     "/opt/app/bin/jdk/lib/server/libjvm.so", ""},
    {"posix absolute, holding nothing", osPosix, "/nowhere", {}, nullptr,
     "No Java runtime at /nowhere, the home that the INI file names: no lib/libjava.so below "
     "it.\n"},
};

TEST(ConfiguredHome, IsTheOnlyRuntimeConsidered)
{
    for (const HomeCase& row : kHomeCases) {
        SCOPED_TRACE(row.title);
        // Empty braces make the pointers null, the machine 0 and the lists empty, so only the
        // fields set below describe the system.
        SearchCase search = {};
        search.kind = row.kind;
        search.runtimes = row.runtimes;
        Arrange(search);
        // Has to follow Arrange, which begins by resetting the shared state.
        serviceConfig.javaHome = row.configured;
        // Unset, so that a JAVA_HOME of the machine running the tests can play no part.
        ScopedVariable javaHome("JAVA_HOME", nullptr);
        ScopedVariable path("PATH", "");
        Outcome outcome = Locate();
        EXPECT_EQ(outcome.located, row.loaded != nullptr);
        EXPECT_EQ(fakeOs.loadedLibraryPath, row.loaded != nullptr ? row.loaded : "");
        EXPECT_EQ(outcome.err, row.err);
    }
}

TEST(ExecutablePath, ThatDoesNotFitIsAPathTooLong)
{
    for (OsKind kind : {osWindows, osPosix}) {
        SCOPED_TRACE(kind == osWindows ? "windows" : "posix");
        SearchCase search = {};
        search.kind = kind;
        Arrange(search);
        // The folder name alone is 250 characters. With svc.exe the whole path comes to 265 on
        // Windows and 263 on the posix side, both over the limit of 259.
        std::string directory = kind == osWindows ? "C:\\" + std::string(250, 'd') + "\\bin\\"
                                                  : "/" + std::string(250, 'd') + "/bin/";
        fakeOs.executablePath = directory + "svc.exe";
        // What a cut path would have found.
        fakeOs.files[kind == osWindows ? "\\jre\\bin\\java.dll" : "/jre/lib/libjava.so"] = "";
        ScopedVariable path("PATH", "");
        Outcome outcome = Locate();
        EXPECT_FALSE(outcome.located);
        EXPECT_EQ(outcome.err, "Path too long (over 259 characters): " + fakeOs.executablePath + "\n");
        EXPECT_EQ(fakeOs.loadedLibraryPath, "");
    }
}

// Three bytes each in UTF-8, one character each where the system counts.
std::string Cjk(size_t characters)
{
    std::string text;
    // One character of three bytes, so Cjk(2) is 6 bytes long but counts as 2 characters.
    for (size_t i = 0; i < characters; i++) text += "\xe6\x9c\x8d";
    return text;
}

TEST(ExecutablePath, CountsCharactersNotBytes)
{
    struct Row {
        size_t characters;  // of the application home's path
        bool located;
    };
    // The library's path is the home and 20 characters more: \bin\hotspot\jvm.dll.
    const Row rows[] = {{239, true}, {240, false}, {100, true}};
    // A home of 239 characters gives a library path of 259, which just fits, and one of 240 gives
    // 260, which does not. In bytes even the home of 100 characters takes 294, so a limit counted
    // in bytes would refuse all three rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.characters << " characters");
        SearchCase search = {};
        search.kind = osWindows;
        // The drive's "C:\" makes up the three characters subtracted.
        std::string home = "C:\\" + Cjk(row.characters - 3);
        search.runtimes = {{home, "hotspot", 0}};
        Arrange(search);
        // Adds 12 characters to the home, at most 252 in all. The executable's own path thus fits
        // in every row, and the failure must come from the library's path, which the message
        // names.
        fakeOs.executablePath = home + "\\bin\\svc.exe";
        ScopedVariable path("PATH", "");
        Outcome outcome = Locate();
        EXPECT_EQ(outcome.located, row.located);
        std::string library = home + "\\bin\\hotspot\\jvm.dll";
        EXPECT_EQ(fakeOs.loadedLibraryPath, row.located ? library : "");
        EXPECT_EQ(outcome.err,
                  row.located ? "" : "Path too long (over 259 characters): " + library + "\n");
    }
}

TEST(IniPath, ThatDoesNotFitIsSaidOnTheConsole)
{
    struct Row {
        OsKind kind;
        size_t length;  // of the executable's path
        // Only whether this is null matters: null means that the path fits, and any text that the
        // message is expected. The text itself is not compared.
        const char* err;
    };
    // The limit is 511 characters for the INI path, not for the executable's. On the posix side
    // ".ini" is appended, so 507 is the longest that fits. On Windows "ini" replaces "exe" at the
    // same length, so 511 still fits and 512 does not.
    const Row rows[] = {
        {osPosix, 507, nullptr},  // 511 with ".ini"
        {osPosix, 508, "ini"},
        {osPosix, 600, "ini"},
        {osWindows, 511, nullptr},
        {osWindows, 512, "ini"},
    };
    // Characters, not bytes: 511 of three bytes each fit.
    {
        ResetFakeOs();
        ResetSharedState();
        // 3 characters for the drive, 504 for the name and 4 for the extension make exactly 511,
        // though they take 1519 bytes.
        fakeOs.executablePath = "C:\\" + Cjk(504) + ".exe";
        char path[kModulePathSize];
        testing::internal::CaptureStderr();
        IniPathForModule(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(path, "C:\\" + Cjk(504) + ".ini");
        // One character more makes 512. The message must still show the path in full, and the
        // buffer, which held the earlier path, must come back empty so that no cut name is used.
        fakeOs.executablePath = "C:\\" + Cjk(505) + ".exe";
        testing::internal::CaptureStderr();
        IniPathForModule(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Path too long (over 511 characters): C:\\" + Cjk(505) + ".ini\n");
        EXPECT_STREQ(path, "");
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.length << " characters");
        ResetFakeOs();
        ResetSharedState();
        fakeOs.kind = row.kind;
        // The parts around the filler count 7 characters on Windows, "C:\" and ".exe", and 4 on
        // the posix side, "/" and "/tt". A row's length has to be larger than that, since the
        // subtraction is unsigned. The assertion below guards the sum.
        std::string executable = row.kind == osWindows
                                     ? "C:\\" + std::string(row.length - 7, 'x') + ".exe"
                                     : "/" + std::string(row.length - 4, 'x') + "/tt";
        ASSERT_EQ(executable.size(), row.length);
        fakeOs.executablePath = executable;
        char path[kModulePathSize];
        testing::internal::CaptureStderr();
        IniPathForModule(path);
        std::string err = testing::internal::GetCapturedStderr();
        if (row.err == nullptr) {
            EXPECT_EQ(err, "");
            EXPECT_NE(path[0], '\0');
        } else {
            // The path that would have been used: Windows swaps the last three letters, while the
            // posix side has no extension to replace and appends one.
            std::string ini = row.kind == osWindows ? executable.substr(0, row.length - 3) + "ini"
                                                    : executable + ".ini";
            EXPECT_EQ(err, "Path too long (over 511 characters): " + ini + "\n");
            EXPECT_STREQ(path, "");
        }
    }
}

TEST(CompareVersions, ComparesNumbersNotTexts)
{
    struct Row {
        const char* a;
        const char* b;
        int order;
    };
    const Row rows[] = {
        {"17", "9", 1},          {"1.8", "11", -1},        {"1.8.0_392", "1.8.0_92", 1},
        {"1.8.0_392", "1.8", 1}, {"17.0.2", "17.0.10", -1}, {"21", "21", 0},
        {"017", "17", 0},        {"17.0.9.9", "17.0.9+9", 0}, {"", "1", -1},
        {"abc", "", 0},          {"99999999999999999999999", "9", 1},
        {"1.8", "1.8.0", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " against " << row.b);
        int order = CompareVersions(row.a, row.b);
        // Only the sign is promised, so the result is reduced to 1, 0 or -1 before comparing: 5
        // gives 1 - 0, and -5 gives 0 - 1.
        EXPECT_EQ((order > 0) - (order < 0), row.order);
        // Swapping the arguments must turn the sign around, without which picking the highest
        // version would depend on the order in which the keys are read.
        int reverse = CompareVersions(row.b, row.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -row.order);
    }
}

TEST(LibraryMachine, ReadsThePeAndTheElfHeader)
{
    struct Row {
        const char* title;
        OsKind kind;
        std::string bytes;
        // What must be read from the bytes, where 0 means that no machine could be told.
        uint16_t machine;
    };
    // Puts the PE header at 0x1000, written as 0x00 and 0x10 at 0x3c and 0x3d. A reader that
    // looked only at the first 0x100 bytes, or took just one byte of the offset, would miss it.
    std::string farHeader(0x1010, '\0');
    farHeader[0] = 'M';
    farHeader[1] = 'Z';
    farHeader[0x3c] = 0x00;
    farHeader[0x3d] = 0x10;
    memcpy(&farHeader[0x1000], "PE\0\0\x4c\x01", 6);
    // The cut rows end in the middle of the machine field: 0x85 bytes keep the low byte at 0x84
    // but not the high one, and 19 bytes of ELF keep byte 18 but not 19. Half a field must give 0,
    // not half a number. The small functions called in place each spoil one byte of an otherwise
    // good header.
    const Row rows[] = {
        {"x64", osWindows, PeHeader(kX64), kX64},
        {"x86", osWindows, PeHeader(kX86), kX86},
        {"header far into the file", osWindows, farHeader, kX86},
        {"cut before its machine", osWindows, PeHeader(kX64).substr(0, 0x85), 0},
        {"no MZ", osWindows, "ZM" + PeHeader(kX64).substr(2), 0},
        {"no PE signature", osWindows, [] {
             std::string b = PeHeader(kX64);
             b[0x81] = 'X';
             return b;
         }(), 0},
        {"offset past the end", osWindows, [] {
             std::string b = PeHeader(kX64);
             // Sets the top byte of the offset, which becomes 0x7f000080 in a file of 0x100 bytes.
             // It must be checked against the length before anything is read there.
             b[0x3f] = '\x7f';
             return b;
         }(), 0},
        {"too short", osWindows, "MZ", 0},
        {"an ELF file is no PE file", osWindows, ElfHeader(kElfX8664), 0},
        {"ELF x86-64", osPosix, ElfHeader(kElfX8664), kElfX8664},
        {"ELF x86", osPosix, ElfHeader(kElfX86), kElfX86},
        {"ELF big-endian", osPosix, ElfHeader(183, true), 183},
        {"ELF of unknown byte order", osPosix, [] {
             std::string b = ElfHeader(kElfX8664);
             b[5] = 3;
             return b;
         }(), 0},
        {"ELF cut short", osPosix, ElfHeader(kElfX8664).substr(0, 19), 0},
        {"a PE file is no ELF file", osPosix, PeHeader(kX64), 0},
        {"nothing", osPosix, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // The length goes along with the bytes because the headers are full of zeros and cannot be
        // measured as text.
        EXPECT_EQ(LibraryMachine(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size(),
                                 row.kind),
                  row.machine);
    }
}

TEST(MachineName, NamesTheBuildToUse)
{
    char name[48];
    MachineName(kX86, osWindows, name, sizeof name);
    EXPECT_STREQ(name, "32-bit (x86)");
    MachineName(kElfX8664, osPosix, name, sizeof name);
    EXPECT_STREQ(name, "64-bit (x86-64)");
    // A code that has no name here is shown in hexadecimal, so the message can still tell machines
    // apart.
    MachineName(0x1c4, osWindows, name, sizeof name);
    EXPECT_STREQ(name, "machine 0x1c4");
    EXPECT_TRUE(IsMachine32(kX86, osWindows));
    // The same number under the other system must not be taken for a 32-bit machine, so the kind
    // has to be passed along with the code.
    EXPECT_FALSE(IsMachine32(kX86, osPosix));
    EXPECT_TRUE(IsMachine32(kElfX86, osPosix));
    EXPECT_FALSE(IsMachine32(kX64, osWindows));
}

}  // namespace
