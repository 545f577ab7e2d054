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
    {"update", commandUpdate},
    {"remove", commandRemove},
    {"debug", commandDebug},
    {"start", commandStart},
    {"stop", commandStop},
    {"status", commandStatus},
    {"version", commandVersion},
};

}  // namespace

Command FindCommand(int argc, char** argv)
{
    if (argc <= 1) return commandNone;
    const char* argument = argv[1];
    // Either prefix works on every system, so -install and /install find the same row. An empty
    // argument also ends here.
    if (argument[0] != '-' && argument[0] != '/') return commandNone;
    for (const CommandRow& row : kCommands) {
        if (EqualsIgnoringCase(argument + 1, row.keyword)) return row.command;
    }
    return commandNone;
}

void FormatVersionLine(char* buffer, size_t size, OsKind kind)
{
    if (kind == osWindows) {
        // The width is this build's own: 8-byte pointers print 64-bit.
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
