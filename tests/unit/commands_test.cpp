/*
 * Checks how the service code reads its command line and prints its version. Tables of inputs and
 * expected results drive the tests: a row is turned into an argument vector or a system kind,
 * passed to the function, and named in the message when it fails. A last test offers a buffer too
 * small for the whole text. No state passes from row to row.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "service/service.h"
#include "tether_version.h"

namespace {

struct CommandCase {
    const char* first;  // null: no argument after the program name
    const char* second;
    Command expected;
};

const CommandCase kCommandCases[] = {
    {nullptr, nullptr, commandNone},
    {"-install", nullptr, commandInstall},
    {"/install", nullptr, commandInstall},
    {"-Install", nullptr, commandInstall},
    {"/INSTALL", nullptr, commandInstall},
    {"-remove", nullptr, commandRemove},
    {"/ReMoVe", nullptr, commandRemove},
    {"-debug", nullptr, commandDebug},
    {"/DEBUG", nullptr, commandDebug},
    {"-Debug", "more words", commandDebug},
    {"debug", nullptr, commandNone},
    {"-installer", nullptr, commandNone},
    {"--install", nullptr, commandNone},
    {"-in", nullptr, commandNone},
    {"-", nullptr, commandNone},
    {"/", nullptr, commandNone},
    {"", nullptr, commandNone},
    {"+debug", nullptr, commandNone},
    {"x", "-debug", commandNone},
    // Only A to Z fold: a Latin-1 capital is not a letter of the keyword.
    {"-DEBU\xc7", nullptr, commandNone},
    {"-debug ", nullptr, commandNone},
    {"-version", nullptr, commandVersion},
    {"/VERSION", "-debug", commandVersion},
    {"-Version", nullptr, commandVersion},
    {"-versions", nullptr, commandNone},
    {"-ver", nullptr, commandNone},
    {"version", nullptr, commandNone},
    {"-debug", "-version", commandDebug},
};

TEST(FindCommand, RecognisesOnlyTheFirstArgumentAsAWholeKeyword)
{
    for (const CommandCase& row : kCommandCases) {
        char program[] = "tether";
        // Four slots leave a null after the last argument in the longest case, as main's own argv
        // has.
        char* argv[4] = {program, const_cast<char*>(row.first), const_cast<char*>(row.second),
                         nullptr};
        // A row whose first is null gives argc 1 whatever its second holds; {"x", "-debug"} gives
        // 3.
        int argc = row.first == nullptr ? 1 : row.second == nullptr ? 2 : 3;
        EXPECT_EQ(FindCommand(argc, argv), row.expected)
            << "first argument: " << (row.first ? row.first : "(none)");
    }
}

struct VersionCase {
    OsKind kind;
    std::string expected;
};

TEST(FormatVersionLine, NamesTheReleaseAndOnWindowsTheBitness)
{
    // Taken from the test's own pointer size, so the expected text follows the build: 8-byte
    // pointers give "64".
    const std::string bits = std::to_string(sizeof(void*) * 8);
    const VersionCase cases[] = {
        {osPosix, std::string("tether ") + TETHER_VERSION_TEXT + "\n"},
        {osWindows, std::string("tether ") + TETHER_VERSION_TEXT + " (" + bits + "-bit)\n"},
    };
    for (const VersionCase& row : cases) {
        char line[64];
        FormatVersionLine(line, sizeof line, row.kind);
        EXPECT_EQ(line, row.expected) << "kind " << row.kind;
    }
}

TEST(FormatVersionLine, StaysWithinTheBuffer)
{
    // Ten bytes, of which 8 are offered: "tether " takes seven and its terminator the eighth. The
    // 'x' at index 8 must survive to show that nothing was written past the given size.
    char line[10];
    memset(line, 'x', sizeof line);
    FormatVersionLine(line, 8, osWindows);
    EXPECT_STREQ(line, "tether ");
    EXPECT_EQ(line[8], 'x');
}

}  // namespace
