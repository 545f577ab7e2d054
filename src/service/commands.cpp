#include "service/service.h"

#include <stdio.h>

#include "tether_version.h"

namespace {

struct CommandRow {
    const char* keyword;
    Command command;
};

const CommandRow kCommands[] = {
    {"install", commandInstall},
    {"remove", commandRemove},
    {"debug", commandDebug},
    {"start", commandStart},
    {"stop", commandStop},
    {"status", commandStatus},
    {"version", commandVersion},
};

// Folds only A to Z, so that no locale changes what counts as a command.
char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsFolded(const char* text, const char* keyword)
{
    while (*text != '\0' && FoldAscii(*text) == *keyword) {
        text++;
        keyword++;
    }
    return *text == '\0' && *keyword == '\0';
}

}  // namespace

Command FindCommand(int argc, char** argv)
{
    if (argc <= 1) return commandNone;
    const char* argument = argv[1];
    if (argument[0] != '-' && argument[0] != '/') return commandNone;
    for (const CommandRow& row : kCommands) {
        if (EqualsFolded(argument + 1, row.keyword)) return row.command;
    }
    return commandNone;
}

void FormatVersionLine(char* buffer, size_t size, OsKind kind)
{
    if (kind == osWindows) {
        snprintf(buffer, size, "tether %s (%d-bit)\n", TETHER_VERSION_TEXT,
                 static_cast<int>(sizeof(void*) * 8));
    } else {
        snprintf(buffer, size, "tether %s\n", TETHER_VERSION_TEXT);
    }
}

void PrintVersion()
{
    char line[64];
    FormatVersionLine(line, sizeof line, OsCurrentKind());
    fputs(line, stdout);
}
