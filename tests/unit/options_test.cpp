#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_private.h"
#include "unit/fake_os.h"

namespace {

struct ParseResult {
    bool proceed;
    int exitCode;
    std::vector<std::string> vmOptions;
    std::string jarFile;    // "(null)" when not set
    std::string className;  // "(null)" when not set
    std::vector<std::string> appArguments;  // the entries left, when written
    std::string out;
    std::string err;
    bool versionRequested;
};

// Runs the parser on entries (the vector after the program's own path).
ParseResult Parse(const std::vector<const char*>& entries)
{
    // Empties vmOptionList too; without this the options of an earlier call would show up in this
    // result.
    ResetFakeOs();
    ResetSharedState();
    programName = "svc.exe";
    std::vector<char*> vector;
    for (const char* entry : entries) vector.push_back(const_cast<char*>(entry));
    // The vector ends with null as main's does, but argc leaves that entry out.
    vector.push_back(nullptr);
    int argc = static_cast<int>(entries.size());
    LauncherOptions options;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ParseResult result;
    result.proceed = ParseLauncherOptions(argc, vector.data(), &options);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    result.exitCode = options.exitCode;
    result.versionRequested = options.versionRequested;
    const char* jarFile = options.jarFile;
    const char* className = options.className;
    char** argv = options.argv;
    argc = options.argc;
    for (int i = 0; i < vmOptionList.count; i++) {
        // Copied into a string, so that the result does not depend on the list after the next
        // reset.
        result.vmOptions.push_back(vmOptionList.entries[i].optionString);
        EXPECT_EQ(vmOptionList.entries[i].extraInfo, nullptr);
    }
    result.jarFile = jarFile != nullptr ? jarFile : "(null)";
    result.className = className != nullptr ? className : "(null)";
    // The remaining vector is set only when parsing got as far as a class name or jar file;
    // otherwise there are no arguments to copy.
    if (argv != nullptr) {
        for (int i = 0; i < argc; i++) result.appArguments.push_back(argv[i]);
        EXPECT_EQ(argv[argc], nullptr);
    }
    return result;
}

struct TranslationCase {
    const char* entry;
    const char* vmOption;  // null: nothing added
};

// Some rows match a whole entry and others only its start: -t becomes -Xt while -tx passes
// unchanged, but -ssx becomes -Xssx. After -prof one character is skipped as the colon, so
// -profile leaves "le" as the file. Matching respects letter case, and an entry that matches
// nothing is handed on as it is.
const TranslationCase kTranslations[] = {
    {"-verbosegc", "-verbose:gc"},
    {"-t", "-Xt"},
    {"-tm", "-Xtm"},
    {"-tx", "-tx"},
    {"-debug", "-Xdebug"},
    {"-noclassgc", "-Xnoclassgc"},
    {"-Xfuture", "-Xverify:all"},
    {"-verify", "-Xverify:all"},
    {"-verifyremote", "-Xverify:remote"},
    {"-noverify", "-Xverify:none"},
    {"-prof", "-Xrunhprof:cpu=old,file=java.prof"},
    {"-prof:app.prof", "-Xrunhprof:cpu=old,file=app.prof"},
    {"-prof:", "-Xrunhprof:cpu=old,file="},
    {"-profile", "-Xrunhprof:cpu=old,file=le"},
    {"-ss", "-Xss"},
    {"-ssx", "-Xssx"},
    {"-oss400k", "-Xoss400k"},
    {"-ms", "-Xms"},
    {"-mx64m", "-Xmx64m"},
    {"-Xmx64m", "-Xmx64m"},
    {"-Xrs", "-Xrs"},
    {"-CP", "-CP"},
    {"-Jar", "-Jar"},
    {"-Help", "-Help"},
    {"-", "-"},
    {"-hotspot", "-hotspot"},
    {"-classic", "-classic"},
    {"-Dservice.stop.port=8375", "-Dservice.stop.port=8375"},
    {"-checksource", nullptr},
    {"-cs", nullptr},
    {"-noasyncgc", nullptr},
};

TEST(ParseLauncherOptions, TranslatesEachOptionByTheFirstMatchingRow)
{
    for (const TranslationCase& row : kTranslations) {
        ParseResult result = Parse({row.entry, "Main"});
        SCOPED_TRACE(row.entry);
        EXPECT_TRUE(result.proceed);
        // The exit code is 1 whenever parsing proceeds; in these tests it is 0 only after usage or
        // the full version was printed.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.className, "Main");
        if (row.vmOption != nullptr) {
            EXPECT_EQ(result.vmOptions, std::vector<std::string>{row.vmOption});
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_TRUE(result.vmOptions.empty());
            EXPECT_EQ(result.err, std::string("Warning: ") + row.entry +
                                      " option is no longer supported.\n");
        }
    }
}

TEST(ParseLauncherOptions, ClassNameEndsTheOptionsAndTheRestIsTheApplications)
{
    // -cp takes the next entry as its value even if it begins with a dash. After the class name
    // nothing is interpreted, so the second -cp goes to the application.
    ParseResult result = Parse({"-Xmx8m", "-cp", "-lib", "com.example.Main", "-a", "b", "-cp"});
    EXPECT_TRUE(result.proceed);
    EXPECT_EQ(result.vmOptions, (std::vector<std::string>{"-Xmx8m", "-Djava.class.path=-lib"}));
    EXPECT_EQ(result.className, "com.example.Main");
    EXPECT_EQ(result.jarFile, "(null)");
    EXPECT_EQ(result.appArguments, (std::vector<std::string>{"-a", "b", "-cp"}));
}

TEST(ParseLauncherOptions, JarModeMayStandAnywhereAmongTheOptions)
{
    // -jar takes no value itself: it only makes the first entry that is no option a jar file
    // instead of a class name.
    ParseResult result = Parse({"-jar", "-Xrs", "app.jar", "x"});
    EXPECT_EQ(result.vmOptions, std::vector<std::string>{"-Xrs"});
    EXPECT_EQ(result.jarFile, "app.jar");
    EXPECT_EQ(result.className, "(null)");
    EXPECT_EQ(result.appArguments, std::vector<std::string>{"x"});
}

struct EndCase {
    std::vector<const char*> entries;
    bool proceed;
    int exitCode;
    bool usagePrinted;
    const char* err;
    bool versionRequested;
    bool written;  // class name or jar file set and the vector advanced
};

const EndCase kEnds[] = {
    {{}, true, 1, false, "", false, false},
    {{"-Xrs"}, true, 1, false, "", false, false},
    {{"-jar"}, true, 1, false, "", false, false},
    {{"Main"}, true, 1, false, "", false, true},
    // An empty entry is no option: it is the class name.
    {{""}, true, 1, false, "", false, true},
    {{"-help", "Main"}, false, 0, true, "", false, false},
    {{"-h"}, false, 0, true, "", false, false},
    {{"-?"}, false, 0, true, "", false, false},
    {{"-help", "-version"}, false, 0, true, "", false, false},
    {{"-version", "-help", "Main"}, true, 1, false, "", true, false},
    {{"-fullversion"}, false, 0, false, "svc.exe full version \"1.2\"\n", false, false},
    {{"-cp"}, false, 1, true, "-cp requires class path specification\n", false, false},
    {{"-classpath"}, false, 1, true, "-classpath requires class path specification\n", false,
     false},
};

TEST(ParseLauncherOptions, EndsAsEachOptionSays)
{
    for (const EndCase& row : kEnds) {
        std::string name;
        for (const char* entry : row.entries) name += std::string(entry) + " ";
        SCOPED_TRACE(name);
        ParseResult result = Parse(row.entries);
        EXPECT_EQ(result.proceed, row.proceed);
        EXPECT_EQ(result.exitCode, row.exitCode);
        // Only the start of the usage is compared, so its list of options may change freely.
        EXPECT_EQ(result.out.find("Usage: svc.exe [-options] class [args...]\n") == 0,
                  row.usagePrinted);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.versionRequested, row.versionRequested);
        EXPECT_EQ(result.className != "(null)" || result.jarFile != "(null)", row.written);
    }
}

TEST(ParseLauncherOptions, VersionKeepsTheOptionsBeforeIt)
{
    // Parsing stops at -version: -Xms8m is not added, and Main is never reached.
    ParseResult result = Parse({"-Xmx8m", "-version", "-Xms8m", "Main"});
    EXPECT_TRUE(result.proceed);
    EXPECT_EQ(result.vmOptions, std::vector<std::string>{"-Xmx8m"});
    EXPECT_EQ(result.className, "(null)");
}

TEST(VmOptionList, GrowsByDoublingFromFourAndKeepsTheOrder)
{
    ResetSharedState();
    static const char* const texts[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    // The capacity changes only when a full list gets another entry: the fifth option takes it
    // from 4 to 8, the ninth from 8 to 16.
    const int capacities[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; i++) {
        AddVmOption(texts[i], nullptr);
        EXPECT_EQ(vmOptionList.capacity, capacities[i]) << "option " << i + 1;
        EXPECT_EQ(vmOptionList.count, i + 1);
    }
    for (int i = 0; i < 9; i++) {
        // The list keeps the very pointer it was given.
        EXPECT_EQ(vmOptionList.entries[i].optionString, texts[i]);
    }
}

TEST(VmOptionList, ClassPathOptionsAreSeparateAndInOrder)
{
    ResetSharedState();
    // An empty class path still adds an option, and a second call adds its own entry without
    // changing or joining the first.
    AddClassPathOption("");
    AddClassPathOption("lib/a.jar;lib/b.jar");
    // Asserted because the entries are read by index below.
    ASSERT_EQ(vmOptionList.count, 2);
    EXPECT_STREQ(vmOptionList.entries[0].optionString, "-Djava.class.path=");
    EXPECT_STREQ(vmOptionList.entries[1].optionString, "-Djava.class.path=lib/a.jar;lib/b.jar");
}

}  // namespace
