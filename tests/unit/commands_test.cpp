#include <gtest/gtest.h>

#include "service/service.h"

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
};

TEST(FindCommand, RecognisesOnlyTheFirstArgumentAsAWholeKeyword)
{
    for (const CommandCase& row : kCommandCases) {
        char program[] = "tether";
        char* argv[4] = {program, const_cast<char*>(row.first), const_cast<char*>(row.second),
                         nullptr};
        int argc = row.first == nullptr ? 1 : row.second == nullptr ? 2 : 3;
        EXPECT_EQ(FindCommand(argc, argv), row.expected)
            << "first argument: " << (row.first ? row.first : "(none)");
    }
}

}  // namespace
