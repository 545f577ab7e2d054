#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "launcher/launcher_private.h"
#include "unit/fake_os.h"

namespace {

// The brackets keep empty arguments and blanks visible: x, an empty text and y give <x><><y>,
// while an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts) joined += "<" + text + ">";
    return joined;
}

// Builds an argv: the entries followed by a null pointer. The texts are not copied, so they must
// outlive the result, and callers pass the size of entries as argc, which leaves the null out.
std::vector<char*> Vector(const std::vector<const char*>& entries)
{
    std::vector<char*> vector;
    for (const char* entry : entries) vector.push_back(const_cast<char*>(entry));
    vector.push_back(nullptr);
    return vector;
}

struct ParsedLine {
    bool proceed;
    std::string vmOptions;  // each between < and >
    std::string className;
    std::string mainModule;
    std::string appArguments;
    std::string err;
};

// Runs the parser on a fresh POSIX setup and copies all it left behind into strings. The copying
// matters because the virtual machine options sit in the shared vmOptionList, which the next call
// resets.
ParsedLine ParseLine(const std::vector<const char*>& entries)
{
    ResetFakeOs();
    ResetSharedState();
    fakeOs.kind = osPosix;
    programName = "tether";
    std::vector<char*> vector = Vector(entries);
    LauncherOptions options;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ParsedLine line;
    line.proceed = ParseLauncherOptions(static_cast<int>(entries.size()), vector.data(), &options);
    line.err = testing::internal::GetCapturedStderr();
    // The text is dropped, but the capture has to be ended: googletest allows one capture of a
    // stream at a time, and the next row starts another.
    testing::internal::GetCapturedStdout();
    std::vector<std::string> texts;
    for (int i = 0; i < vmOptionList.count; i++) texts.push_back(vmOptionList.entries[i].optionString);
    line.vmOptions = Joined(texts);
    line.className = options.className != nullptr ? options.className : "(null)";
    line.mainModule = options.mainModule != nullptr ? options.mainModule : "(null)";
    texts.clear();
    // argv may be null when the parser found no application arguments, so it is tested before argc
    // is used.
    for (int i = 0; options.argv != nullptr && i < options.argc; i++) texts.push_back(options.argv[i]);
    line.appArguments = Joined(texts);
    return line;
}

// For a row with err set, only the outcome, the virtual machine options and the message are
// compared; its other columns are not looked at.
struct LongOptionCase {
    std::vector<const char*> entries;
    const char* vmOptions;
    const char* className;
    const char* mainModule;
    const char* appArguments;
    const char* err;  // null: the run goes on
};

const LongOptionCase kLongOptions[] = {
    {{"--add-opens", "java.base/java.lang=ALL-UNNAMED", "app.Main"},
     "<--add-opens=java.base/java.lang=ALL-UNNAMED>", "app.Main", "(null)", "", nullptr},
    {{"--add-opens=java.base/java.lang=ALL-UNNAMED", "app.Main"},
     "<--add-opens=java.base/java.lang=ALL-UNNAMED>", "app.Main", "(null)", "", nullptr},
    {{"-p", "mods", "--add-modules", "a,b", "--limit-modules", "c", "Main"},
     "<--module-path=mods><--add-modules=a,b><--limit-modules=c>", "Main", "(null)", "", nullptr},
    {{"--module-path", "m", "--upgrade-module-path", "u", "--add-reads", "a=b", "--add-exports",
      "a/p=b", "--patch-module", "a=x.jar", "--enable-native-access", "ALL-UNNAMED", "Main"},
     "<--module-path=m><--upgrade-module-path=u><--add-reads=a=b><--add-exports=a/p=b>"
     "<--patch-module=a=x.jar><--enable-native-access=ALL-UNNAMED>",
     "Main", "(null)", "", nullptr},
    // The value is taken whatever it holds, a leading '-' too.
    {{"--add-modules", "-x", "Main"}, "<--add-modules=-x>", "Main", "(null)", "", nullptr},
    {{"--class-path", "a:b", "Main"}, "<-Djava.class.path=a:b>", "Main", "(null)", "", nullptr},
    {{"--class-path=a:b", "Main"}, "<-Djava.class.path=a:b>", "Main", "(null)", "", nullptr},
    {{"-m", "app/app.Main", "x", "-y"}, "<-Djdk.module.main=app>", "app.Main", "app", "<x><-y>",
     nullptr},
    {{"--module", "app", "x"}, "<-Djdk.module.main=app>", "(null)", "app", "<x>", nullptr},
    {{"--module=app/p.M", "-cp", "z"}, "<-Djdk.module.main=app>", "p.M", "app", "<-cp><z>",
     nullptr},
    {{"-server", "-client", "-Xrs", "Main"}, "<-Xrs>", "Main", "(null)", "", nullptr},
    {{"--disable-@files", "Main"}, "", "Main", "(null)", "", nullptr},
    {{"--add-opens"}, "", "(null)", "(null)", "", "--add-opens requires modules to be specified\n"},
    {{"-p"}, "", "(null)", "(null)", "", "-p requires module path specification\n"},
    {{"--upgrade-module-path"}, "", "(null)", "(null)", "",
     "--upgrade-module-path requires module path specification\n"},
    {{"--class-path"}, "", "(null)", "(null)", "",
     "--class-path requires class path specification\n"},
    {{"-m"}, "", "(null)", "(null)", "", "-m requires module name\n"},
    {{"--module="}, "", "(null)", "(null)", "", "--module= requires module name\n"},
    // Longer names that only begin like them pass to the virtual machine.
    {{"--add-opens-x", "Main"}, "<--add-opens-x>", "Main", "(null)", "", nullptr},
    {{"-mx", "Main"}, "<-Xmx>", "Main", "(null)", "", nullptr},
};

TEST(LongOptions, ReachTheVirtualMachineInTheirEqualsForm)
{
    for (const LongOptionCase& row : kLongOptions) {
        std::string name;
        for (const char* entry : row.entries) name += std::string(entry) + " ";
        SCOPED_TRACE(name);
        ParsedLine line = ParseLine(row.entries);
        EXPECT_EQ(line.proceed, row.err == nullptr);
        EXPECT_EQ(line.vmOptions, row.vmOptions);
        EXPECT_EQ(line.err, row.err != nullptr ? row.err : "");
        if (row.err != nullptr) continue;
        EXPECT_EQ(line.className, row.className);
        EXPECT_EQ(line.mainModule, row.mainModule);
        EXPECT_EQ(line.appArguments, row.appArguments);
    }
}

struct KindCase {
    std::vector<const char*> entries;
    const char* kind;
};

// The last kind option wins, so -client -server gives server. The search ends at the main class,
// at the module after -m and at -version, and it steps over option values: in -cp -server Main the
// word -server is a class path. A null kind means none was found.
const KindCase kKinds[] = {
    {{"-server", "Main"}, "server"},
    {{"-Xrs", "-client", "Main"}, "client"},
    {{"-client", "-server", "Main"}, "server"},
    {{"Main", "-server"}, nullptr},
    {{"-cp", "-server", "Main"}, nullptr},
    {{"-m", "app", "-client"}, nullptr},
    {{"-version", "-server"}, nullptr},
    {{}, nullptr},
};

TEST(VmKindOptions, AreFoundAmongTheOptionsOnly)
{
    for (const KindCase& row : kKinds) {
        std::string name;
        for (const char* entry : row.entries) name += std::string(entry) + " ";
        SCOPED_TRACE(name);
        std::vector<char*> vector = Vector(row.entries);
        const char* kind = FindVmKindOption(static_cast<int>(row.entries.size()), vector.data());
        // EXPECT_STREQ accepts null pointers, and null matches only null, so rows without a kind
        // need no branch.
        EXPECT_STREQ(kind, row.kind);
    }
}

struct SplitCase {
    const char* text;
    // Bracketed as by Joined. In the environment table null means that the split must be refused;
    // the file table has no such rows.
    const char* arguments;
};

// What a present-day java launcher made of each file, as measured.
const SplitCase kFileSplits[] = {
    {"a b\tc\nd\r\ne\ff", "<a><b><c><d><e><f>"},
    {"-cp . # comment\nMain", "<-cp><.><Main>"},
    {"x a#b\nc", "<x><c>"},
    {"x \"a#b\" c", "<x><a#b><c>"},
    {"\"a b\"c d", "<a bc><d>"},
    {"a\"b c\"d", "<ab cd>"},
    {"'a\"b' \"c'd\"", "<a\"b><c'd>"},
    {"a\\\\b \"a\\\\b\" \"\\q\"", "<a\\\\b><a\\b><q>"},
    {"\"a\\nb\\tc\\rd\\fe\"", "<a\nb\tc\rd\fe>"},
    {"\"lib/\ncool/\n  app/\njars", "<lib/><cool/><app/><jars>"},
    {"\"a\\\n    b\" c", "<ab><c>"},
    {"\"x\\\n\\  y\"", "<x  y>"},
    {"a\\\n  b", "<a\\><b>"},
    {"x \"\" y", "<x><><y>"},
    {"x \"\"", "<x>"},
    {"\"ab", "<ab>"},
    {"\"ab\\", ""},
    {"\"a\r\nb\"", "<a><b>"},
    {"@@x @y", "<@@x><@y>"},
    {"", ""},
    {"  \n\t ", ""},
};

// Some rows are easy to misread. A # outside quotes starts a comment even inside a word and takes
// the word along: x a#b gives only x. Inside quotes, a line break ends the argument unless a
// backslash precedes it; then the lines join and the next line's leading blanks go, so a and b
// become ab. Backslashes are escapes only inside quotes. An empty pair of quotes counts in the
// middle of a text but not at its very end.
TEST(ArgumentFiles, SplitAsTheLauncherDoes)
{
    for (const SplitCase& row : kFileSplits) {
        SCOPED_TRACE(row.text);
        ArgumentList list = {nullptr, 0, 0};
        SplitArgumentFile(row.text, strlen(row.text), &list);
        std::vector<std::string> texts;
        for (int i = 0; i < list.count; i++) texts.push_back(list.entries[i]);
        EXPECT_EQ(Joined(texts), row.arguments);
    }
}

// Quotes may open inside a word and are removed, while the other kind of quote within them stays
// as text. Unlike in a file, an empty pair at the end gives an empty argument, and an unclosed
// quote fails the whole split.
const SplitCase kEnvironmentSplits[] = {
    {"-Xmx1g -Dws.prop=\"white spaces\"", "<-Xmx1g><-Dws.prop=white spaces>"},
    {"  -a\t'-b c'  ", "<-a><-b c>"},
    {"-D\"a'b\"", "<-Da'b>"},
    {"\"\"", "<>"},
    {"-a \"b", nullptr},
    {"'", nullptr},
};

TEST(EnvironmentOptions, SplitAtBlanksOutsideQuotes)
{
    for (const SplitCase& row : kEnvironmentSplits) {
        SCOPED_TRACE(row.text);
        ArgumentList list = {nullptr, 0, 0};
        bool whole = SplitEnvironmentOptions(row.text, &list);
        EXPECT_EQ(whole, row.arguments != nullptr);
        if (!whole) continue;
        std::vector<std::string> texts;
        for (int i = 0; i < list.count; i++) texts.push_back(list.entries[i]);
        EXPECT_EQ(Joined(texts), row.arguments);
    }
}

// Argument files on disk, named @0, @1, ... in the cases below.
class ExpandTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeOs();
        ResetSharedState();
        // An array rather than a pointer to a literal, because mkdtemp writes the final name over
        // the X characters.
        char pattern[] = "/tmp/tether-argfiles-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // A value inherited from the caller's shell would otherwise put extra options in front of
        // the expected ones.
        unsetenv("JDK_JAVA_OPTIONS");
    }

    void TearDown() override
    {
        // The files go first, since rmdir removes only an empty directory.
        for (const std::string& path : written) remove(path.c_str());
        rmdir(directory.c_str());
        unsetenv("JDK_JAVA_OPTIONS");
    }

    // Returns the argument that names the new file, with the @ already in front. The count of
    // files written so far numbers them f0, f1 and so on, so names do not clash within a test.
    std::string File(const char* text)
    {
        std::string path = directory + "/f" + std::to_string(written.size());
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(text, 1, strlen(text), file);
        fclose(file);
        written.push_back(path);
        return "@" + path;
    }

    // The expanded vector, or "(ends)" with the message.
    std::string Expand(const std::vector<std::string>& entries, std::string* err)
    {
        std::vector<char*> vector;
        for (const std::string& entry : entries) vector.push_back(strdup(entry.c_str()));
        vector.push_back(nullptr);
        int argc = static_cast<int>(entries.size());
        char** argv = vector.data();
        testing::internal::CaptureStderr();
        // The call may replace both the count and the vector, so the result is read through argc
        // and argv and no longer from the local vector.
        bool proceed = ExpandArgumentFiles(&argc, &argv);
        *err = testing::internal::GetCapturedStderr();
        if (!proceed) return "(ends)";
        std::vector<std::string> texts;
        for (int i = 0; i < argc; i++) texts.push_back(argv[i]);
        EXPECT_EQ(argv[argc], nullptr);
        return Joined(texts);
    }

    std::string directory;
    std::vector<std::string> written;
};

TEST_F(ExpandTest, FilesExpandAmongTheOptionsOnly)
{
    std::string err;
    std::string options = File("-cp lib\n-Xrs");
    std::string classPath = File("lib");
    // The same file argument appears twice: before Main it is replaced by its three words, after
    // Main it belongs to the application and stays as written.
    EXPECT_EQ(Expand({"-D=1", options, "Main", options}, &err),
              "<-D=1><-cp><lib><-Xrs><Main><" + options + ">");
    EXPECT_EQ(err, "");
    EXPECT_EQ(Expand({"-cp", classPath, "Main"}, &err), "<-cp><lib><Main>");
    // "@@" stands for one '@'; inside a file "@" is taken as written.
    std::string nested = File("@x Main");
    EXPECT_EQ(Expand({"@@x", "Main"}, &err), "<@x><Main>");
    EXPECT_EQ(Expand({nested}, &err), "<@x><Main>");
    // The class may come from the file; what follows is the application's.
    std::string withClass = File("-Xrs Main a");
    EXPECT_EQ(Expand({withClass, options}, &err), "<-Xrs><Main><a><" + options + ">");
    // The module after -m ends the options just as a class name does.
    EXPECT_EQ(Expand({"-m", "app", options}, &err), "<-m><app><" + options + ">");
    EXPECT_EQ(Expand({"--disable-@files", options, "M"}, &err),
              "<--disable-@files><" + options + "><M>");
    EXPECT_EQ(Expand({"@" + directory + "/none", "Main"}, &err), "(ends)");
    EXPECT_EQ(err, "Error: could not open `" + directory + "/none'\n");
    EXPECT_EQ(Expand({}, &err), "");
}

TEST_F(ExpandTest, TheEnvironmentGoesFirstAndNamesNoClass)
{
    struct Case {
        const char* value;
        const char* expanded;
        const char* error;  // after the NOTE line
    };
    std::string file = File("-Da=1 -Db=2");
    std::string withClass = File("Main");
    // These strings are named variables because the table keeps only their c_str pointers, which
    // must stay valid throughout the loop.
    std::string fileOption = "-Dq " + file;
    std::string classOption = "-Xrs " + withClass;
    // The variable's options go in front of -Xrs and M from the command line, and argument files
    // named in it expand too. A null expansion marks values that end the run: an option that is
    // not allowed there, a main class, even one from a file, or an unclosed quote.
    const Case cases[] = {
        {"-Xmx1g '-Dp=a b'", "<-Xmx1g><-Dp=a b><-Xrs><M>", ""},
        {"", "<-Xrs><M>", ""},
        {fileOption.c_str(), "<-Dq><-Da=1><-Db=2><-Xrs><M>", ""},
        {"-cp lib", "<-cp><lib><-Xrs><M>", ""},
        {"-jar", nullptr, "Error: Option -jar is not allowed in environment variable JDK_JAVA_OPTIONS\n"},
        {"-version", nullptr,
         "Error: Option -version is not allowed in environment variable JDK_JAVA_OPTIONS\n"},
        {"--module=a", nullptr,
         "Error: Option --module=a is not allowed in environment variable JDK_JAVA_OPTIONS\n"},
        {"Main", nullptr, "Error: Cannot specify main class in environment variable JDK_JAVA_OPTIONS\n"},
        {classOption.c_str(), nullptr,
         "Error: Cannot specify main class in environment variable JDK_JAVA_OPTIONS\n"},
        {"-D'x", nullptr, "Error: Unmatched quote in environment variable JDK_JAVA_OPTIONS\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.value);
        setenv("JDK_JAVA_OPTIONS", row.value, 1);
        std::string err;
        std::string expanded = Expand({"-Xrs", "M"}, &err);
        EXPECT_EQ(expanded, row.expanded != nullptr ? row.expanded : "(ends)");
        // The NOTE line is expected first in each row, also before an error and for a variable
        // that is set but empty.
        EXPECT_EQ(err, std::string("NOTE: Picked up JDK_JAVA_OPTIONS: ") + row.value + "\n" + row.error);
    }
}

struct WildcardCase {
    OsKind kind;
    const char* value;
    const char* expanded;
};

const WildcardCase kWildcards[] = {
    {osPosix, "lib/*", "lib/a.jar:lib/b.JAR:lib/d.jar"},
    {osPosix, "x:lib/*:y", "x:lib/a.jar:lib/b.JAR:lib/d.jar:y"},
    {osPosix, "*", "top.jar"},
    {osPosix, "lib/*.jar", "lib/*.jar"},
    {osPosix, "empty/*:none/*", "empty/*:none/*"},
    {osPosix, "lib\\*", "lib\\*"},
    {osPosix, "lib", "lib"},
    {osPosix, "::lib/*", "::lib/a.jar:lib/b.JAR:lib/d.jar"},
    {osWindows, "lib\\*;x", "lib\\a.jar;lib\\b.JAR;lib\\d.jar;x"},
    {osWindows, "lib/*", "lib/a.jar;lib/b.JAR;lib/d.jar"},
    {osWindows, "x:lib\\*", "x:lib\\*"},
};

TEST(ClassPathWildcards, StandForTheJarsOfTheirDirectory)
{
    for (const WildcardCase& row : kWildcards) {
        SCOPED_TRACE(row.value);
        ResetFakeOs();
        ResetSharedState();
        fakeOs.kind = row.kind;
        // Listed as the system lists them; only .jar and .JAR count.
        const std::vector<std::string> lib = {"d.jar", "c.Jar", "b.JAR", "e.zip", "a.jar", "jar"};
        fakeOs.listings[row.kind == osWindows ? "lib\\" : "lib/"] = lib;
        fakeOs.listings["lib/"] = lib;
        fakeOs.listings["empty/"] = {"readme"};
        fakeOs.listings["."] = {"top.jar", "Main.class"};
        EXPECT_STREQ(ExpandClassPathWildcards(row.value), row.expanded);
    }
}

TEST(ClassPathWildcards, ApplyToEveryClassPathOption)
{
    ParsedLine line;
    ResetFakeOs();
    fakeOs.kind = osPosix;
    fakeOs.listings["lib/"] = {"a.jar"};
    std::vector<const char*> entries = {"-cp", "lib/*", "--class-path", "lib/*", "--class-path=lib/*",
                                        "-Djava.class.path=lib/*", "Main"};
    // Built by hand because ParseLine resets the fake system itself, which leaves no place to set
    // a listing before the parse.
    std::vector<char*> vector = Vector(entries);
    ResetSharedState();
    LauncherOptions options;
    ASSERT_TRUE(ParseLauncherOptions(static_cast<int>(entries.size()), vector.data(), &options));
    std::vector<std::string> texts;
    for (int i = 0; i < vmOptionList.count; i++) texts.push_back(vmOptionList.entries[i].optionString);
    // A -D option is the virtual machine's, as written.
    EXPECT_EQ(Joined(texts), "<-Djava.class.path=lib/a.jar><-Djava.class.path=lib/a.jar>"
                             "<-Djava.class.path=lib/a.jar><-Djava.class.path=lib/*>");
}

struct StackCase {
    std::vector<const char*> options;
    size_t size;
};

// Sizes are in bytes, and 0 means that no usable size was given. ThreadStackSize counts in
// kilobytes, so 2048 becomes 2048 << 10, or 2 MiB, and 1m becomes 1 << 30. The last option decides
// across both spellings, even when it is malformed: -Xss64m followed by -Xssbad gives 0, not 64
// MiB.
const StackCase kStacks[] = {
    {{}, 0},
    {{"-Xss64m"}, 64u << 20},
    {{"-Xss512k", "-Xmx1g"}, 512u << 10},
    {{"-Xss1M", "-Xss2G"}, static_cast<size_t>(2) << 30},
    {{"-Xss1048576"}, 1048576},
    {{"-XX:ThreadStackSize=2048"}, 2048u << 10},
    {{"-XX:ThreadStackSize=1m"}, static_cast<size_t>(1) << 30},
    {{"-Xss64m", "-XX:ThreadStackSize=128"}, 128u << 10},
    // Texts the virtual machine refuses are left to it.
    {{"-Xss"}, 0},
    {{"-Xss64q"}, 0},
    {{"-Xss64mm"}, 0},
    {{"-Xss-1"}, 0},
    {{"-Xss99999999999999999999999"}, 0},
    {{"-Xss64m", "-Xssbad"}, 0},
};

TEST(MainThread, TakesItsStackSizeFromTheLastOption)
{
    for (const StackCase& row : kStacks) {
        std::string name;
        for (const char* option : row.options) name += std::string(option) + " ";
        SCOPED_TRACE(name);
        ResetSharedState();
        // StackSizeFromOptions takes no arguments; it sees the options through the shared state
        // that AddVmOption fills.
        for (const char* option : row.options) AddVmOption(option, nullptr);
        EXPECT_EQ(StackSizeFromOptions(), row.size);
    }
}

// The result is the context's number, and 1 more on the caller's thread.
int LaunchResult(void* context, bool ownThread)
{
    return *static_cast<int*>(context) + (ownThread ? 0 : 1);
}

TEST(MainThread, RunsTheLaunchOnANewThreadOrElseOnThisOneSayingWhich)
{
    ResetFakeOs();
    int result = 7;
    EXPECT_EQ(RunOnMainThread(LaunchResult, &result, 1 << 20), 7);
    EXPECT_EQ(fakeOs.threadStacks, std::vector<size_t>{1 << 20});
    fakeOs.refuseThread = true;
    EXPECT_EQ(RunOnMainThread(LaunchResult, &result, 0), 8);
}

struct JavaCommandCase {
    std::vector<const char*> line;
    const char* command;
};

// As java sets it: what names the main class as written, then each
// argument after a blank.
const JavaCommandCase kJavaCommands[] = {
    {{"-cp", "c", "app.Main", "a", "b c"}, "-Dsun.java.command=app.Main a b c"},
    {{"app.Main"}, "-Dsun.java.command=app.Main"},
    {{"-jar", "lib/app.jar", "x"}, "-Dsun.java.command=lib/app.jar x"},
    {{"-p", "mods", "-m", "app/app.Main", "p", "q"}, "-Dsun.java.command=app/app.Main p q"},
    {{"-p", "mods", "--module", "app", "p"}, "-Dsun.java.command=app p"},
    {{"-p", "mods", "--module=app", ""}, "-Dsun.java.command=app "},
};

TEST(JavaCommandOption, NamesTheMainClassJarOrModuleThenTheArguments)
{
    for (const JavaCommandCase& row : kJavaCommands) {
        SCOPED_TRACE(row.command);
        ResetFakeOs();
        ResetSharedState();
        std::vector<char*> vector;
        for (const char* entry : row.line) vector.push_back(const_cast<char*>(entry));
        vector.push_back(nullptr);
        LauncherOptions options;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(ParseLauncherOptions(static_cast<int>(row.line.size()), vector.data(), &options));
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(JavaCommandOption(options), row.command);
    }
}

}  // namespace
